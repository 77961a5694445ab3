// PLACEHOLDER written by the lead so the tree links while the chip module is
// being written; the chip's author replaces this whole file.
#include "ext/mmc5_snd.h"

static void mmc5_nop(void) {}
static int32_t mmc5_silence(void) { return 0; }

const extsound_t mmc5_ext = {mmc5_nop, mmc5_nop, mmc5_nop, mmc5_silence, nullptr, nullptr};
