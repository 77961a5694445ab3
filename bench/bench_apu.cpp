// bench_apu: how fast the sound unit renders one 60 Hz frame (735 samples at
// 44100 Hz, 16-bit) with all five channels sounding, reported as times real
// time: seconds of audio rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "apu/nes_apu.h"
#include "cpu/nes6502.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrame = 735;

// A flat 64 KB machine for the DMC's sample fetches, filled with a byte
// pattern so the DAC moves both ways.
struct Machine {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
    memread_t no_reads[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};
    memwrite_t no_writes[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};
    cpustate_t ctx{};
    Machine() {
        for (size_t i = 0; i < mem.size(); i++)
            mem[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
        for (int p = 0; p < 16; p++)
            ctx.pages[p] = &mem[p * 0x1000];
        ctx.readers = no_reads;
        ctx.writers = no_writes;
        nes6502_init();
        nes6502_setcontext(&ctx);
    }
};

// Every channel busy: a square with a slow upward sweep, a square on its
// envelope, a held triangle, noise and a looping DMC sample.
void start_all_channels(int noise_rate) {
    const std::pair<uint32_t, uint8_t> writes[] = {
        {0x4015, 0x1F}, {0x4000, 0xBF},
        {0x4001, 0xA7}, {0x4002, 0xFD},
        {0x4003, 0x08}, {0x4004, 0x6C},
        {0x4005, 0x00}, {0x4006, 0x7F},
        {0x4007, 0x09}, {0x4008, 0xFF},
        {0x400A, 0x7F}, {0x400B, 0x09},
        {0x400C, 0x3A}, {0x400E, static_cast<uint8_t>(noise_rate)},
        {0x400F, 0x08}, {0x4010, 0x4E},
        {0x4011, 0x40}, {0x4012, 0x20},
        {0x4013, 0x10},
    };
    for (auto [a, v] : writes)
        apu_regwrite(a, v);
    apu_regwrite(0x4015, 0x1F);
}

void render_frames(benchmark::State &state, int noise_rate) {
    Machine m;
    apustate_t *unit = apu_create(kRate, 60, 16);
    if (unit == nullptr) {
        state.SkipWithError("apu_create failed");
        return;
    }
    apu_setfilter(2);
    start_all_channels(noise_rate);
    std::vector<int16_t> buf(kFrame);
    int64_t frames = 0;
    for (auto _ : state) {
        // A few register writes per frame, as a play routine makes them.
        apu_write(0x4002, static_cast<uint8_t>(0xF0 + (frames & 15)));
        apu_write(0x400A, static_cast<uint8_t>(0x70 + (frames & 7)));
        apu_process(buf.data(), kFrame);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
        frames++;
        // Keep the DMC and the squares sounding however long the run.
        if ((frames & 63) == 0)
            start_all_channels(noise_rate);
    }
    // The figure only counts if every channel was still sounding at the end.
    const apu_square_t &sq = unit->square[0];
    if ((apu_read(0x4015) & 0x1F) != 0x1F || sq.period > sq.period_cap || unit->tri.linear == 0)
        state.SkipWithError("a channel fell silent during the run");
    state.counters["times_real_time"] =
        benchmark::Counter(static_cast<double>(frames) * kFrame / kRate, benchmark::Counter::kIsRate);
    apu_destroy(unit);
    apu_setcontext(nullptr);
}

// Noise period index 4 (64 cycles): a typical drum setting.
void BM_ApuFrame(benchmark::State &state) { render_frames(state, 0x04); }
// Noise period index 0 (4 cycles): about ten register steps per sample.
void BM_ApuFrameFastestNoise(benchmark::State &state) { render_frames(state, 0x00); }

}  // namespace

BENCHMARK(BM_ApuFrame);
BENCHMARK(BM_ApuFrameFastestNoise);
BENCHMARK_MAIN();
