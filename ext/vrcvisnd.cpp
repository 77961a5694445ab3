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

void vrcvi_reset(void) {
    // Register addresses cleared at reset: register 0 of every channel, then
    // 1, then 2. Timers, steps and the accumulator are left alone.
    static constexpr uint32_t order[9] = {0x9000, 0xA000, 0xB000, 0x9001, 0xA001, 0xB001, 0x9002, 0xA002, 0xB002};
    for (uint32_t address : order)
        vrcvi_write(address, 0);
    vrcvi_incsize = apu_getcyclerate();
}

void vrcvi_dummy(void) {}
