// vrcvisnd: the VRC6's two squares and sawtooth (see vrcvisnd.h).
//
// Every register write recomputes the channel's derived fields (period,
// amplitude, duty threshold, rate), so the per-sample work is a timer
// countdown and a compare.
#include "ext/vrcvisnd.h"

vrcvi_state_t vrcvi;
int32_t vrcvi_incsize;

// The chip sees A15, A13, A12, A1 and A0: $9000-$9002, $A000-$A002 and
// $B000-$B002 after masking, mirrored wherever those lines match.
static constexpr uint32_t VRCVI_ADDR_MASK = 0xB003;

static const memwrite_t vrcvi_memwrite[] = {
    {0x9000, 0x9002, vrcvi_write},
    {0xA000, 0xA002, vrcvi_write},
    {0xB000, 0xB002, vrcvi_write},
    {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr},
};

const extsound_t vrcvi_ext = {vrcvi_dummy, vrcvi_dummy, vrcvi_reset, vrcvi_process, nullptr, vrcvi_memwrite};

// 12-bit period from the low nibble of register 2 and register 1, plus one.
static int32_t vrcvi_period_plus1(uint8_t reg2, uint8_t reg1) {
    return static_cast<int32_t>((reg2 & 0x0F) * 256 + reg1 + 1);
}

// Register 0 of a square: bits 0-3 volume, bits 4-6 duty, bit 7 mode.
static void vrcvi_square_reg0(vrcvi_square_t *sq, uint8_t value) {
    sq->reg[0] = value;
    sq->amp = (value & 0x0F) * 256;
    // All four upper bits count, so the mode bit adds 8 steps at -amp.
    sq->low_steps = static_cast<uint8_t>((value >> 4) + 1);
}

static void vrcvi_square_reg1(vrcvi_square_t *sq, uint8_t value) {
    sq->reg[1] = value;
    sq->period = vrcvi_period_plus1(sq->reg[2], value) << 16;
}

// Register 2: bits 0-3 period high, bit 7 enable.
static void vrcvi_square_reg2(vrcvi_square_t *sq, uint8_t value) {
    sq->reg[2] = value;
    sq->period = vrcvi_period_plus1(value, sq->reg[1]) << 16;
    sq->active = (value >> 7) & 1;
}

// Saw register 0: bits 0-5 accumulator rate.
static void vrcvi_saw_reg0(vrcvi_saw_t *saw, uint8_t value) {
    saw->reg[0] = value;
    saw->rate = value & 0x3F;
}

// The accumulator steps on every other clock of its divider, hence << 17.
static void vrcvi_saw_reg1(vrcvi_saw_t *saw, uint8_t value) {
    saw->reg[1] = value;
    saw->period = vrcvi_period_plus1(saw->reg[2], value) << 17;
}

static void vrcvi_saw_reg2(vrcvi_saw_t *saw, uint8_t value) {
    saw->reg[2] = value;
    saw->period = vrcvi_period_plus1(value, saw->reg[1]) << 17;
    saw->active = (value >> 7) & 1;
}

void vrcvi_write(uint32_t address, uint8_t value) {
    switch (address & VRCVI_ADDR_MASK) {
    case 0x9000: vrcvi_square_reg0(&vrcvi.square[0], value); break;
    case 0x9001: vrcvi_square_reg1(&vrcvi.square[0], value); break;
    case 0x9002: vrcvi_square_reg2(&vrcvi.square[0], value); break;
    case 0xA000: vrcvi_square_reg0(&vrcvi.square[1], value); break;
    case 0xA001: vrcvi_square_reg1(&vrcvi.square[1], value); break;
    case 0xA002: vrcvi_square_reg2(&vrcvi.square[1], value); break;
    case 0xB000: vrcvi_saw_reg0(&vrcvi.saw, value); break;
    case 0xB001: vrcvi_saw_reg1(&vrcvi.saw, value); break;
    case 0xB002: vrcvi_saw_reg2(&vrcvi.saw, value); break;
    default: break;  // $x003 (frequency control) and unmatched lines
    }
}

// Divider steps in one sample. The timer has just lost one sample's cycles;
// the chip steps and reloads it with period while it is negative, which is
// k = ceil(-timer / period) times, leaving it in [0, period). A note above
// the sample rate steps at most once, so the division is only for the short
// periods (an idle channel sits at period 1, about 40 steps a sample).
static inline int32_t vrcvi_divider_steps(int32_t &timer, int32_t period) {
    if (timer >= 0)
        return 0;
    timer += period;
    if (timer >= 0)
        return 1;
    const int32_t more = static_cast<int32_t>((static_cast<int64_t>(-timer) + period - 1) / period);
    timer += more * period;
    return 1 + more;
}

// One output sample of a square: the value at its last duty step.
static int32_t vrcvi_square(vrcvi_square_t *sq, int32_t incsize) {
    int32_t timer = sq->timer - incsize;
    // The duty position advances one step per divider step, modulo 16.
    const uint8_t step = static_cast<uint8_t>((sq->step + vrcvi_divider_steps(timer, sq->period)) & 15);
    sq->timer = timer;
    sq->step = step;
    if (!sq->active)
        return 0;
    return step < sq->low_steps ? -sq->amp : sq->amp;
}

// One output sample of the sawtooth: rate, 2 x rate ... 6 x rate, then 0.
static int32_t vrcvi_sawtooth(vrcvi_saw_t *saw, int32_t incsize) {
    int32_t timer = saw->timer - incsize;
    const int32_t k = vrcvi_divider_steps(timer, saw->period);
    uint8_t step = saw->step;
    uint8_t acc = saw->acc;
    if (k <= 6 - step) {
        // No step from 6: the accumulator gains k x rate (modulo 256).
        step = static_cast<uint8_t>(step + k);
        acc = static_cast<uint8_t>(acc + k * saw->rate);
    } else if (k > 0) {
        // The step from 6 clears both, after 7 - step steps; from (0, 0)
        // every 7 steps come back to (0, 0), so the last (k - 7 + step)
        // mod 7 steps alone count, each adding rate to a cleared acc.
        const int32_t tail = (k - 7 + step) % 7;
        step = static_cast<uint8_t>(tail);
        acc = static_cast<uint8_t>(tail * saw->rate);
    }
    saw->timer = timer;
    saw->step = step;
    saw->acc = acc;
    if (!saw->active)
        return 0;
    // The top five bits of the accumulator reach the DAC.
    return (acc >> 3) * 512;
}

int32_t vrcvi_process(void) {
    const int32_t incsize = vrcvi_incsize;
    int32_t out = vrcvi_square(&vrcvi.square[0], incsize);
    out += vrcvi_square(&vrcvi.square[1], incsize);
    out += vrcvi_sawtooth(&vrcvi.saw, incsize);
    return out;
}

// A span of samples at a fixed period: with incsize = q x period + r, a
// timer in [0, period) that loses incsize steps q times if it is at least r
// (ending at timer - r) and q + 1 times if not (ending at timer - r +
// period), so each sample costs one subtract and one compare, and the timer
// stays in [0, period). A timer outside that range (the period just
// shrank) takes the plain per-sample path until it is back inside.
typedef struct {
    int32_t q;
    int32_t r;
} vrcvi_quot_t;

// The last quotient of each channel (squares 0 and 1, saw 2): songs with
// many register writes cut a frame into spans of a few samples each, and
// the period seldom changes between them.
static struct {
    int32_t incsize, period;
    vrcvi_quot_t d;
} vrcvi_quot_cache[3];

static inline vrcvi_quot_t vrcvi_quotient(int32_t channel, int32_t incsize, int32_t period) {
    auto &c = vrcvi_quot_cache[channel];
    if (c.period != period || c.incsize != incsize) {
        c.incsize = incsize;
        c.period = period;
        c.d = {incsize / period, incsize % period};
    }
    return c.d;
}

static inline int32_t vrcvi_fast_steps(int32_t &timer, int32_t period, vrcvi_quot_t d) {
    timer -= d.r;
    if (timer >= 0)
        return d.q;
    timer += period;
    return d.q + 1;
}

static inline bool vrcvi_in_period(int32_t timer, int32_t period) {
    return static_cast<uint32_t>(timer) < static_cast<uint32_t>(period);
}

// n samples of one square into out (stored or added, wrapping). The state
// lives in locals over the span: out could alias it as far as the compiler
// knows.
template <bool Add>
static void vrcvi_square_span(int32_t channel, vrcvi_square_t *sq, int32_t incsize, int32_t *out, int32_t n) {
    const int32_t period = sq->period;
    const vrcvi_quot_t d = vrcvi_quotient(channel, incsize, period);
    const int32_t amp = sq->active ? sq->amp : 0;
    const uint8_t low = sq->low_steps;
    int32_t timer = sq->timer;
    uint8_t step = sq->step;
    for (int32_t i = 0; i < n; ++i) {
        int32_t v;
        if (vrcvi_in_period(timer, period)) {
            step = static_cast<uint8_t>((step + vrcvi_fast_steps(timer, period, d)) & 15);
            v = step < low ? -amp : amp;
        } else {
            sq->timer = timer;
            sq->step = step;
            v = vrcvi_square(sq, incsize);
            timer = sq->timer;
            step = sq->step;
        }
        if constexpr (Add)
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(out[i]) + static_cast<uint32_t>(v));
        else
            out[i] = v;
    }
    sq->timer = timer;
    sq->step = step;
}

// n samples of the sawtooth added into out (wrapping), state in locals.
static void vrcvi_saw_span(vrcvi_saw_t *saw, int32_t incsize, int32_t *out, int32_t n) {
    const int32_t period = saw->period;
    const vrcvi_quot_t d = vrcvi_quotient(2, incsize, period);
    const int32_t rate = saw->rate;
    const bool active = saw->active != 0;
    int32_t timer = saw->timer;
    uint8_t step = saw->step;
    uint8_t acc = saw->acc;
    for (int32_t i = 0; i < n; ++i) {
        int32_t v;
        if (vrcvi_in_period(timer, period)) {
            const int32_t k = vrcvi_fast_steps(timer, period, d);
            // The same step rule as vrcvi_sawtooth, with k from the quotient;
            // a note below the sample rate steps at most once, taken first.
            if (k == 0) {
            } else if (k == 1) {
                acc = step == 6 ? 0 : static_cast<uint8_t>(acc + rate);
                step = step == 6 ? 0 : static_cast<uint8_t>(step + 1);
            } else if (k <= 6 - step) {
                step = static_cast<uint8_t>(step + k);
                acc = static_cast<uint8_t>(acc + k * rate);
            } else if (k > 0) {
                const int32_t tail = (k - 7 + step) % 7;
                step = static_cast<uint8_t>(tail);
                acc = static_cast<uint8_t>(tail * rate);
            }
            v = active ? (acc >> 3) * 512 : 0;
        } else {
            saw->timer = timer;
            saw->step = step;
            saw->acc = acc;
            v = vrcvi_sawtooth(saw, incsize);
            timer = saw->timer;
            step = saw->step;
            acc = saw->acc;
        }
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(out[i]) + static_cast<uint32_t>(v));
    }
    saw->timer = timer;
    saw->step = step;
    saw->acc = acc;
}

void vrcvi_process_span(int32_t *mix, int32_t n, bool add) {
    const int32_t incsize = vrcvi_incsize;
    // The channels are independent and the adds wrap, so channel by channel
    // over the span gives the same sums as sample by sample.
    if (add)
        vrcvi_square_span<true>(0, &vrcvi.square[0], incsize, mix, n);
    else
        vrcvi_square_span<false>(0, &vrcvi.square[0], incsize, mix, n);
    vrcvi_square_span<true>(1, &vrcvi.square[1], incsize, mix, n);
    vrcvi_saw_span(&vrcvi.saw, incsize, mix, n);
}

void vrcvi_reset(void) {
    // Register addresses cleared at reset: register 0 of every channel, then
    // 1, then 2. Timers, steps and the accumulator are left alone.
    static constexpr uint32_t order[9] = {0x9000, 0xA000, 0xB000, 0x9001, 0xA001, 0xB001, 0x9002, 0xA002, 0xB002};
    for (uint32_t address : order)
        vrcvi_write(address, 0);
    vrcvi_incsize = apu_getcyclerate();
}

void vrcvi_dummy(void) {}
