// vrcvisnd: the VRC6 expansion sound chip, attached to the sound unit as vrcvi_ext.
#ifndef CHIPLARK_VRCVISND_H
#define CHIPLARK_VRCVISND_H

#include "apu/nes_apu.h"

extern const extsound_t vrcvi_ext;

#endif
