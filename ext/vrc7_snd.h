// vrc7_snd: the VRC7 cartridge's FM sound, attached to the sound unit as
// vrc7_ext and rendered through the YM3812 model in fmopl.
//
// The VRC7 has six FM channels of two operators. Each plays one of fifteen
// built-in instruments or the one user instrument defined by its registers
// $00-$07. The CPU selects a register through $9010 and writes it through
// $9030. This module keeps the register file, turns the user instrument
// into FM register values as it is written, and translates every VRC7 write
// into writes to the FM chip: $10-$25 become the FM F-number, block and
// key-on ($A0+n, $B0+n), $30-$35 load an instrument's eleven operator and
// channel registers with the channel's volume as the carrier's total level.
//
// Calling order: apu_setext(unit, &vrc7_ext) calls vrc7_init, which creates
// the FM chip at the unit's output rate and a buffer of one frame of samples
// (frame_samples); every apu_reset ends in vrc7_reset, which puts the FM chip
// back to its base state; apu_destroy calls vrc7_shutdown, which releases
// both. vrc7_write runs during the CPU frame; vrc7_process gives one output
// sample (the sound unit takes a span at a time through vrc7_process_span)
// and is a buffer read: the whole frame of FM audio is
// rendered at the frame's first sample, so all register changes of a frame
// take effect at its start.
//
// Units: FM total level in 0.75 dB steps (0..63); the channel volume's 4
// bits become total level 0..60 (3 dB steps). Samples are signed 16-bit.
//
// Song to song: the register file, the user instrument, the channel records
// and the buffer position carry over; the FM chip and the buffer are made
// per song. On attach the position is clamped to the new frame length, so
// it always stays inside the buffer. When the FM chip or the buffer cannot
// be created, the song plays without FM sound: writes still update the
// register file and vrc7_process returns 0.
//
// Not emulated: the VRC7's own operator model (the YM3812 model stands in),
// its sustain bit (ignored) and timing within a frame.
#ifndef CHIPLARK_VRC7_SND_H
#define CHIPLARK_VRC7_SND_H

#include <cstdint>

#include "apu/nes_apu.h"
#include "ext/fmopl.h"

// Channels with a channel record; the VRC7 drives 0-5 of the FM chip's 9.
#define VRC7_CHANNELS 9

typedef struct {
    uint16_t freq;  // low byte for FM register $A0+n, high byte for $B0+n
    uint8_t vol;    // FM total level of the carrier, 0..60
    uint8_t inst;   // instrument 0..15; 0 is the user instrument
} vrc7_chan_t;

typedef struct {
    uint8_t regs[64];    // last value written to each register $00-$3F
    uint8_t latch;       // register selected through $9010
    uint8_t custom[11];  // user instrument as FM register values
    vrc7_chan_t chan[VRC7_CHANNELS];
    fmchip_t *fm;  // the FM chip of the current song, or null
} vrc7_state_t;

extern const extsound_t vrc7_ext;

// Creates the FM chip and the frame buffer, and programs the chip's base state.
void vrc7_init(void);
// CPU write handler: $9010 selects a register (value AND $3F), $9030 writes it.
void vrc7_write(uint32_t address, uint8_t value);
// Puts the FM chip back to its base state.
void vrc7_reset(void);
// Silences and releases the FM chip and the buffer.
void vrc7_shutdown(void);
// The next FM sample, -32768..32767; renders a whole frame when the buffer
// has been played out.
int32_t vrc7_process(void);
// The same as n calls of vrc7_process, their values stored into mix (add
// false) or added with a wrapping add (add true).
void vrc7_process_span(int32_t *mix, int32_t n, bool add);
// Writes one channel's instrument (0..15, 0 the user instrument) and volume
// (FM total level, 0..63) to the FM chip. Channels outside 0..8 are ignored.
void load_instrument(int channel, int instrument, int volume);

// The chip's state. Only this module changes it in play; the tests read it
// and set timers to known phases.
extern vrc7_state_t vrc7;
// Test aid: the frame buffer (null without FM sound), its length in samples
// and the read position.
void vrc7_getbuffer(const int16_t **samples, int32_t *length, int32_t *position);

#endif
