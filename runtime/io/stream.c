/*
 * Implements an input stream over a byte cursor, and the public stream calls that dispatch through
 * a stream's vtable. The cursor stream keeps the whole range and its unread rest: reading shortens
 * the rest, and seeking rebuilds it from the whole. Reads go through zuro_input_stream_read, which
 * hands the vtable a view of the free space and then adds the count to the caller's buffer.
 * Lifetime is a reference count unless the vtable brings its own acquire and release.
 */
#include "runtime/io/stream.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"

// Both cursors point into the caller's bytes; whole stays fixed after creation and rest is its
// unread tail.
struct cursor_stream {
    struct zuro_input_stream base;
    struct zuro_allocator* allocator;
    struct zuro_byte_cursor whole;
    struct zuro_byte_cursor rest;
};

// Turns the offset into a position from the start and checks it before rest is touched, so a
// refused seek leaves the stream where it was. With 10 bytes, offset -3 from the end gives back 3
// and position 7; offset 10 from the beginning is accepted and leaves nothing to read.
static int s_cursor_seek(struct zuro_input_stream* stream, int64_t offset, enum zuro_stream_seek_basis basis) {
    struct cursor_stream* impl = stream->impl;
    uint64_t length = impl->whole.len;
    uint64_t position = 0;
    if (basis == ZURO_SSB_BEGIN) {
        if (offset < 0 || (uint64_t)offset > length) return zuro_raise_error(ZURO_IO_STREAM_INVALID_SEEK_POSITION);
        position = (uint64_t)offset;
    } else if (basis == ZURO_SSB_END) {
        // -(offset + 1) + 1 is the distance from the end without overflowing at INT64_MIN.
        uint64_t back = offset < 0 ? (uint64_t)(-(offset + 1)) + 1 : 0;
        if (offset > 0 || back > length) return zuro_raise_error(ZURO_IO_STREAM_INVALID_SEEK_POSITION);
        position = length - back;
    } else {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    impl->rest = impl->whole;
    zuro_byte_cursor_advance(&impl->rest, (size_t)position);
    return ZURO_OP_SUCCESS;
}

static int s_cursor_read(struct zuro_input_stream* stream, struct zuro_byte_buf* dest) {
    struct cursor_stream* impl = stream->impl;
    size_t room = dest->capacity - dest->len;
    // With 2 bytes left and room for 4, count is 2. At the end it is 0 and the read still
    // succeeds, so the end shows in the status, not as an error.
    size_t count = impl->rest.len < room ? impl->rest.len : room;
    struct zuro_byte_cursor piece = zuro_byte_cursor_advance(&impl->rest, count);
    if (!zuro_byte_buf_write_from_whole_cursor(dest, piece)) return zuro_raise_error(ZURO_IO_STREAM_READ_FAILED);
    return ZURO_OP_SUCCESS;
}

static int s_cursor_get_status(struct zuro_input_stream* stream, struct zuro_stream_status* status) {
    struct cursor_stream* impl = stream->impl;
    status->is_end_of_stream = impl->rest.len == 0;
    status->is_valid = true;
    return ZURO_OP_SUCCESS;
}

static int s_cursor_get_length(struct zuro_input_stream* stream, int64_t* out_length) {
    struct cursor_stream* impl = stream->impl;
    if (impl->whole.len > INT64_MAX) return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    *out_length = (int64_t)impl->whole.len;
    return ZURO_OP_SUCCESS;
}

// acquire and release stay null here, which sends both calls to the reference count in base.
static const struct zuro_input_stream_vtable s_cursor_vtable = {
    .seek = s_cursor_seek,
    .read = s_cursor_read,
    .get_status = s_cursor_get_status,
    .get_length = s_cursor_get_length,
};

static void s_cursor_destroy(void* object) {
    struct cursor_stream* impl = object;
    zuro_mem_release(impl->allocator, impl);
}

// The cursor struct is copied, so it may be a local of the caller. One allocation holds base and
// the private state, and s_cursor_destroy frees both together.
struct zuro_input_stream* zuro_input_stream_new_from_cursor(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* cursor) {
    struct cursor_stream* impl = zuro_mem_calloc(allocator, 1, sizeof(*impl));
    impl->allocator = allocator;
    impl->whole = *cursor;
    impl->rest = *cursor;
    impl->base.impl = impl;
    impl->base.vtable = &s_cursor_vtable;
    zuro_ref_count_init(&impl->base.ref_count, impl, s_cursor_destroy);
    return &impl->base;
}

struct zuro_input_stream* zuro_input_stream_acquire(struct zuro_input_stream* stream) {
    if (stream == NULL) return NULL;
    if (stream->vtable->acquire != NULL) {
        stream->vtable->acquire(stream);
    } else {
        zuro_ref_count_acquire(&stream->ref_count);
    }
    return stream;
}

// Returns null so that the caller can clear its pointer in the same statement.
struct zuro_input_stream* zuro_input_stream_release(struct zuro_input_stream* stream) {
    if (stream == NULL) return NULL;
    if (stream->vtable->release != NULL) {
        stream->vtable->release(stream);
    } else {
        zuro_ref_count_release(&stream->ref_count);
    }
    return NULL;
}

void zuro_input_stream_destroy(struct zuro_input_stream* stream) {
    zuro_input_stream_release(stream);
}

int zuro_input_stream_seek(struct zuro_input_stream* stream, int64_t offset, enum zuro_stream_seek_basis basis) {
    return stream->vtable->seek(stream, offset, basis);
}

int zuro_input_stream_read(struct zuro_input_stream* stream, struct zuro_byte_buf* dest) {
    if (dest->capacity == dest->len) return ZURO_OP_SUCCESS;
    uint8_t* const safe_buf_start = dest->buffer + dest->len;
    const size_t safe_buf_capacity = dest->capacity - dest->len;
    struct zuro_byte_buf safe_buf = zuro_byte_buf_from_empty_array(safe_buf_start, safe_buf_capacity);
    int result = stream->vtable->read(stream, &safe_buf);
    // The implementation receives safe_buf by pointer and could replace its buffer or change its
    // capacity; adding its length to dest would then count bytes that dest does not hold.
    ZURO_FATAL_ASSERT((safe_buf.buffer == safe_buf_start) && (safe_buf.capacity == safe_buf_capacity) &&
                      (safe_buf.len <= safe_buf_capacity));
    // After a failed read the length stays as it was, so bytes written before the failure are not
    // counted.
    if (result == ZURO_OP_SUCCESS) dest->len += safe_buf.len;
    return result;
}

int zuro_input_stream_get_status(struct zuro_input_stream* stream, struct zuro_stream_status* status) {
    return stream->vtable->get_status(stream, status);
}

int zuro_input_stream_get_length(struct zuro_input_stream* stream, int64_t* out_length) {
    return stream->vtable->get_length(stream, out_length);
}
