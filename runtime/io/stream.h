/*
 * Declares a reference-counted byte stream whose behaviour comes from a table of functions. An
 * implementation embeds zuro_input_stream, points impl at its own state and fills the vtable;
 * callers use the functions below, which dispatch through it.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/ref_count.h"

// Pull-style byte sources: HTTP request bodies are read through them.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_input_stream;

// The value 1 is left out: the cursor stream refuses a basis other than these two with
// ZURO_ERROR_INVALID_ARGUMENT.
enum zuro_stream_seek_basis { ZURO_SSB_BEGIN = 0, ZURO_SSB_END = 2 };

struct zuro_stream_status {
    bool is_end_of_stream;
    bool is_valid;
};

struct zuro_input_stream_vtable {
    int (*seek)(struct zuro_input_stream* stream, int64_t offset, enum zuro_stream_seek_basis basis);
    // Gets a buffer that covers just the free space of the caller's buffer. It may raise len up to
    // the capacity but must leave the buffer pointer and the capacity unchanged, or the caller
    // aborts.
    int (*read)(struct zuro_input_stream* stream, struct zuro_byte_buf* dest);
    int (*get_status)(struct zuro_input_stream* stream, struct zuro_stream_status* status);
    int (*get_length)(struct zuro_input_stream* stream, int64_t* out_length);
    // Both this and release may be null, in which case ref_count is used; set them as a pair so
    // that the counts match.
    void (*acquire)(struct zuro_input_stream* stream);
    void (*release)(struct zuro_input_stream* stream);
};

struct zuro_input_stream {
    void* impl;
    const struct zuro_input_stream_vtable* vtable;
    struct zuro_ref_count ref_count;
};

// A stream over bytes the caller keeps alive.
struct zuro_input_stream* zuro_input_stream_new_from_cursor(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* cursor);
struct zuro_input_stream* zuro_input_stream_acquire(struct zuro_input_stream* stream);
struct zuro_input_stream* zuro_input_stream_release(struct zuro_input_stream* stream);
void zuro_input_stream_destroy(struct zuro_input_stream* stream);
int zuro_input_stream_seek(struct zuro_input_stream* stream, int64_t offset, enum zuro_stream_seek_basis basis);
// Reads into the free space of dest; a full dest reads nothing.
int zuro_input_stream_read(struct zuro_input_stream* stream, struct zuro_byte_buf* dest);
int zuro_input_stream_get_status(struct zuro_input_stream* stream, struct zuro_stream_status* status);
int zuro_input_stream_get_length(struct zuro_input_stream* stream, int64_t* out_length);

#ifdef __cplusplus
}
#endif
