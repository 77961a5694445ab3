// fds_snd: the FDS expansion sound chip, attached to the sound unit as fds_ext.
#ifndef CHIPLARK_FDS_SND_H
#define CHIPLARK_FDS_SND_H

#include "apu/nes_apu.h"

extern const extsound_t fds_ext;

#endif
