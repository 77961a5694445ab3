// The sound unit's core: creation and its per-rate tables, reset, the
// cycle-stamped write queue, the status read, the output stage and the
// expansion-chip interface.
#include <string>

#include "apu_fixture.h"
#include "nsf/log.h"
#include "nsf/memguard.h"

namespace aputest {
namespace {

// ---- creation and the per-rate tables -------------------------------------

struct RateCase {
    int rate, fps;
    int32_t frame_samples, cycles_per_sample;
};

TEST_F(ApuTest, CreationDerivesRateAndTablesFromTheRates) {
    const RateCase cases[] = {
        {44100, 60, 735, 2659740},
        {22050, 60, 367, 5319480},
        {48000, 50, 960, 2443636},
        {11025, 60, 183, 10638961},
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.rate);
        make(c.rate, c.fps, 16);
        const int32_t fs = c.frame_samples;
        EXPECT_EQ(unit->frame_samples, fs);
        EXPECT_EQ(apu_getcyclerate(), c.cycles_per_sample);
        EXPECT_EQ(unit->out_rate, c.rate);
        EXPECT_EQ(unit->frame_rate, c.fps);
        EXPECT_EQ(unit->render, &apu_process);
        // Table entries reach the channels through their register loads.
        regs({{0x4000, 0x0F}, {0x4001, 0xF0}, {0x4003, 0x08}, {0x4007, 0xF8}});
        EXPECT_EQ(unit->square[0].env_period, 16 * fs);   // decay_lut[15]
        EXPECT_EQ(unit->square[0].sweep_period, 8 * fs);  // decay_lut[7]
        EXPECT_EQ(unit->square[0].length, 127 * fs);      // vbl_lut[1]
        EXPECT_EQ(unit->square[1].length, 15 * fs);       // vbl_lut[31]
        regs({{0x4008, 0x7F}, {0x400B, 0x00}});
        EXPECT_EQ(unit->tri.linear, 127 * fs / 4);  // trilength_lut[127]
        regs({{0x4008, 0x03}, {0x4015, 0x00}, {0x4015, 0x04}, {0x400B, 0x00}});
        EXPECT_EQ(unit->tri.linear, 3 * fs / 4);  // truncated quarter frames
    }
}

TEST_F(ApuTest, CreationDefaultsAndPowerOnState) {
    unit = apu_create(44100, 60, 8);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(apu_getcontext(), unit);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(unit->chan_on[i], 1) << i;
    EXPECT_EQ(unit->filter_kind, 1);
    EXPECT_EQ(unit->expansion, nullptr);

    void *buf = reinterpret_cast<void *>(1);
    int n = -1, bits = -1;
    apu_getpcmdata(&buf, &n, &bits);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(n, 735);
    EXPECT_EQ(bits, 8);

    // After reset the four tone channels are enabled with the shortest
    // length load, the DMC is stopped, and nothing is audible.
    EXPECT_EQ(apu_read(0x4015), 0x4F);
    EXPECT_EQ(unit->square[0].length, 5 * 735);
    EXPECT_EQ(unit->noise.const_vol, 1);
    EXPECT_EQ(unit->noise.vol, 0);
    EXPECT_EQ(unit->dpcm.bits_left, 0);
    apu_setfilter(0);
    for (uint8_t b : render8(2 * 735))
        ASSERT_EQ(b, 0x80);
    apu_getpcmdata(&buf, &n, &bits);
    EXPECT_NE(buf, nullptr);
}

TEST_F(ApuTest, BuildLutsRetunesLaterLoadsOnly) {
    make();
    regs({{0x4003, 0x08}});
    apu_build_luts(100);
    EXPECT_EQ(unit->square[0].length, 127 * 735);  // already loaded
    regs({{0x4003, 0x08}, {0x4000, 0x01}});
    EXPECT_EQ(unit->square[0].length, 127 * 100);
    EXPECT_EQ(unit->square[0].env_period, 2 * 100);
    apu_build_luts(735);
}

TEST_F(ApuTest, CreationFailsCleanly) {
    make();
    apustate_t *before = apu_getcontext();
    mem_fail_after(0);
    apustate_t *failed = apu_create(44100, 60, 16);
    mem_fail_after(-1);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(apu_getcontext(), before);
    // Rates that would divide by zero are refused the same way.
    EXPECT_EQ(apu_create(0, 60, 16), nullptr);
    EXPECT_EQ(apu_create(44100, 0, 16), nullptr);
    EXPECT_EQ(apu_getcontext(), before);
}

TEST_F(ApuTest, DestroyReleasesTheRecordAndLeavesTheCurrentPointer) {
    const int32_t blocks = mem_blocks_in_use();
    apustate_t *u = apu_create(44100, 60, 16);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks + 1);
    apu_destroy(u);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    EXPECT_EQ(apu_getcontext(), u);
    apu_destroy(nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
}

TEST_F(ApuTest, ResetKeepsOptionsAndClearsQueueAndChannels) {
    make();
    apu_setchan(2, false);
    apu_setfilter(2);
    regs({{0x4002, 0x55}, {0x4000, 0xBF}});
    apu_write(0x4003, 0x08);
    unit->frame_base_cycle = 1234;
    apu_reset();
    EXPECT_EQ(unit->pending_in, 0);
    EXPECT_EQ(unit->pending_out, 0);
    EXPECT_EQ(unit->pending[0].addr, 0);
    EXPECT_EQ(unit->frame_base_cycle, 0u);
    EXPECT_EQ(unit->square[0].reg[2], 0);
    EXPECT_EQ(unit->square[0].duty_steps, 2);
    EXPECT_EQ(unit->chan_on[2], 0);
    EXPECT_EQ(unit->filter_kind, 2);
}

// ---- the write queue -------------------------------------------------------

struct LandingCase {
    int32_t stamp;  // CPU cycle of the write, counted from the frame start
    int frame;      // rendered frame (0 or 1) in which it takes effect
    int sample;     // first sample of that frame that shows it
};

// A $4011 write lifts the otherwise silent DMC output, so the first non-zero
// sample shows where the write landed. At 44100 Hz a sample covers 40 whole
// CPU cycles; a 735-sample frame covers 29400 of the 29829 a frame runs.
TEST_F(ApuTest, QueuedWriteLandsAtTheSampleItsStampReaches) {
    const LandingCase cases[] = {
        {0, 0, 0}, {40, 0, 1}, {42, 0, 2}, {406, 0, 11}, {29360, 0, 734}, {29362, 1, 0},
    };
    for (const LandingCase &c : cases) {
        SCOPED_TRACE(c.stamp);
        nes6502_getcycles(true);
        make();
        advance(c.stamp);
        apu_write(0x4011, 0x40);
        advance(29830 - c.stamp);
        std::vector<int16_t> frames[2];
        frames[0] = render(735);
        advance(29830);
        frames[1] = render(735);
        for (int f = 0; f < 2; f++) {
            int first = -1;
            for (int i = 0; i < 735 && first < 0; i++)
                if (frames[f][i] != 0)
                    first = i;
            EXPECT_EQ(first, f == c.frame ? c.sample : (f < c.frame ? -1 : 0)) << "frame " << f;
        }
    }
}

TEST_F(ApuTest, WritesOfOneFrameApplyInOrderAtTheirSamples) {
    nes6502_getcycles(true);
    make();
    // DAC loads at cycles 0, 400 and 800 move the DMC level up, up and down;
    // between them the output only decays.
    apu_write(0x4011, 0x20);
    advance(400);
    apu_write(0x4011, 0x40);
    advance(400);
    apu_write(0x4011, 0x10);
    advance(29030);
    const std::vector<int16_t> pcm = render(735);
    EXPECT_GT(pcm[0], 0);
    for (int i = 0; i + 1 < 60; i++) {
        SCOPED_TRACE(i);
        if (i + 1 == 10)
            EXPECT_GT(pcm[i + 1], pcm[i] + 10000);
        else if (i + 1 == 20)
            EXPECT_LT(pcm[i + 1], pcm[i] - 15000);
        else
            EXPECT_LE(pcm[i + 1], pcm[i]);
    }
}

TEST_F(ApuTest, OnlySoundRegistersAreQueued) {
    make();
    for (uint32_t a : {0x3FFFu, 0x4014u, 0x4016u, 0x4017u, 0x4018u, 0x5000u})
        apu_write(a, 0xFF);
    EXPECT_EQ(unit->pending_in, 0);
    for (uint32_t a = 0x4000; a <= 0x4013; a++)
        apu_write(a, 0);
    apu_write(0x4015, 0x0F);
    EXPECT_EQ(unit->pending_in, 21);
    EXPECT_EQ(unit->pending[20].addr, 0x4015);
    EXPECT_EQ(unit->pending[20].data, 0x0F);
    // Decoder addresses without a register change nothing.
    std::vector<uint8_t> before(sizeof(apustate_t));
    std::memcpy(before.data(), unit, before.size());
    regs({{0x4009, 0xFF}, {0x400D, 0xFF}, {0x4014, 0xFF}, {0x4017, 0xFF}, {0x3FFF, 0xFF}});
    EXPECT_EQ(std::memcmp(before.data(), unit, before.size()), 0);
}

static std::string log_text;
static void capture_log(const char *text) { log_text += text; }

struct OverflowCase {
    int writes;
    uint8_t applied;  // value of $4002 seen after rendering, 0 for none
};

TEST_F(ApuTest, RingOverflowDropsThePendingWrites) {
    // Write k carries the value (k mod 255) + 1.
    const OverflowCase cases[] = {{4095, 4094 % 255 + 1}, {4096, 0}, {4097, 4096 % 255 + 1}};
    log_set_sink(capture_log);
    for (const OverflowCase &c : cases) {
        SCOPED_TRACE(c.writes);
        make();
        log_text.clear();
        for (int k = 0; k < c.writes; k++)
            apu_write(0x4002, static_cast<uint8_t>(k % 255 + 1));
        render(1);
        EXPECT_EQ(unit->square[0].reg[2], c.applied);
        EXPECT_EQ(log_text, c.writes >= 4096 ? "apu: queue overflow\n" : "");
    }
    log_set_sink(nullptr);
}

// ---- status read -------------------------------------------------------------

struct StatusCase {
    const char *name;
    Writes writes;
    uint8_t status;
};

TEST_F(ApuTest, StatusReportsLengthsDmcAndIrq) {
    const StatusCase cases[] = {
        {"after reset", {}, 0x4F},
        {"all disabled", {{0x4015, 0x00}}, 0x40},
        {"length loaded while disabled", {{0x4015, 0x00}, {0x4003, 0x08}}, 0x40},
        {"then enabled", {{0x4015, 0x00}, {0x4003, 0x08}, {0x4015, 0x01}}, 0x41},
        {"enabled without length", {{0x4015, 0x00}, {0x4015, 0x0F}}, 0x40},
        {"square 2 and noise", {{0x4015, 0x00}, {0x4015, 0x0F}, {0x4007, 0x00}, {0x400F, 0x00}}, 0x4A},
        {"triangle", {{0x4015, 0x00}, {0x4015, 0x04}, {0x400B, 0x00}}, 0x44},
        {"dmc playing", {{0x4015, 0x1F}}, 0x5F},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        regs(c.writes);
        EXPECT_EQ(apu_read(0x4015), c.status);
    }
}

TEST_F(ApuTest, StatusShowsDmcEnableBeforeTheWriteIsApplied) {
    make();
    apu_write(0x4015, 0x1F);
    EXPECT_EQ(apu_read(0x4015) & 0x10, 0x10);
    EXPECT_EQ(unit->dpcm.bits_left, 0);  // not applied yet
    apu_write(0x4015, 0x0F);
    EXPECT_EQ(apu_read(0x4015) & 0x10, 0);
}

TEST_F(ApuTest, StatusReadHasNoSideEffectAndOtherRegistersReadForty) {
    make();
    unit->dpcm.irq_flag = 1;
    EXPECT_EQ(apu_read(0x4015), 0xCF);
    EXPECT_EQ(apu_read(0x4015), 0xCF);
    for (uint32_t a = 0x4000; a <= 0x4017; a++)
        if (a != 0x4015) {
            EXPECT_EQ(apu_read(a), 0x40) << std::hex << a;
        }
}

// ---- output stage -------------------------------------------------------------

// A chip whose output the test sets, so the mix value is known exactly.
static int32_t chip_value = 0;
static int chip_inits = 0, chip_resets = 0, chip_shutdowns = 0, chip_renders = 0;
static uint8_t chip_saw_square_active = 0;
static void chip_init(void) { chip_inits++; }
static void chip_reset(void) {
    chip_resets++;
    // The chip's reset comes after the unit's own power-on writes.
    chip_saw_square_active = apu_getcontext()->square[0].active;
}
static void chip_shutdown(void) { chip_shutdowns++; }
static int32_t chip_render(void) {
    chip_renders++;
    return chip_value;
}
static const extsound_t test_chip = {chip_init, chip_shutdown, chip_reset, chip_render, nullptr, nullptr};

struct Step {
    int kind;
    int32_t mix;
    int32_t out;  // 16-bit sample, or the 8-bit byte
};

struct OutputCase {
    const char *name;
    int bits;
    std::vector<Step> steps;
};

TEST_F(ApuTest, FilterDoublingClampingAndEightBitOutput) {
    const OutputCase cases[] = {
        {"no filter", 16, {{0, 1000, 2000}, {0, -1, -2}, {0, 20000, 32767}, {0, -20000, -32768}, {0, 16383, 32766}}},
        {"no filter, 8-bit", 8, {{0, 0, 0x80}, {0, 20000, 0xFF}, {0, -20000, 0x00}, {0, 1000, 0x87}, {0, -1000, 0x78}}},
        {"low pass step", 16, {{1, 1000, 1000}, {1, 1000, 2000}, {1, 0, 1000}, {1, 0, 0}, {1, -1, -2}}},
        {"weighted step", 16, {{2, 1000, 1500}, {2, 1000, 2000}, {2, 0, 500}, {2, 0, 0}, {2, -1, -2}}},
        {"any other kind is weighted", 16, {{7, 1000, 1500}, {-3, 1000, 2000}}},
        {"kind 0 leaves the filter memory alone", 16, {{0, 1000, 2000}, {0, 3000, 6000}, {1, 1000, 1000}}},
        {"filter memory is the unfiltered mix", 16, {{2, 30000, 32767}, {1, 0, 30000}}},
    };
    for (const OutputCase &c : cases) {
        SCOPED_TRACE(c.name);
        make(44100, 60, c.bits);
        apu_setext(unit, &test_chip);
        solo({5});
        // The filter memory is never reset; settle it on 0 first.
        apu_setfilter(1);
        chip_value = 0;
        render(2);
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.mix);
            apu_setfilter(s.kind);
            chip_value = s.mix;
            if (c.bits == 16)
                EXPECT_EQ(render(1)[0], s.out);
            else
                EXPECT_EQ(render8(1)[0], s.out);
        }
    }
}

TEST_F(ApuTest, AllChannelsOffIsSilence) {
    for (int bits : {16, 8}) {
        make(44100, 60, bits);
        apu_setext(unit, &test_chip);
        chip_value = 5000;
        // A loud square and a DAC offset that would otherwise be heard.
        regs({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4011, 0x7F}});
        solo({});
        if (bits == 16) {
            for (int16_t s : render(735))
                ASSERT_EQ(s, 0);
        } else {
            for (uint8_t b : render8(735))
                ASSERT_EQ(b, 0x80);
        }
        // A disabled channel's generator does not run: its state is frozen.
        EXPECT_EQ(unit->square[0].length, 127 * 735);
        EXPECT_EQ(unit->dpcm.level, 127 * 256);
    }
}

// ---- the expansion-chip interface -----------------------------------------------

TEST_F(ApuTest, ChipIsInitialisedResetRenderedAndShutDown) {
    chip_inits = chip_resets = chip_shutdowns = chip_renders = 0;
    chip_saw_square_active = 0;
    make();
    apu_setext(unit, &test_chip);
    EXPECT_EQ(unit->expansion, &test_chip);
    EXPECT_EQ(chip_inits, 1);
    EXPECT_EQ(chip_resets, 0);
    apu_reset();
    EXPECT_EQ(chip_resets, 1);
    EXPECT_EQ(chip_saw_square_active, 1);

    solo({5});
    chip_value = 1234;
    EXPECT_EQ(render(100)[99], 2468);
    EXPECT_EQ(chip_renders, 100);
    apu_setchan(5, false);
    EXPECT_EQ(render(50)[49], 0);
    EXPECT_EQ(chip_renders, 100);

    EXPECT_EQ(chip_shutdowns, 0);
    apu_destroy(unit);
    unit = nullptr;
    EXPECT_EQ(chip_shutdowns, 1);
    EXPECT_EQ(chip_inits, 1);
}

TEST_F(ApuTest, NoChipMeansNoChipCallsAndChannelFiveChangesNothing) {
    chip_inits = chip_renders = 0;
    make();
    apu_setext(unit, nullptr);
    EXPECT_EQ(unit->expansion, nullptr);
    EXPECT_EQ(chip_inits, 0);
    regs({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}});
    apu_setchan(5, true);
    std::vector<int16_t> with = render(400);
    make();
    regs({{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}});
    apu_setchan(5, false);
    EXPECT_EQ(render(400), with);
    EXPECT_EQ(chip_renders, 0);
}

}  // namespace
}  // namespace aputest
