// The five channels: pitch, duty, muting, length, envelope and sweep of the
// squares; the triangle's linear counter; the noise sequences; and the
// delta-modulation channel's fetches, DAC, looping and interrupt.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "apu_fixture.h"

namespace aputest {
namespace {

constexpr double cpu_hz = 1789772.7272666667;

// Full waveform cycles in a run of samples: sign changes from negative to
// positive, with zero samples (averaged steps) carrying the previous sign.
static int rising_edges(const std::vector<int16_t> &pcm) {
    int edges = 0, sign = 0;
    for (int16_t s : pcm) {
        const int now = s > 0 ? 1 : (s < 0 ? -1 : sign);
        if (sign < 0 && now > 0)
            edges++;
        sign = now;
    }
    return edges;
}

// ---- squares -----------------------------------------------------------------

struct PitchCase {
    int channel;
    int period;  // 11-bit period register
};

TEST_F(ApuTest, SquarePitchFollowsThePeriodRegister) {
    const PitchCase cases[] = {{0, 0x0FD}, {0, 0x07F}, {1, 0x7FF}, {1, 0x010}};
    for (const PitchCase &c : cases) {
        SCOPED_TRACE(c.period);
        make();
        solo({c.channel});
        const uint32_t base = 0x4000 + 4 * c.channel;
        // Duty 50%, constant volume 15, length halted; negate lifts the cap.
        regs({{base, 0xBF},
              {base + 1, 0x08},
              {base + 2, static_cast<uint8_t>(c.period & 0xFF)},
              {base + 3, static_cast<uint8_t>(0x08 | (c.period >> 8))}});
        const double hz = cpu_hz / (16.0 * (c.period + 1));
        EXPECT_NEAR(rising_edges(render(44100)), hz, 1.0);
    }
}

// With period == cycles_per_sample the generator makes exactly one duty step
// per call, so the outputs spell out the duty pattern.
TEST_F(ApuTest, SquareDutyPatternsAndStepAveraging) {
    const int32_t high_steps[4] = {2, 4, 8, 12};
    for (int duty = 0; duty < 4; duty++) {
        SCOPED_TRACE(duty);
        make();
        regs({{0x4000, static_cast<uint8_t>(duty << 6 | 0x3F)}, {0x4002, 0xFD}, {0x4003, 0x08}});
        apu_square_t *sq = &unit->square[0];
        sq->period = apu_getcyclerate();
        int high = 0;
        for (int i = 0; i < 32; i++) {
            const int32_t out = apu_rectangle(sq);
            ASSERT_EQ(std::abs(out), 3840);
            high += out > 0;
        }
        EXPECT_EQ(high, 2 * high_steps[duty]);
    }
    // Two steps per sample: a sample holding one high and one low step is
    // their average, 0.
    make();
    regs({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}});
    apu_square_t *sq = &unit->square[0];
    sq->period = apu_getcyclerate() / 2;
    sq->timer = 0;
    const int32_t expected[8] = {3840, 3840, 3840, 0, -3840, -3840, -3840, 0};
    for (int32_t e : expected)
        EXPECT_EQ(apu_rectangle(sq), e);
}

struct MuteCase {
    int period;
    uint8_t sweep_reg;
    bool muted;
};

TEST_F(ApuTest, SquareMutesOnShortPeriodsAndAboveTheSweepCap) {
    const MuteCase cases[] = {
        {0, 0x00, true},     {1, 0x00, true},     {2, 0x00, true},     {3, 0x00, false},
        {1022, 0x00, false}, {1023, 0x00, true},  {2047, 0x08, false}, {1364, 0x01, false},
        {1365, 0x01, true},  {2031, 0x07, false}, {2032, 0x07, true},  {2032, 0x0F, false},
    };
    for (const MuteCase &c : cases) {
        SCOPED_TRACE(c.period);
        SCOPED_TRACE(c.sweep_reg);
        make();
        solo({1});
        regs({{0x4004, 0xBF},
              {0x4005, c.sweep_reg},
              {0x4006, static_cast<uint8_t>(c.period & 0xFF)},
              {0x4007, static_cast<uint8_t>(0x08 | (c.period >> 8))}});
        bool heard = false;
        for (int16_t s : render(3000))
            heard |= s != 0;
        EXPECT_EQ(heard, !c.muted);
    }
}

TEST_F(ApuTest, MutedSquareFadesByOneHundredTwentyEighth) {
    make();
    solo({0});
    regs({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}});
    render(310);
    int32_t prev = unit->square[0].level;
    ASSERT_GT(std::abs(prev), 3000);
    regs({{0x4002, 0x00}, {0x4003, 0x08}});
    const std::vector<int16_t> pcm = render(2000);
    for (int i = 0; i < 2000; i++) {
        const int32_t expect = prev - (prev >> 7);
        ASSERT_EQ(pcm[i], 2 * expect) << i;
        prev = expect;
    }
    EXPECT_LT(std::abs(prev), 128);
}

struct LengthCase {
    const char *name;
    Writes writes;
    uint8_t status_bit;
    int samples;  // until the status bit clears; -1 for never (within 6000)
};

TEST_F(ApuTest, LengthCountersRunOutAfterTheirLoad) {
    const LengthCase cases[] = {
        {"square 1, one frame", {{0x4000, 0x10}, {0x4003, 0x18}}, 0x01, 735},
        {"square 1, five frames", {{0x4000, 0x10}, {0x4003, 0x00}}, 0x01, 5 * 735},
        {"square 1, halted", {{0x4000, 0x30}, {0x4003, 0x18}}, 0x01, -1},
        {"square 2, one frame", {{0x4004, 0x10}, {0x4007, 0x18}}, 0x02, 735},
        {"noise, two frames", {{0x400C, 0x10}, {0x400F, 0x28}}, 0x08, 2 * 735},
        {"noise, halted", {{0x400C, 0x30}, {0x400F, 0x18}}, 0x08, -1},
        // The triangle's length counts only once its start delay (5 samples
        // at 44100 Hz) has passed, and holds while halt is set.
        {"triangle, one frame", {{0x4008, 0x7F}, {0x400B, 0x18}}, 0x04, 735 + 5},
        {"triangle, halted", {{0x4008, 0xFF}, {0x400B, 0x18}}, 0x04, -1},
    };
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        regs(c.writes);
        int cleared = -1;
        for (int n = 1; n <= 6000 && cleared < 0; n++) {
            render(1);
            if ((apu_read(0x4015) & c.status_bit) == 0)
                cleared = n;
        }
        EXPECT_EQ(cleared, c.samples);
    }
}

TEST_F(ApuTest, LengthIsLoadedWhileDisabledAndClearedByDisabling) {
    make();
    regs({{0x4015, 0x00}, {0x4003, 0x08}, {0x400F, 0x08}});
    EXPECT_EQ(unit->square[0].length, 127 * 735);
    EXPECT_EQ(unit->noise.length, 127 * 735);
    // Disabled: the length holds, because the generator returns early.
    render(100);
    EXPECT_EQ(unit->square[0].length, 127 * 735);
    regs({{0x4015, 0x01}});
    render(100);
    EXPECT_EQ(unit->square[0].length, 127 * 735 - 100);
    regs({{0x4015, 0x00}});
    EXPECT_EQ(unit->square[0].length, 0);
}

struct EnvelopeCase {
    bool noise;
    int period;  // envelope period n: clocks at 240 / (n + 1) Hz
};

TEST_F(ApuTest, LoopingEnvelopeClocksAtItsRate) {
    const EnvelopeCase cases[] = {{false, 0}, {false, 3}, {true, 7}, {true, 15}};
    for (const EnvelopeCase &c : cases) {
        SCOPED_TRACE(c.period);
        make();
        int clocks = 0;
        uint8_t last = 0;
        if (c.noise) {
            regs({{0x400C, static_cast<uint8_t>(0x20 | c.period)}, {0x400F, 0x08}});
            for (int i = 0; i < 44100; i++) {
                apu_noise(&unit->noise);
                clocks += unit->noise.env_count != last;
                last = unit->noise.env_count;
            }
        } else {
            regs({{0x4000, static_cast<uint8_t>(0xA0 | c.period)}, {0x4002, 0xFD}, {0x4003, 0x08}});
            for (int i = 0; i < 44100; i++) {
                apu_rectangle(&unit->square[0]);
                clocks += unit->square[0].env_count != last;
                last = unit->square[0].env_count;
            }
        }
        EXPECT_NEAR(clocks, 240.0 / (c.period + 1), 1.0);
    }
}

TEST_F(ApuTest, OneShotEnvelopeFallsSilentAndLengthWriteRestartsIt) {
    make();
    solo({0});
    // Duty 50%, envelope period 0 (15 clocks take 15/240 s), long length.
    regs({{0x4000, 0x80}, {0x4002, 0xFD}, {0x4003, 0x08}});
    std::vector<int16_t> pcm = render(4000);
    int32_t early = 0;
    for (int i = 0; i < 200; i++)
        early = std::max<int32_t>(early, std::abs(pcm[i]));
    EXPECT_GE(early, 2 * 14 * 256);
    EXPECT_EQ(unit->square[0].env_count, 15);
    for (int i = 3000; i < 4000; i++)
        ASSERT_EQ(pcm[i], 0) << i;

    unit->square[0].step = 9;
    regs({{0x4003, 0x08}});
    EXPECT_EQ(unit->square[0].env_count, 0);
    EXPECT_EQ(unit->square[0].step, 0);
    pcm = render(200);
    early = 0;
    for (int16_t s : pcm)
        early = std::max<int32_t>(early, std::abs(s));
    EXPECT_GE(early, 2 * 14 * 256);
}

struct SweepRateCase {
    int channel;
    int period;  // sweep period n: clocks at 120 / (n + 1) Hz
};

TEST_F(ApuTest, SweepClocksAtItsRate) {
    const SweepRateCase cases[] = {{0, 0}, {1, 1}, {0, 3}, {1, 7}};
    for (const SweepRateCase &c : cases) {
        SCOPED_TRACE(c.period);
        make();
        const uint32_t base = 0x4000 + 4 * c.channel;
        // Negate with shift 7 shortens the period by 1/128 per clock.
        regs(
            {{base, 0xBF}, {base + 1, static_cast<uint8_t>(0x8F | c.period << 4)}, {base + 2, 0xFF}, {base + 3, 0x0F}});
        apu_square_t *sq = &unit->square[c.channel];
        int clocks = 0;
        for (int i = 0; i < 44100; i++) {
            const int32_t before = sq->period;
            apu_rectangle(sq);
            if (sq->period != before) {
                clocks++;
                ASSERT_EQ(sq->period, before - (before >> 7));
            }
        }
        EXPECT_NEAR(clocks, 120.0 / (c.period + 1), 1.0);
    }
}

struct SweepMuteCase {
    uint8_t sweep_reg;
    bool ends_long;  // the period passes the cap rather than falling below 4
};

TEST_F(ApuTest, SweepRunsUntilItMutesTheSquare) {
    const SweepMuteCase cases[] = {{0x81, true}, {0x89, false}, {0x92, true}};
    for (const SweepMuteCase &c : cases) {
        SCOPED_TRACE(c.sweep_reg);
        make();
        solo({0});
        regs({{0x4000, 0xBF}, {0x4001, c.sweep_reg}, {0x4002, 0x00}, {0x4003, 0x09}});
        const std::vector<int16_t> first = render(300);
        EXPECT_GT(rising_edges(first), 0);
        render(8 * 735);
        apu_square_t *sq = &unit->square[0];
        if (c.ends_long)
            EXPECT_GT(sq->period, sq->period_cap);
        else
            EXPECT_LT(sq->period, 0x40000);
        // Muted: neither the sweep nor the duty sequencer moves any more.
        const int32_t period = sq->period;
        const uint8_t step = sq->step;
        render(2000);
        EXPECT_EQ(sq->period, period);
        EXPECT_EQ(sq->step, step);
    }
}

// ---- triangle ------------------------------------------------------------------

static int triangle_cycles(apu_tri_t *tri, int samples) {
    int cycles = 0;
    for (int i = 0; i < samples; i++) {
        const uint8_t before = tri->step;
        apu_triangle(tri);
        cycles += tri->step < before;
    }
    return cycles;
}

TEST_F(ApuTest, TrianglePitchFollowsThePeriodWhileHaltHoldsTheNote) {
    for (int period : {0x0FD, 0x03F, 0x7FF}) {
        SCOPED_TRACE(period);
        make();
        regs({{0x4008, 0xFF},
              {0x400A, static_cast<uint8_t>(period & 0xFF)},
              {0x400B, static_cast<uint8_t>(0x18 | (period >> 8))}});
        // Three seconds: far past the one-frame length load, yet it plays.
        triangle_cycles(&unit->tri, 2 * 44100);
        const double hz = cpu_hz / (32.0 * (period + 1));
        EXPECT_NEAR(triangle_cycles(&unit->tri, 44100), hz, 1.0);
        EXPECT_EQ(unit->tri.linear_running, 0);
    }
}

struct LinearCase {
    int rate;
    int load;         // $4008 bits 0-6
    int start_delay;  // samples: 227.7 CPU cycles in whole-cycle samples
};

TEST_F(ApuTest, TriangleStepsForStartDelayPlusLinearCount) {
    const LinearCase cases[] = {{44100, 1, 5}, {44100, 10, 5}, {22050, 4, 2}, {48000, 2, 6}};
    for (const LinearCase &c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.load);
        make(c.rate, 60, 16);
        const int32_t linear = c.load * unit->frame_samples / 4;
        // Period 36 cycles: at least one step in every sample at these rates.
        regs({{0x4008, static_cast<uint8_t>(c.load)}, {0x400A, 35}, {0x400B, 0x08}});
        EXPECT_EQ(unit->tri.start_delay, c.start_delay);
        int stepping = 0;
        for (int i = 0; i < linear + 100; i++) {
            const uint8_t before = unit->tri.step;
            apu_triangle(&unit->tri);
            stepping += unit->tri.step != before;
        }
        EXPECT_EQ(stepping, linear + c.start_delay - 1);
        EXPECT_EQ(unit->tri.linear, 0);
    }
}

TEST_F(ApuTest, TriangleCounterWritesAndDisabling) {
    make();
    regs({{0x4008, 0x7F}, {0x400A, 0xFD}, {0x400B, 0x08}});
    render(50);
    ASSERT_EQ(unit->tri.linear_running, 1);
    const int32_t linear = unit->tri.linear;
    const int32_t length = unit->tri.length;

    // A $4008 write while counting does not reload the counter; setting halt
    // then freezes the length but the linear counter keeps counting.
    regs({{0x4008, 0x81}});
    render(100);
    EXPECT_EQ(unit->tri.linear, linear - 100);
    EXPECT_EQ(unit->tri.length, length);

    // Disabling silences at once and clears every counter.
    regs({{0x4015, 0x0B}});
    EXPECT_EQ(unit->tri.length, 0);
    EXPECT_EQ(unit->tri.linear, 0);
    EXPECT_EQ(unit->tri.linear_running, 0);
    EXPECT_EQ(unit->tri.start_delay, 0);
    EXPECT_EQ(apu_read(0x4015) & 0x04, 0);
    const uint8_t step = unit->tri.step;
    render(100);
    EXPECT_EQ(unit->tri.step, step);

    // Before the counter starts, a $4008 write does reload it.
    regs({{0x4015, 0x0F}, {0x400B, 0x08}, {0x4008, 0x10}});
    EXPECT_EQ(unit->tri.linear, 16 * 735 / 4);
}

// ---- noise ----------------------------------------------------------------------

// One shift-register step per call (period == cycles_per_sample); the sign of
// each output is the bit shifted out.
static std::vector<bool> noise_bits(apu_noise_t *noise, int steps) {
    std::vector<bool> bits(steps);
    for (int i = 0; i < steps; i++) {
        const int32_t out = apu_noise(noise);
        EXPECT_EQ(std::abs(out), 2880);
        bits[i] = out < 0;
    }
    return bits;
}

static bool has_period(const std::vector<bool> &bits, int period) {
    for (size_t i = 0; i + period < bits.size(); i++)
        if (bits[i] != bits[i + period])
            return false;
    return true;
}

TEST_F(ApuTest, NoiseSequenceLengthsInBothModes) {
    make();
    regs({{0x400C, 0x3F}, {0x400E, 0x00}, {0x400F, 0x08}});
    unit->noise.period = apu_getcyclerate();
    std::vector<bool> bits = noise_bits(&unit->noise, 2 * 32767 + 10);
    EXPECT_TRUE(has_period(bits, 32767));
    // 32767 = 7 x 31 x 151: none of its proper divisors is a period.
    for (int d : {4681, 1057, 217})
        EXPECT_FALSE(has_period(bits, d)) << d;

    // Short mode: 93 steps (or a 31-step cycle, depending on the register's
    // state at the switch); after settling, the sequence repeats within 93.
    regs({{0x400E, 0x80}});
    unit->noise.period = apu_getcyclerate();
    noise_bits(&unit->noise, 200);
    bits = noise_bits(&unit->noise, 400);
    EXPECT_TRUE(has_period(bits, 93));
    EXPECT_FALSE(has_period(bits, 1));
    EXPECT_FALSE(has_period(bits, 3));
}

struct NoiseRateCase {
    uint8_t mode_reg;  // $400E
    int cycle;         // steps after which the register is back where it was
    int per_sample;    // register steps inside one output sample
};

// At fast rates several register steps fall inside one sample; the sample is
// the average of their outputs, taken from the same sequence as single steps.
TEST_F(ApuTest, NoiseStepsSeveralTimesPerSampleAlongTheSameSequence) {
    const NoiseRateCase cases[] = {{0x00, 32767, 10}, {0x00, 32767, 3}, {0x80, 93, 10}, {0x80, 93, 4}};
    for (const NoiseRateCase &c : cases) {
        SCOPED_TRACE(c.mode_reg);
        SCOPED_TRACE(c.per_sample);
        make();
        regs({{0x400C, 0x3F}, {0x400E, c.mode_reg}, {0x400F, 0x08}});
        apu_noise_t *noise = &unit->noise;
        noise->period = apu_getcyclerate();
        noise_bits(noise, 200);  // settle into the mode's cycle
        // Record the sequence, then finish whole cycles to come back to the
        // same register state.
        const int samples = 300;
        const int steps = samples * c.per_sample;
        const std::vector<bool> bits = noise_bits(noise, steps);
        noise_bits(noise, (steps / c.cycle + 1) * c.cycle - steps);

        ASSERT_EQ(apu_getcyclerate() % c.per_sample, 0);
        noise->period = apu_getcyclerate() / c.per_sample;
        noise->timer = 0;
        for (int i = 0; i < samples; i++) {
            int32_t sum = 0;
            for (int k = 0; k < c.per_sample; k++)
                sum += bits[i * c.per_sample + k] ? -3840 : 3840;
            const int32_t level = sum / c.per_sample;
            ASSERT_EQ(apu_noise(noise), (level * 3) >> 2) << i;
        }
    }
}

// 1500 samples at 44100 Hz of a channel keyed at volume 0, one timer reload
// at a time: the samples (the level fades until the first step, which sets
// it to 0; heard at num / 2^shift, doubled), the timer after them and the
// number of steps taken.
struct SilentRun {
    std::vector<int16_t> pcm;
    int32_t timer;
    int64_t steps;
};

static SilentRun silent_reference(int32_t period, int32_t timer, int32_t level, int32_t num, int32_t shift) {
    const int32_t cps = apu_getcyclerate();
    SilentRun run{{}, timer, 0};
    for (int n = 0; n < 1500; n++) {
        level -= level >> 7;
        run.timer -= cps;
        if (run.timer < 0)
            level = 0;
        while (run.timer < 0) {
            run.timer += period;
            run.steps++;
        }
        run.pcm.push_back(static_cast<int16_t>(2 * ((level * num) >> shift)));
    }
    return run;
}

// A channel keyed at volume 0 still runs its timer and its duty step or
// shift register, over whole render spans at once. The square's timer and
// step must land where one reload at a time puts them, its output must fade
// until its first step and then hold 0; the noise register must come out
// after the silent stretch exactly as many steps on as the timer took.
TEST_F(ApuTest, VolumeZeroStretchesStepAsOneReloadAtATime) {
    struct Case {
        int32_t period;  // 16.16 CPU cycles
        int32_t timer;   // 16.16, at the start
    };
    const Case cases[] = {
        {4 << 16, 0},           // about 10 steps a sample
        {40 << 16, 7 << 16},    // just under a sample
        {2659740, 0},           // exactly one sample at 44100 Hz
        {200 << 16, 0},         // a step every few samples
        {41 << 16, 900 << 16},  // a timer far past its period (a shortened note)
        {1023 << 16, 1 << 16},  // the longest unmuted period
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " timer " << c.timer);
        make();
        solo({0});
        // Constant volume 0, length halted, duty 50 %.
        regs({{0x4000, 0xB0}, {0x4002, 0x00}, {0x4003, 0x08}});
        apu_square_t *sq = &unit->square[0];
        sq->period = c.period;
        sq->timer = c.timer;
        sq->level = 3000;
        const SilentRun expect = silent_reference(c.period, c.timer, 3000, 1, 0);
        ASSERT_EQ(render(1500), expect.pcm);
        EXPECT_EQ(sq->timer, expect.timer);
        EXPECT_EQ(sq->step, expect.steps % 16);
    }

    const uint8_t modes[] = {0x00, 0x80};
    const int cycles[] = {32767, 93};
    for (int m = 0; m < 2; m++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << int(modes[m]) << " period " << c.period);
            make();
            solo({3});
            regs({{0x400C, 0x3F}, {0x400E, modes[m]}, {0x400F, 0x08}});
            apu_noise_t *noise = &unit->noise;
            const int32_t cps = apu_getcyclerate();
            noise->period = cps;
            noise_bits(noise, 200);  // settle into the mode's cycle
            const std::vector<bool> bits = noise_bits(noise, 2 * cycles[m] + 400);
            noise_bits(noise, cycles[m] - static_cast<int>(bits.size()) % cycles[m]);

            // Silent: constant volume 0, then count the steps the timer takes.
            regs({{0x400C, 0x30}});
            noise->period = c.period;
            noise->timer = c.timer;
            const SilentRun expect = silent_reference(c.period, c.timer, noise->level, 3, 2);
            ASSERT_EQ(render(1500), expect.pcm);
            EXPECT_EQ(noise->timer, expect.timer);

            regs({{0x400C, 0x3F}});
            noise->period = cps;
            noise->timer = 0;
            const std::vector<bool> after = noise_bits(noise, 300);
            const size_t at = static_cast<size_t>(expect.steps % cycles[m]);
            ASSERT_LE(at + after.size(), bits.size());
            EXPECT_TRUE(std::equal(after.begin(), after.end(), bits.begin() + static_cast<std::ptrdiff_t>(at)));
        }
    }
}

// ---- delta modulation ----------------------------------------------------------------

// Plays the sample set up by the registers until it stops; returns the
// number of generator calls, or -1 if it is still playing after max_calls.
static int play_dmc(apu_dpcm_t *dm, int max_calls) {
    for (int n = 1; n <= max_calls; n++) {
        apu_dmc(dm);
        if (dm->bits_left == 0)
            return n;
    }
    return -1;
}

struct DacCase {
    uint8_t byte;
    uint8_t start, end;  // DAC counter before and after a one-byte sample
};

TEST_F(ApuTest, DmcAppliesSevenBitsOfAOneByteSampleInHardwareOrder) {
    const DacCase cases[] = {
        {0xFF, 0, 14},     // seven bits up
        {0x40, 64, 50},    // only bit 6 set: it is the last bit, not applied
        {0xBF, 64, 78},    // all but bit 6
        {0x01, 64, 54},    // bit 7 (0) plays first, then bit 0 (1)
        {0xFF, 120, 126},  // the counter rises only while at most 124
        {0xFF, 121, 125},  // so an odd counter tops out at 125
        {0x00, 3, 1},      // and falls only while at least 2
    };
    for (const DacCase &c : cases) {
        SCOPED_TRACE(c.byte);
        make();
        mem[0xC000] = c.byte;
        regs({{0x4010, 0x0F}, {0x4011, c.start}, {0x4012, 0x00}, {0x4013, 0x00}, {0x4015, 0x1F}});
        ASSERT_GT(play_dmc(&unit->dpcm, 1000), 0);
        EXPECT_EQ(unit->dpcm.reg[1], c.end);
        EXPECT_EQ(unit->dpcm.shifter, c.byte);
    }
}

struct DmcEndCase {
    uint8_t ctrl;    // $4010
    uint8_t length;  // $4013
    int bytes;
};

TEST_F(ApuTest, DmcSampleEndStallsAndInterrupt) {
    const DmcEndCase cases[] = {{0x8F, 0, 1}, {0x0F, 1, 17}, {0x80, 2, 33}, {0x08, 0, 1}};
    const int32_t clocks[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 85, 72, 54};
    for (const DmcEndCase &c : cases) {
        SCOPED_TRACE(c.ctrl);
        SCOPED_TRACE(c.length);
        SetUp();  // fresh CPU state: no DMA owed, no interrupt pending
        make();
        regs({{0x4010, c.ctrl}, {0x4013, c.length}, {0x4015, 0x1F}});
        EXPECT_EQ(apu_read(0x4015) & 0x10, 0x10);
        const int calls = play_dmc(&unit->dpcm, 100000);
        // 8N - 1 bit periods, in whole samples.
        const double cycles = (8.0 * c.bytes - 1) * clocks[c.ctrl & 15];
        EXPECT_NEAR(calls, cycles * 65536.0 / apu_getcyclerate(), 1.0);
        const bool irq = (c.ctrl & 0x80) != 0;
        EXPECT_EQ(cpu().dma_stall, c.bytes);
        EXPECT_EQ((cpu().pending_ints & IRQ_MASK) != 0, irq);
        EXPECT_EQ(unit->dpcm.irq_flag, irq ? 1 : 0);
        EXPECT_EQ(apu_read(0x4015) & 0x90, irq ? 0x80 : 0x00);
        // The next byte fetch would have been from here.
        EXPECT_EQ(unit->dpcm.fetch_addr, 0xC000u + c.bytes);
    }
}

TEST_F(ApuTest, DmcLoopRestartsWithoutInterrupt) {
    make();
    regs({{0x4010, 0xCF}, {0x4012, 0x01}, {0x4013, 0x00}, {0x4015, 0x1F}});
    EXPECT_EQ(play_dmc(&unit->dpcm, 2000), -1);
    EXPECT_EQ(unit->dpcm.active, 1);
    EXPECT_EQ(unit->dpcm.irq_flag, 0);
    EXPECT_EQ(cpu().pending_ints & IRQ_MASK, 0);
    // One byte per 8 x 54 cycles, all from the one-byte sample at $C040.
    EXPECT_NEAR(cpu().dma_stall, 2000.0 * apu_getcyclerate() / 65536.0 / (8 * 54), 1.0);
    EXPECT_TRUE(unit->dpcm.fetch_addr == 0xC040u || unit->dpcm.fetch_addr == 0xC041u);
}

TEST_F(ApuTest, DmcReadsThroughTheBankPagesAndWrapsToEightThousand) {
    std::vector<uint8_t> bank(0x1000, 0x00);
    bank[0] = 0x5A;
    ctx.pages[8] = bank.data();
    nes6502_setcontext(&ctx);
    make();
    // $FFC0, 65 bytes: 64 up to $FFFF, then the byte at $8000 of page 8.
    regs({{0x4010, 0x0F}, {0x4012, 0xFF}, {0x4013, 0x04}, {0x4015, 0x1F}});
    ASSERT_GT(play_dmc(&unit->dpcm, 100000), 0);
    EXPECT_EQ(unit->dpcm.shifter, 0x5A);
    EXPECT_EQ(unit->dpcm.fetch_addr, 0x8001u);
    EXPECT_EQ(cpu().dma_stall, 65);
}

TEST_F(ApuTest, DmcEnableAndIrqFlagWrites) {
    make();
    regs({{0x4010, 0x8F}, {0x4013, 0x01}, {0x4015, 0x1F}});
    for (int i = 0; i < 20; i++)
        apu_dmc(&unit->dpcm);
    const uint32_t addr = unit->dpcm.fetch_addr;
    const int32_t bits = unit->dpcm.bits_left;
    ASSERT_GT(bits, 0);
    // Enabling again does not restart a sample that is playing.
    regs({{0x4015, 0x1F}});
    EXPECT_EQ(unit->dpcm.fetch_addr, addr);
    EXPECT_EQ(unit->dpcm.bits_left, bits);
    // Disabling stops it.
    regs({{0x4015, 0x0F}});
    EXPECT_EQ(unit->dpcm.bits_left, 0);
    EXPECT_EQ(apu_read(0x4015) & 0x10, 0);

    struct FlagCase {
        uint32_t address;
        uint8_t value;
        uint8_t flag_after;
    };
    const FlagCase flags[] = {{0x4015, 0x1F, 0}, {0x4015, 0x00, 0}, {0x4010, 0x0F, 0}, {0x4010, 0x8F, 1}};
    for (const FlagCase &f : flags) {
        SCOPED_TRACE(f.address);
        SCOPED_TRACE(f.value);
        unit->dpcm.irq_flag = 1;
        apu_regwrite(f.address, f.value);
        EXPECT_EQ(unit->dpcm.irq_flag, f.flag_after);
    }
}

TEST_F(ApuTest, DacLoadIsAnOffsetThatDecays) {
    make();
    solo({4});
    regs({{0x4011, 0x40}});
    EXPECT_EQ(unit->dpcm.level, 16384);
    EXPECT_EQ(unit->dpcm.reg[1], 0x40);
    const std::vector<int16_t> pcm = render(2000);
    EXPECT_EQ(pcm[0], 2 * ((16384 - 128) * 3 >> 2));
    for (int i = 1; i < 2000; i++)
        ASSERT_LE(pcm[i], pcm[i - 1]);
    EXPECT_LT(pcm[1999], 2 * 128);
    // Loading the same value again changes nothing; a lower one steps down.
    regs({{0x4011, 0x40}});
    EXPECT_LT(unit->dpcm.level, 128);
    regs({{0x4011, 0x00}});
    EXPECT_LT(unit->dpcm.level, -16000);
}

}  // namespace
}  // namespace aputest
