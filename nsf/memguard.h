// memguard: the one allocation routine of the emulation core.
//
// mem_alloc returns zero-filled memory, or null (with the log message
// "malloc: out of memory.  block size: %d") when memory runs out or the size
// is negative. A size of 0 gives a valid, unique block. mem_free takes the
// address of a pointer, frees the block and sets the pointer to null; a null
// pointer is logged ("free: attempted to free NULL pointer.") and left alone.
// The block and leak checks do nothing.
//
// Two test aids, both lock-free and harmless in normal use: a count of the
// blocks currently allocated, and an allocation-failure trigger that lets a
// test make the n-th next allocation (and every later one) fail.
#ifndef CHIPLARK_MEMGUARD_H
#define CHIPLARK_MEMGUARD_H

#include <cstddef>
#include <cstdint>

void *mem_alloc(int size);
void mem_free(void **pdata);
void mem_checkblocks(void);
void mem_checkleaks(void);

// Blocks handed out by mem_alloc and not yet released by mem_free.
int32_t mem_blocks_in_use(void);
// After `successes` more successful allocations every allocation fails,
// until called again; a negative count (the default) never fails.
void mem_fail_after(int32_t successes);

// Typed release: mem_release(&p) for any object pointer p.
template <typename T>
inline void mem_release(T **pdata) {
    void *p = static_cast<void *>(*pdata);
    mem_free(&p);
    *pdata = nullptr;
}

#endif
