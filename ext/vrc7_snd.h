// vrc7_snd: the VRC7 expansion sound chip, attached to the sound unit as vrc7_ext.
#ifndef CHIPLARK_VRC7_SND_H
#define CHIPLARK_VRC7_SND_H

#include "apu/nes_apu.h"

extern const extsound_t vrc7_ext;

#endif
