// bench_endings: what ending detection costs next to the render it watches.
//
// Three minutes of the demo tune's first song through the core (per frame
// one nsf_frame and one rendered frame of 735 samples at 44100 Hz, 16 bit,
// low-pass filter), as the host renders a song; each iteration times one
// such render, then feeds the three minutes, frame by frame, to an
// EndingDetector twice (each frame copied first into a small buffer, as a
// freshly rendered frame sits in the cache; a pass that only copies is the
// baseline taken off). Times are the thread's CPU
// time, and the counters take the fastest of the iterations, since a
// shared machine only ever adds time:
//   render_ms      one three-minute render
//   pct_worst      a detector kept from deciding (its loop proof would
//                  need longer than the song), which so works for all
//                  three minutes, like a song that ends by the default
//                  length, as a percentage of the render (goal: under 5)
//   pct_typical    the default settings, where the detector finds the
//                  song's loop after 50 s and then has nothing to do
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nsf/nsf.h"
#include "songs/ending.h"

static constexpr int32_t RATE = 44100;
static constexpr int32_t FRAMES = 3 * 60 * 60;  // three minutes at 60 Hz

static nsffile_t *start_demo(int32_t *samples) {
    static bool cpu_ready = false;
    if (!cpu_ready) {
        nsf_init();
        cpu_ready = true;
    }
    std::ifstream in(std::string(CHIPLARK_EXAMPLES_DIR) + "/demo.nsf", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    nsffile_t *nsf = image.empty() ? nullptr : nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    if (nsf == nullptr || !nsf_playtrack(nsf, 1, RATE, 16))
        return nullptr;
    for (int32_t g = 0; g < 6; g++)
        nsf_setchan(nsf, g, 1);
    nsf_setfilter(nsf, 1);
    *samples = RATE / nsf->play_rate;
    return nsf;
}

// CPU time of this thread: other programs on a shared machine do not count.
static double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// One three-minute render, kept in pcm; seconds of CPU time, or -1.
static double render_pass(std::vector<int16_t> *pcm, int32_t *samples) {
    nsffile_t *nsf = start_demo(samples);
    if (nsf == nullptr)
        return -1.0;
    const size_t n = static_cast<size_t>(*samples);
    pcm->assign(n * FRAMES, 0);
    const double t0 = thread_seconds();
    for (int32_t f = 0; f < FRAMES; f++) {
        nsf_frame(nsf);
        nsf->render(pcm->data() + n * static_cast<size_t>(f), *samples);
    }
    double seconds = thread_seconds() - t0;
    nsf_free(&nsf);
    return seconds;
}

// Feeds the render to a detector (mode 1 kept from deciding, 2 default
// settings), or only copies the frames (mode 0, the baseline taken off the
// other two); seconds of CPU time.
static double detect_pass(const std::vector<int16_t> &pcm, int32_t samples, int mode) {
    const bool worst = mode == 1;
    songs::EndingSettings settings;
    if (worst) {
        settings.match_ms = 10 * 60 * 1000;
        settings.default_length_ms = 3 * 60 * 1000 + 1000;
    }
    std::vector<int16_t> frame(static_cast<size_t>(samples));
    const double t0 = thread_seconds();
    songs::EndingDetector detector(RATE, samples, settings);
    for (int32_t f = 0; f < FRAMES; f++) {
        std::copy_n(pcm.data() + static_cast<size_t>(samples) * static_cast<size_t>(f), frame.size(), frame.data());
        if (mode != 0)
            detector.Feed(frame.data(), frame.size());
        benchmark::DoNotOptimize(frame.data());
    }
    benchmark::DoNotOptimize(detector.releasable());
    return thread_seconds() - t0;
}

static void detection_cost_3min(benchmark::State &state) {
    double render = 1e9, copy = 1e9, worst = 1e9, typical = 1e9;
    std::vector<int16_t> pcm;
    int32_t samples = 0;
    for (auto _ : state) {
        double r = render_pass(&pcm, &samples);
        if (r < 0) {
            state.SkipWithError("demo.nsf does not start");
            return;
        }
        render = std::min(render, r);
        copy = std::min(copy, detect_pass(pcm, samples, 0));
        worst = std::min(worst, detect_pass(pcm, samples, 1));
        typical = std::min(typical, detect_pass(pcm, samples, 2));
    }
    state.counters["render_ms"] = 1000.0 * render;
    state.counters["pct_worst"] = 100.0 * (worst - copy) / render;
    state.counters["pct_typical"] = 100.0 * (typical - copy) / render;
}

BENCHMARK(detection_cost_3min)->Unit(benchmark::kMillisecond)->Iterations(15);

BENCHMARK_MAIN();
