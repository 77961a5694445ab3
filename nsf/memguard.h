// memguard: the one allocation routine of the emulation core.
//
// mem_alloc returns zero-filled memory, or null (with a log message) when
// memory runs out. mem_free takes the address of a pointer, frees the block
// and sets the pointer to null; a null pointer is logged and left alone.
// The block and leak checks do nothing.
#ifndef CHIPLARK_MEMGUARD_H
#define CHIPLARK_MEMGUARD_H

#include <cstddef>

void *mem_alloc(int size);
void mem_free(void **pdata);
void mem_checkblocks(void);
void mem_checkleaks(void);

// Typed release: mem_release(&p) for any object pointer p.
template <typename T> inline void mem_release(T **pdata) {
    void *p = static_cast<void *>(*pdata);
    mem_free(&p);
    *pdata = nullptr;
}

#endif
