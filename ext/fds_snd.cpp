// PLACEHOLDER written by the lead so the tree links while the chip module is
// being written; the chip's author replaces this whole file.
#include "ext/fds_snd.h"

static void fds_nop(void) {}
static int32_t fds_silence(void) { return 0; }

const extsound_t fds_ext = {fds_nop, fds_nop, fds_nop, fds_silence, nullptr, nullptr};
