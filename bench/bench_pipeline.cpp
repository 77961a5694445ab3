// bench_pipeline: how much faster than real time the whole playback path
// runs: per iteration one nsf_frame (the tune's play routine on the CPU,
// its register writes queued or sent to the chip) and one frame of
// rendering at 44100 Hz, 16 bit, all channel groups on, low-pass filter.
//
// The counter x_realtime is seconds of audio produced per second of CPU
// time. A tune that cannot be read or started is reported as skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nsf/nsf.h"

static void play_tune(benchmark::State &state, const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    static bool cpu_ready = false;
    if (!cpu_ready) {
        nsf_init();
        cpu_ready = true;
    }
    nsffile_t *nsf = image.empty() ? nullptr
                                   : nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    if (nsf == nullptr) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    const int32_t rate = 44100;
    if (!nsf_playtrack(nsf, nsf->first_song, rate, 16)) {
        state.SkipWithError("no sound unit");
        return;
    }
    for (int32_t g = 0; g < 6; g++)
        nsf_setchan(nsf, g, 1);
    nsf_setfilter(nsf, 1);
    const int32_t samples = rate / nsf->play_rate;
    std::vector<int16_t> buffer(static_cast<size_t>(samples));

    for (auto _ : state) {
        nsf_frame(nsf);
        nsf->render(buffer.data(), samples);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    const double audio_seconds = static_cast<double>(state.iterations()) * samples / rate;
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    nsf_free(&nsf);
}

static const std::string examples = CHIPLARK_EXAMPLES_DIR;
static const std::string corpus = CHIPLARK_CORPUS_DIR;

BENCHMARK_CAPTURE(play_tune, demo, examples + "/demo.nsf");
BENCHMARK_CAPTURE(play_tune, vrc6, examples + "/vrc6.nsf");
BENCHMARK_CAPTURE(play_tune, vrc7, examples + "/vrc7.nsf");
BENCHMARK_CAPTURE(play_tune, mmc5, examples + "/mmc5.nsf");

// The corpus is optional: its benchmark is registered only when it exists.
static const bool corpus_registered = [] {
    if (std::ifstream(corpus + "/db_apu.nsf").good())
        benchmark::RegisterBenchmark("play_tune/db_apu", play_tune, corpus + "/db_apu.nsf");
    return true;
}();

BENCHMARK_MAIN();
