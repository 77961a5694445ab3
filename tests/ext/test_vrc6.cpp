// VRC6: register decoding through A15/A13/A12/A1/A0, square duty and volume,
// sawtooth accumulator, reset, and the chip playing inside a song.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu/nes_apu.h"
#include "ext/vrcvisnd.h"
#include "ext_fixture.h"
#include "support/nsf_builder.h"

namespace {

// A 44100 Hz, 60 fps unit with only the expansion channel heard, no filter,
// and the VRC6 attached and reset.
class Vrc6 : public exttest::ChipUnit<vrcvi_write, vrcvi_process> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(attach_chip(&vrcvi_ext, 44100, 60));
        apu_reset();
    }
};

TEST_F(Vrc6, RecordMapsTheNineRegisters) {
    EXPECT_EQ(vrcvi_ext.reset_fn, vrcvi_reset);
    EXPECT_EQ(vrcvi_ext.render_fn, vrcvi_process);
    EXPECT_EQ(vrcvi_ext.read_ranges, nullptr);
    exttest::expect_writes(
        vrcvi_ext.write_ranges,
        {{0x9000, 0x9002, vrcvi_write}, {0xA000, 0xA002, vrcvi_write}, {0xB000, 0xB002, vrcvi_write}});
}

TEST_F(Vrc6, ResetSilencesAndTakesTheCycleRate) {
    w({{0x9000, 0x3F}, {0x9001, 0x10}, {0x9002, 0x85}, {0xB000, 0x2A}, {0xB002, 0x80}});
    run(50);
    const uint8_t acc = vrcvi.saw.acc;
    const uint8_t step = vrcvi.square[0].step;
    apu_reset();
    EXPECT_EQ(vrcvi_incsize, 2659740);
    for (const auto &sq : vrcvi.square) {
        EXPECT_EQ(sq.active, 0);
        EXPECT_EQ(sq.period, 1 << 16);
        EXPECT_EQ(sq.amp, 0);
        EXPECT_EQ(sq.low_steps, 1);
    }
    EXPECT_EQ(vrcvi.saw.active, 0);
    EXPECT_EQ(vrcvi.saw.period, 1 << 17);
    // Timers, steps and the accumulator carry over.
    EXPECT_EQ(vrcvi.saw.acc, acc);
    EXPECT_EQ(vrcvi.square[0].step, step);
    for (int32_t v : run(200))
        ASSERT_EQ(v, 0);
}

// Each write lands on the register that address AND $B003 names, and on
// nothing else; unmatched combinations change no state at all.
TEST_F(Vrc6, RegisterDecodingThroughTheAddressMask) {
    struct Case {
        uint32_t address;
        int chan;  // 0, 1 squares, 2 saw, -1 none
        int reg;
    };
    const Case cases[] = {
        {0x9000, 0, 0},  {0x9001, 0, 1},  {0x9002, 0, 2},  {0xA000, 1, 0},  {0xA001, 1, 1},
        {0xA002, 1, 2},  {0xB000, 2, 0},  {0xB001, 2, 1},  {0xB002, 2, 2},  {0xD002, 0, 2},  // A14 is not decoded
        {0x9FFC, 0, 0},                                                                      // nor A2-A11
        {0xF001, 2, 1},  {0x9003, -1, 0}, {0xA003, -1, 0}, {0xB003, -1, 0}, {0x8000, -1, 0},
        {0x8002, -1, 0}, {0x1002, -1, 0}, {0xC000, -1, 0}, {0x3001, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address $" << c.address);
        apu_reset();
        vrcvi_state_t before = vrcvi;
        vrcvi_write(c.address, 0xA5);
        vrcvi_state_t expect = before;
        if (c.chan >= 0 && c.chan < 2) {
            vrcvi_square_t &sq = expect.square[c.chan];
            sq.reg[c.reg] = 0xA5;
            if (c.reg == 0) {
                sq.amp = 5 * 256;
                sq.low_steps = 0xA + 1;
            } else if (c.reg == 1) {
                sq.period = (0xA5 + 1) << 16;
            } else {
                sq.period = (5 * 256 + 1) << 16;
                sq.active = 1;
            }
        } else if (c.chan == 2) {
            vrcvi_saw_t &saw = expect.saw;
            saw.reg[c.reg] = 0xA5;
            if (c.reg == 0)
                saw.rate = 0x25;
            else if (c.reg == 1)
                saw.period = (0xA5 + 1) << 17;
            else {
                saw.period = (5 * 256 + 1) << 17;
                saw.active = 1;
            }
        }
        for (int i = 0; i < 2; i++) {
            const vrcvi_square_t &a = vrcvi.square[i], &b = expect.square[i];
            EXPECT_EQ(std::memcmp(a.reg, b.reg, 3), 0) << "square " << i;
            EXPECT_EQ(a.period, b.period) << "square " << i;
            EXPECT_EQ(a.amp, b.amp) << "square " << i;
            EXPECT_EQ(a.low_steps, b.low_steps) << "square " << i;
            EXPECT_EQ(a.active, b.active) << "square " << i;
        }
        const vrcvi_saw_t &a = vrcvi.saw, &b = expect.saw;
        EXPECT_EQ(std::memcmp(a.reg, b.reg, 3), 0);
        EXPECT_EQ(a.period, b.period);
        EXPECT_EQ(a.rate, b.rate);
        EXPECT_EQ(a.active, b.active);
    }
}

// With one CPU cycle per sample and period register 0 (one cycle per step)
// every sample is one duty step, so 16 samples show the whole cycle.
TEST_F(Vrc6, SquareDutyAndVolume) {
    struct Case {
        uint8_t reg0;
        int amp;
        int low;  // samples at -amp out of 16
    };
    const Case cases[] = {
        {0x0F, 3840, 1}, {0x3A, 2560, 4}, {0x7F, 3840, 8}, {0x8F, 3840, 9},  // the mode bit adds 8 low steps
        {0xF1, 256, 16},                                                     // mode bit with duty 7: held at -amp
        {0x40, 0, 0},                                                        // volume 0: silence whatever the duty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "$9000 = $" << int(c.reg0));
        apu_reset();
        vrcvi_incsize = 1 << 16;
        vrcvi.square[0].timer = 0;
        vrcvi.square[0].step = 0;
        w({{0x9000, c.reg0}, {0x9002, 0x80}, {0x9001, 0x00}});
        int low = 0, high = 0;
        for (int32_t v : run(16)) {
            if (v == -c.amp && c.amp != 0)
                low++;
            else if (v == c.amp)
                high++;
        }
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, 16 - c.low);
    }
}

// At the real rate a square with period register $FFF steps once per 4096
// CPU cycles: one second holds 1789773 / 65536 = 27.3 duty cycles.
TEST_F(Vrc6, SquarePitchFollowsThePeriodInCpuCycles) {
    w({{0xA000, 0x7F}, {0xA001, 0xFF}, {0xA002, 0x8F}});
    int rises = 0;
    int32_t prev = vrcvi_process();
    for (int i = 1; i < 44100; i++) {
        int32_t v = vrcvi_process();
        ASSERT_TRUE(v == 3840 || v == -3840) << v;
        rises += prev < 0 && v > 0;
        prev = v;
    }
    EXPECT_GE(rises, 27);
    EXPECT_LE(rises, 28);
}

TEST_F(Vrc6, InactiveChannelsKeepSteppingButOutputNothing) {
    w({{0x9000, 0x7F}, {0x9001, 0x00}, {0x9002, 0x00}, {0xB000, 0x3F}, {0xB002, 0x00}});
    for (int32_t v : run(100))
        ASSERT_EQ(v, 0);
    const uint8_t step = vrcvi.square[0].step;
    const uint8_t acc = vrcvi.saw.acc;
    run(1);
    EXPECT_TRUE(vrcvi.square[0].step != step || vrcvi.saw.acc != acc);
    w({{0x9002, 0x80}});
    EXPECT_NE(vrcvi_process(), 0);
}

// Period register 0 is two CPU cycles per accumulator step; at two cycles
// per sample each sample is one step.
TEST_F(Vrc6, SawtoothAccumulator) {
    struct Case {
        uint8_t reg0;
        std::vector<int> acc;  // one 7-step cycle
    };
    const Case cases[] = {
        {42, {42, 84, 126, 168, 210, 252, 0}},
        {63, {63, 126, 189, 252, 59, 122, 0}},    // wraps modulo 256
        {0xFF, {63, 126, 189, 252, 59, 122, 0}},  // only 6 rate bits
        {0, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "$B000 = " << int(c.reg0));
        apu_reset();
        vrcvi.saw.step = 0;
        vrcvi.saw.acc = 0;
        vrcvi.saw.timer = 0;
        vrcvi_incsize = 2 << 16;
        w({{0xB000, c.reg0}, {0xB001, 0}, {0xB002, 0x80}});
        for (int cycle = 0; cycle < 2; cycle++) {
            for (int expect : c.acc) {
                int32_t v = vrcvi_process();
                EXPECT_EQ(vrcvi.saw.acc, expect);
                EXPECT_EQ(v, (expect >> 3) * 512);
                EXPECT_GE(v, 0);
                EXPECT_LE(v, 15872);
            }
        }
    }
}

// Many divider steps inside one sample (short periods, a slow output rate)
// land the timer, the duty step and the accumulator exactly where stepping
// one reload at a time does, for both channel kinds and from any phase.
TEST_F(Vrc6, ManyStepsPerSampleMatchOneStepAtATime) {
    struct Case {
        uint8_t reg1, reg2;  // period registers 1 and 2 (with the enable bit)
        int32_t incsize;     // cycles per sample, 16.16
    };
    const Case cases[] = {
        {0, 0x80, 2659740},     // period 1: about 40 steps a sample
        {2, 0x80, 2659740},     // period 3
        {40, 0x80, 2659740},    // just above a sample: 0 or 1 step
        {0xFF, 0x8F, 2659740},  // the longest period
        {0, 0x80, 10638961},    // 11025 Hz: about 162 steps a sample
        {6, 0x80, 7 << 16},     // 7 cycles a sample, saw period 14: every other
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "reg1 " << int(c.reg1) << " incsize " << c.incsize);
        w({{0x9000, 0x5F}, {0x9001, c.reg1}, {0x9002, c.reg2}, {0xB000, 0x2B}, {0xB001, c.reg1}, {0xB002, c.reg2}});
        vrcvi_incsize = c.incsize;
        vrcvi.square[0].timer = 3 << 16;
        vrcvi.saw.timer = 5 << 16;
        vrcvi.saw.step = 4;
        vrcvi.saw.acc = 200;
        vrcvi_square_t sq = vrcvi.square[0];
        vrcvi_saw_t saw = vrcvi.saw;
        for (int n = 0; n < 300; n++) {
            // The chip's divider, one reload per step.
            sq.timer -= c.incsize;
            while (sq.timer < 0) {
                sq.timer += sq.period;
                sq.step = (sq.step + 1) & 15;
            }
            saw.timer -= c.incsize;
            while (saw.timer < 0) {
                saw.timer += saw.period;
                saw.acc = static_cast<uint8_t>(saw.acc + saw.rate);
                saw.step = saw.step == 6 ? 0 : saw.step + 1;
                if (saw.step == 0)
                    saw.acc = 0;
            }
            const int32_t expect = (sq.step < sq.low_steps ? -sq.amp : sq.amp) + (saw.acc >> 3) * 512;
            ASSERT_EQ(vrcvi_process(), expect) << "sample " << n;
            ASSERT_EQ(vrcvi.square[0].timer, sq.timer) << "sample " << n;
            ASSERT_EQ(vrcvi.square[0].step, sq.step) << "sample " << n;
            ASSERT_EQ(vrcvi.saw.timer, saw.timer) << "sample " << n;
            ASSERT_EQ(vrcvi.saw.step, saw.step) << "sample " << n;
            ASSERT_EQ(vrcvi.saw.acc, saw.acc) << "sample " << n;
        }
    }
}

// The render loop's span call gives the samples and the state that calls
// one sample at a time give, whether it stores or adds, also from timers
// outside [0, period) (a period that just shrank, a phase set by hand).
TEST_F(Vrc6, SpanMatchesSampleBySample) {
    struct Case {
        uint8_t reg1, reg2;  // period registers 1 and 2 (with the enable bit)
        int32_t incsize;     // cycles per sample, 16.16
        int32_t timer;       // starting timer of every channel
    };
    const Case cases[] = {
        {0, 0x80, 2659740, 0},            // period 1: about 40 steps a sample
        {40, 0x80, 2659740, 3 << 16},     // 0 or 1 step a sample
        {0xFF, 0x8F, 2659740, 5 << 16},   // the longest period
        {6, 0x00, 7 << 16, 2 << 16},      // inactive, saw every other sample
        {2, 0x80, 2659740, 900 << 16},    // far above a period that shrank
        {2, 0x80, 2659740, -(70 << 16)},  // negative phase
        {0, 0x80, 10638961, 1},           // 11025 Hz
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "reg1 " << int(c.reg1) << " timer " << c.timer);
        w({{0x9000, 0x5F},
           {0x9001, c.reg1},
           {0x9002, c.reg2},
           {0xA000, 0x3A},
           {0xA001, c.reg1},
           {0xA002, c.reg2},
           {0xB000, 0x2B},
           {0xB001, c.reg1},
           {0xB002, c.reg2}});
        vrcvi_incsize = c.incsize;
        vrcvi.square[0].timer = c.timer;
        vrcvi.square[1].timer = c.timer / 2;
        vrcvi.saw.timer = c.timer;
        vrcvi.saw.step = 4;
        vrcvi.saw.acc = 200;
        const vrcvi_state_t start = vrcvi;
        std::vector<int32_t> expect(300);
        for (int32_t &v : expect)
            v = vrcvi_process();
        const vrcvi_state_t end = vrcvi;

        for (bool add : {false, true}) {
            vrcvi = start;
            std::vector<int32_t> mix(300, add ? 1000 : 0);
            // Uneven spans, as register writes cut them.
            int32_t at = 0;
            for (int32_t len : {1, 7, 150, 142}) {
                vrcvi_process_span(mix.data() + at, len, add);
                at += len;
            }
            for (int32_t i = 0; i < 300; i++)
                ASSERT_EQ(mix[i], expect[i] + (add ? 1000 : 0)) << "sample " << i << " add " << add;
            for (int32_t k = 0; k < 2; k++) {
                EXPECT_EQ(vrcvi.square[k].timer, end.square[k].timer) << "square " << k;
                EXPECT_EQ(vrcvi.square[k].step, end.square[k].step) << "square " << k;
            }
            EXPECT_EQ(vrcvi.saw.timer, end.saw.timer);
            EXPECT_EQ(vrcvi.saw.step, end.saw.step);
            EXPECT_EQ(vrcvi.saw.acc, end.saw.acc);
        }
    }
}

TEST_F(Vrc6, ChannelsAreSummed) {
    vrcvi_incsize = 1 << 16;
    // Both squares held at +amp (duty 0, step past 0), saw rate 63 at its
    // first step.
    w({{0x9000, 0x0F}, {0x9001, 0xFF}, {0x9002, 0x8F}, {0xA000, 0x08}, {0xA001, 0xFF}, {0xA002, 0x8F}});
    vrcvi.square[0].step = vrcvi.square[1].step = 5;
    vrcvi.square[0].timer = vrcvi.square[1].timer = 100 << 16;
    EXPECT_EQ(vrcvi_process(), 3840 + 2048);
    vrcvi.saw.step = 6;
    vrcvi.saw.timer = 100 << 16;
    vrcvi.saw.acc = 248;
    w({{0xB002, 0x80}});
    EXPECT_EQ(vrcvi_process(), 3840 + 2048 + 15872);
}

// The whole road: a VRC6 song's code writes the chip through the CPU's
// handler list and the square comes out of the sound unit, doubled.
TEST(Vrc6Song, SquarePlaysThroughTheSoundUnit) {
    for (auto &[name, image] : nsftest::sample_songs()) {
        if (name != "vrc6")
            continue;
        nsftest::SongPlayer p(image);
        ASSERT_TRUE(p.start());
        std::vector<int16_t> pcm;
        for (int f = 0; f < 3; f++) {
            auto frame = p.frame();
            pcm.insert(pcm.end(), frame.begin(), frame.end());
        }
        int plus = 0, minus = 0;
        for (int16_t s : pcm) {
            ASSERT_TRUE(s == 7680 || s == -7680) << s;
            (s > 0 ? plus : minus)++;
        }
        // Duty 3: 4 of 16 steps low.
        EXPECT_NEAR(double(minus) / pcm.size(), 4.0 / 16, 0.03);
        nsf_setchan(p.nsf(), 5, 0);
        for (int16_t s : p.frame())
            ASSERT_EQ(s, 0);
        return;
    }
    FAIL() << "no vrc6 sample song";
}

}  // namespace
