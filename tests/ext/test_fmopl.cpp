// FM core: shared and per-chip tables, register side effects, timers/IRQ,
// envelopes, connections, feedback, rhythm, table sharing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ext/fmopl.h"
#include "nsf/memguard.h"

namespace {

constexpr int VRC7_CLOCK = 3579545;
// 72 x 44100: freq_scale is exactly 1, so F-number f at block 7 with
// multiplier x1 advances the phase by f x 2048 per sample.
constexpr int UNIT_CLOCK = 3175200;

struct Chip {
    fmchip_t *c;
    explicit Chip(int features = 1, int clock = VRC7_CLOCK, int rate = 44100) : c(OPLCreate(features, clock, rate)) {}
    ~Chip() { OPLDestroy(c); }
    Chip(const Chip &) = delete;
    Chip &operator=(const Chip &) = delete;
    void w(int reg, int v) {
        OPLWrite(c, 0, reg);
        OPLWrite(c, 1, v);
    }
    std::vector<int16_t> render(int n) {
        std::vector<int16_t> out(static_cast<size_t>(n));
        YM3812UpdateOne(c, out.data(), n);
        return out;
    }
    fmchan_t &ch(int n) { return c->chans[n]; }
    fmslot_t &op(int chan, int o) { return c->chans[chan].op[o]; }
};

// Register offset of operator o (0 modulator, 1 carrier) of channel ch.
int op_off(int ch, int o) { return (ch / 3) * 8 + ch % 3 + 3 * o; }

// Operator at full level and held there: multiplier x1, total level 0,
// attack 15 (full level at once), decay 0, and a chosen $20 mode.
void full_level_op(Chip &k, int ch, int o, int mode20 = 0x01) {
    int off = op_off(ch, o);
    k.w(0x20 + off, mode20);
    k.w(0x40 + off, 0x00);
    k.w(0x60 + off, 0xF0);
    k.w(0x80 + off, 0x00);
}

// A silent operator: attack 0 keeps it at 4088 steps, total level 1 adds 32.
void silent_op(Chip &k, int ch, int o) {
    int off = op_off(ch, o);
    k.w(0x20 + off, 0x01);
    k.w(0x40 + off, 0x01);
    k.w(0x60 + off, 0x00);
    k.w(0x80 + off, 0x00);
}

// Block 7, F-number f, key on.
void key_on(Chip &k, int ch, int f = 4) {
    k.w(0xA0 + ch, f & 0xFF);
    k.w(0xB0 + ch, 0x20 | (7 << 2) | (f >> 8));
}

// Unmodulated sine at full level, n-th sample (1-based, phase advanced first)
// with one waveform entry per sample.
int32_t sine_amp(int n, int32_t mod = 0) {
    uint32_t phase = static_cast<uint32_t>(n) * 8192u + static_cast<uint32_t>(mod);
    return TL_TABLE[SIN_TABLE[(phase >> 13) & 2047]];
}

// The render's output stage: clamp the sum, keep the top 16 bits.
int16_t to_sample(int32_t sum) { return static_cast<int16_t>(std::clamp(sum, -0x10000000, 0x0FFFE000) >> 13); }

}  // namespace

// ---------------------------------------------------------------- tables

TEST(FmTables, SharedTablesMatchTheirFormulas) {
    Chip k;
    ASSERT_NE(k.c, nullptr);
    // The tables are built by OPLCreate, so the rows name them by pointer.
    const int32_t *sine = SIN_TABLE, *half = SIN_TABLE + 2048, *absn = SIN_TABLE + 4096, *quarter = SIN_TABLE + 6144;
    struct Entry {
        const char *table;
        const int32_t *base;
        int index;
        int32_t value;
    };
    const Entry entries[] = {
        // Amplitude: 2^26 - 1 at 0 steps, -3 dB at 128 steps, negated from
        // 8192 on, silence from 4095 steps in either half.
        {"TL", TL_TABLE, 0, 67108863},
        {"TL", TL_TABLE, 1, 66928024},
        {"TL", TL_TABLE, 128, 47509436},
        {"TL", TL_TABLE, 4094, 1069},
        {"TL", TL_TABLE, 8192 + 128, -47509436},
        {"TL", TL_TABLE, 8192 + 4094, -1069},
        {"TL", TL_TABLE, 4095, 0},
        {"TL", TL_TABLE, 6000, 0},
        {"TL", TL_TABLE, 8191, 0},
        {"TL", TL_TABLE, 8192 + 4095, 0},
        {"TL", TL_TABLE, 16383, 0},
        // Sine in attenuation steps: the peak at 512, 3 dB below it at 45
        // degrees, the negative half from 1025 on (8192 + steps).
        {"sine", sine, 0, 4095},
        {"sine", sine, 1024, 4095},
        {"sine", sine, 512, 0},
        {"sine", sine, 1, 2144},
        {"sine", sine, 1023, 2144},
        {"sine", sine, 256, 128},
        {"sine", sine, 768, 128},
        {"sine", sine, 100, 443},
        {"sine", sine, 1025, 8192 + 2144},
        {"sine", sine, 1536, 8192},
        {"sine", sine, 2047, 8192 + 2144},
        // Half sine, absolute sine and quarter sine: silence where the
        // waveform is cut off.
        {"half", half, 256, 128},
        {"half", half, 1536, 4096},
        {"abs", absn, 1536, 0},
        {"abs", absn, 1024 + 100, 443},
        {"quarter", quarter, 256, 128},
        {"quarter", quarter, 600, 4096},
        {"quarter", quarter, 1024 + 256, 128},
        {"quarter", quarter, 1024 + 512 + 1, 4096},
        // Envelope: the attack curve falls from 4088 steps, the decay half
        // is linear from 4096 on.
        {"ENV", ENV_CURVE, 0, 4088},
        {"ENV", ENV_CURVE, 1, 4080},
        {"ENV", ENV_CURVE, 2048, 15},
        {"ENV", ENV_CURVE, 4095, 0},
        {"ENV", ENV_CURVE, 4096, 0},
        {"ENV", ENV_CURVE, 4096 + 1234, 1234},
        {"ENV", ENV_CURVE, 8191, 4095},
        {"ENV", ENV_CURVE, 8192, 4095},
        // Tremolo depth, 1 dB row then 4.8 dB row.
        {"AMS", AMS_TABLE, 0, 21},
        {"AMS", AMS_TABLE, 64, 36},
        {"AMS", AMS_TABLE, 128, 42},
        {"AMS", AMS_TABLE, 384, 0},
        {"AMS", AMS_TABLE, 512 + 0, 102},
        {"AMS", AMS_TABLE, 512 + 64, 174},
        {"AMS", AMS_TABLE, 512 + 128, 204},
        // Vibrato multipliers in 1/256; -0.16 truncates toward zero, not down.
        {"VIB", VIB_TABLE, 0, 256},
        {"VIB", VIB_TABLE, 128, 257},
        {"VIB", VIB_TABLE, 384, 255},
        {"VIB", VIB_TABLE, 500, 256},
        {"VIB", VIB_TABLE, 512 + 128, 258},
        {"VIB", VIB_TABLE, 512 + 384, 254},
    };
    for (const Entry &e : entries)
        EXPECT_EQ(e.base[e.index], e.value) << e.table << '[' << e.index << ']';
}

TEST(FmTables, PerChipRateTablesForTheVrc7Clock) {
    Chip k(1, VRC7_CLOCK, 44100);
    fmchip_t *c = k.c;
    EXPECT_DOUBLE_EQ(c->freq_scale, 3579545.0 / 44100.0 / 72.0);
    EXPECT_DOUBLE_EQ(c->timer_unit, 72.0 / 3579545.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c->attack_rates[i], 0);
        EXPECT_EQ(c->decay_rates[i], 0);
    }
    EXPECT_EQ(c->attack_rates[4], 2141);
    EXPECT_EQ(c->attack_rates[59], 30707462);
    EXPECT_EQ(c->decay_rates[4], 154);
    EXPECT_EQ(c->decay_rates[37], 49508);
    EXPECT_EQ(c->decay_rates[60], 2534823);
    for (int i = 60; i < 76; ++i) {
        EXPECT_EQ(c->attack_rates[i], 0x0FFFFFFF);
        EXPECT_EQ(c->decay_rates[i], c->decay_rates[60]);
    }
    EXPECT_EQ(c->fnum_steps[0], 0u);
    EXPECT_EQ(c->fnum_steps[345], 398268u);
    EXPECT_EQ(c->fnum_steps[1023], 1180952u);
    EXPECT_EQ(c->am_speed, 358301);
    EXPECT_EQ(c->vib_speed, 619764);

    Chip norate(1, VRC7_CLOCK, 0);
    EXPECT_EQ(norate.c->freq_scale, 0.0);
    EXPECT_EQ(norate.c->am_speed, 0);
    EXPECT_EQ(norate.c->fnum_steps[1023], 0u);
}

TEST(FmTables, ConstantTablesSeenThroughTheRegisters) {
    Chip k;
    // Multiplier (doubled) from $20 bits 0-3.
    const std::pair<int, uint32_t> mul[] = {{0, 1}, {1, 2}, {7, 14}, {10, 20}, {11, 20}, {13, 24}, {14, 30}, {15, 30}};
    for (auto [v, m] : mul) {
        k.w(0x20, v);
        EXPECT_EQ(k.op(0, 0).mult, m) << v;
    }
    // Sustain level from $80 bits 4-7 as eg_count positions.
    const std::pair<int, int32_t> sl[] = {
        {0x00, 0x10000000}, {0x30, 0x11800000}, {0xE0, 0x17000000}, {0xF0, 0x1F800000}};
    for (auto [v, s] : sl) {
        k.w(0x80, v);
        EXPECT_EQ(k.op(0, 0).sustain, s) << v;
    }
    // Key-scale attenuation by block and the F-number's top four bits.
    struct {
        int block, fnum;
        uint32_t ksl;
    } ksl[] = {{7, 0x3C0, 336}, {7, 0x040, 144}, {7, 0x000, 0}, {5, 0x040, 48},
               {5, 0x3C0, 240}, {3, 0x080, 0},   {0, 0x3FF, 0}};
    for (auto e : ksl) {
        k.w(0xA0, e.fnum & 0xFF);
        k.w(0xB0, (e.block << 2) | (e.fnum >> 8));
        EXPECT_EQ(k.ch(0).ksl_atten, e.ksl) << e.block << " " << e.fnum;
    }
}

TEST(FmRegisters, OperatorOffsetsMapToChannelsAndOperators) {
    Chip k;
    const struct {
        int reg, chan, o;
    } map[] = {{0x20, 0, 0}, {0x21, 1, 0}, {0x22, 2, 0}, {0x23, 0, 1}, {0x25, 2, 1},
               {0x28, 3, 0}, {0x2D, 5, 1}, {0x30, 6, 0}, {0x33, 6, 1}, {0x35, 8, 1}};
    for (auto m : map) {
        k.w(m.reg, 0x0F);
        EXPECT_EQ(k.op(m.chan, m.o).mult, 30u) << std::hex << m.reg;
        k.w(m.reg, 0x00);
    }
    // Offsets without an operator change nothing anywhere.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(k.c->chans), reinterpret_cast<uint8_t *>(k.c->chans + 9));
    for (int reg : {0x26, 0x27, 0x2E, 0x36, 0x3F, 0x46, 0x76, 0x96, 0xA9, 0xB9, 0xC9, 0xD0, 0xF6, 0xFF, 0x08})
        k.w(reg, 0xFF);
    EXPECT_EQ(0, std::memcmp(before.data(), k.c->chans, before.size()));
}

TEST(FmRegisters, FrequencyKeyScaleAndRates) {
    Chip k;
    fmslot_t &m = k.op(0, 0);
    k.w(0x20, 0x12);  // KSR set, multiplier x2 (4)
    k.w(0x60, 0x53);  // attack 5, decay 3
    k.w(0x80, 0x02);  // release 2
    k.w(0xA0, 0x59);
    k.w(0xB0, (5 << 2) | 1);  // block 5, F-number $159, no key
    fmchan_t &ch = k.ch(0);
    EXPECT_EQ(ch.fnum_block, (5u << 10) | 0x159u);
    EXPECT_EQ(ch.keycode, ch.fnum_block >> 9);
    EXPECT_EQ(ch.fstep, k.c->fnum_steps[0x159] >> 2);
    EXPECT_EQ(m.phase_step, ch.fstep * 4);
    EXPECT_EQ(m.ksr_index, ch.keycode);  // KSR set: no shift
    EXPECT_EQ(m.step_attack, k.c->attack_rates[5 * 4 + m.ksr_index]);
    EXPECT_EQ(m.step_decay, k.c->decay_rates[3 * 4 + m.ksr_index]);
    EXPECT_EQ(m.step_release, k.c->decay_rates[2 * 4 + m.ksr_index]);
    EXPECT_EQ(k.op(0, 1).ksr_index, ch.keycode >> 2);  // carrier: KSR clear

    // KSL 3 adds the full key-scale attenuation, KSL 1 a quarter of it.
    k.w(0x40, 0xC5);
    EXPECT_EQ(m.atten_ks, 5 * 32 + static_cast<int32_t>(ch.ksl_atten));
    k.w(0x40, 0x45);
    EXPECT_EQ(m.atten_ks, 5 * 32 + static_cast<int32_t>(ch.ksl_atten >> 2));
    k.w(0x40, 0x05);
    EXPECT_EQ(m.atten_ks, 5 * 32);
}

TEST(FmRegisters, ReleaseRateZeroAndTopRates) {
    Chip k;
    fmslot_t &m = k.op(0, 0);
    k.w(0x80, 0x00);  // release rate 0
    k.w(0x20, 0x00);  // KSR clear: keycode >> 2
    k.w(0xA0, 0xFF);
    k.w(0xB0, (7 << 2) | 3);  // keycode 15 -> index 3
    EXPECT_EQ(m.ksr_index, 3);
    EXPECT_EQ(m.step_release, 0);  // no release at all
    k.w(0x20, 0x10);               // KSR set: index 15
    EXPECT_EQ(m.ksr_index, 15);
    EXPECT_EQ(m.step_release, k.c->decay_rates[15]);
    EXPECT_GT(m.step_release, 0);

    k.w(0x60, 0xFF);
    k.w(0x80, 0x0F);
    EXPECT_EQ(m.step_attack, 0x0FFFFFFF);
    EXPECT_EQ(m.step_decay, k.c->decay_rates[75]);
    EXPECT_EQ(m.step_release, k.c->decay_rates[60]);
    k.w(0x60, 0x0F);  // attack 0 uses the all-zero row at any index
    EXPECT_EQ(m.step_attack, 0);
}

TEST(FmRegisters, WaveformSelectNeedsFeatureBitAndEnable) {
    Chip plain(0);
    plain.w(0x01, 0x20);
    plain.w(0xE0, 3);
    EXPECT_EQ(plain.op(0, 0).wave, SIN_TABLE);
    EXPECT_EQ(plain.c->wave_sel_on, 0);

    Chip k(1);
    k.w(0xE0, 3);  // not yet enabled
    EXPECT_EQ(k.op(0, 0).wave, SIN_TABLE);
    k.w(0x01, 0x20);
    k.w(0xE0, 3);
    k.w(0xF5, 0x06);  // channel 8 carrier: absolute sine (6 AND 3)
    EXPECT_EQ(k.op(0, 0).wave, SIN_TABLE + 3 * 2048);
    EXPECT_EQ(k.op(8, 1).wave, SIN_TABLE + 2 * 2048);
    k.w(0x01, 0x00);
    EXPECT_EQ(k.op(0, 0).wave, SIN_TABLE);
    EXPECT_EQ(k.op(8, 1).wave, SIN_TABLE);
}

TEST(FmRegisters, ConnectionFeedbackAndLfoDepth) {
    Chip k;
    const struct {
        int v;
        uint8_t fb_shift, algo, out1;
    } c0[] = {{0x00, 0, 0, FM_OUT_MOD},
              {0x01, 0, 1, FM_OUT_ACC},
              {0x02, 8, 0, FM_OUT_MOD},
              {0x0E, 2, 0, FM_OUT_MOD},
              {0x0B, 4, 1, FM_OUT_ACC}};
    for (auto e : c0) {
        k.w(0xC4, e.v);
        EXPECT_EQ(k.ch(4).fb_shift, e.fb_shift) << e.v;
        EXPECT_EQ(k.ch(4).algo, e.algo) << e.v;
        EXPECT_EQ(k.ch(4).out1, e.out1) << e.v;
    }
    k.w(0xBD, 0xC0);
    EXPECT_EQ(k.c->am_depth, AMS_TABLE + 512);
    EXPECT_EQ(k.c->vib_depth, VIB_TABLE + 512);
    k.w(0xBD, 0x00);
    EXPECT_EQ(k.c->am_depth, AMS_TABLE);
    EXPECT_EQ(k.c->vib_depth, VIB_TABLE);
}

TEST(FmRegisters, KeyOnAndKeyOff) {
    Chip k;
    full_level_op(k, 2, 0);
    k.w(0x60 + op_off(2, 0), 0x10);  // slow attack
    k.ch(2).fb_hist[0] = 123;
    key_on(k, 2);
    fmslot_t &m = k.op(2, 0);
    EXPECT_EQ(k.ch(2).key, 1);
    EXPECT_EQ(k.ch(2).fb_hist[0], 0);
    EXPECT_EQ(m.eg_phase, FM_EG_ATTACK);
    EXPECT_EQ(m.eg_count, 0);
    EXPECT_EQ(m.eg_end, 0x10000000);
    EXPECT_EQ(k.op(2, 1).eg_phase, FM_EG_ATTACK);
    k.render(10);
    EXPECT_GT(m.eg_count, 0);
    EXPECT_LT(m.eg_count, 0x10000000);

    // Key-off mid-attack: the release starts from full level.
    k.w(0xB2, 7 << 2);
    EXPECT_EQ(k.ch(2).key, 0);
    EXPECT_EQ(m.eg_phase, FM_EG_RELEASE);
    EXPECT_EQ(m.eg_count, 0x10000000);
    EXPECT_EQ(m.eg_end, 0x20000000);
    EXPECT_EQ(m.eg_step, m.step_release);
    // Rewriting the same key state keys nothing again.
    m.phase = 77;
    k.w(0xB2, 7 << 2);
    EXPECT_EQ(m.eg_count, 0x10000000);
    EXPECT_EQ(m.phase, 77u);
}

TEST(FmRegisters, RhythmBitsKeyTheirOperators) {
    Chip k;
    k.w(0xBD, 0x1F);  // drum bits without rhythm mode: nothing keyed
    for (int c = 6; c < 9; ++c)
        for (int o = 0; o < 2; ++o)
            EXPECT_EQ(k.op(c, o).eg_phase, FM_EG_RELEASE);
    k.w(0xBD, 0x00);

    const struct {
        int bit, chan, o;
    } drums[] = {{0x10, 6, 0}, {0x10, 6, 1}, {0x08, 7, 1}, {0x04, 8, 0}, {0x02, 8, 1}, {0x01, 7, 0}};
    for (auto d : drums) {
        k.w(0xBD, 0x20 | d.bit);
        for (auto e : drums)
            EXPECT_EQ(k.op(e.chan, e.o).eg_phase, e.bit == d.bit ? FM_EG_ATTACK : FM_EG_RELEASE) << d.bit;
        EXPECT_EQ(k.c->rhythm, 0x20 | d.bit);
        k.w(0xBD, 0x20);  // that drum off again
        EXPECT_EQ(k.op(d.chan, d.o).eg_phase, FM_EG_RELEASE);
    }
    k.ch(6).fb_hist[1] = 9;
    k.w(0xBD, 0x30);
    EXPECT_EQ(k.ch(6).fb_hist[1], 0);
}

TEST(FmRegisters, AddressPortChangesNoSoundState) {
    Chip a, b;
    for (Chip *k : {&a, &b}) {
        full_level_op(*k, 0, 0, 0xE1);  // tremolo, vibrato, hold
        full_level_op(*k, 0, 1, 0x21);
        k->w(0xC0, 0x06);
        k->w(0xBD, 0xC0);
        key_on(*k, 0, 0x155);
    }
    auto ra = a.render(300);
    for (int v : {0x20, 0x40, 0xB0, 0xBD, 0x01, 0x04, 0xFF})
        OPLWrite(b.c, 0, v);
    auto rb = b.render(300);
    EXPECT_EQ(ra, rb);
}

// ---------------------------------------------------- status, timers, IRQ

namespace {
struct Call {
    char kind;
    int arg;
    double value;
};
std::vector<Call> calls;
void on_timer(int ch, double period) { calls.push_back({'T', ch, period}); }
void on_irq(int param, int irq) { calls.push_back({'I', param, static_cast<double>(irq)}); }
void on_update(int param, int v) { calls.push_back({'U', param, static_cast<double>(v)}); }
}  // namespace

TEST(FmTimers, TimerLoads) {
    Chip k;
    const struct {
        int reg, v, t, load;
    } e[] = {
        {0x02, 0xFF, 0, 4}, {0x02, 0x00, 0, 1024}, {0x03, 0x00, 1, 4096}, {0x03, 0xFF, 1, 16}, {0x03, 0x80, 1, 2048}};
    for (auto x : e) {
        k.w(x.reg, x.v);
        EXPECT_EQ(k.c->timer_load[x.t], x.load) << x.reg << " " << x.v;
    }
}

TEST(FmTimers, StartExpireIrqAndReset) {
    Chip k;
    calls.clear();
    OPLSetTimerHandler(k.c, on_timer, 10);
    OPLSetIRQHandler(k.c, on_irq, 20);
    k.w(0x02, 0xFF);
    k.w(0x03, 0xFE);
    const double unit = 72.0 / VRC7_CLOCK;

    k.w(0x04, 0x03);  // both timers, timer 2 reported first
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, 'T');
    EXPECT_EQ(calls[0].arg, 11);
    EXPECT_DOUBLE_EQ(calls[0].value, unit * 32);
    EXPECT_EQ(calls[1].arg, 10);
    EXPECT_DOUBLE_EQ(calls[1].value, unit * 4);
    calls.clear();

    EXPECT_EQ(OPLTimerOver(k.c, 0), 1);
    EXPECT_EQ(OPLRead(k.c, 0), 0xC0);
    EXPECT_EQ(OPLRead(k.c, 1), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, 'I');
    EXPECT_EQ(calls[0].arg, 20);
    EXPECT_EQ(calls[0].value, 1.0);
    EXPECT_EQ(calls[1].kind, 'T');  // rearmed
    EXPECT_EQ(calls[1].arg, 10);
    EXPECT_DOUBLE_EQ(calls[1].value, unit * 4);
    EXPECT_EQ(OPLWrite(k.c, 0, 0x00), 1);
    calls.clear();

    // A second expiry with the IRQ already up raises nothing new.
    EXPECT_EQ(OPLTimerOver(k.c, 1), 1);
    EXPECT_EQ(OPLRead(k.c, 0), 0xE0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 'T');
    EXPECT_EQ(calls[0].arg, 11);
    calls.clear();

    k.w(0x04, 0x80);  // IRQ reset clears every status bit
    EXPECT_EQ(OPLRead(k.c, 0), 0x00);
    EXPECT_EQ(k.c->timer_on[0], 1);  // and touches nothing else
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 'I');
    EXPECT_EQ(calls[0].value, 0.0);
    calls.clear();

    k.w(0x04, 0x00);  // stop both
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arg, 11);
    EXPECT_EQ(calls[0].value, 0.0);
    EXPECT_EQ(calls[1].arg, 10);
    EXPECT_EQ(calls[1].value, 0.0);
    calls.clear();

    OPLTimerOver(k.c, 0);
    calls.clear();
    OPLResetChip(k.c);
    EXPECT_EQ(k.c->status_reg, 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, 'I');
    EXPECT_EQ(calls[0].value, 0.0);
}

TEST(FmTimers, MaskedFlagsRaiseNoIrq) {
    Chip k;
    calls.clear();
    OPLSetIRQHandler(k.c, on_irq, 0);
    k.w(0x04, 0x40);  // timer 1 flag masked
    EXPECT_EQ(k.c->irq_mask, 0x39);
    EXPECT_EQ(OPLTimerOver(k.c, 0), 0);
    EXPECT_EQ(k.c->status_reg, 0x40);  // flag kept, not readable, no IRQ
    EXPECT_EQ(OPLRead(k.c, 0), 0x00);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(OPLTimerOver(k.c, 1), 1);
    EXPECT_EQ(OPLRead(k.c, 0), 0xA0);

    // Unmasking timer 1 with its flag pending keeps the IRQ; clearing the
    // timer-2 flag with it masked drops the IRQ.
    calls.clear();
    k.w(0x04, 0x00);
    EXPECT_EQ(OPLRead(k.c, 0), 0xE0);
    EXPECT_TRUE(calls.empty());
    k.w(0x04, 0x60);  // clear both flags and mask both
    EXPECT_EQ(k.c->status_reg, 0x00);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 0.0);

    // Unmasking a flag that was already pending raises the IRQ at once.
    k.w(0x04, 0x40);
    OPLTimerOver(k.c, 0);
    EXPECT_EQ(OPLRead(k.c, 0), 0x00);
    calls.clear();
    k.w(0x04, 0x00);
    EXPECT_EQ(OPLRead(k.c, 0), 0xC0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 1.0);

    // Clearing the flag that raised the IRQ drops it under the old mask, and
    // the newly unmasked timer-2 flag raises it again: two callbacks.
    k.w(0x04, 0x20);       // mask timer 2; the timer-1 IRQ stays
    OPLTimerOver(k.c, 1);  // timer-2 flag, masked
    EXPECT_EQ(k.c->status_reg, 0xE0);
    calls.clear();
    k.w(0x04, 0x40);  // clear timer 1's flag, mask it, unmask timer 2
    EXPECT_EQ(OPLRead(k.c, 0), 0xA0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].value, 0.0);
    EXPECT_EQ(calls[1].value, 1.0);
}

TEST(FmTimers, UpdateHandlerRunsBeforeEveryDataWrite) {
    Chip k;
    calls.clear();
    OPLSetUpdateHandler(k.c, on_update, 5);
    OPLWrite(k.c, 0, 0x20);
    EXPECT_TRUE(calls.empty());
    OPLWrite(k.c, 1, 0x01);
    OPLWrite(k.c, 3, 0x02);  // any odd port is the data port
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arg, 5);
    EXPECT_EQ(calls[0].value, 0.0);
    EXPECT_EQ(k.op(0, 0).mult, 4u);
    OPLSetUpdateHandler(k.c, nullptr, 0);
    OPLWrite(k.c, 1, 0x01);
    EXPECT_EQ(calls.size(), 2u);
}

// ---------------------------------------------------------------- render

TEST(FmRender, ResetChipIsSilent) {
    Chip k;
    for (int16_t s : k.render(2000))
        ASSERT_EQ(s, 0);
    for (int c = 0; c < 9; ++c)
        for (int o = 0; o < 2; ++o) {
            EXPECT_EQ(k.op(c, o).eg_count, 0x20000000);
            EXPECT_EQ(k.op(c, o).phase, 0u);
        }
}

TEST(FmRender, ConnectionOneHearsBothOperators) {
    // Operator 2 silent: the channel is operator 1 alone, one sine entry per sample.
    Chip k(1, UNIT_CLOCK, 44100);
    full_level_op(k, 0, 0);
    silent_op(k, 0, 1);
    k.w(0xC0, 0x01);
    key_on(k, 0);
    auto out = k.render(2100);
    for (int n = 1; n <= 2100; ++n)
        ASSERT_EQ(out[n - 1], sine_amp(n) >> 13) << n;
    EXPECT_EQ(out[511], 8191);  // the peak
    EXPECT_EQ(out[1535], -8192);

    // Both operators heard: the sum of two unmodulated sines.
    Chip b(1, UNIT_CLOCK, 44100);
    full_level_op(b, 1, 0);
    full_level_op(b, 1, 1);
    b.w(0xC1, 0x01);
    key_on(b, 1);
    out = b.render(600);
    for (int n = 1; n <= 600; ++n)
        ASSERT_EQ(out[n - 1], (2 * sine_amp(n)) >> 13) << n;
}

TEST(FmRender, ConnectionZeroModulatesOperatorTwo) {
    Chip k(1, UNIT_CLOCK, 44100);
    full_level_op(k, 0, 0);
    full_level_op(k, 0, 1);
    k.w(0xC0, 0x00);
    key_on(k, 0);
    auto out = k.render(1000);
    int differs = 0;
    for (int n = 1; n <= 1000; ++n) {
        ASSERT_EQ(out[n - 1], sine_amp(n, sine_amp(n)) >> 13) << n;
        differs += out[n - 1] != (sine_amp(n) >> 13);
    }
    EXPECT_GT(differs, 500);

    // Operator 2 silent: nothing is heard although operator 1 runs.
    Chip s(1, UNIT_CLOCK, 44100);
    full_level_op(s, 0, 0);
    silent_op(s, 0, 1);
    key_on(s, 0);
    for (int16_t v : s.render(1000))
        ASSERT_EQ(v, 0);
    EXPECT_NE(s.op(0, 0).phase, 0u);
    EXPECT_EQ(s.op(0, 1).phase, 0u);  // a silent operator's phase stands still
}

TEST(FmRender, FeedbackFollowsTheLastTwoOutputs) {
    for (int fb : {1, 4, 7}) {
        Chip k(1, UNIT_CLOCK, 44100);
        full_level_op(k, 0, 0);
        silent_op(k, 0, 1);
        k.w(0xC0, (fb << 1) | 1);
        key_on(k, 0);
        auto out = k.render(1500);
        int32_t h0 = 0, h1 = 0;
        int differs = 0;
        for (int n = 1; n <= 1500; ++n) {
            int32_t f = (h0 + h1) >> (9 - fb);
            h1 = h0;
            h0 = sine_amp(n, f);
            ASSERT_EQ(out[n - 1], h0 >> 13) << "fb " << fb << " sample " << n;
            differs += out[n - 1] != (sine_amp(n) >> 13);
        }
        EXPECT_GT(differs, 0) << fb;
        EXPECT_EQ(k.ch(0).fb_hist[0], h0);
        EXPECT_EQ(k.ch(0).fb_hist[1], h1);
    }
}

TEST(FmRender, TremoloAndVibratoFollowTheLfos) {
    struct {
        int mode20, bd;
    } cases[] = {{0x81, 0x00}, {0x81, 0x80}, {0x41, 0x00}, {0x41, 0x40}, {0xC1, 0xC0}};
    for (auto c : cases) {
        Chip k(1, UNIT_CLOCK, 44100);
        full_level_op(k, 0, 0, c.mode20);
        silent_op(k, 0, 1);
        k.w(0xC0, 0x01);
        k.w(0xBD, c.bd);
        key_on(k, 0, 0x40);  // 64 table entries per sample
        const int32_t *ams = AMS_TABLE + ((c.bd & 0x80) ? 512 : 0);
        const int32_t *vib = VIB_TABLE + ((c.bd & 0x40) ? 512 : 0);
        const uint32_t step = 0x40 * 2048;
        uint32_t am_cnt = 0, vib_cnt = 0, phase = 0;
        // Render in uneven pieces: the LFOs carry over between calls.
        std::vector<int16_t> out;
        for (int piece : {1, 734, 5000, 3}) {
            auto part = k.render(piece);
            out.insert(out.end(), part.begin(), part.end());
        }
        for (size_t n = 0; n < out.size(); ++n) {
            am_cnt += static_cast<uint32_t>(k.c->am_speed);
            vib_cnt += static_cast<uint32_t>(k.c->vib_speed);
            int32_t level = (c.mode20 & 0x80) ? ams[am_cnt >> 23] : 0;
            phase += (c.mode20 & 0x40) ? (step * static_cast<uint32_t>(vib[vib_cnt >> 23])) >> 8 : step;
            ASSERT_EQ(out[n], TL_TABLE[SIN_TABLE[(phase >> 13) & 2047] + level] >> 13)
                << "mode " << c.mode20 << " bd " << c.bd << " sample " << n;
        }
        EXPECT_EQ(k.c->am_phase, am_cnt);
        EXPECT_EQ(k.c->vib_phase, vib_cnt);
    }
}

TEST(FmRender, OutputClampsToSixteenBits) {
    // Nine channels with both operators heard and in phase sum far past full scale.
    Chip k(1, UNIT_CLOCK, 44100);
    for (int c = 0; c < 9; ++c) {
        full_level_op(k, c, 0);
        full_level_op(k, c, 1);
        k.w(0xC0 + c, 0x01);
        key_on(k, c);
    }
    auto out = k.render(1600);
    EXPECT_EQ(out[511], 32767);
    EXPECT_EQ(out[1535], -32768);
    // Around the zero crossing the sum is small and passes unclamped.
    EXPECT_EQ(out[1023], 0);
    EXPECT_EQ(out[1026], (18 * sine_amp(1027)) >> 13);
}

TEST(FmRender, EnvelopePhases) {
    Chip k(1, UNIT_CLOCK, 44100);
    fmslot_t &m = k.op(0, 0);
    k.w(0xC0, 0x01);
    silent_op(k, 0, 1);

    // Attack rate 15 reaches full level in the first sample and decays from the second.
    k.w(0x20, 0x01);
    k.w(0x60, 0xF8);
    k.w(0x80, 0x2F);  // sustain 6 dB, release 15
    key_on(k, 0);
    k.render(1);
    EXPECT_EQ(m.eg_phase, FM_EG_ATTACK);
    EXPECT_EQ(m.eg_count, 0x0FFFFFFF);
    k.render(1);
    EXPECT_EQ(m.eg_phase, FM_EG_DECAY);
    EXPECT_EQ(m.eg_count, 0x10000000);
    EXPECT_EQ(m.eg_end, 0x11000000);

    // Without hold the note decays to the sustain level and goes on releasing.
    int samples = 0;
    while (m.eg_phase == FM_EG_DECAY && samples < 100000)
        k.render(1), ++samples;
    EXPECT_EQ(m.eg_phase, FM_EG_RELEASE);
    EXPECT_GE(m.eg_count, 0x11000000);
    EXPECT_EQ(m.eg_step, m.step_release);
    k.render(100000);
    EXPECT_EQ(m.eg_count, 0x20000000);
    EXPECT_EQ(m.eg_step, 0);
    EXPECT_EQ(k.ch(0).key, 1);  // key still held
    for (int16_t s : k.render(10))
        EXPECT_EQ(s, 0);

    // With hold the note stays at the sustain level until key-off.
    k.w(0xB0, 0x00);
    k.w(0x20, 0x21);
    key_on(k, 0);
    k.render(100000);
    EXPECT_EQ(m.eg_phase, FM_EG_DECAY);
    EXPECT_EQ(m.eg_count, 0x11000000);
    EXPECT_EQ(m.eg_step, 0);
    auto held = k.render(2048);
    // 6 dB down = 256 steps below the peak.
    EXPECT_EQ(*std::max_element(held.begin(), held.end()), TL_TABLE[256] >> 13);
    k.w(0xB0, 7 << 2);  // key off: release from the sustain level
    EXPECT_EQ(m.eg_phase, FM_EG_RELEASE);
    EXPECT_EQ(m.eg_count, 0x11000000);
    k.render(100000);
    EXPECT_EQ(m.eg_count, 0x20000000);
}

TEST(FmRender, AttackRateZeroStaysInAttack) {
    // At 4088 steps the operator sounds only with total level 0; a silent
    // operator keeps its phase still.
    for (int tl : {0, 1}) {
        Chip k(1, UNIT_CLOCK, 44100);
        k.w(0x20, 0x01);
        k.w(0x40, tl);
        k.w(0x60, 0x0F);
        k.w(0xC0, 0x01);
        key_on(k, 0);
        k.render(5000);
        fmslot_t &m = k.op(0, 0);
        EXPECT_EQ(m.eg_phase, FM_EG_ATTACK);
        EXPECT_EQ(m.eg_count, 0);
        EXPECT_EQ(m.phase, tl == 0 ? 5000u * 8192u : 0u) << tl;
    }
}

TEST(FmRender, RhythmModeDrums) {
    // Channel 6 forms the serial bass drum, doubled, even with connection 1.
    Chip k(1, UNIT_CLOCK, 44100);
    full_level_op(k, 6, 0);
    full_level_op(k, 6, 1);
    k.w(0xC6, 0x01);
    k.w(0xA6, 4);
    k.w(0xB6, 7 << 2);  // block 7, F-number 4, no channel key
    k.w(0xBD, 0x30);
    auto out = k.render(800);
    for (int n = 1; n <= 800; ++n)
        ASSERT_EQ(out[n - 1], (2 * sine_amp(n, sine_amp(n))) >> 13) << n;

    // Tom: channel 8 operator 1 with its normal phase, doubled.
    Chip t(1, UNIT_CLOCK, 44100);
    full_level_op(t, 8, 0);
    t.w(0xA8, 4);
    t.w(0xB8, 7 << 2);
    t.w(0xBD, 0x24);
    out = t.render(800);
    for (int n = 1; n <= 800; ++n)
        ASSERT_EQ(out[n - 1], (2 * sine_amp(n)) >> 13) << n;
}

TEST(FmRender, RhythmModeTakesChannelsSixToEight) {
    // Keyed through $B6/$B8, channel 6 (connection 1) and channel 8 (operator 1
    // only) play melodically; in rhythm mode they become the serial bass drum
    // and the doubled tom, and channel 7's unkeyed operators stay silent.
    for (bool rhythm : {false, true}) {
        Chip k(1, UNIT_CLOCK, 44100);
        full_level_op(k, 6, 0);
        full_level_op(k, 6, 1);
        full_level_op(k, 8, 0);
        silent_op(k, 8, 1);
        k.w(0xC6, 0x01);
        k.w(0xC8, 0x01);
        key_on(k, 6);
        key_on(k, 8);
        k.w(0xBD, rhythm ? 0x20 : 0x00);
        auto out = k.render(1200);
        for (int n = 1; n <= 1200; ++n) {
            int32_t ch6 = rhythm ? 2 * sine_amp(n, sine_amp(n)) : 2 * sine_amp(n);
            int32_t ch8 = rhythm ? 2 * sine_amp(n) : sine_amp(n);
            ASSERT_EQ(out[n - 1], to_sample(ch6 + ch8)) << "rhythm " << rhythm << " sample " << n;
        }
    }
}

TEST(FmRender, RhythmPhasesAndSnare) {
    Chip k(1, UNIT_CLOCK, 44100);
    full_level_op(k, 7, 0);
    full_level_op(k, 7, 1);
    full_level_op(k, 8, 1);
    k.w(0xA7, 4);
    k.w(0xB7, 7 << 2);
    k.w(0xA8, 8);
    k.w(0xB8, 7 << 2);
    k.w(0xBD, 0x20);  // no drum keyed: the phases run anyway
    k.render(10);
    const uint32_t f7 = k.ch(7).fstep, f8 = k.ch(8).fstep;
    EXPECT_EQ(k.op(7, 0).phase, 10u * 2 * k.op(7, 0).phase_step);
    EXPECT_EQ(k.op(7, 1).phase, 10u * 8 * f7);
    EXPECT_EQ(k.op(8, 0).phase, 10u * k.op(8, 0).phase_step);
    EXPECT_EQ(k.op(8, 1).phase, 10u * 48 * f8);

    // The snare sounds through the hi-hat operator's phase with its own
    // envelope, at full or 6 dB lower level by the noise.
    k.w(0xBD, 0x28);
    fmslot_t &hh = k.op(7, 0);
    int loud = 0, soft = 0;
    for (int n = 0; n < 2000; ++n) {
        uint32_t phase = hh.phase + 2 * hh.phase_step;
        int32_t e = SIN_TABLE[(phase >> 13) & 2047];
        int16_t s = k.render(1)[0];
        int16_t full = to_sample(8 * TL_TABLE[e]);
        int16_t half = to_sample(8 * TL_TABLE[e + 256]);
        ASSERT_TRUE(s == full || s == half) << n << ": " << s << " vs " << full << "/" << half;
        loud += s == full && full != half;
        soft += s == half && full != half;
    }
    EXPECT_GT(loud, 100);
    EXPECT_GT(soft, 100);
}

TEST(FmRender, SwitchingChipsKeepsEachChipsOutput) {
    auto setup = [](Chip &k) {
        full_level_op(k, 0, 0, 0xC1);
        full_level_op(k, 0, 1, 0x21);
        k.w(0xC0, 0x04);
        k.w(0xBD, 0xC0);
        key_on(k, 0, 0x123);
    };
    Chip solo(1, VRC7_CLOCK, 44100);
    setup(solo);
    auto expect = solo.render(3000);

    Chip a(1, VRC7_CLOCK, 44100), b(1, VRC7_CLOCK, 22050);
    setup(a);
    setup(b);
    std::vector<int16_t> got;
    for (int i = 0; i < 3000; i += 500) {
        auto part = a.render(500);
        got.insert(got.end(), part.begin(), part.end());
        b.render(250);
    }
    EXPECT_EQ(got, expect);
}

// ---------------------------------------------------- lifecycle, sharing

TEST(FmLifecycle, TablesAreSharedAndReleasedWithTheLastChip) {
    ASSERT_EQ(num_lock, 0);
    ASSERT_EQ(TL_TABLE, nullptr);
    int32_t blocks = mem_blocks_in_use();
    fmchip_t *a = OPLCreate(1, VRC7_CLOCK, 44100);
    ASSERT_NE(a, nullptr);
    int32_t *tl = TL_TABLE, *sine = SIN_TABLE;
    EXPECT_EQ(num_lock, 1);
    EXPECT_EQ(mem_blocks_in_use(), blocks + 5);  // four tables and the chip
    fmchip_t *b = OPLCreate(1, VRC7_CLOCK, 48000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(num_lock, 2);
    EXPECT_EQ(TL_TABLE, tl);
    EXPECT_EQ(SIN_TABLE, sine);
    EXPECT_EQ(mem_blocks_in_use(), blocks + 6);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b->chans), reinterpret_cast<uint8_t *>(b) + sizeof(fmchip_t));
    EXPECT_EQ(b->num_chans, 9);

    int16_t buf[16];
    YM3812UpdateOne(a, buf, 16);
    EXPECT_EQ(cur_chip, a);
    OPLDestroy(a);
    EXPECT_EQ(num_lock, 1);
    EXPECT_EQ(TL_TABLE, tl);
    EXPECT_NE(cur_chip, a);
    YM3812UpdateOne(b, buf, 16);
    EXPECT_EQ(cur_chip, b);
    OPLDestroy(b);
    EXPECT_EQ(num_lock, 0);
    EXPECT_EQ(TL_TABLE, nullptr);
    EXPECT_EQ(SIN_TABLE, nullptr);
    EXPECT_EQ(AMS_TABLE, nullptr);
    EXPECT_EQ(VIB_TABLE, nullptr);
    EXPECT_EQ(cur_chip, nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
}

TEST(FmLifecycle, AllocationFailuresLeaveTheTablesAsTheyWere) {
    int32_t blocks = mem_blocks_in_use();
    for (int ok : {0, 1, 2, 3, 4}) {  // fail each table, then the chip block
        mem_fail_after(ok);
        EXPECT_EQ(OPLCreate(1, VRC7_CLOCK, 44100), nullptr) << ok;
        mem_fail_after(-1);
        EXPECT_EQ(num_lock, 0) << ok;
        EXPECT_EQ(TL_TABLE, nullptr) << ok;
        EXPECT_EQ(VIB_TABLE, nullptr) << ok;
        EXPECT_EQ(mem_blocks_in_use(), blocks) << ok;
    }
    Chip k;
    int32_t *tl = TL_TABLE;
    mem_fail_after(0);
    EXPECT_EQ(OPLCreate(1, VRC7_CLOCK, 44100), nullptr);
    mem_fail_after(-1);
    EXPECT_EQ(num_lock, 1);
    EXPECT_EQ(TL_TABLE, tl);
}

TEST(FmLifecycle, NullChipIsHarmless) {
    // The VRC7 does not check OPLCreate's result.
    int16_t buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(OPLWrite(nullptr, 0, 0x20), 0);
    EXPECT_EQ(OPLWrite(nullptr, 1, 0x01), 0);
    EXPECT_EQ(OPLRead(nullptr, 0), 0);
    EXPECT_EQ(OPLTimerOver(nullptr, 0), 0);
    YM3812UpdateOne(nullptr, buf, 8);
    for (int16_t s : buf)
        EXPECT_EQ(s, 0);
    OPLResetChip(nullptr);
    OPLDestroy(nullptr);
    EXPECT_EQ(num_lock, 0);
}
