// MMC5: multiplier reads, DAC, squares (enable gating, duty, length,
// envelope), reset, the per-rate tables, and the chip inside a song.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "apu/nes_apu.h"
#include "ext/mmc5_snd.h"
#include "ext_fixture.h"
#include "support/nsf_builder.h"

namespace {

class Mmc5 : public exttest::ChipUnit<mmc5_write, mmc5_process> {
protected:
    void SetUp() override { attach(44100, 60); }
    // A fresh unit with the MMC5 attached and reset; the squares start
    // disabled and silent.
    void attach(int rate, int fps) {
        ASSERT_NO_FATAL_FAILURE(attach_chip(&mmc5_ext, rate, fps));
        mmc5_write(0x5015, 0x00);
        apu_reset();
        for (auto &sq : mmc5rect)
            sq.level = 0;
    }
};

TEST_F(Mmc5, RecordRanges) {
    EXPECT_EQ(mmc5_ext.init_fn, mmc5_init);
    EXPECT_EQ(mmc5_ext.reset_fn, mmc5_reset);
    EXPECT_EQ(mmc5_ext.render_fn, mmc5_process);
    exttest::expect_reads(mmc5_ext.read_ranges, {{0x5205, 0x5206, mmc5_read}});
    exttest::expect_writes(mmc5_ext.write_ranges, {{0x5000, 0x5015, mmc5_write}, {0x5205, 0x5206, mmc5_write}});
}

TEST_F(Mmc5, MultiplierReadsTheProduct) {
    struct Case {
        uint8_t a, b;
        uint8_t lo, hi;
    };
    const Case cases[] = {
        {200, 100, 0x20, 0x4E},  // 20000 = $4E20
        {255, 255, 0x01, 0xFE},  // 65025 = $FE01
        {0, 77, 0x00, 0x00},    {16, 16, 0x00, 0x01}, {1, 0xAB, 0xAB, 0x00},
    };
    for (const Case &c : cases) {
        w({{0x5205, c.a}, {0x5206, c.b}});
        EXPECT_EQ(mmc5_read(0x5205), c.lo) << int(c.a) << " x " << int(c.b);
        EXPECT_EQ(mmc5_read(0x5206), c.hi) << int(c.a) << " x " << int(c.b);
    }
    EXPECT_EQ(mmc5_read(0x5204), 0xFF);
    EXPECT_EQ(mmc5_read(0x5207), 0xFF);
    // Reading has no side effect and a reset leaves the operands alone.
    apu_reset();
    EXPECT_EQ(mmc5_read(0x5205), 0xAB);
}

TEST_F(Mmc5, DacLevelIsAddedOnlyWhileEnabled) {
    struct Case {
        uint8_t value;
        int32_t level;
    };
    const Case cases[] = {{0x80, 0}, {0x00, 32768}, {0x7F, 65280}, {0xFF, 32512}, {0x81, 256}};
    for (const Case &c : cases) {
        w({{0x5011, c.value}, {0x5010, 0x01}});
        EXPECT_EQ(mmc5dac.level, c.level);
        EXPECT_EQ(mmc5_process(), c.level) << std::hex << int(c.value);
        w({{0x5010, 0xFE}});  // only bit 0 enables
        EXPECT_EQ(mmc5_process(), 0);
    }
}

TEST_F(Mmc5, ResetValues) {
    w({{0x5015, 0x03}, {0x5011, 0x12}, {0x5010, 0x01}, {0x5000, 0xFF}, {0x5006, 0x34}, {0x5007, 0xF9}});
    apu_reset();
    EXPECT_EQ(mmc5_incsize, apu_getcyclerate());
    EXPECT_EQ(mmc5dac.active, 0);
    EXPECT_EQ(mmc5dac.level, 32768);
    for (const auto &sq : mmc5rect) {
        EXPECT_EQ(sq.active, 1);  // $5015 is not written by the reset
        EXPECT_EQ(sq.reg[0], 0);
        EXPECT_EQ(sq.reg[2], 0);
        EXPECT_EQ(sq.reg[3], 0);
        EXPECT_EQ(sq.duty_steps, 2);
        EXPECT_EQ(sq.period, 1 << 16);  // below the audible threshold
    }
    for (int32_t v : run(100))
        ASSERT_EQ(v, 0);
}

// Period and length writes to a disabled square are stored only; enabling
// it later does not pick them up.
TEST_F(Mmc5, DisabledSquareStoresPeriodWritesOnly) {
    w({{0x5015, 0x01}});
    apu_reset();
    w({{0x5015, 0x00}, {0x5000, 0xBF}, {0x5002, 0xFD}, {0x5003, 0x08}});
    EXPECT_EQ(mmc5rect[0].reg[2], 0xFD);
    EXPECT_EQ(mmc5rect[0].reg[3], 0x08);
    EXPECT_EQ(mmc5rect[0].length, 0);
    const int32_t old_period = mmc5rect[0].period;
    EXPECT_LT(old_period, 0x40000);
    w({{0x5015, 0x01}});
    EXPECT_EQ(mmc5rect[0].period, old_period);
    for (int32_t v : run(50))
        ASSERT_EQ(v, 0);
    w({{0x5003, 0x08}});
    EXPECT_EQ(mmc5rect[0].period, (0xFD + 1) << 16);
    EXPECT_EQ(mmc5rect[0].length, 127 * 735);
    auto out = run(200);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int32_t v) { return v != 0; }));
    // Disabling clears the length at once.
    w({{0x5015, 0x00}});
    EXPECT_EQ(mmc5rect[0].length, 0);
    EXPECT_EQ(mmc5rect[0].active, 0);
}

TEST_F(Mmc5, UnmappedRegistersChangeNothing) {
    w({{0x5015, 0x03}, {0x5000, 0x9A}, {0x5002, 0x40}, {0x5003, 0x21}, {0x5004, 0x55}, {0x5006, 0x10}, {0x5007, 0x02}});
    const mmc5_square_t before[2] = {mmc5rect[0], mmc5rect[1]};
    const mmc5_dac_t dac = mmc5dac;
    for (uint32_t a : {0x5001u, 0x5005u, 0x5008u, 0x500Fu, 0x5012u, 0x5013u, 0x5014u})
        mmc5_write(a, 0xFF);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(mmc5rect[i].reg[1], 0);
        EXPECT_EQ(mmc5rect[i].period, before[i].period);
        EXPECT_EQ(mmc5rect[i].length, before[i].length);
        EXPECT_EQ(mmc5rect[i].vol, before[i].vol);
        EXPECT_EQ(mmc5rect[i].duty_steps, before[i].duty_steps);
        EXPECT_EQ(mmc5rect[i].active, before[i].active);
    }
    EXPECT_EQ(mmc5dac.level, dac.level);
    EXPECT_EQ(mmc5dac.active, dac.active);
}

// A long period: each duty step lasts about 50 samples, so every sample that
// starts a step is +-v exactly and the samples in between droop toward 0 by
// 1/128 per sample without changing sign. The square has no sweep: its
// period stays put.
TEST_F(Mmc5, SquareDutyAndVolume) {
    struct Case {
        uint8_t reg0;
        int high;  // steps out of 16 at +v
        int32_t v;
    };
    const Case cases[] = {{0x3F, 2, 3840}, {0x7F, 4, 3840}, {0xBF, 8, 3840}, {0xFF, 12, 3840}, {0xB5, 8, 1280}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "$5004 = $" << int(c.reg0));
        w({{0x5015, 0x02}, {0x5004, c.reg0}, {0x5006, 0xFF}, {0x5007, 0x07}});  // period $7FF
        const int32_t period = mmc5rect[1].period;
        run(100);  // the previous case's level is gone after two steps
        // 16 steps of 2048 cycles at 40.58 cycles per sample: about 808 samples.
        int plus = 0, minus = 0;
        std::vector<int32_t> out = run(808 * 4);
        for (int32_t v : out) {
            plus += v > 0;
            minus += v < 0;
        }
        EXPECT_NEAR(double(plus) / (plus + minus), c.high / 16.0, 0.02);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), c.v);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -c.v);
        EXPECT_EQ(mmc5rect[1].period, period);
    }
}

// When several steps fall in one sample the output is their average.
TEST_F(Mmc5, FastSquareAveragesItsSteps) {
    w({{0x5015, 0x01}, {0x5000, 0xBF}, {0x5002, 0x03}, {0x5003, 0x00}});  // 4 cycles per step
    mmc5rect[0].timer = 0;  // not a long wait left over from an earlier period
    // About 10 steps per sample of a duty cycle with 8 high steps in 16:
    // every sample mixes high and low steps.
    int nonzero = 0;
    for (int32_t v : run(500)) {
        ASSERT_GT(v, -3840);
        ASSERT_LT(v, 3840);
        nonzero += v != 0;
    }
    EXPECT_GT(nonzero, 250);
}

// A length index of 3 loads one frame (735 samples at 44100/60); without the
// halt bit the square sounds for exactly that long, then fades by 1/128.
TEST_F(Mmc5, LengthCounterAndFade) {
    w({{0x5015, 0x01}, {0x5000, 0x9F}, {0x5002, 0xFF}, {0x5003, 0x1F}});
    EXPECT_EQ(mmc5rect[0].length, 735);
    run(734);
    EXPECT_EQ(mmc5rect[0].length, 1);
    run(1);
    EXPECT_EQ(mmc5rect[0].length, 0);
    int32_t level = mmc5rect[0].level;
    ASSERT_NE(level, 0);
    for (int i = 0; i < 5; i++) {
        level -= level >> 7;
        EXPECT_EQ(mmc5_process(), level);
    }
}

// The envelope falls one step per quarter frame with period 0 (decay_lut[0]
// = 735 samples, losing 4 per sample), stops at 15 without loop and wraps
// with it.
TEST_F(Mmc5, Envelope) {
    w({{0x5015, 0x01}, {0x5000, 0x80}, {0x5002, 0xFF}, {0x5003, 0x07}});
    mmc5rect[0].env_timer = 0;
    EXPECT_EQ(mmc5rect[0].env_count, 0);
    run(735 / 4 * 15 + 15);
    EXPECT_EQ(mmc5rect[0].env_count, 15);
    run(2000);
    EXPECT_EQ(mmc5rect[0].env_count, 15);
    w({{0x5000, 0xA0}, {0x5003, 0x07}});  // loop
    run(735 / 4 * 16 + 16);
    EXPECT_LT(mmc5rect[0].env_count, 3);
}

TEST_F(Mmc5, InitScalesTablesToTheFrameLength) {
    struct Case {
        int rate, fps;
        int32_t frame;
    };
    for (const Case &c : {Case{44100, 60, 735}, Case{22050, 50, 441}, Case{11025, 60, 183}}) {
        attach(c.rate, c.fps);
        w({{0x5015, 0x01}, {0x5000, 0x0F}, {0x5003, 0x00}});
        EXPECT_EQ(mmc5rect[0].length, 5 * c.frame);
        EXPECT_EQ(mmc5rect[0].env_period, 16 * c.frame);
    }
}

TEST(Mmc5Song, SquareAndMultiplierThroughTheCpu) {
    using namespace nsftest;
    // Init: enable square 1 at constant volume 15, period $1FF; store the
    // product of 200 and 100 in zero page $10/$11.
    NsfHeader h;
    h.expansion_chip = 8;
    Asm init;
    init.lda_imm(0x01)
        .sta_abs(0x5015)
        .lda_imm(0xBF)
        .sta_abs(0x5000)
        .lda_imm(0xFF)
        .sta_abs(0x5002)
        .lda_imm(0x01)
        .sta_abs(0x5003)
        .lda_imm(200)
        .sta_abs(0x5205)
        .lda_imm(100)
        .sta_abs(0x5206)
        .lda_abs(0x5205)
        .sta_zp(0x10)
        .lda_abs(0x5206)
        .sta_zp(0x11);
    SongPlayer p(simple_song(h, init.bytes(), {}));
    ASSERT_TRUE(p.start());
    EXPECT_EQ(p.nsf()->ram_block[0x10], 0x20);
    EXPECT_EQ(p.nsf()->ram_block[0x11], 0x4E);
    auto pcm = p.frame();
    EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 7680);
    EXPECT_EQ(*std::min_element(pcm.begin(), pcm.end()), -7680);
    // With the expansion channel off the chip is not stepped at all.
    nsf_setchan(p.nsf(), 5, 0);
    for (int16_t s : p.frame())
        ASSERT_EQ(s, 0);
}

}  // namespace
