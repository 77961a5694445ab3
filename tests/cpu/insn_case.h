// One-instruction table rows for the CPU tests: the code to run, the
// registers and memory before, what must hold after, and the cycle count.
#ifndef CHIPLARK_TESTS_CPU_INSN_CASE_H
#define CHIPLARK_TESTS_CPU_INSN_CASE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "cpu_fixture.h"

namespace cputest {

struct InsnCase {
    const char *name;
    std::vector<uint8_t> code;
    Regs in;        // unset fields: A = X = Y = 0, P = bit 5, S = $FF
    Bytes mem_in;   // memory set before the run
    Regs out;       // unset fields must equal their input values
    Bytes mem_out;  // memory that must hold these bytes afterwards
    int cycles;
    int pc = -1;  // expected PC; -1 means just past the instruction
    uint16_t org = 0xC000;
};

inline std::ostream &operator<<(std::ostream &os, const InsnCase &c) { return os << c.name; }

// Runs exactly one instruction (budget 1) and checks every register, the
// listed memory and the cycles it took.
inline void run_case(const InsnCase &c) {
    Machine m;
    m.poke(c.mem_in);
    uint16_t at = c.org;
    for (uint8_t b : c.code)
        m.mem[at++] = b;
    auto pick = [](int v, int dflt) { return (uint8_t)(v < 0 ? dflt : v); };
    m.ctx.a = pick(c.in.a, 0);
    m.ctx.x = pick(c.in.x, 0);
    m.ctx.y = pick(c.in.y, 0);
    m.ctx.p = pick(c.in.p, R);
    m.ctx.s = pick(c.in.s, 0xFF);
    m.start(c.org);

    int32_t cycles = nes6502_execute(1);
    cpustate_t r = Machine::regs();

    EXPECT_EQ(cycles, c.cycles) << "cycles";
    uint16_t pc = c.pc >= 0 ? (uint16_t)c.pc : (uint16_t)(c.org + c.code.size());
    EXPECT_EQ(r.pc, pc) << "PC";
    EXPECT_EQ(r.a, pick(c.out.a, m.ctx.a)) << "A";
    EXPECT_EQ(r.x, pick(c.out.x, m.ctx.x)) << "X";
    EXPECT_EQ(r.y, pick(c.out.y, m.ctx.y)) << "Y";
    EXPECT_EQ(r.p, pick(c.out.p, m.ctx.p)) << "P";
    EXPECT_EQ(r.s, pick(c.out.s, m.ctx.s)) << "S";
    for (auto [addr, v] : c.mem_out) {
        char what[16];
        std::snprintf(what, sizeof what, "mem $%04X", addr);
        EXPECT_EQ(m.mem[addr], v) << what;
    }
}

}  // namespace cputest

#endif
