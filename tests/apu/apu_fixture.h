// A sound unit on a flat 64 KB test machine: sixteen full 4 KB CPU pages over
// one array filled with NOPs (so the CPU's cycle count can be moved on by
// running it), helpers to make a unit, write registers and render samples.
#ifndef CHIPLARK_TESTS_APU_FIXTURE_H
#define CHIPLARK_TESTS_APU_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "apu/nes_apu.h"
#include "cpu/nes6502.h"

namespace aputest {

using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

class ApuTest : public ::testing::Test {
protected:
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0xEA);  // NOP
    cpustate_t ctx{};
    memread_t no_reads[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};
    memwrite_t no_writes[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};
    apustate_t *unit = nullptr;

    void SetUp() override {
        nes6502_init();
        for (int p = 0; p < 16; p++)
            ctx.pages[p] = &mem[p * 0x1000];
        ctx.readers = no_reads;
        ctx.writers = no_writes;
        ctx.pc = 0x8000;
        ctx.s = 0xFF;
        ctx.p = R_FLAG | I_FLAG;
        nes6502_setcontext(&ctx);
        nes6502_getcycles(true);
    }

    void TearDown() override {
        apu_destroy(unit);
        apu_setcontext(nullptr);
    }

    // A fresh current unit with filter 0, so samples are the doubled mix.
    void make(int rate = 44100, int fps = 60, int bits = 16) {
        apu_destroy(unit);
        unit = apu_create(rate, fps, bits);
        ASSERT_NE(unit, nullptr);
        apu_setfilter(0);
    }

    // Only the channels listed stay enabled.
    static void solo(std::initializer_list<int> channels) {
        for (int i = 0; i < 6; i++)
            apu_setchan(i, false);
        for (int c : channels)
            apu_setchan(c, true);
    }

    static void regs(const Writes &writes) {
        for (auto [a, v] : writes)
            apu_regwrite(a, v);
    }

    static std::vector<int16_t> render(int n) {
        std::vector<int16_t> pcm(n > 0 ? n : 0);
        apu_process(pcm.data(), n);
        return pcm;
    }

    static std::vector<uint8_t> render8(int n) {
        std::vector<uint8_t> pcm(n);
        apu_process(pcm.data(), n);
        return pcm;
    }

    // Runs NOPs (2 cycles each) for an even number of CPU cycles.
    static void advance(int32_t cycles) {
        if (cycles > 0) {
            ASSERT_EQ(nes6502_execute(cycles), cycles);
        }
    }

    static cpustate_t cpu() {
        cpustate_t c{};
        nes6502_getcontext(&c);
        return c;
    }
};

}  // namespace aputest

#endif
