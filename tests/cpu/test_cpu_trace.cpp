// A recorded trace of random code on a busy machine: every handler call
// (with the cycle count it sees), every run's result and registers, and the
// memory left behind are folded into one hash. The expected hash was taken
// from the straightforward switch interpreter this core started as; any
// change in what the core does, how often it calls a handler, in which
// order, or what time it shows a handler, changes the hash.
//
// The machine mixes everything the run loop has to get right at once: a
// 2 KB block mirrored in page 0, pages without memory, odd-sized blocks,
// bank switches from a write handler (pages changing under the code that is
// running, code pages included), code that writes over itself, IRQ, NMI and
// DMA requests from handlers, and a handler that resets the cycle count.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cpu/nes6502.h"

namespace {

constexpr uint32_t END = NES6502_END_OF_LIST;

struct Trace {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a, 64 bits
    uint64_t events = 0;
    uint64_t switches = 0;
    void add(uint32_t v) {
        for (int i = 0; i < 4; i++) {
            hash ^= (v >> (8 * i)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    }
    void event(uint32_t kind, uint32_t address, uint32_t value) {
        add(kind);
        add(address);
        add(value);
        add(nes6502_getcycles(false));
        events++;
    }
};

Trace trace;
uint8_t ram[2048];
std::vector<std::unique_ptr<uint8_t[]>> pool;  // blocks the bank register picks from
std::vector<uint32_t> pool_sizes;
uint8_t reg_counter;

uint8_t mirror_read(uint32_t a) {
    trace.event(1, a, ram[a & 0x7FF]);
    return ram[a & 0x7FF];
}
void mirror_write(uint32_t a, uint8_t v) {
    trace.event(2, a, v);
    ram[a & 0x7FF] = v;
}
uint8_t regs_read(uint32_t a) {
    uint8_t v = (uint8_t)(a ^ reg_counter++);
    trace.event(3, a, v);
    return v;
}
void regs_write(uint32_t a, uint8_t v) { trace.event(4, a, v); }
// $4014 charges a stall, $4015 raises interrupts, $4016 resets the count.
void dma_write(uint32_t a, uint8_t v) {
    trace.event(5, a, v);
    nes6502_setdma(v & 7);
}
void int_write(uint32_t a, uint8_t v) {
    trace.event(6, a, v);
    if (v & 1)
        nes6502_irq();
    if ((v & 6) == 6)
        nes6502_nmi();
}
void reset_write(uint32_t a, uint8_t v) {
    trace.event(7, a, v);
    if (v == 0x5A)
        nes6502_getcycles(true);
}
// $5000-$5FFF put pool block (value mod count), or no memory, into page
// (address AND 15), as the memory map's bank registers do.
void bank_write(uint32_t a, uint8_t v) {
    trace.event(8, a, v);
    cpustate_t c;
    nes6502_getcontext(&c);
    size_t pick = v % (pool.size() + 1);
    bool none = pick == pool.size();
    c.pages[a & 15] = none ? nullptr : pool[pick].get();
    c.page_bytes[a & 15] = none ? 0 : pool_sizes[pick];
    nes6502_setcontext(&c);
    trace.switches++;
}
void rom_write(uint32_t a, uint8_t v) { trace.event(9, a, v); }

memread_t reads[] = {{0x0800, 0x1FFF, mirror_read}, {0x4000, 0x4017, regs_read}, {END, END, nullptr}};
// $C000-$FFFF have no handler: writes there change the code pages.
memwrite_t writes[] = {{0x0800, 0x1FFF, mirror_write}, {0x4014, 0x4014, dma_write},  {0x4015, 0x4015, int_write},
                       {0x4016, 0x4016, reset_write},  {0x4000, 0x4017, regs_write}, {0x5000, 0x5FFF, bank_write},
                       {0x8000, 0xBFFF, rom_write},    {END, END, nullptr}};

// Block sizes of the pool; 0 in the start layout below means no memory.
constexpr uint32_t pool_layout[] = {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
                                    4096, 4096, 1000, 300,  2048, 4096, 1};
// Pool block shown by each page at the start (-1: no memory; page 0 is RAM).
constexpr int start_pages[16] = {-1, -1, -1, 11, 10, 12, 13, 14, 0, 1, 2, 3, 4, 5, 6, 7};

TEST(CpuTrace, RandomCodeOnABusyMachineKeepsItsRecordedTrace) {
    trace = Trace{};
    for (uint32_t seed = 1; seed <= 64; seed++) {
        std::mt19937 rng(seed);
        pool.clear();
        pool_sizes.clear();
        for (uint32_t bytes : pool_layout) {
            pool.push_back(std::make_unique<uint8_t[]>(bytes));
            pool_sizes.push_back(bytes);
            for (uint32_t i = 0; i < bytes; i++)
                pool.back()[i] = (uint8_t)rng();
        }
        for (uint8_t &b : ram)
            b = (uint8_t)rng();
        reg_counter = 0;

        nes6502_init();
        nes6502_getcycles(true);
        cpustate_t ctx{};
        ctx.pages[0] = ram;
        ctx.page_bytes[0] = sizeof ram;
        for (int p = 1; p < 16; p++) {
            if (start_pages[p] >= 0) {
                ctx.pages[p] = pool[start_pages[p]].get();
                ctx.page_bytes[p] = pool_sizes[start_pages[p]];
            }
        }
        ctx.readers = reads;
        ctx.writers = writes;
        ctx.pc = 0x8000 + (rng() & 0x7FFF);
        ctx.p = (uint8_t)rng();
        ctx.s = (uint8_t)rng();
        nes6502_setcontext(&ctx);

        for (int run = 0; run < 400; run++) {
            uint32_t r = rng();
            int32_t budget = (int32_t)(r % 3000) - 20;  // a few runs with nothing to do
            if (r & 0x10000)
                nes6502_irq();
            if ((r & 0x3E0000) == 0)
                nes6502_nmi();
            if ((r & 0x1C00000) == 0)
                nes6502_setdma((int32_t)(r >> 28));
            int32_t ran = nes6502_execute(budget);
            cpustate_t c;
            nes6502_getcontext(&c);
            trace.add((uint32_t)ran);
            trace.add(nes6502_getcycles(false));
            trace.add(c.pc);
            trace.add((uint32_t)c.a | (uint32_t)c.x << 8 | (uint32_t)c.y << 16 | (uint32_t)c.p << 24);
            trace.add((uint32_t)c.s | (uint32_t)c.pending_ints << 8);
            trace.add((uint32_t)c.dma_stall);
            if (ran < budget) {  // halted: go on somewhere else
                c.pc = rng() & 0xFFFF;
                nes6502_setcontext(&c);
            }
        }
        for (uint8_t b : ram)
            trace.add(b);
        for (size_t i = 0; i < pool.size(); i++)
            for (uint32_t j = 0; j < pool_sizes[i]; j += 7)
                trace.add(pool[i][j]);
    }
    // The machine really is busy: handlers, bank switches and all.
    EXPECT_GT(trace.events, 100000u);
    EXPECT_GT(trace.switches, 1000u);
    EXPECT_EQ(trace.hash, 0x7EDEF30A97846936ull);
}

}  // namespace
