// memguard: zero-filled allocation and pointer-clearing release (see memguard.h).
#include "nsf/memguard.h"

#include <atomic>
#include <cstdlib>

#include "nsf/log.h"

static std::atomic<int32_t> blocks_in_use{0};
// Allocations still allowed before the trigger fires; negative: never fires.
static std::atomic<int32_t> allowed_allocations{-1};

// True when the failure trigger says this allocation must fail.
static bool forced_failure(void) {
    int32_t left = allowed_allocations.load();
    while (left >= 0) {
        if (left == 0)
            return true;
        if (allowed_allocations.compare_exchange_weak(left, left - 1))
            return false;
    }
    return false;
}

void *mem_alloc(int size) {
    void *block = nullptr;
    if (size >= 0 && !forced_failure())
        block = std::calloc(size > 0 ? static_cast<size_t>(size) : 1u, 1u);
    if (block == nullptr) {
        log_printf("malloc: out of memory.  block size: %d\n", size);
        return nullptr;
    }
    blocks_in_use.fetch_add(1);
    return block;
}

void mem_free(void **pdata) {
    if (pdata == nullptr || *pdata == nullptr) {
        log_printf("free: attempted to free NULL pointer.\n");
        return;
    }
    std::free(*pdata);
    *pdata = nullptr;
    blocks_in_use.fetch_sub(1);
}

void mem_checkblocks(void) {}

void mem_checkleaks(void) {}

int32_t mem_blocks_in_use(void) { return blocks_in_use.load(); }

void mem_fail_after(int32_t successes) { allowed_allocations.store(successes); }
