#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/common/array_list.h"

// The I/O messages of one event loop come from its pool: a stack of free 16 KiB application-data blocks
// and one of free 128-byte small blocks, each kept up to an ideal count so that steady traffic allocates
// nothing. Loop thread only.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_io_message;

struct zuro_memory_pool {
    struct zuro_allocator* alloc;
    struct zuro_array_list stack;
    uint16_t ideal_segment_count;
    size_t segment_size;
};

int zuro_memory_pool_init(struct zuro_memory_pool* pool, struct zuro_allocator* alloc, uint16_t ideal_segment_count,
                          size_t segment_size);
void zuro_memory_pool_clean_up(struct zuro_memory_pool* pool);
void* zuro_memory_pool_acquire(struct zuro_memory_pool* pool);
void zuro_memory_pool_release(struct zuro_memory_pool* pool, void* segment);

struct zuro_message_pool {
    struct zuro_allocator* alloc;
    struct zuro_memory_pool application_data_pool;
    struct zuro_memory_pool small_block_pool;
};

struct zuro_message_pool_creation_args {
    size_t application_data_msg_data_size;
    uint8_t application_data_msg_count;
    size_t small_block_msg_data_size;
    uint8_t small_block_msg_count;
};

int zuro_message_pool_init(struct zuro_message_pool* msg_pool, struct zuro_allocator* alloc,
                           const struct zuro_message_pool_creation_args* args);
void zuro_message_pool_clean_up(struct zuro_message_pool* msg_pool);
// A message of the type (only application data exists) holding up to min(size, the pool's block size)
// bytes; releasing it through its own allocator gives it back.
struct zuro_io_message* zuro_message_pool_acquire(struct zuro_message_pool* msg_pool, int message_type, size_t size);

#ifdef __cplusplus
}
#endif
