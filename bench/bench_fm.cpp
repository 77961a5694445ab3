// bench_fm: YM3812UpdateOne rendering one 60 Hz frame (735 samples at
// 44100 Hz) with six melodic channels keyed, as the VRC7 drives it. The
// "x_realtime" counter is seconds of audio rendered per second of CPU time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ext/fmopl.h"

namespace {

constexpr int RATE = 44100;
constexpr int FRAME = 735;

// Six two-operator voices with feedback, tremolo and vibrato on some
// operators, sustained so that every operator stays audible.
fmchip_t *six_voices(int rhythm) {
    fmchip_t *c = OPLCreate(1, 3579545, RATE);
    auto w = [c](int reg, int v) {
        OPLWrite(c, 0, reg);
        OPLWrite(c, 1, v);
    };
    w(0x01, 0x20);
    w(0xBD, 0xC0 | rhythm);
    for (int ch = 0; ch < 6; ++ch) {
        int op = (ch / 3) * 8 + ch % 3;
        for (int o = 0; o < 2; ++o) {
            w(0x20 + op + 3 * o, (o ? 0x21 : 0xE1) + ch % 4);
            w(0x40 + op + 3 * o, o ? 0x00 : 0x18);
            w(0x60 + op + 3 * o, 0xF4);
            w(0x80 + op + 3 * o, 0x24);
            w(0xE0 + op + 3 * o, ch % 2);
        }
        w(0xC0 + ch, (ch & 1) | (ch % 7) << 1);
        int fnum = 0x158 + 37 * ch;
        w(0xA0 + ch, fnum & 0xFF);
        w(0xB0 + ch, 0x20 | (4 << 2) | (fnum >> 8));
    }
    return c;
}

void run(benchmark::State &state, int rhythm) {
    fmchip_t *c = six_voices(rhythm);
    int16_t buffer[FRAME];
    for (auto _ : state) {
        YM3812UpdateOne(c, buffer, FRAME);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(FRAME) / RATE, benchmark::Counter::kIsIterationInvariantRate);
    OPLDestroy(c);
}

void BM_FmSixChannels(benchmark::State &state) { run(state, 0); }
// The same voices with the rhythm section on and all five drums keyed.
void BM_FmSixChannelsRhythm(benchmark::State &state) { run(state, 0x3F); }

}  // namespace

BENCHMARK(BM_FmSixChannels);
BENCHMARK(BM_FmSixChannelsRhythm);
BENCHMARK_MAIN();
