// nes_apu: the console's sound unit (the 2A03's APU): two squares, a
// triangle, a noise channel and a delta-modulation (1-bit sample) channel,
// plus one attached expansion chip, mixed into mono PCM.
//
// The unit does not run in step with the CPU. The CPU runs a whole frame
// first; every write to $4000-$4013 and $4015 (apu_write) is stamped with the
// CPU's running cycle count and put into a ring of 4096 pending writes. The
// render call (apu_process) then produces the frame one output sample at a
// time: before each sample it applies every queued write whose stamp has been
// reached, so register changes land at the right sample within the frame.
//
// Calling order: apu_create (makes the unit current), apu_setext, apu_reset,
// then per frame: the CPU frame (writes queued), apu_process for
// frame_samples samples. Finally apu_destroy. apu_setchan and apu_setfilter
// may be called at any time after creation. Every operation without a unit
// argument works on the current unit (apu_getcontext / apu_setcontext).
//
// Time units: waveform timers and periods are 16.16 fixed point in CPU
// cycles (1789772.727 Hz = 21.477 MHz / 12); cycles_per_sample is the CPU
// clock times 65536 divided by the output rate. Envelope, sweep, length and
// linear counters count output samples; their loads come from per-rate
// tables premultiplied by the samples per frame, so they run at the same
// real-time rate at every output rate.
//
// Output: the channel sum, then an optional two-tap filter (0 none, 1 low
// pass, other weighted), doubled, clamped to 16 bits and stored as signed
// 16-bit native-order samples, or as 8-bit unsigned samples centred on 128.
//
// Module-level state shared by every unit: the current-unit pointer, the
// filter's previous sample, the per-rate tables and the noise shift register.
// Only one unit sounds at a time. Rendering is integer-only and allocates
// nothing.
//
// Not emulated: the $4017 frame sequencer and its IRQ (writes to $4014,
// $4016 and $4017 are ignored), the real non-linear mixer, and cycle-exact
// timing inside a sample.
#ifndef CHIPLARK_NES_APU_H
#define CHIPLARK_NES_APU_H

#include <cstdint>
#include "cpu/nes6502.h"

// One expansion sound chip, attached to the sound unit. Each chip module
// defines one constant record of this type.
typedef struct {
    void (*init_fn)(void);           // once, when attached by apu_setext
    void (*shutdown_fn)(void);       // when the unit is destroyed
    void (*reset_fn)(void);          // last step of every apu_reset
    int32_t (*render_fn)(void);      // next output sample; advances the chip one sample
    const memread_t *read_ranges;    // null, or a list ended by {-1, -1, null}
    const memwrite_t *write_ranges;  // null, or a list ended by {-1, -1, null}
} extsound_t;

// Render operation: fills buffer with num_samples samples.
typedef void (*apu_render_t)(void *buffer, int num_samples);

// Number of slots of the pending-write ring (a power of two, indexed by mask).
#define APU_QUEUE_SIZE 4096

// Flags are one byte holding 0 or 1. Timers and periods are 16.16 CPU cycles.
// "reset:" gives the value that apu_reset leaves behind.

// Square channel, $4000-$4003 (square 1) or $4004-$4007 (square 2).
typedef struct {
    uint8_t reg[4];        // last values of the four registers; reset: 0
    uint8_t active;        // $4015 enable; reset: 1
    int32_t timer;         // countdown to the next duty step
    int32_t period;        // (11-bit period + 1) << 16, changed by the sweep; reset: $10000
    int32_t level;         // latest output value, -3840..3840
    uint8_t const_vol;     // reg 0 bit 4: constant volume instead of envelope
    uint8_t loop_env;      // reg 0 bit 5: loop envelope, halt length counter
    uint8_t vol;           // reg 0 bits 0-3: constant volume
    int32_t sweep_timer;   // samples (x2) to the next sweep clock
    int32_t sweep_period;  // sweep countdown reload, decay_lut[reg 1 bits 4-6]
    uint8_t sweep_on;      // reg 1 bit 7
    uint8_t sweep_shift;   // reg 1 bits 0-2
    uint8_t sweep_negate;  // reg 1 bit 3: the sweep shortens the period
    int32_t period_cap;    // freq_limit[sweep_shift] << 16: longer periods mute
    int32_t env_timer;     // samples (x4) to the next envelope clock
    int32_t env_period;    // envelope countdown reload, decay_lut[reg 0 bits 0-3]
    uint8_t env_count;     // 0..15; envelope volume is 15 - env_count
    int32_t length;        // length counter in output samples; reset: vbl_lut[0]
    uint8_t step;          // 0..15, position in the 16-step duty cycle
    int32_t duty_steps;    // high steps out of 16; reset: 2
} apu_square_t;

// Triangle channel, $4008-$400B.
typedef struct {
    uint8_t reg[3];  // last values of $4008, $400A, $400B
    uint8_t active;  // reset: 1
    int32_t period;  // (11-bit period + 1) << 16; reset: $10000
    int32_t timer;
    int32_t level;           // running output level, moved by 512 per step
    uint8_t step;            // 0..31
    uint8_t halt;            // $4008 bit 7: holds the length and the start delay
    uint8_t linear_running;  // the linear counter is counting
    int32_t start_delay;     // output samples before the linear counter starts
    int32_t length;          // length counter in output samples; reset: vbl_lut[0]
    int32_t linear;          // linear counter in output samples; reset: 0
} apu_tri_t;

// Noise channel, $400C-$400F.
typedef struct {
    uint8_t reg[3];  // last values of $400C, $400E, $400F
    uint8_t active;  // reset: 1
    int32_t period;  // noise_freq[n] << 16; reset: 4 << 16
    int32_t timer;
    int32_t level;  // latest output value
    int32_t env_timer;
    int32_t env_period;
    uint8_t env_count;
    uint8_t const_vol;  // reset: 1 ($400C = $10)
    uint8_t loop_env;
    uint8_t vol;       // reset: 0
    int32_t length;    // reset: vbl_lut[0]
    uint8_t tap_mask;  // $02 (long sequence) or $40 (short, $400E bit 7); reset: $02
} apu_noise_t;

// Delta-modulation channel, $4010-$4013.
typedef struct {
    uint8_t reg[4];  // last values of $4010-$4013; reg[1] is the 7-bit DAC counter
    uint8_t active;  // $4015 bit 4 status; reset: 0
    int32_t period;  // dmc_clocks[n] << 16, per bit; reset: 428 << 16
    int32_t timer;
    int32_t level;        // running output level, moved by 512 per applied bit
    uint32_t fetch_addr;  // address of the next sample byte
    uint32_t start_addr;  // $C000 + $4012 x 64; reset: $C000
    int32_t bits_left;    // sample bits still to play; 0 means stopped
    int32_t start_bits;   // $4013 x 128 + 8; reset: 8
    uint8_t shifter;      // the sample byte being played
    uint8_t loop;         // $4010 bit 6
    uint8_t irq_enable;   // $4010 bit 7
    uint8_t irq_flag;     // end-of-sample interrupt raised ($4015 bit 7)
} apu_dpcm_t;

// One queued register write.
typedef struct {
    uint32_t cycle;  // CPU running cycle count when the write was made
    int32_t addr;    // $4000-$4015
    uint8_t data;
} apu_pending_t;

// One console sound unit.
struct apustate_t {
    apu_square_t square[2];  // [0] square 1, [1] square 2
    apu_tri_t tri;
    apu_noise_t noise;
    apu_dpcm_t dpcm;
    apu_pending_t pending[APU_QUEUE_SIZE];  // ring of pending writes
    int32_t pending_in;                     // slot for the next write
    int32_t pending_out;                    // oldest queued write; empty when equal to pending_in
    uint32_t frame_base_cycle;              // CPU cycle count at which the next render starts
    void *out_buffer;                       // buffer of the latest render call
    int32_t frame_samples;                  // out_rate / frame_rate
    uint8_t chan_on[6];                     // sq1, sq2, tri, noise, dmc, chip; 1 after creation
    int32_t filter_kind;                    // 0 none, 1 low pass, other weighted; 1 after creation
    int32_t cycles_per_sample;              // 16.16 CPU cycles per output sample
    int32_t out_rate;                       // Hz
    int32_t out_bits;                       // 16 selects 16-bit output, anything else 8-bit
    int32_t frame_rate;                     // play-routine calls per second
    apu_render_t render;                    // apu_process
    const extsound_t *expansion;            // attached chip, or null
};
typedef struct apustate_t apustate_t;

// A new unit for the output rate (Hz), the play rate (Hz) and the sample
// width; it becomes the current unit. Null when memory runs out or a rate is
// not positive (the current unit is then unchanged). Below 55 Hz the cycle
// rate would not fit 32 bits and is held at its largest value.
apustate_t *apu_create(int sample_rate, int refresh_rate, int sample_bits);
// Calls the chip's shutdown_fn, then releases the unit. Null does nothing.
// The current-unit pointer is left as it is.
void apu_destroy(apustate_t *unit);
// Attaches chip (null allowed) and calls its init_fn.
void apu_setext(apustate_t *unit, const extsound_t *chip);
// Back to power-on channel state and an empty queue, then the chip's reset_fn.
void apu_reset(void);
// The output filter kinds apu_setfilter takes. The options record stores the
// same numbers; any other number filters as weighted.
enum apu_filter_kind : int32_t {
    APU_FILTER_NONE = 0,      // the mix as it is
    APU_FILTER_LOW_PASS = 1,  // the mix averaged with the previous one
    APU_FILTER_WEIGHTED = 2,  // the mix weighted 3:1 against the previous one
};
void apu_setfilter(int kind);
void apu_setchan(int index, bool on);  // index 0..5
int32_t apu_getcyclerate(void);        // cycles_per_sample, 16.16
apustate_t *apu_getcontext(void);
void apu_setcontext(apustate_t *unit);
void apu_getpcmdata(void **buffer, int *num_samples, int *sample_bits);
// Rebuilds the shared per-rate tables for num_samples samples per frame.
void apu_build_luts(int num_samples);
// CPU write handler for $4000-$4017: queues $4000-$4013 and $4015.
void apu_write(uint32_t address, uint8_t value);
// CPU read handler for $4000-$4017: $4015 is the status, the rest read $40.
uint8_t apu_read(uint32_t address);
// Renders num_samples samples (2 bytes each for 16-bit, 1 byte for 8-bit).
void apu_process(void *buffer, int num_samples);
// Applies one register write to the current unit's channels at once.
void apu_regwrite(uint32_t address, uint8_t value);

// The channel generators: each advances its channel by one output sample on
// the current unit and returns that sample's output value.
int32_t apu_rectangle(apu_square_t *chan);
int32_t apu_triangle(apu_tri_t *chan);
int32_t apu_noise(apu_noise_t *chan);
int32_t apu_dmc(apu_dpcm_t *chan);

// Pieces of the square channel that the MMC5's squares share: the same
// fade, envelope and duty sequencer.

// Every channel's level drifts back toward zero by 1/128 per sample, so a
// stopped channel fades out and a constant offset dies away.
inline int32_t apu_decay(int32_t level) { return level - (level >> 7); }

// Envelope clock: the timer loses 4 per sample against env_period =
// (n + 1) x samples per frame, so it clocks at 240 / (n + 1) Hz at 60 fps.
// A looping envelope wraps from 15 back to 0; a one-shot one stays at 15.
inline void apu_envelope_step(int32_t &env_timer, int32_t env_period, uint8_t &env_count, bool loop) {
    env_timer -= 4;
    while (env_timer < 0) {
        env_timer += env_period;
        if (loop)
            env_count = static_cast<uint8_t>((env_count + 1) & 15);
        else if (env_count < 15)
            ++env_count;
    }
}

// Runs a 16-step duty timer for one sample in which it went below zero:
// every step inside the sample contributes +v while the step is below duty
// and -v otherwise, and the sample holds their average.
inline int32_t apu_duty_steps(int32_t &timer, int32_t period, uint8_t &step, int32_t duty, int32_t v) {
    timer += period;
    step = static_cast<uint8_t>((step + 1) & 15);
    int32_t sum = step < duty ? v : -v;
    if (timer >= 0)
        return sum;  // the usual single step needs no division
    int32_t steps = 1;
    while (timer < 0) {
        timer += period;
        step = static_cast<uint8_t>((step + 1) & 15);
        sum += step < duty ? v : -v;
        ++steps;
    }
    return sum / steps;
}

#endif
