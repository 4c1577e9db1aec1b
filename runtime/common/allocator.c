/*
 * Routes runtime memory through the hooks of an allocator record and supplies a default record
 * built on malloc, calloc and free. The zuro_mem functions assert their preconditions, call the
 * matching hook and end the process when an allocation yields null, so a caller never sees that
 * failure. Missing calloc and realloc hooks are emulated with mem_acquire. zuro_mem_acquire_many
 * builds on zuro_mem_acquire to place several blocks in one allocation.
 */
#include "runtime/common/allocator.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/common/assert.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/error.h"

static void* s_default_acquire(struct zuro_allocator* allocator, size_t size) {
    (void)allocator;
    // zuro_mem_acquire rejects size 0 before it calls a hook, so null here means exhausted memory.
    void* mem = malloc(size);
    if (!mem) {
        fprintf(stderr, "malloc failed to allocate memory");
        abort();
    }
    return mem;
}

static void s_default_release(struct zuro_allocator* allocator, void* ptr) {
    (void)allocator;
    free(ptr);
}

// Blocks never shrink: a caller asking for less keeps its larger block.
static void* s_default_realloc(struct zuro_allocator* allocator, void* oldptr, size_t oldsize, size_t newsize) {
    (void)allocator;
    ZURO_FATAL_ASSERT(newsize);
    if (oldsize >= newsize) {
        return oldptr;
    }
    // Growth always moves the block. Bytes past oldsize stay as malloc left them, whereas the
    // emulation in zuro_mem_realloc clears them.
    void* fresh = malloc(newsize);
    if (!fresh) {
        fprintf(stderr, "malloc failed to allocate memory");
        abort();
    }
    if (oldptr) {
        memcpy(fresh, oldptr, oldsize);
        free(oldptr);
    }
    return fresh;
}

static void* s_default_calloc(struct zuro_allocator* allocator, size_t num, size_t size) {
    (void)allocator;
    void* mem = calloc(num, size);
    if (!mem) {
        fprintf(stderr, "Unhandled OOM encountered in s_non_aligned_calloc");
        abort();
    }
    return mem;
}

static struct zuro_allocator s_default_allocator = {
    .mem_acquire = s_default_acquire,
    .mem_release = s_default_release,
    .mem_realloc = s_default_realloc,
    .mem_calloc = s_default_calloc,
    .impl = NULL,
};

struct zuro_allocator* zuro_default_allocator(void) {
    return &s_default_allocator;
}

// Reached when a hook returns null; the default hooks abort on their own before that. The entry
// points share this one text.
static _Noreturn void s_out_of_memory(void) {
    fprintf(stderr, "Unhandled OOM encountered in zuro_mem_acquire with allocator");
    abort();
}

// The null checks spell NULL as the C library expands it, blank included: a fatal assertion prints the
// condition as written.
// clang-format off
void* zuro_mem_acquire(struct zuro_allocator* allocator, size_t size) {
    ZURO_FATAL_ASSERT(allocator != ((void *)0));
    ZURO_FATAL_ASSERT(allocator->mem_acquire != ((void *)0));
    ZURO_FATAL_ASSERT(size != 0);
    void* mem = allocator->mem_acquire(allocator, size);
    if (!mem) {
        s_out_of_memory();
    }
    return mem;
}

void* zuro_mem_calloc(struct zuro_allocator* allocator, size_t num, size_t size) {
    ZURO_FATAL_ASSERT(allocator != ((void *)0));
    ZURO_FATAL_ASSERT(allocator->mem_calloc || allocator->mem_acquire);
    ZURO_FATAL_ASSERT(num != 0 && size != 0);
    size_t required_bytes = 0;
    // The product is checked even when a calloc hook will get num and size separately. The
    // assertion also fills required_bytes, which the emulation below needs.
    ZURO_FATAL_ASSERT(!zuro_mul_size_checked(num, size, &required_bytes));
    void* mem = NULL;
    if (allocator->mem_calloc) {
        mem = allocator->mem_calloc(allocator, num, size);
    } else {
        mem = allocator->mem_acquire(allocator, required_bytes);
        if (mem) {
            memset(mem, 0, required_bytes);
        }
    }
    if (!mem) {
        s_out_of_memory();
    }
    return mem;
}

int zuro_mem_realloc(struct zuro_allocator* allocator, void** ptr, size_t oldsize, size_t newsize) {
    ZURO_FATAL_ASSERT(allocator != ((void *)0));
    ZURO_FATAL_ASSERT(allocator->mem_realloc || allocator->mem_acquire);
    ZURO_FATAL_ASSERT(allocator->mem_release);
    // Handled before the realloc hook is considered, so that hook never receives a new size of 0
    // from here.
    if (newsize == 0) {
        if (*ptr) {
            allocator->mem_release(allocator, *ptr);
        }
        *ptr = NULL;
        return ZURO_OP_SUCCESS;
    }
    if (allocator->mem_realloc) {
        void* fresh = allocator->mem_realloc(allocator, *ptr, oldsize, newsize);
        if (!fresh) {
            s_out_of_memory();
        }
        *ptr = fresh;
        return ZURO_OP_SUCCESS;
    }
    if (oldsize >= newsize) {
        return ZURO_OP_SUCCESS;
    }
    void* fresh = zuro_mem_acquire(allocator, newsize);
    if (*ptr && oldsize) {
        memcpy(fresh, *ptr, oldsize);
    }
    // Growing from 4 to 10 bytes copies bytes 0 to 3 and clears bytes 4 to 9.
    memset((uint8_t*)fresh + oldsize, 0, newsize - oldsize);
    if (*ptr) {
        allocator->mem_release(allocator, *ptr);
    }
    *ptr = fresh;
    return ZURO_OP_SUCCESS;
}

void zuro_mem_release(struct zuro_allocator* allocator, void* ptr) {
    ZURO_FATAL_ASSERT(allocator != ((void *)0));
    ZURO_FATAL_ASSERT(allocator->mem_release != ((void *)0));
    // Null stops here and never reaches the hook, though the allocator and its hook are still
    // asserted above.
    if (ptr) {
        allocator->mem_release(allocator, ptr);
    }
}
// clang-format on

static size_t s_round_up_to_8(size_t size) {
    size_t rounded = 0;
    ZURO_FATAL_ASSERT(!zuro_add_size_checked(size, 7, &rounded));
    // Adding 7 and clearing the low three bits turns 3 into 10 and then 8, 8 into 15 and then 8,
    // and 0 into 7 and then 0.
    return rounded & ~(size_t)7;
}

void* zuro_mem_acquire_many(struct zuro_allocator* allocator, size_t count, ...) {
    va_list args;
    va_start(args, count);
    size_t total = 0;
    // The first pass only adds up the sizes. They must be passed as size_t, because va_arg reads
    // them as that type without converting.
    for (size_t i = 0; i < count; ++i) {
        (void)va_arg(args, void**);
        size_t size = va_arg(args, size_t);
        ZURO_FATAL_ASSERT(!zuro_add_size_checked(total, s_round_up_to_8(size), &total));
    }
    va_end(args);
    // Returning here leaves the out pointers untouched.
    if (total == 0) {
        return NULL;
    }
    uint8_t* block = zuro_mem_acquire(allocator, total);
    va_start(args, count);
    size_t offset = 0;
    // The second pass reads the list again from its start and places the blocks. Sizes 3, 0 and 5
    // get offsets 0, 8 and 8, so an empty block shares its address with the next one.
    for (size_t i = 0; i < count; ++i) {
        void** out = va_arg(args, void**);
        size_t size = va_arg(args, size_t);
        *out = block + offset;
        offset += s_round_up_to_8(size);
    }
    va_end(args);
    return block;
}
