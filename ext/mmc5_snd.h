// mmc5_snd: the MMC5 expansion sound chip, attached to the sound unit as mmc5_ext.
#ifndef CHIPLARK_MMC5_SND_H
#define CHIPLARK_MMC5_SND_H

#include "apu/nes_apu.h"

extern const extsound_t mmc5_ext;

#endif
