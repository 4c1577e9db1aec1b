/*
 * Manages byte buffers that either own a block through an allocator or lie over caller storage
 * with a null allocator. Data is appended at len: the dynamic family enlarges the block when
 * needed, while the plain append and write families refuse input that does not fit. Functions
 * returning int report failure as non-zero with a raised error, whereas the bool writers return
 * true on success and raise nothing themselves. The room checks subtract len from capacity, so
 * they depend on len never exceeding capacity.
 */
#include "runtime/common/byte_buf.h"

#include <stdarg.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/error.h"
#include "runtime/common/secure_zero.h"

// Sizes with the top bit set are refused by the truth-valued families: such a value is a negative length
// that slipped through a conversion, never a real size.
#define SIZE_BITS_TOP ((size_t)1 << (sizeof(size_t) * 8 - 1))

static bool s_size_is_sane(size_t size) {
    return (size & SIZE_BITS_TOP) == 0;
}

// Wraps the bytes without copying, so they must outlive the buffer. Capacity equals len, which
// leaves no room to append. A zero length drops the pointer, because a valid buffer without
// capacity has a null one.
struct zuro_byte_buf zuro_byte_buf_from_array(const void* bytes, size_t len) {
    struct zuro_byte_buf buf = {
        .len = len,
        .buffer = len > 0 ? (uint8_t*)bytes : NULL,
        .capacity = len,
        .allocator = NULL,
    };
    return buf;
}

// Treats the same kind of storage as free space: len is 0 and the whole capacity can be written.
struct zuro_byte_buf zuro_byte_buf_from_empty_array(const void* bytes, size_t capacity) {
    struct zuro_byte_buf buf = {
        .len = 0,
        .buffer = capacity > 0 ? (uint8_t*)bytes : NULL,
        .capacity = capacity,
        .allocator = NULL,
    };
    return buf;
}

// Two shapes are valid: nothing at all, or a non-null block with len within capacity.
bool zuro_byte_buf_is_valid(const struct zuro_byte_buf* buf) {
    if (!buf) {
        return false;
    }
    if (buf->capacity == 0) {
        return buf->len == 0 && buf->buffer == NULL;
    }
    return buf->len <= buf->capacity && buf->buffer != NULL;
}

// Overwrites the fields without releasing anything, so the buffer must not already own a block.
// Capacity 0 allocates nothing but keeps the allocator, so the buffer can grow later.
int zuro_byte_buf_init(struct zuro_byte_buf* buf, struct zuro_allocator* allocator, size_t capacity) {
    buf->buffer = capacity == 0 ? NULL : zuro_mem_acquire(allocator, capacity);
    buf->len = 0;
    buf->capacity = capacity;
    buf->allocator = allocator;
    return ZURO_OP_SUCCESS;
}

// Reproduces the capacity as well as the contents: a source holding 10 bytes of 64 gives a 64-byte
// block with the first 10 copied.
int zuro_byte_buf_init_copy(struct zuro_byte_buf* dest, struct zuro_allocator* allocator,
                            const struct zuro_byte_buf* src) {
    if (!src || !zuro_byte_buf_is_valid(src)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (!src->buffer) {
        *dest = (struct zuro_byte_buf){.allocator = allocator};
        return ZURO_OP_SUCCESS;
    }
    dest->buffer = zuro_mem_acquire(allocator, src->capacity);
    memcpy(dest->buffer, src->buffer, src->len);
    dest->len = src->len;
    dest->capacity = src->capacity;
    dest->allocator = allocator;
    return ZURO_OP_SUCCESS;
}

// Unlike the buffer copy, this allocates exactly the cursor's length, with no spare room.
int zuro_byte_buf_init_copy_from_cursor(struct zuro_byte_buf* dest, struct zuro_allocator* allocator,
                                        struct zuro_byte_cursor src) {
    if (src.len > 0 && src.ptr == NULL) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    *dest = (struct zuro_byte_buf){.allocator = allocator};
    if (src.len > 0) {
        dest->buffer = zuro_mem_acquire(allocator, src.len);
        memcpy(dest->buffer, src.ptr, src.len);
        dest->len = src.len;
        dest->capacity = src.len;
    }
    return ZURO_OP_SUCCESS;
}

// Takes cursor pointers ended by a null pointer, packs their bytes into one block and points each
// cursor at its copy. Cursors of 3 and 5 bytes give a block of 8, with the copies at offsets 0 and
// 3. The cursors then depend on dest: they go stale when its block is released or moved.
int zuro_byte_buf_init_cache_and_update_cursors(struct zuro_byte_buf* dest, struct zuro_allocator* allocator, ...) {
    *dest = (struct zuro_byte_buf){0};
    va_list args;
    va_start(args, allocator);
    size_t total = 0;
    struct zuro_byte_cursor* cursor = NULL;
    while ((cursor = va_arg(args, struct zuro_byte_cursor*)) != NULL) {
        if (zuro_add_size_checked(total, cursor->len, &total)) {
            va_end(args);
            return ZURO_OP_ERR;
        }
    }
    va_end(args);

    zuro_byte_buf_init(dest, allocator, total);
    // The first pass used up the argument list, so it is started again for the copying pass.
    va_start(args, allocator);
    while ((cursor = va_arg(args, struct zuro_byte_cursor*)) != NULL) {
        // The capacity is the sum of these lengths, so the room check inside succeeds.
        zuro_byte_buf_append_and_update(dest, cursor);
    }
    va_end(args);
    return ZURO_OP_SUCCESS;
}

void zuro_byte_buf_clean_up(struct zuro_byte_buf* buf) {
    if (buf->allocator && buf->buffer) {
        zuro_mem_release(buf->allocator, buf->buffer);
    }
    *buf = (struct zuro_byte_buf){0};
}

void zuro_byte_buf_clean_up_secure(struct zuro_byte_buf* buf) {
    // Clears the full capacity, since bytes past len may remain from earlier contents. It must
    // come before the clean-up, which releases the block and forgets its address.
    zuro_secure_zero(buf->buffer, buf->capacity);
    zuro_byte_buf_clean_up(buf);
}

// Keeps the block and its capacity for reuse; without zero_contents the old bytes stay in memory.
void zuro_byte_buf_reset(struct zuro_byte_buf* buf, bool zero_contents) {
    if (zero_contents && buf->buffer) {
        zuro_secure_zero(buf->buffer, buf->capacity);
    }
    buf->len = 0;
}

void zuro_byte_buf_secure_zero(struct zuro_byte_buf* buf) {
    zuro_secure_zero(buf->buffer, buf->capacity);
    buf->len = 0;
}

// Grows to exactly the requested capacity and never shrinks. Buffers over caller storage are
// refused even when they are already large enough, because the allocator is checked first.
int zuro_byte_buf_reserve(struct zuro_byte_buf* buf, size_t requested_capacity) {
    if (!buf->allocator || !zuro_byte_buf_is_valid(buf)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (buf->capacity >= requested_capacity) {
        return ZURO_OP_SUCCESS;
    }
    if (!buf->buffer) {
        return zuro_byte_buf_init(buf, buf->allocator, requested_capacity);
    }
    // The reallocation may move the block, so the address is passed through a local pointer and
    // stored back.
    void* storage = buf->buffer;
    zuro_mem_realloc(buf->allocator, &storage, buf->capacity, requested_capacity);
    buf->buffer = storage;
    buf->capacity = requested_capacity;
    return ZURO_OP_SUCCESS;
}

// Counts from len, not from capacity: with 10 of 16 bytes used, 4 more need 14 and change nothing,
// while 10 more raise the capacity to 20.
int zuro_byte_buf_reserve_relative(struct zuro_byte_buf* buf, size_t additional_length) {
    if (!buf->allocator || !zuro_byte_buf_is_valid(buf)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    size_t requested = 0;
    if (zuro_add_size_checked(buf->len, additional_length, &requested)) {
        return ZURO_OP_ERR;
    }
    return zuro_byte_buf_reserve(buf, requested);
}

// Common path of the dynamic appends. Each failure returns before the buffer is touched, so its
// contents and length survive.
static int s_append_dynamic(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from, bool clear_released) {
    if (!to->allocator) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (from->len > 0 && from->ptr == NULL) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (to->capacity - to->len < from->len) {
        size_t required = 0;
        if (zuro_add_size_checked(to->len, from->len, &required)) {
            return ZURO_OP_ERR;
        }
        // Doubling keeps repeated small appends from reallocating each time. With 10 of 16 bytes
        // used and 10 to add, 20 are required and 32 are preferred.
        size_t preferred = zuro_mul_size_saturating(to->capacity, 2);
        size_t new_capacity = preferred > required ? preferred : required;
        // The allocator's function is called directly so that a null result can be handled here:
        // the doubled size is tried first, then just the required one.
        uint8_t* fresh = to->allocator->mem_acquire(to->allocator, new_capacity);
        if (!fresh && new_capacity > required) {
            new_capacity = required;
            fresh = to->allocator->mem_acquire(to->allocator, new_capacity);
        }
        if (!fresh) {
            return zuro_raise_error(ZURO_ERROR_OOM);
        }
        if (to->len > 0) {
            memcpy(fresh, to->buffer, to->len);
        }
        if (from->len > 0) {
            // The source may lie inside the old block, so it is copied before that block is
            // cleared or released.
            memcpy(fresh + to->len, from->ptr, from->len);
        }
        if (clear_released) {
            // Wipes the whole old block, so the secure variant leaves no copy behind when the data
            // moves.
            zuro_secure_zero(to->buffer, to->capacity);
        }
        if (to->buffer) {
            zuro_mem_release(to->allocator, to->buffer);
        }
        to->buffer = fresh;
        to->capacity = new_capacity;
    } else if (from->len > 0) {
        // memmove, because the source may overlap the destination within the same buffer.
        memmove(to->buffer + to->len, from->ptr, from->len);
    }
    to->len += from->len;
    return ZURO_OP_SUCCESS;
}

int zuro_byte_buf_append_dynamic(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from) {
    return s_append_dynamic(to, from, false);
}

int zuro_byte_buf_append_dynamic_secure(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from) {
    return s_append_dynamic(to, from, true);
}

int zuro_byte_buf_append_byte_dynamic(struct zuro_byte_buf* buffer, uint8_t value) {
    struct zuro_byte_cursor one = {.len = 1, .ptr = &value};
    return s_append_dynamic(buffer, &one, false);
}

// The terminator counts towards len, so a second call adds another zero byte.
int zuro_byte_buf_append_null_terminator(struct zuro_byte_buf* buf) {
    return zuro_byte_buf_append_byte_dynamic(buf, 0);
}

// Never allocates; when the input does not fit, nothing is copied and len is unchanged.
int zuro_byte_buf_append(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from) {
    if (to->capacity - to->len < from->len) {
        return zuro_raise_error(ZURO_ERROR_DEST_COPY_TOO_SMALL);
    }
    if (from->len > 0) {
        memmove(to->buffer + to->len, from->ptr, from->len);
        to->len += from->len;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_byte_buf_append_and_update(struct zuro_byte_buf* to, struct zuro_byte_cursor* from_and_update) {
    if (zuro_byte_buf_append(to, from_and_update)) {
        return ZURO_OP_ERR;
    }
    // len has already advanced, so stepping back by the cursor's length finds the start of the
    // copy. If 5 bytes brought len to 8, the copy starts at offset 3.
    from_and_update->ptr = to->buffer ? to->buffer + (to->len - from_and_update->len) : NULL;
    return ZURO_OP_SUCCESS;
}

// Each source byte is an index into the table, which therefore needs an entry for all 256 values.
int zuro_byte_buf_append_with_lookup(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from,
                                     const uint8_t* lookup_table) {
    if (to->capacity - to->len < from->len) {
        return zuro_raise_error(ZURO_ERROR_DEST_COPY_TOO_SMALL);
    }
    for (size_t i = 0; i < from->len; ++i) {
        to->buffer[to->len + i] = lookup_table[from->ptr[i]];
    }
    to->len += from->len;
    return ZURO_OP_SUCCESS;
}

// Writes everything or nothing. A zero length succeeds before the pointer is looked at, so a null
// source is accepted there.
bool zuro_byte_buf_write(struct zuro_byte_buf* buf, const uint8_t* src, size_t len) {
    if (len == 0) {
        return true;
    }
    if (!s_size_is_sane(len) || !src || buf->capacity - buf->len < len) {
        return false;
    }
    memcpy(buf->buffer + buf->len, src, len);
    buf->len += len;
    return true;
}

bool zuro_byte_buf_write_from_whole_cursor(struct zuro_byte_buf* buf, struct zuro_byte_cursor src) {
    return zuro_byte_buf_write(buf, src.ptr, src.len);
}

bool zuro_byte_buf_write_u8(struct zuro_byte_buf* buf, uint8_t c) {
    return zuro_byte_buf_write(buf, &c, 1);
}

bool zuro_byte_buf_write_u8_n(struct zuro_byte_buf* buf, uint8_t c, size_t count) {
    if (count == 0) {
        return true;
    }
    if (!s_size_is_sane(count) || buf->capacity - buf->len < count) {
        return false;
    }
    memset(buf->buffer + buf->len, c, count);
    buf->len += count;
    return true;
}

// The shifts put the most significant byte first whatever the host byte order: 0x1234 is written
// as 0x12, 0x34.
bool zuro_byte_buf_write_be16(struct zuro_byte_buf* buf, uint16_t x) {
    uint8_t bytes[2] = {(uint8_t)(x >> 8), (uint8_t)x};
    return zuro_byte_buf_write(buf, bytes, sizeof(bytes));
}

bool zuro_byte_buf_write_be24(struct zuro_byte_buf* buf, uint32_t x) {
    // A value above 24 bits is refused, as its top byte would otherwise be lost silently.
    if (x > 0xFFFFFF) {
        return false;
    }
    uint8_t bytes[3] = {(uint8_t)(x >> 16), (uint8_t)(x >> 8), (uint8_t)x};
    return zuro_byte_buf_write(buf, bytes, sizeof(bytes));
}

bool zuro_byte_buf_write_be32(struct zuro_byte_buf* buf, uint32_t x) {
    uint8_t bytes[4] = {(uint8_t)(x >> 24), (uint8_t)(x >> 16), (uint8_t)(x >> 8), (uint8_t)x};
    return zuro_byte_buf_write(buf, bytes, sizeof(bytes));
}

bool zuro_byte_buf_write_be64(struct zuro_byte_buf* buf, uint64_t x) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        // The shift runs from 56 for the first byte down to 0 for the last.
        bytes[i] = (uint8_t)(x >> (56 - 8 * i));
    }
    return zuro_byte_buf_write(buf, bytes, sizeof(bytes));
}

// Accepts a partial write: with room for 4 bytes and a cursor of 10, it writes 4 and leaves 6 in
// the cursor for a later call. An empty result means that the buffer was full or the cursor had
// nothing left.
struct zuro_byte_cursor zuro_byte_buf_write_to_capacity(struct zuro_byte_buf* buf,
                                                        struct zuro_byte_cursor* advancing_cursor) {
    size_t room = buf->capacity - buf->len;
    size_t take = advancing_cursor->len < room ? advancing_cursor->len : room;
    if (take == 0) {
        return (struct zuro_byte_cursor){0};
    }
    struct zuro_byte_cursor written = zuro_byte_cursor_advance(advancing_cursor, take);
    zuro_byte_buf_write_from_whole_cursor(buf, written);
    return written;
}
