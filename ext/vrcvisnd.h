// vrcvisnd: the VRC6 cartridge's sound, attached to the sound unit as vrcvi_ext.
//
// The chip has two squares ($9000-$9002, $A000-$A002) with a 3-bit duty
// setting and a 4-bit volume, and a sawtooth ($B000-$B002) built on an 8-bit
// accumulator that adds a 6-bit rate on each of six steps and clears on the
// seventh. Registers are decoded through address AND $B003, so the chip sees
// the board's address lines A15, A13, A12, A1 and A0 only.
//
// Calling order: apu_setext(unit, &vrcvi_ext) (init does nothing), then every
// apu_reset ends in vrcvi_reset, which writes 0 to the nine registers and
// takes the unit's cycles_per_sample. The CPU's writes reach vrcvi_write at
// once (the chip is not queued); the sound unit asks for the samples between
// two of its queued writes in one vrcvi_process_span call, which gives what
// vrcvi_process would give once per output sample.
//
// Time units: timers and periods are 16.16 fixed point in CPU cycles, stepped
// by the sound unit's cycles_per_sample per output sample. A square steps its
// 16-step duty cycle once per (12-bit period + 1) cycles; the sawtooth steps
// its accumulator once per 2 x (period + 1) cycles.
//
// Output: each square is -amp while its step is below low_steps and +amp
// otherwise (amp = volume x 256, 0..3840), the sawtooth is (acc >> 3) x 512
// (0..15872). Inactive channels keep stepping and output 0. The squares give
// the value at their last step in a sample, with no averaging and no decay.
//
// Not emulated: the chip's frequency-scaling register ($9003) and its
// channel-halt bit, and the real mixer's levels; the mode bit (reg 0 bit 7)
// of a square is not a separate constant-level switch but adds 8 to
// low_steps, so with duty 7 it holds the square at -amp.
#ifndef CHIPLARK_VRCVISND_H
#define CHIPLARK_VRCVISND_H

#include <cstdint>

#include "apu/nes_apu.h"

// One square channel.
typedef struct {
    uint8_t reg[3];     // last values of registers 0, 1, 2
    int32_t timer;      // 16.16 countdown to the next duty step
    uint8_t step;       // 0..15, position in the duty cycle
    int32_t period;     // ((reg 2 AND $0F) x 256 + reg 1 + 1) << 16
    int32_t amp;        // (reg 0 AND $0F) x 256, 0..3840
    uint8_t low_steps;  // (reg 0 >> 4) + 1: steps at -amp, 1..16
    uint8_t active;     // reg 2 bit 7
} vrcvi_square_t;

// The sawtooth channel.
typedef struct {
    uint8_t reg[3];  // last values of registers 0, 1, 2
    int32_t timer;   // 16.16 countdown to the next accumulator step
    uint8_t step;    // 0..6
    uint8_t acc;     // accumulator, wraps modulo 256
    int32_t period;  // ((reg 2 AND $0F) x 256 + reg 1 + 1) << 17
    uint8_t rate;    // reg 0 AND $3F, added to acc per step
    uint8_t active;  // reg 2 bit 7
} vrcvi_saw_t;

typedef struct {
    vrcvi_square_t square[2];  // [0] $9000-$9002, [1] $A000-$A002
    vrcvi_saw_t saw;           // $B000-$B002
} vrcvi_state_t;

extern const extsound_t vrcvi_ext;

// CPU write handler for the nine registers; any other address is ignored.
void vrcvi_write(uint32_t address, uint8_t value);
// Advances the chip by one output sample and returns the sum of its three
// channels, -7680..23552.
int32_t vrcvi_process(void);
// The same as n calls of vrcvi_process, their values stored into mix (add
// false) or added to it with a wrapping add (add true); the sound unit's
// render loop calls it for a whole span between register writes.
void vrcvi_process_span(int32_t *mix, int32_t n, bool add);
// Writes 0 to the nine registers and takes apu_getcyclerate(). The timers,
// steps and the accumulator carry over.
void vrcvi_reset(void);
// Does nothing: the chip needs no set-up and owns no memory.
void vrcvi_dummy(void);

// The chip's state. Only this module changes it in play; the tests read it
// and set timers to known phases.
extern vrcvi_state_t vrcvi;
extern int32_t vrcvi_incsize;  // cycles_per_sample, 16.16

#endif
