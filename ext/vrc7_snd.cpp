// PLACEHOLDER written by the lead so the tree links while the chip module is
// being written; the chip's author replaces this whole file.
#include "ext/vrc7_snd.h"

static void vrc7_nop(void) {}
static int32_t vrc7_silence(void) { return 0; }

const extsound_t vrc7_ext = {vrc7_nop, vrc7_nop, vrc7_nop, vrc7_silence, nullptr, nullptr};
