// fmopl: a software model of the YM3812 (OPL2) FM synthesizer, used to render
// the VRC7's six FM channels.
//
// The model has 9 channels of 2 operators (operator 1 modulates, operator 2
// carries), four waveforms, the tremolo (AM) and vibrato LFOs, the rhythm
// mode with its five drums, and the two timers with status and IRQ logic.
//
// Calling order:
//   chip = OPLCreate(features, clock_hz, rate_hz);   // builds tables, resets
//   OPLWrite(chip, 0, reg); OPLWrite(chip, 1, value); // address, then data
//   YM3812UpdateOne(chip, buffer, count);             // render 16-bit samples
//   OPLDestroy(chip);                                 // last one frees tables
//
// Units and fixed-point formats:
//   - attenuation is counted in envelope steps of 3/128 dB (4096 steps span
//     96 dB); an operator is heard only at 4094 steps or less;
//   - eg_count runs 0..$10000000 in attack, $10000000..$20000000 in decay and
//     release, $20000000 is off; its upper 16 bits index ENV_CURVE;
//   - phase is a 32-bit counter whose bits 13-23 index a 2048-entry waveform;
//   - amplitudes are full scale at 2^26 - 1; the output sum is clamped and
//     shifted down by 13 bits to 16-bit samples;
//   - timer periods handed to the timer callback are in seconds.
//
// The shared tables (TL_TABLE, SIN_TABLE, ENV_CURVE, AMS_TABLE, VIB_TABLE)
// are built by the first OPLCreate and released by the last OPLDestroy; the
// render's working set is module-level, so chips must be used from one thread
// and the render is not re-entrant. Every entry point accepts a null chip and
// does nothing with it.
//
// Not modelled: the keyboard and I/O ports (reads are logged only), the
// timers' own counting (the host schedules them through the timer callback
// and reports expiry with OPLTimerOver), and the chip's exact noise sequence
// (the rhythm noise uses the process-wide rand()).
#ifndef CHIPLARK_FMOPL_H
#define CHIPLARK_FMOPL_H

#include <cstdint>

// Host callbacks. Timer: (timer_arg + timer index, period in seconds, 0 = stop).
// IRQ: (irq_arg, 1 when the IRQ bit is set, 0 when cleared).
// Update: (update_arg, 0) before every data-port write.
typedef void (*OPL_TIMERHANDLER)(int channel, double period_s);
typedef void (*OPL_IRQHANDLER)(int param, int irq);
typedef void (*OPL_UPDATEHANDLER)(int param, int min_interval_us);

// An operator's envelope phase (fmslot_t::eg_phase). A key-on starts the
// attack; the decay runs down to the sustain level, where the operator holds
// while keyed if its EG type bit is set; a key-off or an unheld sustain starts
// the release, which ends in silence with the phase still FM_EG_RELEASE.
enum : uint8_t {
    FM_EG_RELEASE = 0,  // release, or off once the counter reaches EG_OFF
    FM_EG_DECAY = 1,    // decay towards the sustain level, or holding there
    FM_EG_ATTACK = 2    // attack towards full level
};

// Where a channel's operator 1 output goes (fmchan_t::out1).
enum : uint8_t {
    FM_OUT_MOD = 0,  // operator 2's modulation input (connection 0, FM)
    FM_OUT_ACC = 1   // the output accumulator (connection 1, both heard)
};

// One operator.
typedef struct {
    int32_t atten;          // total level x 32, in steps
    int32_t atten_ks;       // atten + key-scale level attenuation
    uint8_t ksr_shift;      // 0 with KSR set, else 2
    const int32_t *ar_row;  // attack rate row in attack_rates (rate x 4), or RATE_0
    const int32_t *dr_row;  // decay rate row in decay_rates, or RATE_0
    int32_t sustain;        // sustain level as an eg_count position (SL_TABLE)
    const int32_t *rr_row;  // release rate row in decay_rates
    uint8_t ksl_shift;      // 0, 1, 2 for KSL 3, 2, 1; 31 for KSL 0 (none)
    uint8_t ksr_index;      // keycode >> ksr_shift, 0..15
    uint32_t mult;          // frequency multiplier, doubled (MUL_TABLE)
    uint32_t phase;         // phase counter, bits 13-23 index the waveform
    uint32_t phase_step;    // fstep x mult, per sample
    uint8_t eg_hold;        // $20 bit 5: hold at the sustain level while keyed
    uint8_t eg_phase;       // FM_EG_ATTACK, FM_EG_DECAY or FM_EG_RELEASE
    int32_t eg_count;       // envelope counter
    int32_t eg_end;         // counter value that ends the current phase
    int32_t eg_step;        // counter increment per sample in this phase
    int32_t step_attack;    // ar_row[ksr_index]
    int32_t step_decay;     // dr_row[ksr_index]
    int32_t step_release;   // rr_row[ksr_index]
    uint8_t am_on;          // $20 bit 7: tremolo
    uint8_t vib_on;         // $20 bit 6: vibrato
    const int32_t *wave;    // one 2048-entry waveform in SIN_TABLE
} fmslot_t;

// One channel of two operators.
typedef struct {
    fmslot_t op[2];       // op[0] modulator, op[1] carrier
    uint8_t algo;         // $C0 bit 0: 0 FM, 1 both operators heard
    uint8_t fb_shift;     // 0 (no feedback) or 9 - feedback (2..8)
    uint8_t out1;         // FM_OUT_MOD or FM_OUT_ACC, set with algo
    int32_t fb_hist[2];   // operator 1's last two outputs
    uint32_t fnum_block;  // F-number in bits 0-9, block in bits 10-12
    uint8_t keycode;      // fnum_block >> 9
    uint32_t fstep;       // fnum_steps[F-number] >> (7 - block)
    uint32_t ksl_atten;   // KSL_TABLE[fnum_block >> 6], in steps
    uint8_t key;          // key-on flag from $B0-$B8
} fmchan_t;

// One chip.
typedef struct {
    uint8_t features;          // bit 0 waveform select, bit 2 keyboard, bit 3 I/O
    int32_t clock_hz;          // input clock
    int32_t rate_hz;           // output sample rate
    double freq_scale;         // clock_hz / rate_hz / 72, 0 without a rate
    double timer_unit;         // seconds per timer count, 72 / clock_hz
    uint8_t addr_latch;        // register selected through the address port
    uint8_t status_reg;        // bit 7 IRQ, bit 6 timer 1, bit 5 timer 2
    uint8_t irq_mask;          // status bits that may raise the IRQ
    int32_t timer_load[2];     // timer periods in timer counts
    uint8_t timer_on[2];       // timer start flags
    fmchan_t *chans;           // 9 channels, in the same block after the chip
    int32_t num_chans;         // always 9
    uint8_t rhythm;            // last $BD AND $3F
    int32_t attack_rates[76];  // eg_count increments per sample, rate x 4 + ksr index
    int32_t decay_rates[76];
    uint32_t fnum_steps[1024];  // block-7 phase increments per sample, by F-number
    const int32_t *am_depth;    // selected AMS_TABLE row (512 entries, steps)
    const int32_t *vib_depth;   // selected VIB_TABLE row (512 entries, 1/256 units)
    uint32_t am_phase;
    int32_t am_speed;  // AM LFO increment per sample (3.7 Hz at 3.6 MHz)
    uint32_t vib_phase;
    int32_t vib_speed;    // vibrato LFO increment per sample (6.4 Hz at 3.6 MHz)
    uint8_t wave_sel_on;  // $01 bit 5: $E0-$F5 enabled
    OPL_TIMERHANDLER timer_cb;
    int timer_arg;
    OPL_IRQHANDLER irq_cb;
    int irq_arg;
    OPL_UPDATEHANDLER update_cb;
    int update_arg;
} fmchip_t;

// Creates a chip (features: capability bits; clock and rate in Hz), builds the
// shared tables for the first chip, and resets it. Null on allocation failure,
// with the shared tables and their count as they were.
fmchip_t *OPLCreate(int features, int clock, int rate);
// Releases a chip; the last chip also releases the shared tables.
void OPLDestroy(fmchip_t *chip);
// Clears the status and writes the power-on register values.
void OPLResetChip(fmchip_t *chip);
// Even port: select a register. Odd port: write value to it. Returns the IRQ bit.
int OPLWrite(fmchip_t *chip, int port, int value);
// Even port: the status (masked by irq_mask OR $80). Odd port: 0.
unsigned char OPLRead(fmchip_t *chip, int port);
// The host reports that timer 0 (timer 1) or 1 (timer 2) expired. Returns the IRQ bit.
int OPLTimerOver(fmchip_t *chip, int timer);
void OPLSetTimerHandler(fmchip_t *chip, OPL_TIMERHANDLER handler, int arg);
void OPLSetIRQHandler(fmchip_t *chip, OPL_IRQHANDLER handler, int arg);
void OPLSetUpdateHandler(fmchip_t *chip, OPL_UPDATEHANDLER handler, int arg);

// Renders count signed 16-bit samples into buffer. The LFOs carry over
// between calls, so one call of n samples equals several shorter calls.
void YM3812UpdateOne(fmchip_t *chip, int16_t *buffer, int count);

// Shared tables and module state, read-only outside this module (the tests
// inspect them). The pointers are null while no chip exists.
extern int32_t *TL_TABLE;        // 16384 amplitudes: [t] positive, [8192 + t] negative, at t steps
extern int32_t *SIN_TABLE;       // 4 waveforms x 2048 positions in TL_TABLE
extern int32_t ENV_CURVE[8193];  // envelope counter position -> attenuation steps
extern int32_t *AMS_TABLE;       // 2 rows x 512 tremolo depths in steps (1 dB, 4.8 dB)
extern int32_t *VIB_TABLE;       // 2 rows x 512 phase-step multipliers in 1/256 units
extern int32_t num_lock;         // chips using the shared tables
extern fmchip_t *cur_chip;       // chip the render's working set was loaded for

#endif
