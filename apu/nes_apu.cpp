// nes_apu: the console's sound unit: unit record, write queue, register
// decoder, the five channel generators and the render loop (see nes_apu.h).
//
// The generators are written as "run this channel for n samples" loops over
// a mix buffer, with the channel state held in locals for the length of the
// loop; the first channel to run over a span stores its samples and the
// others add theirs. The render loop cuts each frame into spans that end
// where the next queued write lands, runs every channel over the span in
// the fixed mix order (integer addition, so the sum is the same as adding
// sample by sample; the two squares share one loop), and then filters and
// stores the span. The per-sample generators of the interface are the same
// loops run for one sample, so both paths share one implementation.
//
// Inside a channel loop the frame-rate counters are settled in stretches:
// between two envelope, sweep, length or linear-counter events a sample only
// decays the level and runs the waveform timer. Within a stretch, fast
// paths stand beside the plain per-sample loop, each with the reason it
// gives the same samples: a channel at volume 0 only counts its steps, a
// level in [-128, -1] rises by exactly 1 a sample, a square whose period is
// at least a sample steps at most once a sample, and the noise channel's
// steps per sample come from a quotient.
#include "apu/nes_apu.h"

#include <cstring>

#include "ext/vrc7_snd.h"
#include "ext/vrcvisnd.h"
#include "nsf/log.h"
#include "nsf/memguard.h"

// ---------------------------------------------------------------------------
// Constant tables

// Length-counter loads in frames, indexed by the top 5 bits of $4003/$4007/
// $400B/$400F (the hardware's half-frame counts halved, counted at 60 Hz).
static constexpr uint8_t vbl_length[32] = {5, 127, 10, 1, 19, 2,  40, 3,  80, 4,  30, 5,  7, 6,  13, 7,
                                           6, 8,   12, 9, 24, 10, 48, 11, 96, 12, 36, 13, 8, 14, 16, 15};

// High steps out of the 16-step duty cycle for duty settings 0-3
// (12.5%, 25%, 50%, 75%).
static constexpr int32_t duty_lut[4] = {2, 4, 8, 12};

// Longest (period + 1) an upward sweep may reach, by shift count; a longer
// period mutes the square because the next sweep would overflow 11 bits.
static constexpr int32_t freq_limit[8] = {1023, 1365, 1638, 1820, 1927, 1985, 2016, 2032};

// Noise shift-register step periods in CPU cycles, by $400E bits 0-3.
static constexpr int32_t noise_freq[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};

// Delta-modulation bit periods in CPU cycles, by $4010 bits 0-3.
static constexpr int32_t dmc_clocks[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 85, 72, 54};

// CPU clock (1789772.7272666667 Hz = 21.477 MHz / 12) times 65536: the
// numerator of cycles_per_sample in 16.16 fixed point.
static constexpr double cpu_clock_16_16 = 117294545454.14827;

// CPU cycles the triangle waits after a $400B write before its linear
// counter starts (about an eighth of a 60 Hz quarter frame).
static constexpr double tri_start_cycles = 227.70645385072095;

// A period below 4 CPU cycles (16.16) silences a square or the triangle.
static constexpr int32_t min_period = 0x40000;

// Output samples rendered per pass of the span loop (a stack buffer).
static constexpr int32_t span_max = 256;

// ---------------------------------------------------------------------------
// Module-level state

static apustate_t *apu = nullptr;  // the current unit
static int32_t prev_sample = 0;    // previous unfiltered mix, never reset

// Per-rate tables, in output samples, rebuilt by apu_create / apu_build_luts.
static int32_t decay_lut[16];       // envelope and sweep periods
static int32_t vbl_lut[32];         // length-counter loads
static int32_t trilength_lut[128];  // triangle linear-counter loads

// The noise 15-bit shift register; starts at $4000 and is never reset.
static uint32_t sreg = 0x4000;

// ---------------------------------------------------------------------------
// Shared channel pieces

// One channel's sample into the mix. The first channel run over a span
// stores its samples and the others add theirs, so the span is never
// cleared first.
template <bool First>
static inline void put(int32_t *mix, int32_t i, int32_t value) {
    if constexpr (First)
        mix[i] = value;
    else
        mix[i] += value;
}

// A channel that does nothing but fade for n samples.
template <bool First>
static int32_t fade_run(int32_t level, int32_t *mix, int32_t n, int32_t scale_num, int32_t shift) {
    int32_t i = 0;
    for (; i < n && (level >= 128 || level < -128); ++i) {
        level = apu_decay(level);
        put<First>(mix, i, (level * scale_num) >> shift);
    }
    if (level < 0) {
        // Closed form: in [-128, -1] level >> 7 is -1, so every sample adds
        // exactly 1; k samples on the level is level + k, until it is 0.
        const int32_t m = n - i < -level ? n - i : -level;
        for (int32_t k = 1; k <= m; ++k)
            put<First>(mix, i + k - 1, ((level + k) * scale_num) >> shift);
        level += m;
        i += m;
    }
    if (i < n) {
        // In [0, 127] level >> 7 is 0: the level no longer moves.
        const int32_t out = (level * scale_num) >> shift;
        if (First || out != 0)
            for (; i < n; ++i)
                put<First>(mix, i, out);
    }
    return level;
}

// Whether a square is silenced by its period: too short to hear, or past the
// cap that an upward sweep must not exceed (negated sweeps have no cap).
static inline bool square_muted(int32_t period, int32_t cap, bool negate) {
    return period < min_period || (!negate && period > cap);
}

// ---------------------------------------------------------------------------
// Square: duty sequencer with envelope, sweep and length counter
//
// The frame-rate counters change nothing audible between their clocks, so
// the loop runs in stretches: it works out how many samples pass before the
// next envelope clock, sweep clock or end of length, runs that many samples
// with only the decay and the duty timer, and settles the counters at once.
// A sample on which a counter clocks takes the full path.

// Runs a waveform timer over n samples in which every step is worth 0 (a
// channel keyed at volume 0), so only the number of steps matters. Per
// sample the timer loses cps and gains period while it is negative, so it
// never drops below 0 and, once it has stepped, stays below period: it ends
// as the one value in [0, period) that is congruent to t = timer - n x cps,
// after k = ceil(-t / period) steps (or unchanged at t when t >= 0).
// Returns k. The first step falls in sample timer / cps (timer >= 0).
static inline int32_t silent_steps(int32_t &timer, int32_t period, int32_t cps, int32_t n) {
    const int64_t t = static_cast<int64_t>(timer) - static_cast<int64_t>(cps) * n;
    if (t >= 0) {
        timer = static_cast<int32_t>(t);
        return 0;
    }
    const int64_t k = (-t + period - 1) / period;
    timer = static_cast<int32_t>(t + k * period);
    return static_cast<int32_t>(k);
}

// n samples of a channel keyed at volume 0 whose timer is running: the
// level fades until the first step, which sets it to the average of steps
// worth 0, and it stays 0 from there. Returns the level; the caller
// advances the timer with silent_steps.
template <bool First>
static int32_t silent_run(int32_t level, int32_t timer, int32_t cps, int32_t *mix, int32_t n, int32_t scale_num,
                          int32_t shift) {
    const int64_t first_step = timer < 0 ? 0 : static_cast<int64_t>(timer) / cps;
    const int32_t fading = first_step < n ? static_cast<int32_t>(first_step) : n;
    level = fade_run<First>(level, mix, fading, scale_num, shift);
    if (fading == n)
        return level;
    for (int32_t i = fading; i < n; ++i)
        put<First>(mix, i, 0);
    return 0;
}

// One square's state in locals for the length of a span, so that the two
// squares can run side by side in one loop over their common stretches.
struct SquareLoop {
    // What a stretch does: only fade (the channel is gated off, its length
    // has run out or its period mutes it), run its timer at volume 0, or
    // play its duty cycle.
    enum Kind : uint8_t { FADE, SILENT, TONE };

    apu_square_t *ch;
    int32_t level, length, timer, period, env_timer, sweep_timer;
    uint8_t env_count, step;
    bool gated, loop, negate, sweeping, const_vol, muted;
    int32_t shift, cap, env_period, sweep_period, duty, vol;
    Kind kind = FADE;

    explicit SquareLoop(apu_square_t *c)
        : ch(c), level(c->level), length(c->length), timer(c->timer), period(c->period), env_timer(c->env_timer),
          sweep_timer(c->sweep_timer), env_count(c->env_count), step(c->step), gated(!c->active || c->length == 0),
          loop(c->loop_env != 0), negate(c->sweep_negate != 0), sweeping(c->sweep_on && c->sweep_shift != 0),
          const_vol(c->const_vol != 0), muted(square_muted(c->period, c->period_cap, c->sweep_negate != 0)),
          shift(c->sweep_shift), cap(c->period_cap), env_period(c->env_period), sweep_period(c->sweep_period),
          duty(c->duty_steps), vol(c->vol) {}

    void save() const {
        ch->level = level;
        if (gated)
            return;
        ch->length = length;
        ch->timer = timer;
        ch->period = period;
        ch->env_timer = env_timer;
        ch->sweep_timer = sweep_timer;
        ch->env_count = env_count;
        ch->step = step;
    }

    int32_t volume() const { return (const_vol ? vol : (env_count ^ 15)) * 256; }

    // The longest stretch, at most left samples, in which no envelope,
    // sweep or length event falls, and its kind; 0 when the next sample is
    // one on which a counter clocks.
    int32_t plan(int32_t left) {
        if (gated || length == 0) {
            kind = FADE;
            return left;
        }
        // A muted square does not sweep, so only a live sweep ends a stretch.
        int32_t run = left;
        if (!loop && length < run)
            run = length;
        if (env_timer / 4 < run)
            run = env_timer / 4;
        if (sweeping && !muted && sweep_timer / 2 < run)
            run = sweep_timer / 2;
        kind = muted ? FADE : (volume() == 0 ? SILENT : TONE);
        return run;
    }

    // Settles the counters for a planned stretch of run samples.
    void begin(int32_t run) {
        if (gated || length == 0)
            return;
        if (!loop)
            length -= run;
        env_timer -= 4 * run;
        if (sweeping && !muted)
            sweep_timer -= 2 * run;
    }

    // Whether the tone's steps take the one-step fast path below.
    bool single_steps(int32_t cps) const { return period >= cps && timer >= 0; }

    // The loops below work on copies in locals: the mix pointer may alias
    // the channel record as far as the compiler knows.
    struct Wave {
        int32_t timer, level;
        uint8_t step;
    };
    Wave wave() const { return {timer, level, step}; }
    void set_wave(const Wave &w) {
        timer = w.timer;
        level = w.level;
        step = w.step;
    }

    // A planned stretch of n samples (begin already called).
    template <bool First>
    void stretch(int32_t *out, int32_t n, int32_t cps) {
        if (kind == FADE) {
            level = fade_run<First>(level, out, n, 1, 0);
            return;
        }
        if (kind == SILENT) {
            // Fast path: at volume 0 the duty steps are all worth 0.
            level = silent_run<First>(level, timer, cps, out, n, 1, 0);
            step = static_cast<uint8_t>((step + silent_steps(timer, period, cps, n)) & 15);
            return;
        }
        const int32_t v = volume();
        Wave w = wave();
        if (single_steps(cps)) {
            for (int32_t k = 0; k < n; ++k)
                put<First>(out, k, single_step(w, period, cps, duty, v));
        } else {
            for (int32_t k = 0; k < n; ++k) {
                w.level = apu_decay(w.level);
                w.timer -= cps;
                if (w.timer < 0)
                    w.level = apu_duty_steps(w.timer, period, w.step, duty, v);
                put<First>(out, k, w.level);
            }
        }
        set_wave(w);
    }

    // Fast path: from a timer >= 0, losing cps <= period leaves it >=
    // -period, so one reload ends the sample's steps. The single step needs
    // no average: the level is its value.
    static inline int32_t single_step(Wave &w, int32_t period, int32_t cps, int32_t duty, int32_t v) {
        const int32_t t = w.timer - cps;
        const bool stepped = t < 0;
        w.timer = stepped ? t + period : t;
        w.step = static_cast<uint8_t>((w.step + (stepped ? 1 : 0)) & 15);
        const int32_t held = w.step < duty ? v : -v;
        w.level = stepped ? held : apu_decay(w.level);
        return w.level;
    }

    // The full sample on which a counter clocks: length, envelope, mute
    // check, sweep, duty timer.
    int32_t full_sample(int32_t cps) {
        level = apu_decay(level);
        if (!loop)
            --length;
        apu_envelope_step(env_timer, env_period, env_count, loop);
        if (!muted) {
            if (sweeping) {
                // Sweep clock: loses 2 per sample, so 120 / (n + 1) Hz at 60 fps.
                sweep_timer -= 2;
                while (sweep_timer < 0) {
                    sweep_timer += sweep_period;
                    const int32_t delta = period >> shift;
                    period += negate ? -delta : delta;
                }
                muted = square_muted(period, cap, negate);
            }
            timer -= cps;
            if (timer < 0)
                level = apu_duty_steps(timer, period, step, duty, volume());
        }
        return level;
    }

    // One sample: a one-sample stretch, or the full sample.
    template <bool First>
    void one_sample(int32_t *out, int32_t run, int32_t cps) {
        if (run == 0) {
            put<First>(out, 0, full_sample(cps));
            return;
        }
        begin(1);
        stretch<First>(out, 1, cps);
    }
};

template <bool First>
[[gnu::noinline]] static void square_run(apu_square_t *ch, int32_t *mix, int32_t n, int32_t cps) {
    SquareLoop sq(ch);
    int32_t i = 0;
    while (i < n) {
        const int32_t run = sq.plan(n - i);
        if (run == 0) {
            put<First>(mix, i, sq.full_sample(cps));
            ++i;
            continue;
        }
        sq.begin(run);
        sq.stretch<First>(mix + i, run, cps);
        i += run;
    }
    sq.save();
}

// Both squares over one span. They step in common stretches: each plans its
// own and both run for the shorter one (a shorter stretch than planned is
// still free of counter events, and the next plan picks up the rest). Where
// both play single steps, one loop runs the two, whose dependency chains
// then overlap, and the span is written once.
template <bool First>
[[gnu::noinline]] static void squares_run(apu_square_t *first, apu_square_t *second, int32_t *mix, int32_t n,
                                          int32_t cps) {
    SquareLoop a(first), b(second);
    int32_t i = 0;
    while (i < n) {
        const int32_t ra = a.plan(n - i);
        const int32_t rb = b.plan(n - i);
        if (ra == 0 || rb == 0) {
            a.one_sample<First>(mix + i, ra, cps);
            b.one_sample<false>(mix + i, rb, cps);
            ++i;
            continue;
        }
        const int32_t run = ra < rb ? ra : rb;
        a.begin(run);
        b.begin(run);
        int32_t *out = mix + i;
        if (a.kind == SquareLoop::TONE && b.kind == SquareLoop::TONE && a.single_steps(cps) && b.single_steps(cps)) {
            const int32_t va = a.volume(), vb = b.volume();
            const int32_t pa = a.period, pb = b.period;
            const int32_t da = a.duty, db = b.duty;
            SquareLoop::Wave wa = a.wave(), wb = b.wave();
            for (int32_t k = 0; k < run; ++k) {
                const int32_t la = SquareLoop::single_step(wa, pa, cps, da, va);
                const int32_t lb = SquareLoop::single_step(wb, pb, cps, db, vb);
                put<First>(out, k, la + lb);
            }
            a.set_wave(wa);
            b.set_wave(wb);
        } else {
            a.stretch<First>(out, run, cps);
            b.stretch<false>(out, run, cps);
        }
        i += run;
    }
    a.save();
    b.save();
}

// ---------------------------------------------------------------------------
// Triangle: 32-step ramp gated by the linear counter and the length counter
//
// Like the square, it runs in stretches in which the counters only count:
// frozen (halted before the start delay ran out), or counting with the
// linear counter staying above 0 and the length not running out.

// Runs the ramp timer for one sample: each step moves the level by 512, up
// for the first half of the 32 steps and down for the second.
static inline void triangle_steps(int32_t &timer, int32_t period, int32_t cps, uint8_t &step, int32_t &level) {
    timer -= cps;
    while (timer < 0) {
        timer += period;
        step = static_cast<uint8_t>((step + 1) & 31);
        level += (step & 16) ? -512 : 512;
    }
}

template <bool First>
[[gnu::noinline]] static void triangle_run(apu_tri_t *ch, int32_t *mix, int32_t n, int32_t cps) {
    int32_t level = ch->level;
    // The triangle is heard at 5/4 of its running level.
    if (!ch->active || ch->length == 0) {
        ch->level = fade_run<First>(level, mix, n, 5, 2);
        return;
    }
    int32_t length = ch->length;
    int32_t linear = ch->linear;
    int32_t start_delay = ch->start_delay;
    int32_t timer = ch->timer;
    uint8_t step = ch->step;
    bool running = ch->linear_running != 0;
    const bool halt = ch->halt != 0;
    const int32_t period = ch->period;
    const bool audible_period = period >= min_period;

    int32_t i = 0;
    while (i < n) {
        if (length == 0) {
            level = fade_run<First>(level, mix + i, n - i, 5, 2);
            break;
        }
        int32_t run = 0;
        bool ramp = false;
        if (running) {
            if (linear == 0) {
                // Counted out: only the length (unless halted) still moves.
                run = halt || length > n - i ? n - i : length;
            } else {
                run = linear - 1 < n - i ? linear - 1 : n - i;
                if (!halt && length < run)
                    run = length;
                ramp = audible_period;
            }
        } else if (halt || start_delay == 0) {
            // The linear counter never starts: nothing counts.
            run = n - i;
            ramp = linear != 0 && audible_period;
        }
        if (run > 0) {
            if (running) {
                if (linear > 0)
                    linear -= run;
                if (!halt)
                    length -= run;
            }
            int32_t *out = mix + i;
            if (ramp) {
                for (int32_t k = 0; k < run; ++k) {
                    level = apu_decay(level);
                    triangle_steps(timer, period, cps, step, level);
                    put<First>(out, k, level + (level >> 2));
                }
            } else {
                level = fade_run<First>(level, out, run, 5, 2);
            }
            i += run;
            continue;
        }

        // The full sample.
        level = apu_decay(level);
        if (running) {
            if (linear > 0)
                --linear;
            if (!halt)
                --length;
        } else if (!halt && start_delay != 0) {
            // While halt is set the delay never ends: the note holds.
            if (--start_delay == 0)
                running = true;
        }
        if (linear != 0 && audible_period)
            triangle_steps(timer, period, cps, step, level);
        put<First>(mix, i, level + (level >> 2));
        ++i;
    }

    ch->level = level;
    ch->length = length;
    ch->linear = linear;
    ch->start_delay = start_delay;
    ch->timer = timer;
    ch->step = step;
    ch->linear_running = running ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Noise: 15-bit linear-feedback shift register with envelope and length
//
// Runs in stretches between envelope clocks, as the square does.

// Runs the shift register for one sample that crossed zero. Feedback is bit 0
// XOR bit 1 (long mode) or bit 6 (short mode), shifted in at bit 14; the
// output is high while the bit shifted out is 0. Several steps in one sample
// are averaged.
static inline int32_t noise_shift(uint32_t &shifter, uint32_t tap, int32_t v) {
    const uint32_t out_bit = shifter & 1u;
    const uint32_t feedback = out_bit ^ ((shifter & tap) != 0 ? 1u : 0u);
    shifter = (shifter >> 1) | (feedback << 14);
    return out_bit == 0 ? v : -v;
}

// Set bits of each byte value. A table rather than std::popcount, which
// compiles to a library call on the baseline x86-64 instruction set.
static constexpr auto kBitCount = [] {
    struct {
        uint8_t n[256];
    } t{};
    for (int i = 0; i < 256; i++)
        t.n[i] = static_cast<uint8_t>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) + ((i >> 4) & 1) +
                                      ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1));
    return t;
}();

// Shifts `count` steps through the register at once and returns how many of
// the bits shifted out were 1. Feedback bit j is bit j XOR bit j + d of the
// register as it was, as long as bit j + d has not been replaced yet, which
// holds for up to 15 - d steps at a time.
static inline int32_t noise_shift_many(uint32_t &shifter, uint32_t d, int32_t count) {
    const int32_t chunk_max = 15 - static_cast<int32_t>(d);
    int32_t ones = 0;
    uint32_t s = shifter;
    while (count > 0) {
        const int32_t k = count < chunk_max ? count : chunk_max;
        const uint32_t mask = (1u << k) - 1u;
        const uint32_t bits = s & mask;  // at most 14 bits
        ones += kBitCount.n[bits & 0xFFu] + kBitCount.n[bits >> 8];
        const uint32_t feedback = (s ^ (s >> d)) & mask;
        s = (s >> k) | (feedback << (15 - k));
        count -= k;
    }
    shifter = s;
    return ones;
}

static inline int32_t noise_steps(int32_t &timer, int32_t period, uint32_t &shifter, uint32_t tap, int32_t v) {
    timer += period;
    int32_t sum = noise_shift(shifter, tap, v);
    if (timer >= 0)
        return sum;  // the usual single step needs no division
    int32_t more = 0;
    while (timer < 0) {
        timer += period;
        ++more;
    }
    if (tap == 0x02 || tap == 0x40) {
        // Fast rates: shift the remaining steps in a few chunks.
        const int32_t ones = noise_shift_many(shifter, tap == 0x02 ? 1u : 6u, more);
        sum += v * (more - 2 * ones);
    } else {
        for (int32_t k = 0; k < more; ++k)
            sum += noise_shift(shifter, tap, v);
    }
    return sum / (more + 1);
}

// Shifts the register count steps at volume 0, where only its state counts.
static inline void noise_skip(uint32_t &shifter, uint32_t tap, int32_t count) {
    if (tap == 0x02 || tap == 0x40) {
        noise_shift_many(shifter, tap == 0x02 ? 1u : 6u, count);
        return;
    }
    for (int32_t k = 0; k < count; ++k)
        noise_shift(shifter, tap, 0);
}

// Truncating division by a divisor d of 1..255 through one multiply. With
// m = floor(2^40 / d) + 1, x m / 2^40 exceeds x / d by less than x / 2^40,
// which is below 1 / d, the least gap between the fraction of x / d and the
// next integer, as long as x d < 2^40: here |x| <= 3840 d, so x d < 2^28.
struct SmallDivisor {
    uint64_t m = 0;
    void set(int32_t d) { m = (uint64_t{1} << 40) / static_cast<uint64_t>(d) + 1; }
    int32_t divide(int32_t x) const {
        const uint64_t a = static_cast<uint64_t>(x < 0 ? -static_cast<int64_t>(x) : x);
        const int32_t q = static_cast<int32_t>((a * m) >> 40);
        return x < 0 ? -q : q;
    }
};

// The level after `steps` (>= 1) shifts in one sample: their average.
static inline int32_t noise_steps_counted(uint32_t &shifter, uint32_t tap, int32_t v, int32_t steps,
                                          const SmallDivisor &by_steps) {
    int32_t sum = noise_shift(shifter, tap, v);
    if (steps == 1)
        return sum;
    const int32_t more = steps - 1;
    if (tap == 0x02 || tap == 0x40) {
        const int32_t ones = noise_shift_many(shifter, tap == 0x02 ? 1u : 6u, more);
        sum += v * (more - 2 * ones);
    } else {
        for (int32_t k = 0; k < more; ++k)
            sum += noise_shift(shifter, tap, v);
    }
    return by_steps.divide(sum);
}

template <bool First>
[[gnu::noinline]] static void noise_run(apu_noise_t *ch, int32_t *mix, int32_t n, int32_t cps) {
    int32_t level = ch->level;
    // The noise channel is heard at 3/4 of its level.
    if (!ch->active || ch->length == 0) {
        ch->level = fade_run<First>(level, mix, n, 3, 2);
        return;
    }
    int32_t length = ch->length;
    int32_t timer = ch->timer;
    int32_t env_timer = ch->env_timer;
    uint8_t env_count = ch->env_count;
    uint32_t shifter = sreg;
    const bool loop = ch->loop_env != 0;
    const int32_t env_period = ch->env_period;
    const int32_t period = ch->period;
    const uint32_t tap = ch->tap_mask;
    const bool const_vol = ch->const_vol != 0;
    const int32_t vol = ch->vol;
    // Steps per sample from a quotient: cps = quot x period + rem. With the
    // timer in [0, period), timer - cps + quot x period = timer - rem lies
    // in [-rem, period - rem): quot steps when it is >= 0, else quot + 1,
    // the extra one bringing it into [0, period) again.
    const int32_t quot = period > 0 ? cps / period : 0;
    const int32_t rem = period > 0 ? cps % period : 0;
    // With quot 0 (a period of a sample or more) the plain test is as cheap.
    const bool counted = period > 0 && quot > 0 && quot < 255;
    SmallDivisor by_steps[2];
    if (counted) {
        by_steps[0].set(quot);
        by_steps[1].set(quot + 1);
    }

    int32_t i = 0;
    while (i < n) {
        if (length == 0) {
            level = fade_run<First>(level, mix + i, n - i, 3, 2);
            break;
        }
        int32_t run = n - i;
        if (!loop && length < run)
            run = length;
        if (env_timer / 4 < run)
            run = env_timer / 4;
        if (run > 0) {
            if (!loop)
                length -= run;
            env_timer -= 4 * run;
            const int32_t v = (const_vol ? vol : (env_count ^ 15)) * 256;
            int32_t *out = mix + i;
            if (v == 0 && period > 0) {
                // Fast path: at volume 0 every shift is worth 0.
                level = silent_run<First>(level, timer, cps, out, run, 3, 2);
                noise_skip(shifter, tap, silent_steps(timer, period, cps, run));
            } else if (counted) {
                for (int32_t k = 0; k < run; ++k) {
                    level = apu_decay(level);
                    if (timer < period) {
                        // Fast path: quot or quot + 1 steps, one add and one compare.
                        timer -= rem;
                        const int32_t carry = timer < 0 ? 1 : 0;
                        timer += carry ? period : 0;
                        level = noise_steps_counted(shifter, tap, v, quot + carry, by_steps[carry]);
                    } else {
                        timer -= cps;
                        if (timer < 0)
                            level = noise_steps(timer, period, shifter, tap, v);
                    }
                    put<First>(out, k, (level * 3) >> 2);
                }
            } else {
                for (int32_t k = 0; k < run; ++k) {
                    level = apu_decay(level);
                    timer -= cps;
                    if (timer < 0)
                        level = noise_steps(timer, period, shifter, tap, v);
                    put<First>(out, k, (level * 3) >> 2);
                }
            }
            i += run;
            continue;
        }

        // The full sample: length, envelope, shift-register timer.
        level = apu_decay(level);
        if (!loop)
            --length;
        apu_envelope_step(env_timer, env_period, env_count, loop);
        timer -= cps;
        if (timer < 0) {
            const int32_t v = (const_vol ? vol : (env_count ^ 15)) * 256;
            level = noise_steps(timer, period, shifter, tap, v);
        }
        put<First>(mix, i, (level * 3) >> 2);
        ++i;
    }

    sreg = shifter;
    ch->level = level;
    ch->length = length;
    ch->timer = timer;
    ch->env_timer = env_timer;
    ch->env_count = env_count;
}

// ---------------------------------------------------------------------------
// Delta modulation: 1-bit samples fetched from CPU memory into a 7-bit DAC

template <bool First>
[[gnu::noinline]] static void dmc_run(apu_dpcm_t *ch, int32_t *mix, int32_t n, int32_t cps) {
    int32_t level = ch->level;
    // The delta-modulation channel is heard at 3/4 of its running level.
    if (ch->bits_left == 0) {
        ch->level = fade_run<First>(level, mix, n, 3, 2);
        return;
    }
    int32_t bits_left = ch->bits_left;
    int32_t timer = ch->timer;
    uint32_t fetch_addr = ch->fetch_addr;
    uint8_t shifter = ch->shifter;
    uint8_t dac = ch->reg[1];
    const int32_t period = ch->period;

    int32_t i = 0;
    for (; i < n; ++i) {
        level = apu_decay(level);
        if (bits_left == 0) {
            put<First>(mix, i, (level * 3) >> 2);
            continue;
        }
        timer -= cps;
        while (timer < 0) {
            timer += period;
            // Bit 7 of each byte plays first, then bits 0 to 6.
            const int32_t k = (bits_left & 7) ^ 7;
            if ((bits_left & 7) == 0) {
                // The sample byte is read through the CPU's bank pages; each
                // read steals one CPU cycle.
                shifter = nes6502_getbyte(fetch_addr);
                nes6502_setdma(1);
                fetch_addr = fetch_addr == 0xFFFF ? 0x8000 : fetch_addr + 1;
            }
            if (--bits_left == 0) {
                if (ch->loop) {
                    fetch_addr = ch->start_addr;
                    bits_left = ch->start_bits;
                    ch->irq_flag = 0;
                } else {
                    // The last bit of a non-looping sample is not applied.
                    if (ch->irq_enable) {
                        ch->irq_flag = 1;
                        nes6502_irq();
                    }
                    ch->active = 0;
                    break;
                }
            }
            // A 1 bit moves the DAC up by 2 while it is at most 124, a 0 bit
            // down by 2 while it is at least 2: the move happens when its
            // target stays within 0..126. The level follows by 512. Sample
            // bits are random to a branch predictor, so this is arithmetic.
            const int32_t bit = (shifter >> k) & 1;
            const int32_t target = dac + 4 * bit - 2;
            const int32_t moves = static_cast<uint32_t>(target) <= 126u ? -1 : 0;
            const int32_t delta = (4 * bit - 2) & moves;
            dac = static_cast<uint8_t>(dac + delta);
            level += delta * 256;
        }
        put<First>(mix, i, (level * 3) >> 2);
    }

    ch->level = level;
    ch->bits_left = bits_left;
    ch->timer = timer;
    ch->fetch_addr = fetch_addr;
    ch->shifter = shifter;
    ch->reg[1] = dac;
}

// ---------------------------------------------------------------------------
// Per-sample generators of the interface

int32_t apu_rectangle(apu_square_t *chan) {
    int32_t out = 0;
    square_run<true>(chan, &out, 1, apu->cycles_per_sample);
    return out;
}

int32_t apu_triangle(apu_tri_t *chan) {
    int32_t out = 0;
    triangle_run<true>(chan, &out, 1, apu->cycles_per_sample);
    return out;
}

int32_t apu_noise(apu_noise_t *chan) {
    int32_t out = 0;
    noise_run<true>(chan, &out, 1, apu->cycles_per_sample);
    return out;
}

int32_t apu_dmc(apu_dpcm_t *chan) {
    int32_t out = 0;
    dmc_run<true>(chan, &out, 1, apu->cycles_per_sample);
    return out;
}

// ---------------------------------------------------------------------------
// Register decoder

// (11-bit period + 1) << 16 from a low byte and a high register's bits 0-2.
static inline int32_t timer_period(uint8_t high, uint8_t low) { return ((high & 7) * 256 + low + 1) << 16; }

// $4000-$4003 / $4004-$4007 for one square; reg is the address's low 2 bits.
static void square_write(apu_square_t *sq, uint32_t reg, uint8_t value) {
    sq->reg[reg] = value;
    switch (reg) {
    case 0:  // DDLC VVVV: duty, loop/halt, constant volume, volume/envelope period
        sq->vol = value & 0x0F;
        sq->env_period = decay_lut[value & 0x0F];
        sq->loop_env = (value >> 5) & 1;
        sq->const_vol = (value >> 4) & 1;
        sq->duty_steps = duty_lut[value >> 6];
        break;
    case 1:  // EPPP NSSS: sweep enable, period, negate, shift
        sq->sweep_on = value >> 7;
        sq->sweep_shift = value & 7;
        sq->sweep_period = decay_lut[(value >> 4) & 7];
        sq->sweep_negate = (value >> 3) & 1;
        sq->period_cap = freq_limit[value & 7] << 16;
        break;
    case 2:  // period low byte
        sq->period = timer_period(sq->reg[3], value);
        break;
    default:  // LLLL LHHH: length load, period high bits; restarts envelope and duty
        sq->length = vbl_lut[value >> 3];
        sq->env_count = 0;
        sq->period = timer_period(value, sq->reg[2]);
        sq->step = 0;
        break;
    }
}

static void status_write(apustate_t *u, uint8_t value) {
    u->dpcm.active = (value >> 4) & 1;
    for (int32_t i = 0; i < 2; ++i) {
        apu_square_t *sq = &u->square[i];
        if (value & (1u << i)) {
            sq->active = 1;
        } else {
            sq->active = 0;
            sq->length = 0;
        }
    }
    if (value & 0x04) {
        u->tri.active = 1;
    } else {
        u->tri.active = 0;
        u->tri.length = 0;
        u->tri.linear = 0;
        u->tri.linear_running = 0;
        u->tri.start_delay = 0;
    }
    if (value & 0x08) {
        u->noise.active = 1;
    } else {
        u->noise.active = 0;
        u->noise.length = 0;
    }
    apu_dpcm_t *dm = &u->dpcm;
    if (value & 0x10) {
        // A sample already playing is not restarted.
        if (dm->bits_left == 0) {
            dm->fetch_addr = dm->start_addr;
            dm->bits_left = dm->start_bits;
        }
    } else {
        dm->bits_left = 0;
    }
    dm->irq_flag = 0;
}

void apu_regwrite(uint32_t address, uint8_t value) {
    apustate_t *u = apu;
    if (u == nullptr)
        return;
    apu_tri_t *tri = &u->tri;
    apu_noise_t *noi = &u->noise;
    apu_dpcm_t *dm = &u->dpcm;

    switch (address) {
    case 0x4000:
    case 0x4001:
    case 0x4002:
    case 0x4003: square_write(&u->square[0], address & 3, value); break;
    case 0x4004:
    case 0x4005:
    case 0x4006:
    case 0x4007: square_write(&u->square[1], address & 3, value); break;

    case 0x4008:  // CRRR RRRR: halt (length and start delay), linear load
        tri->reg[0] = value;
        tri->halt = value >> 7;
        // A counting linear counter is not reloaded.
        if (!tri->linear_running && tri->length != 0)
            tri->linear = trilength_lut[value & 0x7F];
        break;
    case 0x400A:  // period low byte
        tri->reg[1] = value;
        tri->period = timer_period(tri->reg[2], value);
        break;
    case 0x400B: {  // LLLL LHHH: length load, period high bits; restarts the note
        tri->reg[2] = value;
        int32_t whole_cycles = u->cycles_per_sample >> 16;
        if (whole_cycles < 1)
            whole_cycles = 1;
        tri->start_delay = static_cast<int32_t>(tri_start_cycles / whole_cycles);
        tri->period = timer_period(value, tri->reg[1]);
        tri->linear_running = 0;
        tri->length = vbl_lut[value >> 3];
        tri->linear = trilength_lut[tri->reg[0] & 0x7F];
        break;
    }

    case 0x400C:  // --LC VVVV: loop/halt, constant volume, volume/envelope period
        noi->reg[0] = value;
        noi->env_period = decay_lut[value & 0x0F];
        noi->loop_env = (value >> 5) & 1;
        noi->const_vol = (value >> 4) & 1;
        noi->vol = value & 0x0F;
        break;
    case 0x400E:  // M--- PPPP: short mode, period index
        noi->reg[1] = value;
        noi->period = noise_freq[value & 0x0F] << 16;
        noi->tap_mask = (value & 0x80) ? 0x40 : 0x02;
        break;
    case 0x400F:  // LLLL L---: length load; restarts the envelope
        noi->reg[2] = value;
        noi->length = vbl_lut[value >> 3];
        noi->env_count = 0;
        break;

    case 0x4010:  // IL-- RRRR: IRQ enable, loop, rate index
        dm->reg[0] = value;
        dm->period = dmc_clocks[value & 0x0F] << 16;
        dm->loop = (value >> 6) & 1;
        dm->irq_enable = value >> 7;
        if (!dm->irq_enable)
            dm->irq_flag = 0;
        break;
    case 0x4011: {  // -DDD DDDD: direct load of the DAC counter
        // The level jumps by the DAC change; the decay then fades it away.
        const int32_t dac = value & 0x7F;
        dm->level += (dac - dm->reg[1]) * 256;
        dm->reg[1] = static_cast<uint8_t>(dac);
        break;
    }
    case 0x4012:  // sample address, $C000 + value x 64
        dm->reg[2] = value;
        dm->start_addr = 0xC000u + value * 64u;
        break;
    case 0x4013:  // sample length, value x 16 + 1 bytes
        dm->reg[3] = value;
        dm->start_bits = value * 128 + 8;
        break;

    case 0x4015: status_write(u, value); break;

    default:  // $4009, $400D, $4014 and anything outside the unit
        break;
    }
}

// ---------------------------------------------------------------------------
// Unit record, tables and queue

void apu_build_luts(int num_samples) {
    // Fewer than one sample per frame would give zero envelope and sweep
    // periods, which the generators would loop on forever.
    const int64_t fs = num_samples < 1 ? 1 : num_samples;
    auto fit = [](int64_t x) { return static_cast<int32_t>(x > INT32_MAX ? INT32_MAX : x); };
    for (int32_t i = 0; i < 16; ++i)
        decay_lut[i] = fit((i + 1) * fs);
    for (int32_t i = 0; i < 32; ++i)
        vbl_lut[i] = fit(vbl_length[i] * fs);
    for (int32_t i = 0; i < 128; ++i)
        trilength_lut[i] = fit((i * fs) / 4);
}

apustate_t *apu_create(int sample_rate, int refresh_rate, int sample_bits) {
    if (sample_rate <= 0 || refresh_rate <= 0)
        return nullptr;
    apustate_t *unit = static_cast<apustate_t *>(mem_alloc(static_cast<int>(sizeof(apustate_t))));
    if (unit == nullptr)
        return nullptr;
    unit->out_rate = sample_rate;
    unit->frame_rate = refresh_rate;
    unit->out_bits = sample_bits;
    unit->frame_samples = sample_rate / refresh_rate;
    // Output rates below 55 Hz would not fit 32 bits; they are held at the cap.
    const double cps = cpu_clock_16_16 / sample_rate;
    unit->cycles_per_sample = cps >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(cps);
    apu_build_luts(unit->frame_samples);
    unit->render = apu_process;
    unit->expansion = nullptr;
    apu = unit;
    apu_reset();
    for (uint8_t &on : unit->chan_on)
        on = 1;
    unit->filter_kind = 1;
    return unit;
}

void apu_destroy(apustate_t *unit) {
    if (unit == nullptr)
        return;
    if (unit->expansion != nullptr && unit->expansion->shutdown_fn != nullptr)
        unit->expansion->shutdown_fn();
    mem_release(&unit);
}

void apu_setext(apustate_t *unit, const extsound_t *chip) {
    if (unit == nullptr)
        return;
    unit->expansion = chip;
    if (chip != nullptr && chip->init_fn != nullptr)
        chip->init_fn();
}

void apu_reset(void) {
    apustate_t *u = apu;
    if (u == nullptr)
        return;
    u->frame_base_cycle = 0;
    std::memset(u->pending, 0, sizeof(u->pending));
    u->pending_in = 0;
    u->pending_out = 0;
    // Power-on state: every channel register cleared, the noise channel on
    // constant volume 0, and the four tone channels enabled.
    for (uint32_t address = 0x4000; address <= 0x4013; ++address)
        apu_regwrite(address, 0);
    apu_regwrite(0x400C, 0x10);
    apu_regwrite(0x4015, 0x0F);
    if (u->expansion != nullptr && u->expansion->reset_fn != nullptr)
        u->expansion->reset_fn();
}

void apu_setfilter(int kind) {
    if (apu != nullptr)
        apu->filter_kind = kind;
}

void apu_setchan(int index, bool on) {
    if (apu != nullptr && index >= 0 && index < 6)
        apu->chan_on[index] = on ? 1 : 0;
}

int32_t apu_getcyclerate(void) { return apu != nullptr ? apu->cycles_per_sample : 0; }

apustate_t *apu_getcontext(void) { return apu; }

void apu_setcontext(apustate_t *unit) { apu = unit; }

void apu_getpcmdata(void **buffer, int *num_samples, int *sample_bits) {
    if (apu == nullptr)
        return;
    if (buffer != nullptr)
        *buffer = apu->out_buffer;
    if (num_samples != nullptr)
        *num_samples = apu->frame_samples;
    if (sample_bits != nullptr)
        *sample_bits = apu->out_bits;
}

void apu_write(uint32_t address, uint8_t value) {
    apustate_t *u = apu;
    if (u == nullptr)
        return;
    if (address < 0x4000 || (address > 0x4013 && address != 0x4015))
        return;  // $4014, $4016, $4017 (no frame sequencer here) and strays
    if (address == 0x4015) {
        // Seen by status reads made before the queued write is applied.
        u->dpcm.active = (value >> 4) & 1;
    }
    apu_pending_t *slot = &u->pending[u->pending_in];
    slot->cycle = nes6502_getcycles(false);
    slot->addr = static_cast<int32_t>(address);
    slot->data = value;
    u->pending_in = (u->pending_in + 1) & (APU_QUEUE_SIZE - 1);
    if (u->pending_in == u->pending_out) {
        // The ring now reads as empty: the 4096 pending writes are dropped.
        log_printf("apu: queue overflow\n");
    }
}

uint8_t apu_read(uint32_t address) {
    apustate_t *u = apu;
    if (address != 0x4015 || u == nullptr)
        return static_cast<uint8_t>((address >> 8) & 0xFF);
    uint8_t status = 0x40;  // bit 6 always reads set, bit 5 always clear
    for (int32_t i = 0; i < 2; ++i)
        if (u->square[i].active && u->square[i].length != 0)
            status |= static_cast<uint8_t>(1u << i);
    if (u->tri.active && u->tri.length != 0)
        status |= 0x04;
    if (u->noise.active && u->noise.length != 0)
        status |= 0x08;
    if (u->dpcm.active)
        status |= 0x10;
    if (u->dpcm.irq_flag)
        status |= 0x80;
    return status;
}

// ---------------------------------------------------------------------------
// Render loop

// Applies every queued write stamped at or before cycle (unsigned compare).
static inline void apply_due(apustate_t *u, uint32_t cycle) {
    while (u->pending_out != u->pending_in && u->pending[u->pending_out].cycle <= cycle) {
        const apu_pending_t *w = &u->pending[u->pending_out];
        u->pending_out = (u->pending_out + 1) & (APU_QUEUE_SIZE - 1);
        apu_regwrite(static_cast<uint32_t>(w->addr), w->data);
    }
}

// Samples from the one starting at cycle (to which every due write has been
// applied) up to, not including, the one at which the next queued write
// lands; at least 1 and at most limit.
static int32_t span_length(const apustate_t *u, uint32_t cycle, uint32_t cycle_step, int32_t limit) {
    if (u->pending_out == u->pending_in)
        return limit;
    const uint32_t stamp = u->pending[u->pending_out].cycle;
    const uint64_t reach =
        static_cast<uint64_t>(cycle) + static_cast<uint64_t>(cycle_step) * static_cast<uint32_t>(limit);
    if (cycle_step != 0 && stamp > cycle && reach <= UINT32_MAX) {
        // No wrap of the 32-bit count inside the span: the landing sample is
        // the first whose start reaches the stamp.
        const uint32_t j = (stamp - cycle + cycle_step - 1) / cycle_step;
        return j < static_cast<uint32_t>(limit) ? static_cast<int32_t>(j) : limit;
    }
    // The count wraps (or cannot move): compare sample by sample, unsigned.
    int32_t n = 1;
    uint32_t next = cycle + cycle_step;
    while (n < limit && stamp > next) {
        ++n;
        next += cycle_step;
    }
    return n;
}

// Filters, doubles, clamps and stores n mixed samples at out. mix[-1] holds
// the previous unfiltered mix. Kind 0 passes the mix, 1 averages it with the
// previous one, 2 weights it 3:1 against it. Wide selects 16-bit output.
// Calc is int32_t when only the built-in channels play (their sum stays
// within 20 bits) and int64_t when a chip may put anything in the mix.
template <int Kind, bool Wide, typename Calc>
static inline void store_one(const int32_t *mix, int32_t i, uint8_t *out) {
    const Calc m = mix[i];
    const Calc p = mix[i - 1];
    Calc v = m;
    if constexpr (Kind == 1)
        v = (m + p) >> 1;
    else if constexpr (Kind == 2)
        v = (3 * m + p) >> 2;
    v *= 2;
    v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
    if constexpr (Wide) {
        const int16_t sample = static_cast<int16_t>(v);
        std::memcpy(out + 2 * i, &sample, sizeof sample);
    } else {
        // Unsigned 8-bit: the top byte with its sign flipped, 128 silence.
        out[i] = static_cast<uint8_t>(((v >> 8) & 0xFF) ^ 0x80);
    }
}

template <int Kind, bool Wide, typename Calc>
static void store_span_as(const int32_t *mix, int32_t n, uint8_t *out) {
    // Blocks of a fixed size let the compiler process several samples at once.
    constexpr int32_t block = 8;
    int32_t i = 0;
    for (; i + block <= n; i += block)
        for (int32_t k = 0; k < block; ++k)
            store_one<Kind, Wide, Calc>(mix, i + k, out);
    for (; i < n; ++i)
        store_one<Kind, Wide, Calc>(mix, i, out);
}

template <bool Wide, typename Calc>
static void store_span_kind(int32_t kind, const int32_t *mix, int32_t n, uint8_t *out) {
    if (kind == 0)
        store_span_as<0, Wide, Calc>(mix, n, out);
    else if (kind == 1)
        store_span_as<1, Wide, Calc>(mix, n, out);
    else
        store_span_as<2, Wide, Calc>(mix, n, out);
}

static void store_span(const apustate_t *u, const int32_t *mix, int32_t n, int32_t pos, bool chip_in_mix) {
    uint8_t *base = static_cast<uint8_t *>(u->out_buffer);
    const int32_t kind = u->filter_kind;
    if (u->out_bits == 16) {
        if (chip_in_mix)
            store_span_kind<true, int64_t>(kind, mix, n, base + 2 * pos);
        else
            store_span_kind<true, int32_t>(kind, mix, n, base + 2 * pos);
    } else {
        if (chip_in_mix)
            store_span_kind<false, int64_t>(kind, mix, n, base + pos);
        else
            store_span_kind<false, int32_t>(kind, mix, n, base + pos);
    }
    // The filter remembers the unfiltered mix; kind 0 leaves it alone.
    if (kind != 0)
        prev_sample = mix[n - 1];
}

// Runs one channel over a span: it stores when nothing is in the span yet
// (empty), else adds. The two loops are template arguments, so both calls
// are direct and the compiler can see that the mix buffer stays private.
template <typename Chan, void (*Store)(Chan *, int32_t *, int32_t, int32_t),
          void (*Add)(Chan *, int32_t *, int32_t, int32_t)>
static inline void run_channel(bool &empty, Chan *ch, int32_t *mix, int32_t n, int32_t cps) {
    if (empty)
        Store(ch, mix, n, cps);
    else
        Add(ch, mix, n, cps);
    empty = false;
}

void apu_process(void *buffer, int num_samples) {
    apustate_t *u = apu;
    if (u == nullptr)
        return;
    u->out_buffer = buffer;
    // Whole CPU cycles per sample: the upper 16 bits as a signed number; the
    // fraction is not carried from sample to sample.
    const uint32_t cycle_step =
        static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(u->cycles_per_sample >> 16)));
    uint32_t cycle = u->frame_base_cycle;
    // mix[-1] carries the filter's previous sample into each span.
    int32_t mix_buffer[span_max + 1];
    int32_t *const mix = mix_buffer + 1;
    int32_t chip_out[span_max];
    int32_t done = 0;

    while (done < num_samples) {
        apply_due(u, cycle);
        // The span runs until the sample at which the next write lands.
        const int32_t limit = num_samples - done < span_max ? num_samples - done : span_max;
        const int32_t n = span_length(u, cycle, cycle_step, limit);
        const uint32_t next = cycle + cycle_step * static_cast<uint32_t>(n);

        // Mix in the fixed order; a disabled channel is not run at all.
        const int32_t cps = u->cycles_per_sample;
        mix[-1] = prev_sample;
        // The first channel that runs stores into the span, the rest add;
        // the two squares run together when both are on.
        bool empty = true;
        if (u->chan_on[0] && u->chan_on[1]) {
            squares_run<true>(&u->square[0], &u->square[1], mix, n, cps);
            empty = false;
        } else if (u->chan_on[0]) {
            square_run<true>(&u->square[0], mix, n, cps);
            empty = false;
        } else if (u->chan_on[1]) {
            square_run<true>(&u->square[1], mix, n, cps);
            empty = false;
        }
        if (u->chan_on[2])
            run_channel<apu_tri_t, triangle_run<true>, triangle_run<false>>(empty, &u->tri, mix, n, cps);
        if (u->chan_on[3])
            run_channel<apu_noise_t, noise_run<true>, noise_run<false>>(empty, &u->noise, mix, n, cps);
        if (u->chan_on[4])
            run_channel<apu_dpcm_t, dmc_run<true>, dmc_run<false>>(empty, &u->dpcm, mix, n, cps);
        const extsound_t *chip = u->expansion;
        const bool chip_in_mix = chip != nullptr && u->chan_on[5] && chip->render_fn != nullptr;
        if (chip_in_mix) {
            int32_t (*render)(void) = chip->render_fn;
            // The VRC6 and VRC7 run a whole span in one call (the VRC6's
            // steps from a per-span quotient, the VRC7's samples copied from
            // its frame buffer); any other chip is asked sample by sample.
            // They store into a buffer of their own: were mix handed out, the
            // compiler could no longer take the output buffer as apart from
            // it, and the store pass would lose its vector code.
            if (render == vrcvi_process || render == vrc7_process) {
                if (render == vrcvi_process)
                    vrcvi_process_span(chip_out, n, false);
                else
                    vrc7_process_span(chip_out, n, false);
                if (empty) {
                    std::memcpy(mix, chip_out, sizeof(int32_t) * static_cast<size_t>(n));
                } else {
                    for (int32_t i = 0; i < n; ++i)
                        mix[i] =
                            static_cast<int32_t>(static_cast<uint32_t>(mix[i]) + static_cast<uint32_t>(chip_out[i]));
                }
            } else if (empty) {
                for (int32_t i = 0; i < n; ++i)
                    mix[i] = render();
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    // Wrapping add: a chip's value is outside this module's control.
                    mix[i] = static_cast<int32_t>(static_cast<uint32_t>(mix[i]) + static_cast<uint32_t>(render()));
                }
            }
        } else if (empty) {
            std::memset(mix, 0, sizeof(int32_t) * static_cast<size_t>(n));
        }
        // The VRC6 (-7680..23552) and the VRC7 (16-bit) keep the mix well
        // inside 32 bits, so their spans filter in 32-bit arithmetic too.
        const bool wide_mix = chip_in_mix && chip->render_fn != vrcvi_process && chip->render_fn != vrc7_process;
        store_span(u, mix, n, done, wide_mix);
        done += n;
        cycle = next;
    }
    u->frame_base_cycle = nes6502_getcycles(false);
}
