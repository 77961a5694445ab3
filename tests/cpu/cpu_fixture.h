// A flat 64 KB test machine for the CPU core: sixteen full 4 KB pages over
// one array, empty handler lists, and helpers to place code and data, run,
// and read the registers back.
#ifndef CHIPLARK_TESTS_CPU_FIXTURE_H
#define CHIPLARK_TESTS_CPU_FIXTURE_H

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "cpu/nes6502.h"

namespace cputest {

constexpr uint8_t N = N_FLAG, V = V_FLAG, R = R_FLAG, B = B_FLAG, D = D_FLAG, I = I_FLAG, Z = Z_FLAG, C = C_FLAG;

// Register values for a table row; -1 means "default" on input and
// "unchanged from the input" on output.
struct Regs {
    int a = -1, x = -1, y = -1, p = -1, s = -1;
};

using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;

struct Machine {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    cpustate_t ctx{};
    memread_t no_reads[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};
    memwrite_t no_writes[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};

    Machine() {
        nes6502_init();
        for (int p = 0; p < 16; p++)
            ctx.pages[p] = &mem[p * 0x1000];
        ctx.readers = no_reads;
        ctx.writers = no_writes;
        ctx.p = R;
        ctx.s = 0xFF;
    }
    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            mem[at++] = b;
    }
    void poke(const Bytes &bytes) {
        for (auto [addr, v] : bytes)
            mem[addr] = v;
    }
    // Loads the context with PC at the given address.
    void start(uint16_t pc) {
        ctx.pc = pc;
        nes6502_setcontext(&ctx);
    }
    static cpustate_t regs() {
        cpustate_t c{};
        nes6502_getcontext(&c);
        return c;
    }
};

}  // namespace cputest

#endif
