#pragma once

#include <stddef.h>

// Every runtime object obtains and returns memory through the allocator record its creator passes in.
// Exhausted memory is never reported to a caller: the entry points below end the process instead.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator {
    void* (*mem_acquire)(struct zuro_allocator* allocator, size_t size);
    void (*mem_release)(struct zuro_allocator* allocator, void* ptr);
    // Optional; emulated with mem_acquire when null.
    void* (*mem_realloc)(struct zuro_allocator* allocator, void* oldptr, size_t oldsize, size_t newsize);
    // Optional; emulated with mem_acquire when null.
    void* (*mem_calloc)(struct zuro_allocator* allocator, size_t num, size_t size);
    void* impl;
};

struct zuro_allocator* zuro_default_allocator(void);

void* zuro_mem_acquire(struct zuro_allocator* allocator, size_t size);
void* zuro_mem_calloc(struct zuro_allocator* allocator, size_t num, size_t size);
// Always returns ZURO_OP_SUCCESS; without a realloc hook a block never shrinks.
int zuro_mem_realloc(struct zuro_allocator* allocator, void** ptr, size_t oldsize, size_t newsize);
void zuro_mem_release(struct zuro_allocator* allocator, void* ptr);

// One allocation carved into `count` blocks: the variable arguments are pairs of (void **out, size_t size).
// Each size is rounded up to a multiple of 8. Returns the whole block (release it once), or null when the
// rounded sizes add up to 0.
void* zuro_mem_acquire_many(struct zuro_allocator* allocator, size_t count, ...);

#ifdef __cplusplus
}
#endif
