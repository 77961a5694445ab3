// Emulated 6502 cycles per second. The machine is laid out as a tune sees
// it: 2 KB of RAM in page 0, no memory in pages 1-4, RAM blocks at
// $5000-$7FFF, 32 KB of code and tables from $8000. Each iteration runs one
// audio frame's budget (29829 cycles) of an endless loop of loads, stores,
// ALU operations and branches over RAM and ROM.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cpu/nes6502.h"

namespace {

constexpr uint32_t END = NES6502_END_OF_LIST;
constexpr int32_t FRAME_CYCLES = 29829;  // one NTSC frame of CPU time

uint8_t ram[2048];
uint8_t blocks[3][4096];
uint8_t rom[32768];
uint8_t sound_regs[0x18];
int64_t handler_writes;  // write-handler calls, to show the list is in the path

uint8_t mirror_read(uint32_t a) { return ram[a & 0x7FF]; }
void mirror_write(uint32_t a, uint8_t v) { ram[a & 0x7FF] = v; }
uint8_t regs_read(uint32_t a) { return sound_regs[a - 0x4000]; }
void regs_write(uint32_t a, uint8_t v) {
    sound_regs[a - 0x4000] = v;
    handler_writes++;
}
void bank_write(uint32_t, uint8_t) {}
uint8_t open_read(uint32_t) { return 0xFF; }
void ignore_write(uint32_t, uint8_t) { handler_writes++; }

// The shape of the NSF machine's lists: mirrors, sound registers, bank
// registers, then the catch-alls.
memread_t reads[] = {
    {0x0800, 0x1FFF, mirror_read}, {0x4000, 0x4017, regs_read}, {0x2000, 0x5BFF, open_read}, {END, END, nullptr}};
memwrite_t writes[] = {{0x0800, 0x1FFF, mirror_write}, {0x4000, 0x4017, regs_write},   {0x5FF6, 0x5FFF, bank_write},
                       {0x2000, 0x5BFF, ignore_write}, {0x8000, 0xFFFF, ignore_write}, {END, END, nullptr}};

// store_hi: high byte of the loop's STA abs,X target ($02 RAM, $40 handlers).
void setup(uint8_t store_hi) {
    static const uint8_t loop[] = {
        0xA2, 0x00,        // $8000 LDX #$00
        0xA0, 0x00,        // $8002 LDY #$00
        0xBD, 0x00, 0x90,  // $8004 loop: LDA $9000,X   table in ROM
        0x9D, 0x00, 0x02,  // $8007 STA $0200,X         (or $4000,X)
        0x65, 0x10,        // $800A ADC $10
        0x85, 0x10,        // $800C STA $10
        0x49, 0x5A,        // $800E EOR #$5A
        0x39, 0x00, 0x03,  // $8010 AND $0300,Y
        0xC8,              // $8013 INY
        0x4A,              // $8014 LSR A
        0x26, 0x11,        // $8015 ROL $11
        0xB1, 0x12,        // $8017 LDA ($12),Y     -> $9080 + Y, crosses pages
        0xE6, 0x14,        // $8019 INC $14
        0xCA,              // $801B DEX
        0xD0, 0xE6,        // $801C BNE loop
        0xC9, 0x10,        // $801E CMP #$10
        0x90, 0x02,        // $8020 BCC $8024
        0xE6, 0x15,        // $8022 INC $15
        0x4C, 0x04, 0x80,  // $8024 JMP loop
    };
    std::memset(ram, 0, sizeof ram);
    std::memcpy(rom, loop, sizeof loop);
    rom[0x8008 - 0x8000 + 1] = store_hi;
    for (int i = 0; i < 0x1000; i++)
        rom[0x1000 + i] = (uint8_t)(i * 37 + 11);
    ram[0x12] = 0x80;
    ram[0x13] = 0x90;

    nes6502_init();
    cpustate_t ctx{};
    ctx.pages[0] = ram;
    ctx.page_bytes[0] = sizeof ram;
    for (int i = 0; i < 3; i++)
        ctx.pages[5 + i] = blocks[i];
    for (int i = 0; i < 8; i++)
        ctx.pages[8 + i] = rom + i * 4096;
    ctx.readers = reads;
    ctx.writers = writes;
    ctx.pc = 0x8000;
    ctx.s = 0xFF;
    ctx.p = 0x24;
    nes6502_setcontext(&ctx);
}

void run(benchmark::State &state, uint8_t store_hi) {
    setup(store_hi);
    handler_writes = 0;
    int64_t cycles = 0;
    for (auto _ : state)
        cycles += nes6502_execute(FRAME_CYCLES);
    benchmark::DoNotOptimize(ram[0x10]);
    state.counters["cycles"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
    state.counters["handler_writes"] = benchmark::Counter((double)handler_writes, benchmark::Counter::kIsRate);
}

void BM_CpuMixedLoop(benchmark::State &state) { run(state, 0x02); }
void BM_CpuMixedLoopThroughHandlers(benchmark::State &state) { run(state, 0x40); }

BENCHMARK(BM_CpuMixedLoop);
BENCHMARK(BM_CpuMixedLoopThroughHandlers);

}  // namespace

BENCHMARK_MAIN();
