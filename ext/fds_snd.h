// fds_snd: a silent stand-in for the Famicom Disk System's sound, attached
// to the sound unit as fds_ext.
//
// The disk system's wavetable channel is not emulated. The module takes the
// CPU's writes to the disk sound registers $4040-$4092 so that they reach
// nothing else, ignores them, and adds 0 to every sample; such songs play
// with the console's own channels only.
//
// Calling order: apu_setext(unit, &fds_ext) (init does nothing), every
// apu_reset ends in fds_reset, which copies the unit's cycles_per_sample
// (16.16) into fds_incsize; fds_process is called once per output sample.
#ifndef CHIPLARK_FDS_SND_H
#define CHIPLARK_FDS_SND_H

#include <cstdint>

#include "apu/nes_apu.h"

extern const extsound_t fds_ext;

// CPU write handler for $4040-$4092: the write is ignored.
void fds_write(uint32_t address, uint8_t value);
// Always 0.
int32_t fds_process(void);
void fds_init(void);      // does nothing
void fds_shutdown(void);  // does nothing
// Copies apu_getcyclerate() into fds_incsize.
void fds_reset(void);

extern int32_t fds_incsize;  // cycles_per_sample, 16.16; nothing reads it

#endif
