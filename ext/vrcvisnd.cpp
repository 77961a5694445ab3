// PLACEHOLDER written by the lead so the tree links while the chip module is
// being written; the chip's author replaces this whole file.
#include "ext/vrcvisnd.h"

static void vrcvi_nop(void) {}
static int32_t vrcvi_silence(void) { return 0; }

const extsound_t vrcvi_ext = {vrcvi_nop, vrcvi_nop, vrcvi_nop, vrcvi_silence, nullptr, nullptr};
