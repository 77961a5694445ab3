// mmc5_snd: the MMC5's two squares, DAC and multiplier (see mmc5_snd.h).
//
// Register writes decode every bit field into the square record, so the
// per-sample generator only counts down timers and sums duty steps.
#include "ext/mmc5_snd.h"

mmc5_square_t mmc5rect[2];
mmc5_dac_t mmc5dac;
// The multiplier's two operands, $5205 and $5206.
static uint8_t mul[2];
int32_t mmc5_incsize;

// Length-counter loads in frames, indexed by register 3 bits 3-7.
static constexpr uint8_t vbl_length[32] = {
    5, 127, 10, 1, 19, 2, 40, 3, 80, 4, 30, 5, 7, 6, 13, 7, 6, 8, 12, 9, 24, 10, 48, 11, 96, 12, 36, 13, 8, 14, 16, 15,
};
// High steps out of 16 for the four duty settings (12.5, 25, 50, 75 %).
static constexpr int32_t duty_lut[4] = {2, 4, 8, 12};

// Envelope periods ((n + 1) frames) and length loads in output samples.
// Until the chip is first attached they hold the values for one sample per
// frame, so an envelope can never count down by a zero period.
static int32_t decay_lut[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
static int32_t vbl_lut[32] = {
    5, 127, 10, 1, 19, 2, 40, 3, 80, 4, 30, 5, 7, 6, 13, 7, 6, 8, 12, 9, 24, 10, 48, 11, 96, 12, 36, 13, 8, 14, 16, 15,
};

// A square is silent below this period: (period + 1) < 4, in 16.16.
static constexpr int32_t MMC5_MIN_PERIOD = 0x40000;

static const memread_t mmc5_memread[] = {
    {0x5205, 0x5206, mmc5_read},
    {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr},
};

static const memwrite_t mmc5_memwrite[] = {
    {0x5000, 0x5015, mmc5_write},
    {0x5205, 0x5206, mmc5_write},
    {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr},
};

const extsound_t mmc5_ext = {mmc5_init, mmc5_shutdown, mmc5_reset, mmc5_process, mmc5_memread, mmc5_memwrite};

// (11-bit period + 1) << 16 from register 3 bits 0-2 and register 2.
static int32_t mmc5_period(uint8_t reg3, uint8_t reg2) { return ((reg3 & 7) * 256 + reg2 + 1) << 16; }

// Register 0, DDLC VVVV: duty, loop/halt, constant volume, volume/envelope.
static void mmc5_square_reg0(mmc5_square_t *sq, uint8_t value) {
    sq->reg[0] = value;
    sq->vol = value & 0x0F;
    sq->env_period = decay_lut[value & 0x0F];
    sq->loop_env = (value >> 5) & 1;
    sq->const_vol = (value >> 4) & 1;
    sq->duty_steps = duty_lut[value >> 6];
}

// Register 2: period low byte. Acts only while the square is enabled.
static void mmc5_square_reg2(mmc5_square_t *sq, uint8_t value) {
    sq->reg[2] = value;
    if (sq->active)
        sq->period = mmc5_period(sq->reg[3], value);
}

// Register 3, LLLL LHHH: length load and period high bits; restarts the
// envelope and the duty cycle. Acts only while the square is enabled.
static void mmc5_square_reg3(mmc5_square_t *sq, uint8_t value) {
    sq->reg[3] = value;
    if (!sq->active)
        return;
    sq->length = vbl_lut[value >> 3];
    sq->env_count = 0;
    sq->period = mmc5_period(value, sq->reg[2]);
    sq->step = 0;
}

// $5015: bit i enables square i; disabling clears its length counter.
static void mmc5_enable(uint8_t value) {
    for (int32_t i = 0; i < 2; i++) {
        if ((value >> i) & 1) {
            mmc5rect[i].active = 1;
        } else {
            mmc5rect[i].active = 0;
            mmc5rect[i].length = 0;
        }
    }
}

void mmc5_write(uint32_t address, uint8_t value) {
    switch (address) {
    case 0x5000: mmc5_square_reg0(&mmc5rect[0], value); break;
    case 0x5002: mmc5_square_reg2(&mmc5rect[0], value); break;
    case 0x5003: mmc5_square_reg3(&mmc5rect[0], value); break;
    case 0x5004: mmc5_square_reg0(&mmc5rect[1], value); break;
    case 0x5006: mmc5_square_reg2(&mmc5rect[1], value); break;
    case 0x5007: mmc5_square_reg3(&mmc5rect[1], value); break;
    case 0x5010: mmc5dac.active = value & 1; break;
    case 0x5011: mmc5dac.level = (value ^ 0x80) * 256; break;
    case 0x5015: mmc5_enable(value); break;
    case 0x5205: mul[0] = value; break;
    case 0x5206: mul[1] = value; break;
    default: break;  // $5001/$5005 (no sweep unit), $5012-$5014
    }
}

uint8_t mmc5_read(uint32_t address) {
    const uint32_t product = static_cast<uint32_t>(mul[0]) * mul[1];
    switch (address) {
    case 0x5205: return static_cast<uint8_t>(product & 0xFF);
    case 0x5206: return static_cast<uint8_t>(product >> 8);
    default: return 0xFF;
    }
}

// The sound unit's square without its sweep: the same fade, envelope and
// duty sequencer (shared from nes_apu.h), stepped by the chip's own cycle
// rate, and silent only below the shortest period (there is no cap).
// Inline so that mmc5_process runs both squares without two calls a sample.
static inline int32_t mmc5_square_sample(mmc5_square_t *chan) {
    int32_t level = apu_decay(chan->level);
    chan->level = level;
    if (!chan->active || chan->length == 0)
        return level;
    if (!chan->loop_env)
        chan->length--;
    apu_envelope_step(chan->env_timer, chan->env_period, chan->env_count, chan->loop_env != 0);

    const int32_t period = chan->period;
    if (period < MMC5_MIN_PERIOD)
        return level;
    int32_t timer = chan->timer - mmc5_incsize;
    if (timer >= 0) {
        chan->timer = timer;
        return level;
    }
    const int32_t v = (chan->const_vol ? chan->vol : (chan->env_count ^ 15)) * 256;
    chan->level = apu_duty_steps(timer, period, chan->step, chan->duty_steps, v);
    chan->timer = timer;
    return chan->level;
}

int32_t mmc5_rectangle(mmc5_square_t *chan) { return mmc5_square_sample(chan); }

int32_t mmc5_process(void) {
    int32_t out = mmc5_square_sample(&mmc5rect[0]);
    out += mmc5_square_sample(&mmc5rect[1]);
    if (mmc5dac.active)
        out += mmc5dac.level;
    return out;
}

void mmc5_init(void) {
    // The same rules as the sound unit's tables; fewer than one sample per
    // frame is taken as one so that no envelope period is 0.
    const apustate_t *unit = apu_getcontext();
    int32_t n = unit != nullptr ? unit->frame_samples : 1;
    if (n < 1)
        n = 1;
    for (int32_t i = 0; i < 16; i++)
        decay_lut[i] = (i + 1) * n;
    for (int32_t i = 0; i < 32; i++)
        vbl_lut[i] = vbl_length[i] * n;
}

void mmc5_reset(void) {
    mmc5_incsize = apu_getcyclerate();
    // $5015 is not written: the enables carry over from the previous song.
    for (uint32_t address = 0x5000; address <= 0x5007; address++)
        mmc5_write(address, 0);
    mmc5_write(0x5010, 0);
    mmc5_write(0x5011, 0);
}

void mmc5_shutdown(void) {}
