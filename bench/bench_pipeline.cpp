// bench_pipeline: how much faster than real time the whole playback path
// runs. Each iteration renders 600 s of one song the way the player does:
// per frame one nsf_frame (the tune's play routine on the CPU, its register
// writes queued or sent to the chip) and one frame of rendering at 44100 Hz,
// 16 bit, all channel groups on, low-pass filter.
//
// Every song of the example tunes and the start song of every file in the
// corpus folder (when it exists) get one benchmark each. The counter
// x_realtime is seconds of audio produced per second of CPU time. A tune
// that cannot be read or started is reported as skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nsf/nsf.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 600;

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void play_song(benchmark::State &state, const std::string &path, int32_t song) {
    const std::vector<uint8_t> image = read_file(path);
    static bool cpu_ready = false;
    if (!cpu_ready) {
        nsf_init();
        cpu_ready = true;
    }
    double audio_seconds = 0.0;
    for (auto _ : state) {
        nsffile_t *nsf = image.empty() ? nullptr : nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
        if (nsf == nullptr) {
            state.SkipWithError(("cannot load " + path).c_str());
            return;
        }
        if (!nsf_playtrack(nsf, song, kRate, 16)) {
            state.SkipWithError("no sound unit");
            return;
        }
        for (int32_t g = 0; g < 6; g++)
            nsf_setchan(nsf, g, 1);
        nsf_setfilter(nsf, 1);
        const int32_t samples = kRate / nsf->play_rate;
        const int32_t frames = kSeconds * nsf->play_rate;
        std::vector<int16_t> buffer(static_cast<size_t>(samples));
        for (int32_t f = 0; f < frames; f++) {
            nsf_frame(nsf);
            nsf->render(buffer.data(), samples);
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        audio_seconds += static_cast<double>(frames) * samples / kRate;
        nsf_free(&nsf);
    }
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

void register_song(const std::string &path, int32_t song) {
    std::string name = std::filesystem::path(path).stem().string();
    if (song != 1)
        name += "_" + std::to_string(song);
    benchmark::RegisterBenchmark(("play_song/" + name).c_str(), play_song, path, song)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

// Every song of a file (all_songs) or its start song, when it can be read.
void register_file(const std::string &path, bool all_songs) {
    const std::vector<uint8_t> image = read_file(path);
    if (image.size() < NSF_HEADER_SIZE)
        return;
    const int32_t total = image[6] == 0 ? 1 : image[6];
    if (!all_songs) {
        register_song(path, image[7]);
        return;
    }
    for (int32_t s = 1; s <= total; s++)
        register_song(path, s);
}

const bool registered = [] {
    for (const char *tune : {"demo.nsf", "vrc6.nsf", "vrc7.nsf", "mmc5.nsf"})
        register_file(std::string(CHIPLARK_EXAMPLES_DIR) + "/" + tune, true);
    std::error_code ec;
    std::vector<std::string> corpus;
    for (const auto &e : std::filesystem::directory_iterator(CHIPLARK_CORPUS_DIR, ec))
        if (e.path().extension() == ".nsf")
            corpus.push_back(e.path().string());
    std::sort(corpus.begin(), corpus.end());
    for (const std::string &path : corpus)
        register_file(path, false);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
