/*
 * Builds outgoing HTTP/2 frames and writes them into output buffers that may be too small for a
 * whole frame. Constructors return a frame object with a vtable; zuro_h2_encode_frame runs its
 * encode step, and the caller passes the same frame again with fresh room until complete is set.
 * The encoder carries what outlives a single frame: the HPACK state, the frame size limit, the
 * unfinished frame and a lasting error mark. DATA has no frame object: its body is read from a
 * stream directly into the output, within the limits of both flow-control windows.
 */
#include "runtime/http/h2_frames.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/http.h"
#include "runtime/http/request_response.h"
#include "runtime/io/stream.h"

#define HEADER_BLOCK_INITIAL_SIZE 128

// Indexed by setting identifier. HTTP/2 numbers its settings from 1, so entry 0 is only a filler.
// A new encoder takes its first frame size limit, 16384, from this table.
const uint32_t zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_END_RANGE] = {
    0, 4096, 1, UINT32_MAX, 65535, 16384, 32768,
};

const char* zuro_h2_frame_type_to_str(enum zuro_h2_frame_type type) {
    static const char* const s_names[] = {
        "DATA", "HEADERS", "PRIORITY", "RST_STREAM", "SETTINGS", "PUSH_PROMISE", "PING", "GOAWAY",
        "WINDOW_UPDATE", "CONTINUATION",
    };
    // The cast turns a negative value into a large one, so a single comparison guards both ends of
    // the table. The names must stay in the numeric order of the frame types.
    return (unsigned)type < ZURO_H2_FRAME_T_UNKNOWN ? s_names[type] : "**UNKNOWN**";
}

const char* zuro_http2_error_code_to_str(uint32_t code) {
    static const char* const s_names[] = {
        "NO_ERROR", "PROTOCOL_ERROR", "INTERNAL_ERROR", "FLOW_CONTROL_ERROR", "SETTINGS_TIMEOUT",
        "STREAM_CLOSED", "FRAME_SIZE_ERROR", "REFUSED_STREAM", "CANCEL", "COMPRESSION_ERROR", "CONNECT_ERROR",
        "ENHANCE_YOUR_CALM", "INADEQUATE_SECURITY", "HTTP_1_1_REQUIRED",
    };
    // The position in the table is the error code: 13 gives HTTP_1_1_REQUIRED, while 14 and above
    // fall through to UNKNOWN_ERROR.
    return code < sizeof(s_names) / sizeof(s_names[0]) ? s_names[code] : "UNKNOWN_ERROR";
}

// A result carries an HTTP/2 code and a local error code; either one being nonzero makes it a
// failure.
bool zuro_h2_result_failed(struct zuro_h2_result result) {
    return result.h2_code != 0 || result.error_code != 0;
}

struct zuro_h2_result zuro_h2_result_success(void) {
    return (struct zuro_h2_result){0, 0};
}

struct zuro_h2_result zuro_h2_result_from_h2_code(uint32_t h2_code) {
    return (struct zuro_h2_result){h2_code, ZURO_ERROR_HTTP_PROTOCOL_ERROR};
}

// Gives a local failure the general HTTP/2 code INTERNAL_ERROR and keeps the exact cause in
// error_code.
struct zuro_h2_result zuro_h2_result_from_error_code(int error_code) {
    return (struct zuro_h2_result){ZURO_HTTP2_ERR_INTERNAL_ERROR, error_code};
}

// Call this right after the failing operation, before another raised error replaces the one it
// reads.
struct zuro_h2_result zuro_h2_result_from_last_error(void) {
    return zuro_h2_result_from_error_code(zuro_last_error_or_unknown());
}

// Writes the 9 bytes that start a frame: 3 of length, 1 of type, 1 of flags, 4 of stream id. The
// length counts the payload alone, and callers see to it that there is room beforehand.
static void s_write_prefix(struct zuro_byte_buf* output, uint32_t length, enum zuro_h2_frame_type type, uint8_t flags,
                           uint32_t stream_id) {
    zuro_byte_buf_write_be24(output, length);
    zuro_byte_buf_write_u8(output, (uint8_t)type);
    zuro_byte_buf_write_u8(output, flags);
    zuro_byte_buf_write_be32(output, stream_id);
}

/* Prebuilt frames: encoded whole at construction, copied out as room allows. */

struct h2_frame_prebuilt {
    // Must stay the first member: the vtable functions cast between the base pointer and the full
    // record.
    struct zuro_h2_frame base;
    // Its storage lies directly behind this record, in the same allocation.
    struct zuro_byte_buf encoded;
    // The part of encoded that has not been copied out yet; it shrinks with each encode call.
    struct zuro_byte_cursor cursor;
};

// One release is enough, since the encoded bytes share the allocation that begins at frame.
static void s_prebuilt_destroy(struct zuro_h2_frame* frame) {
    zuro_mem_release(frame->alloc, frame);
}

// Copies as much as fits and keeps the rest for the next call. A PING takes 17 bytes: with 10
// free, the first call copies 10 and reports incomplete, and the next copies the other 7. The cut
// may fall anywhere, even inside the prefix, which is why no other frame may be encoded in
// between.
static int s_prebuilt_encode(struct zuro_h2_frame* base, struct zuro_h2_frame_encoder* encoder,
                             struct zuro_byte_buf* output, bool* complete) {
    struct h2_frame_prebuilt* frame = (struct h2_frame_prebuilt*)base;
    // A cursor that still spans the whole buffer means that nothing has been copied so far.
    if (frame->cursor.len == frame->encoded.len) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p Encoding frame type=%s stream_id=%u", encoder->logging_id,
                        zuro_h2_frame_type_to_str(base->type), base->stream_id);
    } else {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p Resume encoding frame type=%s stream_id=%u",
                        encoder->logging_id, zuro_h2_frame_type_to_str(base->type), base->stream_id);
    }
    size_t room = output->capacity - output->len;
    size_t count = frame->cursor.len < room ? frame->cursor.len : room;
    // Advancing returns the first count bytes and also moves the cursor past them, so a later call
    // resumes at the right byte.
    zuro_byte_buf_write_from_whole_cursor(output, zuro_byte_cursor_advance(&frame->cursor, count));
    *complete = frame->cursor.len == 0;
    if (!*complete) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p Incomplete encoding of frame type=%s stream_id=%u, will resume later...",
                        encoder->logging_id, zuro_h2_frame_type_to_str(base->type), base->stream_id);
    }
    return ZURO_OP_SUCCESS;
}

static const struct zuro_h2_frame_vtable s_prebuilt_vtable = {
    .destroy = s_prebuilt_destroy,
    .encode = s_prebuilt_encode,
};

// One allocation holds the record and the whole frame; the prefix is written, the caller adds the payload.
static struct h2_frame_prebuilt* s_prebuilt_new(struct zuro_allocator* allocator, enum zuro_h2_frame_type type,
                                                uint32_t stream_id, size_t payload_length, uint8_t flags) {
    size_t encoded_length = ZURO_H2_FRAME_PREFIX_SIZE + payload_length;
    struct h2_frame_prebuilt* frame = zuro_mem_calloc(allocator, 1, sizeof(*frame) + encoded_length);
    frame->base.vtable = &s_prebuilt_vtable;
    frame->base.alloc = allocator;
    frame->base.type = type;
    frame->base.stream_id = stream_id;
    // frame + 1 is the first byte after the record, where the extra encoded_length bytes of the
    // allocation begin.
    frame->encoded = zuro_byte_buf_from_empty_array((uint8_t*)(frame + 1), encoded_length);
    s_write_prefix(&frame->encoded, (uint32_t)payload_length, type, flags, stream_id);
    return frame;
}

static struct zuro_h2_frame* s_prebuilt_done(struct h2_frame_prebuilt* frame) {
    // The length field was written before the payload, so a constructor that adds more or fewer
    // bytes than it announced would send a frame the peer cannot parse. This check stops it here.
    ZURO_FATAL_ASSERT(frame->encoded.len == frame->encoded.capacity);
    // Taken last, because the cursor has to span the finished frame.
    frame->cursor = zuro_byte_cursor_from_buf(&frame->encoded);
    return &frame->base;
}

struct zuro_h2_frame* zuro_h2_frame_new_settings(struct zuro_allocator* allocator,
                                                 const struct zuro_http2_setting* settings_array,
                                                 size_t num_settings, bool ack) {
    // HTTP/2 requires an acknowledging SETTINGS frame to have an empty payload.
    if (ack && num_settings != 0) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    if (num_settings > ZURO_H2_MAX_SETTINGS_PER_FRAME) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "Cannot create SETTINGS frame with %zu settings, the limit is %zu.",
                        num_settings, (size_t)ZURO_H2_MAX_SETTINGS_PER_FRAME);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    // SETTINGS belongs to the connection, hence stream 0. Each entry takes 6 bytes, 2 for the id
    // and 4 for the value: two settings give a payload of 12 and a frame of 21 bytes.
    struct h2_frame_prebuilt* frame = s_prebuilt_new(allocator, ZURO_H2_FRAME_T_SETTINGS, 0, num_settings * 6,
                                                     ack ? ZURO_H2_FRAME_F_ACK : 0);
    frame->base.is_ack = ack;
    for (size_t i = 0; i < num_settings; ++i) {
        zuro_byte_buf_write_be16(&frame->encoded, (uint16_t)settings_array[i].id);
        zuro_byte_buf_write_be32(&frame->encoded, settings_array[i].value);
    }
    return s_prebuilt_done(frame);
}

struct zuro_h2_frame* zuro_h2_frame_new_ping(struct zuro_allocator* allocator, bool ack, const uint8_t opaque_data[8]) {
    struct h2_frame_prebuilt* frame = s_prebuilt_new(allocator, ZURO_H2_FRAME_T_PING, 0, 8, ack ? ZURO_H2_FRAME_F_ACK : 0);
    zuro_byte_buf_write(&frame->encoded, opaque_data, 8);
    // An acknowledgement answers the peer's measurement: it must not wait behind ordinary frames.
    frame->base.high_priority = ack;
    frame->base.is_ack = ack;
    return s_prebuilt_done(frame);
}

struct zuro_h2_frame* zuro_h2_frame_new_rst_stream(struct zuro_allocator* allocator, uint32_t stream_id,
                                                   uint32_t error_code) {
    // A reset concerns one particular stream, so 0, which stands for the connection, is refused
    // along with ids beyond the 31-bit range.
    if (stream_id == 0 || stream_id > ZURO_H2_STREAM_ID_MAX) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct h2_frame_prebuilt* frame = s_prebuilt_new(allocator, ZURO_H2_FRAME_T_RST_STREAM, stream_id, 4, 0);
    zuro_byte_buf_write_be32(&frame->encoded, error_code);
    return s_prebuilt_done(frame);
}

struct zuro_h2_frame* zuro_h2_frame_new_window_update(struct zuro_allocator* allocator, uint32_t stream_id,
                                                      uint32_t window_size_increment) {
    // Stream 0 is accepted here, unlike for RST_STREAM: it addresses the window of the whole
    // connection.
    if (stream_id > ZURO_H2_STREAM_ID_MAX) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    if (window_size_increment > ZURO_H2_WINDOW_UPDATE_MAX) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "Window increment size %u exceeds HTTP/2 max %u", window_size_increment,
                        ZURO_H2_WINDOW_UPDATE_MAX);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct h2_frame_prebuilt* frame = s_prebuilt_new(allocator, ZURO_H2_FRAME_T_WINDOW_UPDATE, stream_id, 4, 0);
    zuro_byte_buf_write_be32(&frame->encoded, window_size_increment);
    return s_prebuilt_done(frame);
}

struct zuro_h2_frame* zuro_h2_frame_new_goaway(struct zuro_allocator* allocator, uint32_t last_stream_id,
                                               uint32_t error_code, struct zuro_byte_cursor debug_data) {
    // An id out of range is treated as a programming error and asserted, not reported through the
    // return value.
    ZURO_FATAL_ASSERT(last_stream_id <= ZURO_H2_STREAM_ID_MAX);
    if (debug_data.len > ZURO_H2_GOAWAY_DEBUG_DATA_MAX) {
        // Cutting the text could split a character or a token: leave it out whole.
        ZURO_LOGF_WARN(ZURO_LS_HTTP_ENCODER,
                       "Sending GOAWAY without debug-data. Debug-data size %zu exceeds internal limit of %zu",
                       debug_data.len, (size_t)ZURO_H2_GOAWAY_DEBUG_DATA_MAX);
        // The cursor was passed by value, so the caller's copy keeps its length. This has to come
        // before the payload length is computed below.
        debug_data.len = 0;
    }
    // The payload is two 4-byte fields followed by the debug data: 10 bytes of text make a payload
    // of 18 and a frame of 27.
    struct h2_frame_prebuilt* frame =
        s_prebuilt_new(allocator, ZURO_H2_FRAME_T_GOAWAY, 0, 8 + debug_data.len, 0);
    zuro_byte_buf_write_be32(&frame->encoded, last_stream_id);
    zuro_byte_buf_write_be32(&frame->encoded, error_code);
    zuro_byte_buf_write_from_whole_cursor(&frame->encoded, debug_data);
    return s_prebuilt_done(frame);
}

/* HEADERS: the block is HPACK-encoded at the first encode, then cut into HEADERS and CONTINUATION frames. */

enum headers_state { HEADERS_INIT, HEADERS_FIRST_FRAME, HEADERS_CONTINUATION, HEADERS_COMPLETE };

struct h2_frame_headers {
    struct zuro_h2_frame base;
    // Counted reference, taken by the constructor and dropped on destroy. The headers are not read
    // until the first encode, so changes made before then are still sent.
    struct zuro_http_headers* headers;
    // 0 means no padding field at all; otherwise the field costs pad_length + 1 bytes.
    uint8_t pad_length;
    bool end_stream;
    bool has_priority;
    struct zuro_h2_frame_priority_settings priority;
    // Moves forward only, so a resumed encode continues where the last one ran out of room.
    enum headers_state state;
    struct zuro_byte_buf whole_encoded_header_block;
    // Points into whole_encoded_header_block and marks what remains to be sent; the buffer must
    // live as long as the frame.
    struct zuro_byte_cursor header_block_cursor;
};

// Also called by the constructor to undo a partly built frame.
static void s_headers_destroy(struct zuro_h2_frame* base) {
    struct h2_frame_headers* frame = (struct h2_frame_headers*)base;
    zuro_http_headers_release(frame->headers);
    zuro_byte_buf_clean_up(&frame->whole_encoded_header_block);
    zuro_mem_release(base->alloc, frame);
}

// Writes one HEADERS or CONTINUATION frame of the block; false when it has to wait for more room.
static bool s_headers_encode_one(struct h2_frame_headers* frame, struct zuro_h2_frame_encoder* encoder,
                                 struct zuro_byte_buf* output) {
    // Padding, priority and END_STREAM belong to the HEADERS frame alone; CONTINUATION frames
    // carry nothing but a piece of the block.
    bool first = frame->state == HEADERS_FIRST_FRAME;
    enum zuro_h2_frame_type type = first ? frame->base.type : ZURO_H2_FRAME_T_CONTINUATION;
    // Payload bytes that are not part of the header block.
    size_t overhead = 0;
    uint8_t flags = 0;
    if (first) {
        if (frame->pad_length > 0) {
            // The extra byte is the pad length field in front of the padding.
            overhead += (size_t)frame->pad_length + 1;
            flags |= ZURO_H2_FRAME_F_PADDED;
        }
        if (frame->has_priority) {
            // Four bytes of stream dependency and one of weight.
            overhead += 5;
            flags |= ZURO_H2_FRAME_F_PRIORITY;
        }
        if (frame->end_stream) flags |= ZURO_H2_FRAME_F_END_STREAM;
    }
    size_t free_space = output->capacity - output->len;
    if (free_space < ZURO_H2_FRAME_PREFIX_SIZE) goto wait;
    size_t max_payload = free_space - ZURO_H2_FRAME_PREFIX_SIZE;
    if (max_payload > encoder->max_frame_size) max_payload = encoder->max_frame_size;
    // Checked before the subtraction below, which would otherwise wrap around to a huge unsigned
    // size.
    if (max_payload < overhead) goto wait;
    size_t fragment = max_payload - overhead;
    // The last piece is sent however small it is, and an empty block still yields one frame. With
    // 200 bytes left, no padding or priority and 100 bytes free, the fragment is 91, and 109 bytes
    // remain for CONTINUATION. With 15 free it would be 6, less than the 9 bytes of a prefix, so
    // the frame waits.
    if (fragment >= frame->header_block_cursor.len) {
        fragment = frame->header_block_cursor.len;
        flags |= ZURO_H2_FRAME_F_END_HEADERS;
    } else if (fragment < overhead + ZURO_H2_FRAME_PREFIX_SIZE) {
        // A tiny fragment costs more in framing than it carries.
        goto wait;
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p Encoding frame type=%s stream_id=%u%s%s", encoder->logging_id,
                    zuro_h2_frame_type_to_str(type), frame->base.stream_id,
                    (flags & ZURO_H2_FRAME_F_END_HEADERS) ? " END_HEADERS" : "",
                    (first && frame->end_stream) ? " END_STREAM" : "");
    // Every reason to wait has been ruled out above, so a frame is written whole or not at all.
    // The order from here on is fixed by HTTP/2: pad length, priority, fragment, padding.
    s_write_prefix(output, (uint32_t)(fragment + overhead), type, flags, frame->base.stream_id);
    if (flags & ZURO_H2_FRAME_F_PADDED) zuro_byte_buf_write_u8(output, frame->pad_length);
    if (flags & ZURO_H2_FRAME_F_PRIORITY) {
        uint32_t dependency = frame->priority.stream_dependency;
        // Stream ids use 31 bits; the top bit of this field is the exclusive flag.
        if (frame->priority.stream_dependency_exclusive) dependency |= 0x80000000u;
        zuro_byte_buf_write_be32(output, dependency);
        zuro_byte_buf_write_u8(output, frame->priority.weight);
    }
    zuro_byte_buf_write_from_whole_cursor(output, zuro_byte_cursor_advance(&frame->header_block_cursor, fragment));
    if (flags & ZURO_H2_FRAME_F_PADDED) zuro_byte_buf_write_u8_n(output, 0, frame->pad_length);
    // Leaving HEADERS_FIRST_FRAME makes the next call produce a CONTINUATION without overhead.
    frame->state = (flags & ZURO_H2_FRAME_F_END_HEADERS) ? HEADERS_COMPLETE : HEADERS_CONTINUATION;
    return true;
wait:
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p Insufficient space to encode %s for stream %u right now",
                    encoder->logging_id, zuro_h2_frame_type_to_str(type), frame->base.stream_id);
    return false;
}

static int s_headers_encode(struct zuro_h2_frame* base, struct zuro_h2_frame_encoder* encoder,
                            struct zuro_byte_buf* output, bool* complete) {
    struct h2_frame_headers* frame = (struct h2_frame_headers*)base;
    // HPACK encoding changes compression state shared by all header blocks of the connection, so
    // it must run just once per frame. The state moves on after success, and resumed calls go
    // directly to the cutting.
    if (frame->state == HEADERS_INIT) {
        if (zuro_hpack_encode_header_block(&encoder->hpack, frame->headers, &frame->whole_encoded_header_block)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p Error doing HPACK encoding on %s of stream %u: %s",
                            encoder->logging_id, zuro_h2_frame_type_to_str(base->type), base->stream_id,
                            zuro_error_name(zuro_last_error()));
            return ZURO_OP_ERR;
        }
        frame->header_block_cursor = zuro_byte_cursor_from_buf(&frame->whole_encoded_header_block);
        frame->state = HEADERS_FIRST_FRAME;
    }
    // One call may write several frames. Given enough room and a limit of 16384, a block of 40000
    // bytes leaves as fragments of 16384, 16384 and 7232.
    while (frame->state != HEADERS_COMPLETE) {
        if (!s_headers_encode_one(frame, encoder, output)) break;
    }
    *complete = frame->state == HEADERS_COMPLETE;
    return ZURO_OP_SUCCESS;
}

static const struct zuro_h2_frame_vtable s_headers_vtable = {
    .destroy = s_headers_destroy,
    .encode = s_headers_encode,
};

struct zuro_h2_frame* zuro_h2_frame_new_headers(struct zuro_allocator* allocator, uint32_t stream_id,
                                                struct zuro_http_headers* headers, bool end_stream,
                                                uint8_t pad_length,
                                                const struct zuro_h2_frame_priority_settings* optional_priority) {
    if (stream_id == 0 || stream_id > ZURO_H2_STREAM_ID_MAX ||
        (optional_priority != NULL &&
         (optional_priority->stream_dependency == 0 || optional_priority->stream_dependency > ZURO_H2_STREAM_ID_MAX))) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    // Zeroed memory already means HEADERS_INIT and no priority.
    struct h2_frame_headers* frame = zuro_mem_calloc(allocator, 1, sizeof(*frame));
    frame->base.vtable = &s_headers_vtable;
    frame->base.alloc = allocator;
    frame->base.type = ZURO_H2_FRAME_T_HEADERS;
    frame->base.stream_id = stream_id;
    frame->headers = headers;
    // Must come before the buffer setup below, whose failure path runs s_headers_destroy and
    // releases this reference.
    zuro_http_headers_acquire(headers);
    frame->end_stream = end_stream;
    frame->pad_length = pad_length;
    if (optional_priority != NULL) {
        frame->has_priority = true;
        frame->priority = *optional_priority;
    }
    if (zuro_byte_buf_init(&frame->whole_encoded_header_block, allocator, HEADER_BLOCK_INITIAL_SIZE)) {
        s_headers_destroy(&frame->base);
        return NULL;
    }
    return &frame->base;
}

// Goes through the vtable because the two kinds of frame own different things. NULL is accepted.
void zuro_h2_frame_destroy(struct zuro_h2_frame* frame) {
    if (frame != NULL) frame->vtable->destroy(frame);
}

/* The encoder. */

int zuro_h2_frame_encoder_init(struct zuro_h2_frame_encoder* encoder, struct zuro_allocator* allocator,
                               const void* logging_id) {
    // Also clears has_errored and current_frame, so the encoder starts usable and idle.
    memset(encoder, 0, sizeof(*encoder));
    encoder->allocator = allocator;
    encoder->logging_id = logging_id;
    encoder->max_frame_size = zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_MAX_FRAME_SIZE];
    return zuro_hpack_encoder_init(&encoder->hpack, allocator, logging_id);
}

// Frees the HPACK state only; a frame that is still unfinished remains the caller's to destroy.
void zuro_h2_frame_encoder_clean_up(struct zuro_h2_frame_encoder* encoder) {
    zuro_hpack_encoder_clean_up(&encoder->hpack);
}

void zuro_h2_frame_encoder_set_setting_header_table_size(struct zuro_h2_frame_encoder* encoder, uint32_t value) {
    zuro_hpack_encoder_update_max_table_size(&encoder->hpack, value);
}

void zuro_h2_frame_encoder_set_setting_max_frame_size(struct zuro_h2_frame_encoder* encoder, uint32_t value) {
    // Stored without a range check. It applies to frames cut from now on, including the rest of a
    // header block already begun; prebuilt frames do not consult it.
    encoder->max_frame_size = value;
}

int zuro_h2_encode_frame(struct zuro_h2_frame_encoder* encoder, struct zuro_h2_frame* frame,
                         struct zuro_byte_buf* output, bool* complete) {
    // A failure may leave the HPACK state out of step with the peer, so the encoder refuses all
    // further frames passed to this function.
    if (encoder->has_errored) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p %s", encoder->logging_id,
                        "Encoder cannot be used again after an error");
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    // HTTP/2 allows no other frame between HEADERS and its CONTINUATION frames, and a prebuilt
    // frame may have been cut in the middle. Only the frame in progress may be passed until it
    // completes.
    if (encoder->current_frame != NULL && encoder->current_frame != frame) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p %s", encoder->logging_id,
                        "Cannot encode new frame until previous frame completes");
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    *complete = false;
    if (frame->vtable->encode(frame, encoder, output, complete)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p Failed to encode frame type=%s stream_id=%u, %s",
                        encoder->logging_id, zuro_h2_frame_type_to_str(frame->type), frame->stream_id,
                        zuro_error_name(zuro_last_error()));
        encoder->has_errored = true;
        return ZURO_OP_ERR;
    }
    // Remembers an unfinished frame so that the check above can insist on it. The encoder takes no
    // ownership: the caller keeps the frame alive meanwhile and destroys it afterwards.
    encoder->current_frame = *complete ? NULL : frame;
    return ZURO_OP_SUCCESS;
}

int zuro_h2_encode_data_frame(struct zuro_h2_frame_encoder* encoder, uint32_t stream_id,
                              struct zuro_input_stream* input, bool end_stream, uint8_t pad_length,
                              int32_t* stream_window_size_peer, uint32_t* connection_window_size_peer,
                              struct zuro_byte_buf* output, bool* body_complete, bool* body_stalled,
                              bool* body_failed) {
    // The signed cast lets one test refuse both 0 and ids above the 31-bit range, which turn
    // negative.
    if ((int32_t)stream_id < 1) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    *body_complete = false;
    *body_stalled = false;
    *body_failed = false;
    size_t free_space = output->capacity - output->len;
    size_t overhead = pad_length > 0 ? (size_t)pad_length + 1 : 0;
    // Becomes the largest payload allowed: the minimum of free space, frame size limit, stream
    // window and connection window. With 1000 bytes free, a stream window of 500 and the other
    // limits higher, room is 500; a pad_length of 10 leaves 489 for the body.
    size_t room = 0;
    if (free_space >= ZURO_H2_FRAME_PREFIX_SIZE) {
        room = free_space - ZURO_H2_FRAME_PREFIX_SIZE;
        if (room > encoder->max_frame_size) room = encoder->max_frame_size;
        // The stream window is signed because a peer's SETTINGS change can push it below zero.
        // Such a value must be caught before the cast to size_t, which would make it enormous.
        if (*stream_window_size_peer <= 0) {
            room = 0;
        } else if (room > (size_t)*stream_window_size_peer) {
            room = (size_t)*stream_window_size_peer;
        }
        if (room > *connection_window_size_peer) room = *connection_window_size_peer;
    }
    // Room for the padding alone is not enough; at least one body byte must fit. The call then
    // succeeds with no output and all three body flags false.
    if (room <= overhead) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p Insufficient space to encode DATA for stream %u right now",
                        encoder->logging_id, stream_id);
        return ZURO_OP_SUCCESS;
    }
    // The body is read straight into the message, after the prefix and the pad length byte.
    uint8_t* frame_start = output->buffer + output->len;
    size_t body_offset = ZURO_H2_FRAME_PREFIX_SIZE + (pad_length > 0 ? 1 : 0);
    size_t requested = room - overhead;
    // Shares memory with output but has its own length, so output->len stays put until the outcome
    // of the read is known. The capacity leaves space behind the body for the padding.
    struct zuro_byte_buf body = zuro_byte_buf_from_empty_array(frame_start + body_offset, requested);
    struct zuro_stream_status status;
    // On failure neither output->len nor the windows have changed; body_failed tells this case
    // apart from the invalid stream id above.
    if (zuro_input_stream_read(input, &body) || zuro_input_stream_get_status(input, &status)) {
        *body_failed = true;
        return ZURO_OP_ERR;
    }
    uint8_t flags = pad_length > 0 ? ZURO_H2_FRAME_F_PADDED : 0;
    // The body can be complete without END_STREAM when end_stream is false, which leaves the
    // stream open. Stalled means the input gave less than requested without ending: 100 of 489
    // bytes is a stall, while a full 489 only means that more may follow.
    if (status.is_end_of_stream) {
        *body_complete = true;
        if (end_stream) flags |= ZURO_H2_FRAME_F_END_STREAM;
    } else if (body.len < requested) {
        *body_stalled = true;
    }
    // An empty frame is worth sending only to carry END_STREAM. Otherwise the bytes reserved for
    // the prefix are simply left unused.
    if (body.len == 0 && !(flags & ZURO_H2_FRAME_F_END_STREAM)) {
        ZURO_LOGF_INFO(ZURO_LS_HTTP_ENCODER, "id=%p Stream %u produced 0 bytes of body data", encoder->logging_id,
                       stream_id);
        return ZURO_OP_SUCCESS;
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p Encoding frame type=DATA stream_id=%u data_len=%zu stalled=%d%s",
                    encoder->logging_id, stream_id, body.len, (int)*body_stalled,
                    (flags & ZURO_H2_FRAME_F_END_STREAM) ? " END_STREAM" : "");
    // Flow control counts the pad length byte and the padding as well, but not the prefix. A body
    // of 100 with pad_length 10 gives 111: the output grows by 120 bytes and both windows shrink
    // by 111. Since the payload never exceeds room, neither window drops below zero here.
    size_t payload_length = body.len + overhead;
    s_write_prefix(output, (uint32_t)payload_length, ZURO_H2_FRAME_T_DATA, flags, stream_id);
    if (pad_length > 0) zuro_byte_buf_write_u8(output, pad_length);
    // The body is already in place: prefix and pad length end exactly where it starts, so the
    // length only steps over it. The padding must be written after this step, or it would
    // overwrite the body.
    output->len += body.len;
    if (pad_length > 0) zuro_byte_buf_write_u8_n(output, 0, pad_length);
    *stream_window_size_peer -= (int32_t)payload_length;
    *connection_window_size_peer -= (uint32_t)payload_length;
    return ZURO_OP_SUCCESS;
}
