/*
 * Keeps freed blocks on a stack for reuse and builds I/O messages on top of two such stacks, one
 * of small and one of large blocks. Acquiring a message picks the stack by requested size and
 * embeds in the block a tiny allocator that points back to it. Releasing the message through that
 * allocator wipes its data, works out the stack again from the buffer's capacity and returns the
 * block. The message pool must therefore stay at its address, and not be cleaned up, while
 * messages are out.
 */
#include "runtime/io/message_pool.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/io/channel.h"
#include "runtime/io/io.h"

int zuro_memory_pool_init(struct zuro_memory_pool* pool, struct zuro_allocator* alloc, uint16_t ideal_segment_count,
                          size_t segment_size) {
    memset(pool, 0, sizeof(*pool));
    pool->alloc = alloc;
    pool->ideal_segment_count = ideal_segment_count;
    pool->segment_size = segment_size;
    // The list stores block pointers, not blocks. With room for the ideal count from the start,
    // later pushes stay within that capacity.
    if (zuro_array_list_init_dynamic(&pool->stack, alloc, ideal_segment_count, sizeof(void*))) return ZURO_OP_ERR;
    for (uint16_t i = 0; i < ideal_segment_count; ++i) {
        void* segment = zuro_mem_acquire(alloc, segment_size);
        if (segment == NULL || zuro_array_list_push_back(&pool->stack, &segment)) {
            // This block did not get onto the stack, so the clean-up below would miss it.
            zuro_mem_release(alloc, segment);
            zuro_memory_pool_clean_up(pool);
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

// Frees just the blocks lying on the stack; those handed out are not tracked here.
void zuro_memory_pool_clean_up(struct zuro_memory_pool* pool) {
    void* segment = NULL;
    while (zuro_array_list_length(&pool->stack) > 0) {
        zuro_array_list_get_at(&pool->stack, &segment, zuro_array_list_length(&pool->stack) - 1);
        zuro_array_list_pop_back(&pool->stack);
        zuro_mem_release(pool->alloc, segment);
    }
    zuro_array_list_clean_up(&pool->stack);
}

// Last in, first out. An empty stack is no error: a new block is allocated, and null comes back
// only if that fails.
void* zuro_memory_pool_acquire(struct zuro_memory_pool* pool) {
    size_t free_count = zuro_array_list_length(&pool->stack);
    if (free_count == 0) return zuro_mem_acquire(pool->alloc, pool->segment_size);
    void* segment = NULL;
    zuro_array_list_get_at(&pool->stack, &segment, free_count - 1);
    zuro_array_list_pop_back(&pool->stack);
    return segment;
}

void zuro_memory_pool_release(struct zuro_memory_pool* pool, void* segment) {
    // The length is tested first, so a full stack is never pushed to. A surplus block, or one
    // whose push fails, goes back to the underlying allocator.
    if (zuro_array_list_length(&pool->stack) >= pool->ideal_segment_count ||
        zuro_array_list_push_back(&pool->stack, &segment)) {
        zuro_mem_release(pool->alloc, segment);
    }
}

// A pooled message is one block: this header, then the data bytes.
struct message_wrapper {
    struct zuro_io_message message;
    struct zuro_allocator msg_allocator;
    struct zuro_message_pool* msg_pool;
    uint8_t data_start[];
};

// A message's allocator exists only to release that message, so a request for memory yields null.
static void* s_message_acquire(struct zuro_allocator* allocator, size_t size) {
    (void)allocator;
    (void)size;
    return NULL;
}

static void s_message_release(struct zuro_allocator* allocator, void* ptr) {
    (void)ptr;
    // The block is found through impl rather than ptr. The allocator itself lies inside this
    // block, so it must not be used once the block is back in the pool.
    struct message_wrapper* wrapper = allocator->impl;
    struct zuro_message_pool* msg_pool = wrapper->msg_pool;
    // What a message carried (it may have been secret) does not linger in the pool.
    if (wrapper->message.message_data.len > 0) {
        memset(wrapper->message.message_data.buffer, 0, wrapper->message.message_data.len);
    }
    wrapper->message.allocator = NULL;
    if (wrapper->message.message_type != ZURO_IO_MESSAGE_APPLICATION_DATA) {
        zuro_raise_error(ZURO_IO_CHANNEL_UNKNOWN_MESSAGE_TYPE);
        return;
    }
    // Mirrors the choice made on acquire, where capacity is the requested size cut to the block.
    // With 128-byte small blocks, capacity 128 goes back to the small stack and 129 to the large
    // one. This needs large blocks that hold more data than small ones, and a capacity nobody
    // changes in between.
    bool application_data = wrapper->message.message_data.capacity > msg_pool->small_block_pool.segment_size -
                                                                          sizeof(struct message_wrapper);
    zuro_memory_pool_release(application_data ? &msg_pool->application_data_pool : &msg_pool->small_block_pool,
                             wrapper);
}

int zuro_message_pool_init(struct zuro_message_pool* msg_pool, struct zuro_allocator* alloc,
                           const struct zuro_message_pool_creation_args* args) {
    msg_pool->alloc = alloc;
    if (zuro_memory_pool_init(&msg_pool->application_data_pool, alloc, args->application_data_msg_count,
                              sizeof(struct message_wrapper) + args->application_data_msg_data_size)) {
        return ZURO_OP_ERR;
    }
    if (zuro_memory_pool_init(&msg_pool->small_block_pool, alloc, args->small_block_msg_count,
                              sizeof(struct message_wrapper) + args->small_block_msg_data_size)) {
        // The second pool has already undone its own partial set-up, so only the first is left to
        // free.
        zuro_memory_pool_clean_up(&msg_pool->application_data_pool);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

void zuro_message_pool_clean_up(struct zuro_message_pool* msg_pool) {
    zuro_memory_pool_clean_up(&msg_pool->application_data_pool);
    zuro_memory_pool_clean_up(&msg_pool->small_block_pool);
}

struct zuro_io_message* zuro_message_pool_acquire(struct zuro_message_pool* msg_pool, int message_type, size_t size) {
    ZURO_FATAL_ASSERT(message_type == ZURO_IO_MESSAGE_APPLICATION_DATA && "message_wrapper");
    struct zuro_memory_pool* pool = &msg_pool->small_block_pool;
    // Segment sizes include the header, so it is subtracted to compare data bytes. The initialiser
    // added it, so the subtraction cannot wrap.
    if (size > msg_pool->small_block_pool.segment_size - sizeof(struct message_wrapper)) {
        pool = &msg_pool->application_data_pool;
    }
    struct message_wrapper* wrapper = zuro_memory_pool_acquire(pool);
    if (wrapper == NULL) return NULL;
    size_t capacity = pool->segment_size - sizeof(struct message_wrapper);
    // Too large a request is cut, not refused: with 16384-byte blocks, 20000 yields capacity
    // 16384, and the caller must check it.
    if (size < capacity) capacity = size;
    // A reused block still holds the previous message's fields, such as its completion callback.
    memset(&wrapper->message, 0, sizeof(wrapper->message));
    wrapper->message.message_type = ZURO_IO_MESSAGE_APPLICATION_DATA;
    wrapper->message.message_data = zuro_byte_buf_from_empty_array(wrapper->data_start, capacity);
    wrapper->msg_allocator = (struct zuro_allocator){
        .mem_acquire = s_message_acquire,
        .mem_release = s_message_release,
        .impl = wrapper,
    };
    wrapper->msg_pool = msg_pool;
    wrapper->message.allocator = &wrapper->msg_allocator;
    return &wrapper->message;
}
