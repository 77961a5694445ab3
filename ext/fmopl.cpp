// fmopl: the YM3812 (OPL2) FM synthesizer model. See fmopl.h for the units
// and the calling order.
//
// Tables are built in double precision once, when the first chip is created;
// the per-chip rate and frequency tables are prescaled to the output rate so
// that the render is integer table work only. Register writes do all the
// derived work (phase steps, envelope increments, key-scale attenuation, the
// operator 1 destination), so the per-sample loop never decodes registers.
//
// The render works in blocks of up to 128 samples: the LFO values of the
// block are computed first, then each channel runs through the whole block
// with its operator state in locals, adding into a stack mix; channels whose
// operators are off are skipped, since they would add nothing and change
// nothing. Every sample is the same as rendering all channels sample by
// sample, because channels share nothing within a sample but the LFOs (and,
// in rhythm mode, the one noise value of the four drums, drawn per sample).
#include "ext/fmopl.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "nsf/log.h"
#include "nsf/memguard.h"

// ---------------------------------------------------------------- tables

static constexpr int TL_SIZE = 16384;  // two halves of 8192: positive, negative
static constexpr int TL_NEG = 8192;    // offset of the negative half
static constexpr int TL_LAST = 4094;   // loudest-to-quietest audible attenuation
static constexpr int SIN_LEN = 2048;   // entries per waveform
static constexpr int LFO_LEN = 512;    // entries per LFO row
static constexpr int EG_LEN = 8193;    // attack 4096, decay/release 4096, off 1

static constexpr int32_t EG_ATTACK_END = 0x10000000;  // full level
static constexpr int32_t EG_OFF = 0x20000000;         // silent
static constexpr double STEP_DB = 0.0234375;          // 3/128 dB per step

int32_t *TL_TABLE = nullptr;
int32_t *SIN_TABLE = nullptr;
int32_t ENV_CURVE[EG_LEN];
int32_t *AMS_TABLE = nullptr;
int32_t *VIB_TABLE = nullptr;
int32_t num_lock = 0;
fmchip_t *cur_chip = nullptr;

// Operator number (channel x 2 + operator) for the low five bits of an operator register.
static constexpr int8_t slot_array[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                          12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Frequency multipliers for $20 bits 0-3, doubled (1 = x0.5).
static constexpr uint32_t MUL_TABLE[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Sustain levels for $80 bits 4-7 as eg_count positions: 3 dB steps, 15 = 93 dB.
static constexpr int32_t SL_TABLE[16] = {0x10000000, 0x10800000, 0x11000000, 0x11800000, 0x12000000, 0x12800000,
                                         0x13000000, 0x13800000, 0x14000000, 0x14800000, 0x15000000, 0x15800000,
                                         0x16000000, 0x16800000, 0x17000000, 0x1F800000};

// Key-scale attenuation in steps by (block x 16 + F-number >> 6): the block-7 row,
// 48 steps (1.125 dB) less for every block below 7, floored at 0.
static constexpr auto KSL_TABLE = [] {
    constexpr int32_t top[16] = {0, 144, 192, 222, 240, 258, 270, 282, 288, 300, 306, 312, 318, 324, 330, 336};
    struct {
        uint32_t v[128];
    } t{};
    for (int b = 0; b < 8; ++b)
        for (int i = 0; i < 16; ++i) {
            int32_t x = top[i] - 48 * (7 - b);
            t.v[b * 16 + i] = x > 0 ? static_cast<uint32_t>(x) : 0;
        }
    return t;
}();

// Rate row for an attack or decay rate of 0: the envelope never moves.
static constexpr int32_t RATE_0[16] = {};

// Double to integer, truncated toward zero and saturated, so absurd clocks and
// rates give clamped tables instead of undefined conversions.
static int32_t trunc_i32(double x) {
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Envelope increments are capped at a full phase per sample, which also keeps
// eg_count far from overflow at very low output rates.
static int32_t eg_rate(double x) {
    int32_t r = trunc_i32(x);
    return r > 0x0FFFFFFF ? 0x0FFFFFFF : r;
}

static uint32_t trunc_u32(double x) {
    if (!(x > 0.0))
        return 0;
    if (x >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(x);
}

static void free_tables(void) {
    if (TL_TABLE)
        mem_release(&TL_TABLE);
    if (SIN_TABLE)
        mem_release(&SIN_TABLE);
    if (AMS_TABLE)
        mem_release(&AMS_TABLE);
    if (VIB_TABLE)
        mem_release(&VIB_TABLE);
}

static int OPLOpenTable(void) {
    TL_TABLE = static_cast<int32_t *>(mem_alloc(TL_SIZE * sizeof(int32_t)));
    if (TL_TABLE)
        SIN_TABLE = static_cast<int32_t *>(mem_alloc(4 * SIN_LEN * sizeof(int32_t)));
    if (SIN_TABLE)
        AMS_TABLE = static_cast<int32_t *>(mem_alloc(2 * LFO_LEN * sizeof(int32_t)));
    if (AMS_TABLE)
        VIB_TABLE = static_cast<int32_t *>(mem_alloc(2 * LFO_LEN * sizeof(int32_t)));
    if (!VIB_TABLE) {
        free_tables();
        return 0;
    }

    // Amplitude at t steps of attenuation; 4095 and beyond are silence (the
    // allocation is zero-filled).
    for (int t = 0; t <= TL_LAST; ++t) {
        int32_t a = trunc_i32(67108863.0 / std::pow(10.0, t * STEP_DB / 20.0));
        TL_TABLE[t] = a;
        TL_TABLE[TL_NEG + t] = -a;
    }

    // Sine as log-attenuation with the sign in the table half; the zero
    // crossings point at 4095, which is silent at any level.
    int32_t *sine = SIN_TABLE;
    sine[0] = sine[1024] = 4095;
    for (int s = 1; s <= 512; ++s) {
        double db = 20.0 * std::log10(1.0 / std::sin(2.0 * std::numbers::pi * s / SIN_LEN));
        int32_t j = trunc_i32(db / STEP_DB);
        sine[s] = sine[1024 - s] = j;
        sine[1024 + s] = sine[2048 - s] = TL_NEG + j;
    }
    for (int s = 0; s < SIN_LEN; ++s) {
        SIN_TABLE[1 * SIN_LEN + s] = s < 1024 ? sine[s] : 4096;          // half sine
        SIN_TABLE[2 * SIN_LEN + s] = sine[s & 1023];                     // absolute sine
        SIN_TABLE[3 * SIN_LEN + s] = (s & 512) ? 4096 : sine[s & 1023];  // quarter sine
    }

    // Attack: an exponential rise (attenuation falls as (1 - x)^8); then a
    // linear decay and release section, then the off position.
    for (int i = 0; i < 4096; ++i) {
        ENV_CURVE[i] = trunc_i32(4096.0 * std::pow((4095 - i) / 4096.0, 8.0));
        ENV_CURVE[4096 + i] = i;
    }
    ENV_CURVE[8192] = 4095;

    // LFO rows: tremolo 1 dB / 4.8 dB, vibrato +-7 / +-14 cents of 256.
    for (int i = 0; i < LFO_LEN; ++i) {
        double w = std::sin(2.0 * std::numbers::pi * i / LFO_LEN);
        double p = w * 0.5 + 0.5;
        AMS_TABLE[i] = trunc_i32(p * 42.666666666666664);
        AMS_TABLE[LFO_LEN + i] = trunc_i32(p * 204.79999999999998);
        double q = w * 15.36;
        VIB_TABLE[i] = 256 + trunc_i32(q * 0.07);
        VIB_TABLE[LFO_LEN + i] = 256 + trunc_i32(q * 0.14);
    }
    return 1;
}

// Per-chip tables prescaled to the chip's clock and output rate.
static void OPL_initalize(fmchip_t *chip) {
    chip->freq_scale = chip->rate_hz > 0 ? static_cast<double>(chip->clock_hz) / chip->rate_hz / 72.0 : 0.0;
    chip->timer_unit = chip->clock_hz > 0 ? 1.0 / (chip->clock_hz / 72.0) : 0.0;

    for (int i = 0; i < 4; ++i)
        chip->attack_rates[i] = chip->decay_rates[i] = 0;
    // Each rate doubles the speed; the key-scale index adds quarter steps.
    // 141280 and 1956000 set the attack and the 96 dB decay times.
    for (int i = 4; i <= 60; ++i) {
        double r = chip->freq_scale * (1.0 + 0.25 * (i & 3)) * std::ldexp(1.0, (i >> 2) - 1) * std::ldexp(1.0, 28);
        chip->attack_rates[i] = eg_rate(r / 141280.0);
        chip->decay_rates[i] = eg_rate(r / 1956000.0);
    }
    for (int i = 60; i < 76; ++i) {
        chip->attack_rates[i] = 0x0FFFFFFF;  // full level within one sample
        chip->decay_rates[i] = chip->decay_rates[60];
    }

    for (int f = 0; f < 1024; ++f)
        chip->fnum_steps[f] = trunc_u32(chip->freq_scale * f * 1024.0);

    if (chip->rate_hz > 0) {
        double per_hz = 4294967296.0 / chip->rate_hz * (chip->clock_hz / 3600000.0);
        chip->am_speed = trunc_i32(per_hz * 3.7);
        chip->vib_speed = trunc_i32(per_hz * 6.4);
    } else {
        chip->am_speed = chip->vib_speed = 0;
    }
}

// ------------------------------------------------------- operator updates

static void slot_refresh(fmchan_t *ch, fmslot_t *sl) {
    sl->phase_step = ch->fstep * sl->mult;
    uint8_t k = static_cast<uint8_t>(ch->keycode >> sl->ksr_shift);
    if (k != sl->ksr_index) {
        sl->ksr_index = k;
        sl->step_attack = sl->ar_row[k];
        sl->step_decay = sl->dr_row[k];
        sl->step_release = sl->rr_row[k];
    }
    sl->atten_ks = sl->atten + static_cast<int32_t>(ch->ksl_atten >> sl->ksl_shift);
}

static void key_on(fmslot_t *sl) {
    sl->phase = 0;
    sl->eg_phase = FM_EG_ATTACK;
    sl->eg_step = sl->step_attack;
    sl->eg_count = 0;
    sl->eg_end = EG_ATTACK_END;
}

static void key_off(fmslot_t *sl) {
    if (sl->eg_phase == FM_EG_RELEASE)
        return;
    sl->eg_phase = FM_EG_RELEASE;
    // Released mid-attack: the release starts from full level.
    if (!(sl->eg_count & EG_ATTACK_END))
        sl->eg_count = EG_ATTACK_END;
    sl->eg_end = EG_OFF;
    sl->eg_step = sl->step_release;
}

// A new F-number or block: key-scale level, phase step and key code follow,
// then both operators pick up the new values.
static void freq_update(fmchip_t *chip, fmchan_t *ch, uint32_t fnum_block) {
    if (fnum_block == ch->fnum_block)
        return;
    ch->fnum_block = fnum_block;
    ch->ksl_atten = KSL_TABLE.v[(fnum_block >> 6) & 127];
    ch->fstep = chip->fnum_steps[fnum_block & 0x3FF] >> (7 - ((fnum_block >> 10) & 7));
    ch->keycode = static_cast<uint8_t>(fnum_block >> 9);
    slot_refresh(ch, &ch->op[0]);
    slot_refresh(ch, &ch->op[1]);
}

// ------------------------------------------------------ register groups

static fmslot_t *slot_of(fmchip_t *chip, int reg, fmchan_t **ch) {
    int n = slot_array[reg & 0x1F];
    if (n < 0)
        return nullptr;
    *ch = &chip->chans[n >> 1];
    return &(*ch)->op[n & 1];
}

// $20-$35: AM, vibrato, EG type, KSR, multiplier.
static void write20(fmchip_t *chip, int reg, int v) {
    fmchan_t *ch;
    fmslot_t *sl = slot_of(chip, reg, &ch);
    if (!sl)
        return;
    sl->mult = MUL_TABLE[v & 15];
    sl->ksr_shift = (v & 0x10) ? 0 : 2;
    sl->eg_hold = (v >> 5) & 1;
    sl->vib_on = (v >> 6) & 1;
    sl->am_on = (v >> 7) & 1;
    slot_refresh(ch, sl);
}

// $40-$55: key-scale level, total level.
static void write40(fmchip_t *chip, int reg, int v) {
    static constexpr uint8_t ksl_shift[4] = {31, 2, 1, 0};  // KSL 0 (none) .. 3 (full table)
    fmchan_t *ch;
    fmslot_t *sl = slot_of(chip, reg, &ch);
    if (!sl)
        return;
    sl->ksl_shift = ksl_shift[(v >> 6) & 3];
    sl->atten = (v & 63) * 32;  // 0.75 dB per total-level unit
    sl->atten_ks = sl->atten + static_cast<int32_t>(ch->ksl_atten >> sl->ksl_shift);
}

// $60-$75: attack rate, decay rate.
static void write60(fmchip_t *chip, int reg, int v) {
    fmchan_t *ch;
    fmslot_t *sl = slot_of(chip, reg, &ch);
    if (!sl)
        return;
    int ar = (v >> 4) & 15, dr = v & 15;
    sl->ar_row = ar ? &chip->attack_rates[ar * 4] : RATE_0;
    sl->step_attack = sl->ar_row[sl->ksr_index];
    if (sl->eg_phase == FM_EG_ATTACK)
        sl->eg_step = sl->step_attack;
    sl->dr_row = dr ? &chip->decay_rates[dr * 4] : RATE_0;
    sl->step_decay = sl->dr_row[sl->ksr_index];
    if (sl->eg_phase == FM_EG_DECAY)
        sl->eg_step = sl->step_decay;
}

// $80-$95: sustain level, release rate.
static void write80(fmchip_t *chip, int reg, int v) {
    fmchan_t *ch;
    fmslot_t *sl = slot_of(chip, reg, &ch);
    if (!sl)
        return;
    sl->sustain = SL_TABLE[(v >> 4) & 15];
    if (sl->eg_phase == FM_EG_DECAY)
        sl->eg_end = sl->sustain;
    // Release rate 0 still reaches the low decay rows at key-scale index 4 and up.
    sl->rr_row = &chip->decay_rates[(v & 15) * 4];
    sl->step_release = sl->rr_row[sl->ksr_index];
    if (sl->eg_phase == FM_EG_RELEASE)
        sl->eg_step = sl->step_release;
}

// $A0-$A8: F-number low byte.
static void writeA0(fmchip_t *chip, int reg, int v) {
    int c = reg & 0x0F;
    if (c > 8)
        return;
    fmchan_t *ch = &chip->chans[c];
    freq_update(chip, ch, (ch->fnum_block & ~0xFFu) | static_cast<uint32_t>(v & 0xFF));
}

// $B0-$B8: key-on, block, F-number high bits.
static void writeB0(fmchip_t *chip, int reg, int v) {
    int c = reg & 0x0F;
    if (c > 8)
        return;
    fmchan_t *ch = &chip->chans[c];
    uint32_t fb = (static_cast<uint32_t>(v & 0x1F) << 8) | (ch->fnum_block & 0xFF);
    uint8_t key = (v >> 5) & 1;
    if (key != ch->key) {
        ch->key = key;
        if (key) {
            ch->fb_hist[0] = ch->fb_hist[1] = 0;
            key_on(&ch->op[0]);
            key_on(&ch->op[1]);
        } else {
            key_off(&ch->op[0]);
            key_off(&ch->op[1]);
        }
    }
    freq_update(chip, ch, fb);
}

// $BD: LFO depths, rhythm mode and the drum keys.
static void writeBD(fmchip_t *chip, int v) {
    chip->am_depth = &AMS_TABLE[(v & 0x80) ? LFO_LEN : 0];
    chip->vib_depth = &VIB_TABLE[(v & 0x40) ? LFO_LEN : 0];
    uint8_t old = chip->rhythm;
    chip->rhythm = static_cast<uint8_t>(v & 0x3F);
    if (!(v & 0x20))
        return;

    fmchan_t *c6 = &chip->chans[6], *c7 = &chip->chans[7], *c8 = &chip->chans[8];
    uint8_t changed = old ^ chip->rhythm;
    auto drum = [&](uint8_t bit, fmslot_t *sl) {
        if (!(changed & bit))
            return;
        if (v & bit)
            key_on(sl);
        else
            key_off(sl);
    };
    if (changed & 0x10) {  // bass drum: both operators of channel 6
        if (v & 0x10) {
            c6->fb_hist[0] = c6->fb_hist[1] = 0;
            key_on(&c6->op[0]);
            key_on(&c6->op[1]);
        } else {
            key_off(&c6->op[0]);
            key_off(&c6->op[1]);
        }
    }
    drum(0x08, &c7->op[1]);  // snare
    drum(0x04, &c8->op[0]);  // tom
    drum(0x02, &c8->op[1]);  // top cymbal
    drum(0x01, &c7->op[0]);  // hi-hat
}

// $C0-$C8: feedback, connection.
static void writeC0(fmchip_t *chip, int reg, int v) {
    int c = reg & 0x0F;
    if (c > 8)
        return;
    fmchan_t *ch = &chip->chans[c];
    int fb = (v >> 1) & 7;
    ch->fb_shift = fb ? static_cast<uint8_t>(9 - fb) : 0;
    ch->algo = v & 1;
    ch->out1 = ch->algo ? FM_OUT_ACC : FM_OUT_MOD;
}

// $E0-$F5: waveform select, only while enabled through $01.
static void writeE0(fmchip_t *chip, int reg, int v) {
    if (!chip->wave_sel_on)
        return;
    fmchan_t *ch;
    fmslot_t *sl = slot_of(chip, reg, &ch);
    if (!sl)
        return;
    sl->wave = &SIN_TABLE[(v & 3) * SIN_LEN];
}

static void set_irq(fmchip_t *chip, bool on) {
    if (on) {
        chip->status_reg |= 0x80;
        if (chip->irq_cb)
            chip->irq_cb(chip->irq_arg, 1);
    } else {
        chip->status_reg &= 0x7F;
        if (chip->irq_cb)
            chip->irq_cb(chip->irq_arg, 0);
    }
}

// $04: IRQ reset, status masks, timer start/stop.
static void write04(fmchip_t *chip, int v) {
    if (v & 0x80) {
        bool had_irq = chip->status_reg & 0x80;
        chip->status_reg = 0;
        if (had_irq && chip->irq_cb)
            chip->irq_cb(chip->irq_arg, 0);
        return;
    }
    chip->status_reg &= static_cast<uint8_t>(~(v & 0x78));
    if ((chip->status_reg & 0x80) && !(chip->status_reg & chip->irq_mask))
        set_irq(chip, false);
    chip->irq_mask = static_cast<uint8_t>((~v & 0x78) | 1);
    bool pending = chip->status_reg & chip->irq_mask;
    bool irq = chip->status_reg & 0x80;
    if (!irq && pending)
        set_irq(chip, true);
    else if (irq && !pending)
        set_irq(chip, false);

    for (int t = 1; t >= 0; --t) {  // timer 2 first, then timer 1
        uint8_t on = (v >> t) & 1;
        if (on == chip->timer_on[t])
            continue;
        chip->timer_on[t] = on;
        if (chip->timer_cb)
            chip->timer_cb(chip->timer_arg + t, on ? chip->timer_unit * chip->timer_load[t] : 0.0);
    }
}

static void OPLWriteReg(fmchip_t *chip, int reg, int v) {
    reg &= 0xFF;
    v &= 0xFF;
    switch (reg & 0xE0) {
    case 0x00:
        switch (reg) {
        case 0x01:  // waveform select enable
            if (!(chip->features & 1))
                return;
            chip->wave_sel_on = static_cast<uint8_t>(v & 0x20);
            if (!chip->wave_sel_on)
                for (int c = 0; c < chip->num_chans; ++c)
                    chip->chans[c].op[0].wave = chip->chans[c].op[1].wave = SIN_TABLE;
            return;
        case 0x02: chip->timer_load[0] = (256 - v) * 4; return;   // 80 us counts
        case 0x03: chip->timer_load[1] = (256 - v) * 16; return;  // 320 us counts
        case 0x04: write04(chip, v); return;
        default: return;
        }
    case 0x20: write20(chip, reg, v); return;
    case 0x40: write40(chip, reg, v); return;
    case 0x60: write60(chip, reg, v); return;
    case 0x80: write80(chip, reg, v); return;
    case 0xA0:
        if (reg == 0xBD)
            writeBD(chip, v);
        else if (reg < 0xB0)
            writeA0(chip, reg, v);
        else
            writeB0(chip, reg, v);
        return;
    case 0xC0:
        if (reg < 0xD0)
            writeC0(chip, reg, v);
        return;
    case 0xE0: writeE0(chip, reg, v); return;
    default: return;
    }
}

// ----------------------------------------------------- public operations

fmchip_t *OPLCreate(int features, int clock, int rate) {
    if (++num_lock <= 1) {
        cur_chip = nullptr;
        if (!OPLOpenTable()) {
            --num_lock;
            return nullptr;
        }
    }
    void *block = mem_alloc(static_cast<int>(sizeof(fmchip_t) + 9 * sizeof(fmchan_t)));
    if (!block) {
        if (num_lock > 0 && --num_lock == 0)
            free_tables();
        return nullptr;
    }
    fmchip_t *chip = static_cast<fmchip_t *>(block);
    chip->features = static_cast<uint8_t>(features);
    chip->clock_hz = clock;
    chip->rate_hz = rate;
    chip->chans = reinterpret_cast<fmchan_t *>(chip + 1);
    chip->num_chans = 9;
    // Rows must point somewhere before the first register write refreshes them.
    for (int c = 0; c < 9; ++c)
        for (fmslot_t &sl : chip->chans[c].op) {
            sl.ar_row = sl.dr_row = RATE_0;
            sl.rr_row = chip->decay_rates;
            sl.wave = SIN_TABLE;
        }
    chip->am_depth = AMS_TABLE;
    chip->vib_depth = VIB_TABLE;
    OPL_initalize(chip);
    OPLResetChip(chip);
    return chip;
}

void OPLDestroy(fmchip_t *chip) {
    if (!chip)
        return;
    // A later chip may be allocated at this address; never let the render
    // trust a working set loaded for a released chip.
    if (cur_chip == chip)
        cur_chip = nullptr;
    if (num_lock > 0)
        --num_lock;
    if (num_lock == 0) {
        free_tables();
        cur_chip = nullptr;
    }
    mem_release(&chip);
}

void OPLResetChip(fmchip_t *chip) {
    if (!chip)
        return;
    bool had_irq = chip->status_reg & 0x80;
    chip->status_reg = 0;
    if (had_irq && chip->irq_cb)
        chip->irq_cb(chip->irq_arg, 0);

    OPLWriteReg(chip, 0x01, 0);
    OPLWriteReg(chip, 0x02, 0);
    OPLWriteReg(chip, 0x03, 0);
    OPLWriteReg(chip, 0x04, 0);
    for (int r = 0xFF; r >= 0x20; --r)
        OPLWriteReg(chip, r, 0);

    for (int c = 0; c < chip->num_chans; ++c)
        for (fmslot_t &sl : chip->chans[c].op) {
            sl.wave = SIN_TABLE;
            sl.eg_phase = FM_EG_RELEASE;
            sl.eg_count = EG_OFF;
            sl.eg_end = EG_OFF + 1;
            sl.eg_step = 0;
        }
}

int OPLWrite(fmchip_t *chip, int port, int value) {
    if (!chip)
        return 0;
    if (!(port & 1)) {
        chip->addr_latch = static_cast<uint8_t>(value & 0xFF);
    } else {
        if (chip->update_cb)
            chip->update_cb(chip->update_arg, 0);
        OPLWriteReg(chip, chip->addr_latch, value);
    }
    return chip->status_reg >> 7;
}

unsigned char OPLRead(fmchip_t *chip, int port) {
    if (!chip)
        return 0;
    if (!(port & 1))
        return chip->status_reg & (chip->irq_mask | 0x80);
    if (chip->addr_latch == 0x05 && (chip->features & 4))
        log_print("OPL:read unmapped KEYBOARD port\n");
    else if (chip->addr_latch == 0x19 && (chip->features & 8))
        log_print("OPL:read unmapped I/O port\n");
    return 0;
}

int OPLTimerOver(fmchip_t *chip, int timer) {
    if (!chip)
        return 0;
    if (timer != 0 && timer != 1)
        return chip->status_reg >> 7;
    chip->status_reg |= timer ? 0x20 : 0x40;
    if (!(chip->status_reg & 0x80) && (chip->status_reg & chip->irq_mask))
        set_irq(chip, true);
    if (chip->timer_cb)
        chip->timer_cb(chip->timer_arg + timer, chip->timer_unit * chip->timer_load[timer]);
    return chip->status_reg >> 7;
}

void OPLSetTimerHandler(fmchip_t *chip, OPL_TIMERHANDLER handler, int arg) {
    if (!chip)
        return;
    chip->timer_cb = handler;
    chip->timer_arg = arg;
}

void OPLSetIRQHandler(fmchip_t *chip, OPL_IRQHANDLER handler, int arg) {
    if (!chip)
        return;
    chip->irq_cb = handler;
    chip->irq_arg = arg;
}

void OPLSetUpdateHandler(fmchip_t *chip, OPL_UPDATEHANDLER handler, int arg) {
    if (!chip)
        return;
    chip->update_cb = handler;
    chip->update_arg = arg;
}

// ---------------------------------------------------------------- render

// Working set, reloaded only when the render switches chips.
static fmchan_t *S_CH, *E_CH;
static fmslot_t *SLOT7_1, *SLOT7_2, *SLOT8_1, *SLOT8_2;
static int32_t amsIncr, vibIncr;
static const int32_t *ams_table, *vib_table;

// Envelope phase change, once eg_count has reached eg_end.
static void eg_next(fmslot_t *sl) {
    switch (sl->eg_phase) {
    case FM_EG_ATTACK:  // attack done: decay towards the sustain level
        sl->eg_phase = FM_EG_DECAY;
        sl->eg_count = EG_ATTACK_END;
        sl->eg_end = sl->sustain;
        sl->eg_step = sl->step_decay;
        break;
    case FM_EG_DECAY:  // sustain level reached: hold while keyed, or keep releasing
        sl->eg_count = sl->sustain;
        sl->eg_end = EG_OFF;
        if (sl->eg_hold) {
            sl->eg_step = 0;
        } else {
            sl->eg_phase = FM_EG_RELEASE;
            sl->eg_step = sl->step_release;
        }
        break;
    default:  // FM_EG_RELEASE done: off
        sl->eg_count = EG_OFF;
        sl->eg_end = EG_OFF + 1;
        sl->eg_step = 0;
        break;
    }
}

// Envelope step; returns the level in steps before tremolo.
static inline int32_t eg_advance(fmslot_t *sl) {
    sl->eg_count += sl->eg_step;
    if (sl->eg_count >= sl->eg_end)
        eg_next(sl);
    return ENV_CURVE[sl->eg_count >> 16] + sl->atten_ks;
}

static inline int32_t op_level(fmslot_t *sl, int32_t ams) {
    return eg_advance(sl) + (ams & -static_cast<int32_t>(sl->am_on));
}

static inline void pg_advance(fmslot_t *sl, uint32_t vib) {
    sl->phase += sl->vib_on ? (sl->phase_step * vib) >> 8 : sl->phase_step;
}

static inline int32_t op_out(const int32_t *tl, const fmslot_t *sl, int32_t level, int32_t mod) {
    return tl[sl->wave[((sl->phase + static_cast<uint32_t>(mod)) >> 13) & (SIN_LEN - 1)] + level];
}

// An operator that is off stays silent and unchanged until a register write.
static inline bool op_idle(const fmslot_t *sl) {
    return sl->eg_step == 0 && sl->eg_count >= EG_OFF && sl->eg_count < sl->eg_end;
}

// Samples per block: the LFO values and the mix of one block are held on
// the stack while the channels are rendered one after another.
static constexpr int BLOCK = 128;

namespace {

// The per-sample state of one operator, held in locals for a block.
struct op_hot_t {
    uint32_t phase, step;
    int32_t count, inc, end;
    int32_t base;     // atten_ks
    int32_t am_mask;  // all ones with tremolo
    const int32_t *wave;
    fmslot_t *sl;

    explicit op_hot_t(fmslot_t *s)
        : phase(s->phase), step(s->phase_step), count(s->eg_count), inc(s->eg_step), end(s->eg_end), base(s->atten_ks),
          am_mask(-static_cast<int32_t>(s->am_on)), wave(s->wave), sl(s) {}
    void store() const {
        sl->phase = phase;
        sl->eg_count = count;
        sl->eg_step = inc;
        sl->eg_end = end;
    }
    // Envelope step, then the level in steps with tremolo.
    int32_t level(int32_t ams) {
        count += inc;
        if (count >= end) [[unlikely]] {
            sl->eg_count = count;
            eg_next(sl);
            count = sl->eg_count;
            inc = sl->eg_step;
            end = sl->eg_end;
        }
        return ENV_CURVE[count >> 16] + base + (ams & am_mask);
    }
    template <bool VIB>
    void advance(uint32_t vib) {
        phase += VIB ? (step * vib) >> 8 : step;
    }
    int32_t out(const int32_t *tl, int32_t lvl, int32_t mod) const {
        return tl[wave[((phase + static_cast<uint32_t>(mod)) >> 13) & (SIN_LEN - 1)] + lvl];
    }
};

}  // namespace

// How a channel's operators reach the output.
enum route_t { ROUTE_FM, ROUTE_BOTH, ROUTE_BASS_DRUM };

// Renders n samples of one two-operator channel into mix: operator 1 either
// modulates operator 2 (FM), is heard beside it (BOTH), or modulates it with
// the carrier doubled (the rhythm mode's bass drum). Specialised on the route
// and the two vibrato flags so that the loop tests none of them per sample.
template <route_t ROUTE, bool VIB1, bool VIB2>
static void render_channel(const int32_t *tl, fmchan_t *chan, int n, const int32_t *ams, const uint32_t *vib,
                           int32_t *mix) {
    op_hot_t m(&chan->op[0]), c(&chan->op[1]);
    int32_t h0 = chan->fb_hist[0], h1 = chan->fb_hist[1];
    const int fb_shift = chan->fb_shift;
    for (int i = 0; i < n; ++i) {
        int32_t o1 = 0;
        const int32_t l1 = m.level(ams[i]);
        if (l1 <= TL_LAST) {
            m.template advance<VIB1>(vib[i]);
            if (fb_shift) {
                const int32_t f = (h0 + h1) >> fb_shift;
                h1 = h0;
                h0 = m.out(tl, l1, f);
                o1 = h0;
            } else {
                o1 = m.out(tl, l1, 0);
            }
        } else {
            h1 = h0;
            h0 = 0;
        }
        int32_t out = ROUTE == ROUTE_BOTH ? o1 : 0;
        const int32_t l2 = c.level(ams[i]);
        if (l2 <= TL_LAST) {
            c.template advance<VIB2>(vib[i]);
            const int32_t o2 = c.out(tl, l2, ROUTE == ROUTE_BOTH ? 0 : o1);
            out += ROUTE == ROUTE_BASS_DRUM ? 2 * o2 : o2;
        }
        mix[i] += out;
    }
    m.store();
    c.store();
    chan->fb_hist[0] = h0;
    chan->fb_hist[1] = h1;
}

template <route_t ROUTE>
static void render_routed(const int32_t *tl, fmchan_t *chan, int n, const int32_t *ams, const uint32_t *vib,
                          int32_t *mix) {
    using fn_t = void (*)(const int32_t *, fmchan_t *, int, const int32_t *, const uint32_t *, int32_t *);
    static constexpr fn_t by_vib[4] = {render_channel<ROUTE, false, false>, render_channel<ROUTE, true, false>,
                                       render_channel<ROUTE, false, true>, render_channel<ROUTE, true, true>};
    by_vib[(chan->op[0].vib_on & 1) | (chan->op[1].vib_on & 1) << 1](tl, chan, n, ams, vib, mix);
}

// The four drums of channels 7 and 8, which share one noise value per sample.
static void render_drums(const int32_t *tl, int n, const int32_t *ams, const uint32_t *vib, int32_t *mix) {
    fmslot_t *const hh = SLOT7_1, *const sd = SLOT7_2, *const tom = SLOT8_1, *const top = SLOT8_2;
    const uint32_t f7 = S_CH[7].fstep, f8 = S_CH[8].fstep;
    for (int i = 0; i < n; ++i) {
        const int32_t noise = (std::rand() & 1) * 256;  // 0 or 6 dB
        const int32_t l_sd = op_level(sd, ams[i]) + noise;
        const int32_t l_tom = op_level(tom, ams[i]);
        const int32_t l_top = op_level(top, ams[i]);
        const int32_t l_hh = op_level(hh, ams[i]) + noise;

        // The drums' phases run whether or not they are heard, at fixed
        // multiples of their channels' base steps.
        const uint32_t v = vib[i];
        hh->phase += hh->vib_on ? (2 * v * hh->phase_step) >> 8 : 2 * hh->phase_step;
        sd->phase += sd->vib_on ? (8 * v * f7) >> 8 : 8 * f7;
        pg_advance(tom, v);
        top->phase += top->vib_on ? (48 * v * f8) >> 8 : 48 * f8;

        const int32_t tone8 = op_out(tl, top, noise, 0);
        int32_t out = 0;
        // The snare sounds through the hi-hat operator's phase and waveform.
        if (l_sd <= TL_LAST)
            out += 8 * op_out(tl, hh, l_sd, 0);
        if (l_tom <= TL_LAST)
            out += 2 * op_out(tl, tom, l_tom, 0);
        if (l_top <= TL_LAST)
            out += 2 * op_out(tl, sd, l_top, tone8);
        if (l_hh <= TL_LAST)
            out += 2 * op_out(tl, sd, l_hh, tone8);
        mix[i] += out;
    }
}

void YM3812UpdateOne(fmchip_t *chip, int16_t *buffer, int count) {
    if (!buffer || count <= 0)
        return;
    if (!chip || !TL_TABLE) {
        for (int i = 0; i < count; ++i)
            buffer[i] = 0;
        return;
    }
    if (chip != cur_chip) {
        cur_chip = chip;
        S_CH = chip->chans;
        E_CH = chip->chans + chip->num_chans;
        SLOT7_1 = &S_CH[7].op[0];
        SLOT7_2 = &S_CH[7].op[1];
        SLOT8_1 = &S_CH[8].op[0];
        SLOT8_2 = &S_CH[8].op[1];
        amsIncr = chip->am_speed;
        vibIncr = chip->vib_speed;
    }
    ams_table = chip->am_depth;
    vib_table = chip->vib_depth;

    const int32_t *tl = TL_TABLE;
    const int32_t *amst = ams_table, *vibt = vib_table;
    const uint32_t am_inc = static_cast<uint32_t>(amsIncr), vib_inc = static_cast<uint32_t>(vibIncr);
    uint32_t am_cnt = chip->am_phase, vib_cnt = chip->vib_phase;
    const bool rhythm = chip->rhythm & 0x20;
    fmchan_t *const last = rhythm ? S_CH + 6 : E_CH;

    int32_t ams[BLOCK], mix[BLOCK];
    uint32_t vib[BLOCK];
    for (int base = 0; base < count; base += BLOCK) {
        const int n = count - base < BLOCK ? count - base : BLOCK;
        // Both LFOs advance once per sample; the top 9 bits pick the row entry.
        for (int i = 0; i < n; ++i) {
            am_cnt += am_inc;
            ams[i] = amst[am_cnt >> 23];
            vib_cnt += vib_inc;
            vib[i] = static_cast<uint32_t>(vibt[vib_cnt >> 23]);
            mix[i] = 0;
        }

        for (fmchan_t *ch = S_CH; ch != last; ++ch) {
            // A channel whose operators are both off and whose feedback has
            // died away would render zeros and change nothing.
            if (op_idle(&ch->op[0]) && op_idle(&ch->op[1]) && !(ch->fb_hist[0] | ch->fb_hist[1]))
                continue;
            // The connection, fixed when $C0 was written, routes operator 1
            // into operator 2's modulation input or into the output.
            if (ch->out1 == FM_OUT_ACC)
                render_routed<ROUTE_BOTH>(tl, ch, n, ams, vib, mix);
            else
                render_routed<ROUTE_FM>(tl, ch, n, ams, vib, mix);
        }
        if (rhythm) {
            // Bass drum: channel 6, always operator 1 into operator 2, doubled.
            render_routed<ROUTE_BASS_DRUM>(tl, S_CH + 6, n, ams, vib, mix);
            render_drums(tl, n, ams, vib, mix);
        }

        for (int i = 0; i < n; ++i) {
            int32_t out = mix[i];
            if (out > 0x0FFFE000)
                out = 0x0FFFE000;
            else if (out < -0x10000000)
                out = -0x10000000;
            buffer[base + i] = static_cast<int16_t>(out >> 13);
        }
    }

    chip->am_phase = am_cnt;
    chip->vib_phase = vib_cnt;
}
