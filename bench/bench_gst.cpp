// bench_gst: what a GStreamer player waits for with chiplarkdec.
//   first_buffer   PLAYING to the first buffer at the sink (its preroll):
//                  the child's start, the add-on's load and the render
//                  ahead until the song's length is known
//   seek_to_2min   a flushing seek to 2:00 from a prerolled pipeline to the
//                  first buffer after it: a new child renders 2:00 forward
//                  (the MMC5 tune, given 3:00 by a playlist)
//   whole_song     a whole song to fakesink, with real_time_x
// Wall-clock times (UseManualTime), for the VRC7 tune (the dearest to
// render), the demo tune and the MMC5 tune.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Counts buffers reaching a fakesink, and lets a thread wait for the next.
struct Handoffs {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    static void on_handoff(GstElement *, GstBuffer *, GstPad *, gpointer user) {
        auto *h = static_cast<Handoffs *>(user);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->count++;
        h->cv.notify_all();
    }
    void wait_beyond(int seen) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return count > seen; });
    }
};

// Where the three-minute copy of a tune lives (see main).
std::string g_work;

GstElement *song_pipeline(const char *tune, Handoffs *h, bool sync) {
    std::string folder = tune[0] == '/' ? "" : CHIPLARK_EXAMPLES_DIR "/";
    std::string description =
        std::string("filesrc location=") + folder + tune +
        " ! chiplarkdec ! fakesink name=out signal-handoffs=true sync=" + (sync ? "true" : "false");
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // A buffer reaches the sink when it prerolls (PAUSED) or plays.
    g_signal_connect(sink, "preroll-handoff", G_CALLBACK(Handoffs::on_handoff), h);
    g_signal_connect(sink, "handoff", G_CALLBACK(Handoffs::on_handoff), h);
    gst_object_unref(sink);
    return pipeline;
}

void first_buffer(benchmark::State &state, const char *tune) {
    for (auto _ : state) {
        Handoffs h;
        GstElement *pipeline = song_pipeline(tune, &h, true);
        auto start = Clock::now();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        h.wait_beyond(0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

void seek_to_2min(benchmark::State &state) {
    const std::string tune = g_work + "/mmc5.nsf";
    for (auto _ : state) {
        Handoffs h;
        GstElement *pipeline = song_pipeline(tune.c_str(), &h, true);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        int seen;
        {
            std::lock_guard<std::mutex> lock(h.mutex);
            seen = h.count;
        }
        auto start = Clock::now();
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                120 * GST_SECOND);
        h.wait_beyond(seen);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

void whole_song(benchmark::State &state, const char *tune) {
    for (auto _ : state) {
        Handoffs h;
        GstElement *pipeline = song_pipeline(tune, &h, false);
        auto start = Clock::now();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus *bus = gst_element_get_bus(pipeline);
        GstMessage *msg =
            gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
            state.SkipWithError("the pipeline failed");
        gst_message_unref(msg);
        gst_object_unref(bus);
        gint64 duration = 0;
        gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration);
        state.SetIterationTime(seconds);
        state.counters["real_time_x"] = double(duration) / double(GST_SECOND) / seconds;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

}  // namespace

BENCHMARK_CAPTURE(first_buffer, vrc7, "vrc7.nsf")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_buffer, demo, "demo.nsf")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(seek_to_2min)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_song, vrc7, "vrc7.nsf")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_song, mmc5, "mmc5.nsf")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The uninstalled plug-in and command, and the default options.
    setenv("GST_PLUGIN_PATH", CHIPLARK_GST_PLUGIN_DIR, 1);
    setenv("CHIPLARK_COMMAND", CHIPLARK_BINARY, 1);
    // The MMC5 tune ends at 1:08; a playlist beside a copy gives it 3:00.
    char work[] = "/tmp/bench-gst-XXXXXX";
    if (mkdtemp(work) == nullptr)
        return 1;
    g_work = work;
    {
        std::ifstream in(CHIPLARK_EXAMPLES_DIR "/mmc5.nsf", std::ios::binary);
        std::ofstream(g_work + "/mmc5.nsf", std::ios::binary) << in.rdbuf();
        std::ofstream(g_work + "/mmc5.m3u") << "mmc5.nsf::NSF,1,Three minutes,3:00,,5\n";
    }
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove((g_work + "/mmc5.nsf").c_str());
    std::remove((g_work + "/mmc5.m3u").c_str());
    rmdir(work);
    return 0;
}
