// fds_snd: the disk system's sound registers, taken and ignored (see fds_snd.h).
#include "ext/fds_snd.h"

int32_t fds_incsize;

static const memwrite_t fds_memwrite[] = {
    {0x4040, 0x4092, fds_write},
    {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr},
};

const extsound_t fds_ext = {fds_init, fds_shutdown, fds_reset, fds_process, nullptr, fds_memwrite};

void fds_write(uint32_t, uint8_t) {}

int32_t fds_process(void) { return 0; }

void fds_init(void) {}

void fds_shutdown(void) {}

void fds_reset(void) { fds_incsize = apu_getcyclerate(); }
