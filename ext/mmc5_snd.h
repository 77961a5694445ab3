// mmc5_snd: the MMC5 cartridge's sound and multiplier, attached to the sound
// unit as mmc5_ext.
//
// The chip has two squares ($5000-$5003, $5004-$5007) that work like the
// sound unit's squares without the sweep unit, an 8-bit DAC ($5010 enable,
// $5011 level) and an 8 x 8-bit multiplier whose operands are written to
// $5205 and $5206 and whose 16-bit product reads back from the same two
// addresses (low byte, high byte). Square i is enabled by bit i of $5015.
// A disabled square stores its period and length writes without acting on
// them.
//
// Calling order: apu_setext(unit, &mmc5_ext) calls mmc5_init, which builds
// this module's per-rate tables from the unit's frame_samples; every
// apu_reset ends in mmc5_reset (registers to 0, DAC off at mid level; the
// $5015 enables carry over). CPU writes and reads reach mmc5_write and
// mmc5_read at once; the sound unit calls mmc5_process once per sample.
//
// Time units: square timers and periods are 16.16 fixed point in CPU cycles,
// stepped by the unit's cycles_per_sample; envelope and length counters count
// output samples, loaded from tables premultiplied by the samples per frame
// (the envelope loses 4 per sample, so it clocks at 4 x the frame rate /
// (n + 1)). A square outputs the average of +-volume x 256 over the duty
// steps inside one sample and decays by level >> 7 per sample; the DAC adds
// (value XOR $80) x 256, 0..65280, while enabled.
//
// Not emulated: the $5015 status read, the PCM read mode and IRQ of $5010,
// the squares' frame sequencer running at its own 240 Hz, and the chip's
// real output levels. Squares with a period + 1 below 4 are silent.
#ifndef CHIPLARK_MMC5_SND_H
#define CHIPLARK_MMC5_SND_H

#include <cstdint>

#include "apu/nes_apu.h"

// One square channel; fields mean what they mean in the sound unit's square.
typedef struct {
    uint8_t reg[4];      // last values of registers 0-3; reg[1] is never written
    uint8_t active;      // $5015 enable
    int32_t timer;       // 16.16 countdown to the next duty step
    int32_t period;      // (11-bit period + 1) << 16
    int32_t level;       // latest output value, -3840..3840
    uint8_t const_vol;   // reg 0 bit 4
    uint8_t loop_env;    // reg 0 bit 5: loop the envelope, halt the length
    uint8_t vol;         // reg 0 bits 0-3
    int32_t env_timer;   // envelope countdown (loses 4 per sample)
    int32_t env_period;  // decay_lut[reg 0 bits 0-3]
    uint8_t env_count;   // 0..15; envelope volume is 15 - env_count
    int32_t length;      // length counter in output samples
    uint8_t step;        // 0..15, position in the duty cycle
    int32_t duty_steps;  // high steps out of 16
} mmc5_square_t;

typedef struct {
    int32_t level;   // ($5011 XOR $80) x 256, 0..65280
    uint8_t active;  // $5010 bit 0
} mmc5_dac_t;

extern const extsound_t mmc5_ext;

// CPU write handler for $5000-$5015 and $5205-$5206.
void mmc5_write(uint32_t address, uint8_t value);
// CPU read handler: $5205 the product's low byte, $5206 its high byte,
// any other address $FF.
uint8_t mmc5_read(uint32_t address);
// Advances both squares by one sample; returns their sum plus the DAC level
// while the DAC is enabled.
int32_t mmc5_process(void);
// Builds the per-rate tables from the current unit's frame_samples.
void mmc5_init(void);
// Takes apu_getcyclerate(), then writes 0 to $5000-$5007, $5010 and $5011.
void mmc5_reset(void);
// Does nothing: the chip owns no memory.
void mmc5_shutdown(void);
// One output sample of a square.
int32_t mmc5_rectangle(mmc5_square_t *chan);

// The chip's state. Only this module changes it in play; the tests read it
// and set timers to known phases.
extern mmc5_square_t mmc5rect[2];
extern mmc5_dac_t mmc5dac;
extern int32_t mmc5_incsize;  // cycles_per_sample, 16.16

#endif
