// The HTTP/2 frame decoder: a state machine that each chunk of received bytes runs over. A state names the
// number of bytes it needs in one piece; when a chunk ends short of that, the bytes wait in a 9-byte
// scratch buffer (the largest need of any state) for the next chunk. DATA payloads are handed on as
// cursors into the caller's bytes, never copied.

#include "runtime/http/h2_decoder.h"

#include <stdio.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/hpack.h"
#include "runtime/http/http_string_rules.h"

// The buffer lives inside the decoder and does not grow, so no state may be declared with a need
// above this number.
#define SCRATCH_SIZE 9
#define COOKIE_BUFFER_INITIAL_SIZE 512
// Charged for each field on top of its name and value, so that a block of many tiny fields still
// reaches the list limit: a one-byte name with an empty value counts as 33.
#define HEADER_FIELD_OVERHEAD 32

// The array also holds the string's terminating zero, which is not part of the preface; the
// constructor leaves it out and expects 24 bytes.
static const uint8_t s_client_preface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// The text is passed through %s, so it may be a variable, as it is in s_malformed. DECODER_LOGF
// joins its format to a string literal and so needs a literal.
#define DECODER_LOG(level, decoder, text) ZURO_LOGF_##level(ZURO_LS_HTTP_DECODER, "id=%p %s", (decoder)->logging_id, text)
#define DECODER_LOGF(level, decoder, format, ...)                                                                   \
    ZURO_LOGF_##level(ZURO_LS_HTTP_DECODER, "id=%p " format, (decoder)->logging_id, __VA_ARGS__)

// The values index s_pseudo_names and the pseudo_ arrays of header_block. Their order is also the
// order in which the fields are delivered, whatever order they arrived in.
enum pseudo_header { PSEUDO_METHOD, PSEUDO_SCHEME, PSEUDO_AUTHORITY, PSEUDO_PATH, PSEUDO_STATUS, PSEUDO_COUNT };
static const char* const s_pseudo_names[PSEUDO_COUNT] = {":method", ":scheme", ":authority", ":path", ":status"};

struct zuro_h2_decoder;
// A state function gets at least bytes_required bytes, advances the input past what it uses and
// takes the same amount off frame.payload_len. Success without a change of state means that it has
// used up the input and wants to run again on the next chunk.
typedef struct zuro_h2_result(state_fn)(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input);

struct decoder_state {
    state_fn* fn;
    // Serves twice: zuro_h2_decode gathers this many bytes before running the state, and
    // s_set_state refuses to enter the state when the payload has fewer left. With 0 the state
    // runs even on empty input, which lets an empty payload finish without waiting for another
    // chunk.
    uint32_t bytes_required;
    const char* name;
};

// Three lifetimes meet here: frame is zeroed at the end of each frame, header_block lasts from
// HEADERS or PUSH_PROMISE through the last CONTINUATION, and the settings and the HPACK state last
// as long as the decoder.
struct zuro_h2_decoder {
    struct zuro_allocator* alloc;
    const void* logging_id;
    struct zuro_hpack_decoder hpack;
    bool is_server;
    // Points into scratch_storage of this same struct, so a decoder must not be copied or moved by
    // value.
    struct zuro_byte_buf scratch;
    uint8_t scratch_storage[SCRATCH_SIZE];
    const struct decoder_state* state;
    // Set by s_set_state and s_end_frame; zuro_h2_decode clears it before each run and goes on
    // looping as long as it comes back true.
    bool state_changed;
    bool connection_preface_satisfied;
    struct zuro_byte_cursor preface_left;
    struct {
        enum zuro_h2_frame_type type;
        uint32_t stream_id;
        // Payload bytes still to be read. Once the padding length is known, the padding is taken
        // out of this number and counted in padding_len alone.
        uint32_t payload_len;
        uint8_t padding_len;
        bool ack;
        bool end_stream;
        bool end_headers;
        bool has_priority;
    } frame;
    struct {
        uint32_t last_stream;
        uint32_t error_code;
        struct zuro_byte_buf debug_data;
    } goaway;
    struct {
        // Non-zero exactly while a header block is open. The prefix state relies on this to demand
        // CONTINUATION frames on the same stream and nothing else in between.
        uint32_t stream_id;
        enum zuro_http_header_block block_type;
        struct zuro_byte_buf pseudo_values[PSEUDO_COUNT];
        bool pseudo_present[PSEUDO_COUNT];
        enum zuro_http_header_compression pseudo_compression[PSEUDO_COUNT];
        // Set when the first regular field or the end of the block settles the pseudo-headers; a
        // pseudo-header that comes later makes the block malformed.
        bool pseudoheaders_done;
        bool is_push_promise;
        // Kept here because frame is cleared between frames and a CONTINUATION does not carry the
        // flag, while on_end_stream has to wait for the end of the whole block.
        bool ends_stream;
        // Concerns this block alone, not the connection. The remaining entries are still run
        // through HPACK, because its table is shared by all streams and must stay in step with the
        // peer's.
        bool malformed;
        bool body_headers_forbidden;
        uint64_t header_list_size;
        struct zuro_byte_buf cookies;
        enum zuro_http_header_compression cookie_compression;
    } header_block;
    uint32_t enable_push;
    uint32_t max_frame_size;
    uint32_t max_header_list_size;
    struct zuro_array_list settings_buffer;
    const struct zuro_h2_decoder_callbacks* vtable;
    void* userdata;
    // Set on the first failure and not cleared again: the position within the frame is lost, so
    // zuro_h2_decode must not be called any more.
    bool has_errored;
};

// Declares the function and defines its table entry together, ahead of all the bodies, because the
// states refer to one another in circles, as the settings loop and the settings entry do.
#define DECLARE_STATE(fn_name, bytes) \
    static state_fn s_state_fn_##fn_name; \
    static const struct decoder_state s_state_##fn_name = {s_state_fn_##fn_name, bytes, #fn_name};

DECLARE_STATE(prefix, 9)
DECLARE_STATE(padding_len, 1)
DECLARE_STATE(padding, 0)
DECLARE_STATE(priority_block, 5)
DECLARE_STATE(header_block_loop, 0)
DECLARE_STATE(header_block_entry, 1)
DECLARE_STATE(frame_data, 0)
DECLARE_STATE(frame_headers, 0)
DECLARE_STATE(frame_priority, 0)
DECLARE_STATE(frame_rst_stream, 4)
DECLARE_STATE(frame_settings_begin, 0)
DECLARE_STATE(frame_settings_loop, 0)
DECLARE_STATE(frame_settings_i, 6)
DECLARE_STATE(frame_push_promise, 4)
DECLARE_STATE(frame_ping, 8)
DECLARE_STATE(frame_goaway, 8)
DECLARE_STATE(frame_goaway_debug_data, 0)
DECLARE_STATE(frame_window_update, 4)
DECLARE_STATE(frame_continuation, 0)
DECLARE_STATE(frame_unknown, 0)
DECLARE_STATE(connection_preface_string, 1)

struct frame_type_rule {
    // Bits outside this mask are dropped before any flag is read, so a flag that has no meaning
    // for a type cannot take effect. It matters most for 0x01, which is ACK on SETTINGS and PING
    // but END_STREAM on DATA and HEADERS.
    uint8_t kept_flags;
    // -1: must be 0; 1: must be non-zero; 0: either.
    int stream_id_rule;
    // Entered after the optional padding length and priority block have been read, so these states
    // see nothing but their own layout.
    const struct decoder_state* payload_state;
};

// Indexed by frame type. For HEADERS, 0x2D is END_STREAM 0x01, END_HEADERS 0x04, PADDED 0x08 and
// PRIORITY 0x20. CONTINUATION keeps END_HEADERS alone and so is never treated as padded.
static const struct frame_type_rule s_frame_rules[ZURO_H2_FRAME_TYPE_COUNT] = {
    [ZURO_H2_FRAME_T_DATA] = {0x09, 1, &s_state_frame_data},
    [ZURO_H2_FRAME_T_HEADERS] = {0x2D, 1, &s_state_frame_headers},
    [ZURO_H2_FRAME_T_PRIORITY] = {0x00, 1, &s_state_frame_priority},
    [ZURO_H2_FRAME_T_RST_STREAM] = {0x00, 1, &s_state_frame_rst_stream},
    [ZURO_H2_FRAME_T_SETTINGS] = {0x01, -1, &s_state_frame_settings_begin},
    [ZURO_H2_FRAME_T_PUSH_PROMISE] = {0x0C, 1, &s_state_frame_push_promise},
    [ZURO_H2_FRAME_T_PING] = {0x01, -1, &s_state_frame_ping},
    [ZURO_H2_FRAME_T_GOAWAY] = {0x00, -1, &s_state_frame_goaway},
    [ZURO_H2_FRAME_T_WINDOW_UPDATE] = {0x00, 0, &s_state_frame_window_update},
    [ZURO_H2_FRAME_T_CONTINUATION] = {0x04, 1, &s_state_frame_continuation},
    [ZURO_H2_FRAME_T_UNKNOWN] = {0x00, 0, &s_state_frame_unknown},
};

// Calls a callback slot when it is set; a failure ends decoding with the callback's own result.
// Calls a callback slot when it is set; a failure ends decoding with the callback's own result.
#define DECODER_CALL(decoder, slot, ...)                                                                            \
    do {                                                                                                            \
        if ((decoder)->vtable->slot != NULL) {                                                                      \
            DECODER_LOG(TRACE, decoder, "Invoking callback " #slot);                                                \
            struct zuro_h2_result callback_result =                                                                 \
                (decoder)->vtable->slot(__VA_ARGS__ __VA_OPT__(, )(decoder)->userdata);                             \
            if (zuro_h2_result_failed(callback_result)) {                                                           \
                DECODER_LOGF(ERROR, decoder, "Error from callback " #slot ", %s->%s",                               \
                             zuro_http2_error_code_to_str(callback_result.h2_code),                                 \
                             zuro_error_name(callback_result.error_code));                                          \
                return callback_result;                                                                             \
            }                                                                                                       \
        }                                                                                                           \
    } while (0)

// Callers take the bytes they have read off payload_len before calling, since the check compares
// what is left with the need of the next state. A PING with a 5-byte payload fails here, because
// its state needs 8. The check is also what keeps the later fixed subtractions from wrapping below
// zero.
static struct zuro_h2_result s_set_state(struct zuro_h2_decoder* decoder, const struct decoder_state* state) {
    if (decoder->frame.payload_len < state->bytes_required) {
        DECODER_LOGF(ERROR, decoder, "%s payload is too small", zuro_h2_frame_type_to_str(decoder->frame.type));
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FRAME_SIZE_ERROR);
    }
    DECODER_LOGF(TRACE, decoder, "Moving from state '%s' to '%s'", decoder->state->name, state->name);
    decoder->scratch.len = 0;
    decoder->state = state;
    decoder->state_changed = true;
    return zuro_h2_result_success();
}

// Anything left over means that the frame was longer than its layout: a PING of 10 bytes has 2
// left after its state ran and is refused. The frame is then zeroed, so no flag or length carries
// over into the next one.
static struct zuro_h2_result s_end_frame(struct zuro_h2_decoder* decoder) {
    if (decoder->frame.payload_len > 0 || decoder->frame.padding_len > 0) {
        DECODER_LOGF(ERROR, decoder, "%s frame payload is too large", zuro_h2_frame_type_to_str(decoder->frame.type));
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FRAME_SIZE_ERROR);
    }
    DECODER_LOGF(TRACE, decoder, "%s frame complete", zuro_h2_frame_type_to_str(decoder->frame.type));
    memset(&decoder->frame, 0, sizeof(decoder->frame));
    // The next frame's prefix is not part of this frame's payload: no size check here.
    decoder->scratch.len = 0;
    decoder->state = &s_state_prefix;
    decoder->state_changed = true;
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_decoder_failure_from_last_error(void) {
    return zuro_h2_result_from_last_error();
}

// Runs states until one of them needs bytes that have not arrived. On success the whole chunk has
// been taken, with an unfinished piece kept in scratch or in the state itself, so the caller goes
// on with the next bytes received. On failure data stays wherever decoding stopped.
struct zuro_h2_result zuro_h2_decode(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* data) {
    ZURO_PRECONDITION(!decoder->has_errored);
    do {
        decoder->state_changed = false;
        uint32_t required = decoder->state->bytes_required;
        struct zuro_h2_result result;
        // The fast path passes the caller's whole chunk, not just the required bytes, so a state
        // can take more than its minimum. Bytes already waiting in scratch rule it out, as they
        // come first in the stream.
        if (decoder->scratch.len == 0 && data->len >= required) {
            DECODER_LOGF(TRACE, decoder, "Running state '%s' with %zu bytes available", decoder->state->name,
                         data->len);
            result = decoder->state->fn(decoder, data);
        } else {
            // Tops up scratch to exactly the need. For a prefix cut after 4 bytes, the first call
            // stores 4 and returns; when 20 more arrive, 5 are taken, the state runs on the full 9
            // and 15 stay in data.
            size_t missing = required - decoder->scratch.len;
            size_t take = data->len < missing ? data->len : missing;
            zuro_byte_buf_write_from_whole_cursor(&decoder->scratch, zuro_byte_cursor_advance(data, take));
            if (decoder->scratch.len < required) {
                DECODER_LOGF(TRACE, decoder, "State '%s' requires %u bytes, but only %zu available, trying again later",
                             decoder->state->name, required, decoder->scratch.len);
                return zuro_h2_result_success();
            }
            DECODER_LOGF(TRACE, decoder, "Running state '%s' (using scratch)", decoder->state->name);
            // Here the state sees just the required bytes and must change state, since scratch is
            // emptied only by a change. The states that may stay where they are declare a need of
            // 0 or 1, and with such a need scratch never receives a byte.
            struct zuro_byte_cursor scratch = zuro_byte_cursor_from_buf(&decoder->scratch);
            result = decoder->state->fn(decoder, &scratch);
        }
        if (zuro_h2_result_failed(result)) {
            decoder->has_errored = true;
            return result;
        }
    } while (decoder->state_changed);
    return zuro_h2_result_success();
}

/* Frame prefix, padding and priority. */

static struct zuro_h2_result s_state_fn_connection_preface_string(struct zuro_h2_decoder* decoder,
                                                                  struct zuro_byte_cursor* input) {
    // Compares as much as has arrived, so a wrong byte is refused with its own chunk and not after
    // all 24. A first chunk holding PRI leaves 21 bytes to match. At the end s_end_frame leads to
    // the prefix state, which still demands a SETTINGS frame.
    size_t count = input->len < decoder->preface_left.len ? input->len : decoder->preface_left.len;
    struct zuro_byte_cursor expected = zuro_byte_cursor_advance(&decoder->preface_left, count);
    struct zuro_byte_cursor received = zuro_byte_cursor_advance(input, count);
    if (!zuro_byte_cursor_eq(&expected, &received)) {
        DECODER_LOG(ERROR, decoder, "Client connection preface is invalid");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    if (decoder->preface_left.len == 0) return s_end_frame(decoder);
    return zuro_h2_result_success();
}

// Checks the prefix in full before any payload is read, then picks the next state in the order
// padding length, priority block, payload. The 9 prefix bytes are not counted in payload_len.
static struct zuro_h2_result s_state_fn_prefix(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    uint32_t payload_len = 0;
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t stream_id = 0;
    zuro_byte_cursor_read_be24(input, &payload_len);
    zuro_byte_cursor_read_u8(input, &type);
    zuro_byte_cursor_read_u8(input, &flags);
    zuro_byte_cursor_read_be32(input, &stream_id);
    // All types the decoder does not know fold into one value, which keeps the index into
    // s_frame_rules in range and leads to the state that skips the payload.
    decoder->frame.type = type >= ZURO_H2_FRAME_T_UNKNOWN ? ZURO_H2_FRAME_T_UNKNOWN : (enum zuro_h2_frame_type)type;
    const struct frame_type_rule* rule = &s_frame_rules[decoder->frame.type];
    flags &= rule->kept_flags;
    decoder->frame.ack = (flags & ZURO_H2_FRAME_F_ACK) != 0;
    decoder->frame.end_stream = (flags & ZURO_H2_FRAME_F_END_STREAM) != 0;
    decoder->frame.end_headers = (flags & ZURO_H2_FRAME_F_END_HEADERS) != 0;
    // The payload of a PRIORITY frame is the same 5-byte block that HEADERS may carry in front, so
    // the type alone sends it through the same state.
    decoder->frame.has_priority = (flags & ZURO_H2_FRAME_F_PRIORITY) != 0 || decoder->frame.type == ZURO_H2_FRAME_T_PRIORITY;
    bool padded = (flags & ZURO_H2_FRAME_F_PADDED) != 0;
    decoder->frame.payload_len = payload_len;
    if (!decoder->connection_preface_satisfied) {
        // An acknowledgement does not count as the opening SETTINGS, since it carries no settings
        // of the peer.
        if (decoder->frame.type != ZURO_H2_FRAME_T_SETTINGS || decoder->frame.ack) {
            DECODER_LOG(ERROR, decoder, "First frame must be SETTINGS");
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
        DECODER_LOG(TRACE, decoder, "Connection preface satisfied.");
        decoder->connection_preface_satisfied = true;
    }
    // Drops the reserved top bit, so 0x80000001 is read as stream 1. The zero checks below need
    // the masked value.
    decoder->frame.stream_id = stream_id & ZURO_H2_STREAM_ID_MAX;
    if (rule->stream_id_rule < 0 && decoder->frame.stream_id != 0) {
        DECODER_LOGF(ERROR, decoder, "Stream ID for %s frame must be 0.", zuro_h2_frame_type_to_str(decoder->frame.type));
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    if (rule->stream_id_rule > 0 && decoder->frame.stream_id == 0) {
        DECODER_LOGF(ERROR, decoder, "Stream ID for %s frame cannot be 0.", zuro_h2_frame_type_to_str(decoder->frame.type));
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // Frames of a header block must follow each other without a gap. A stray CONTINUATION cannot
    // match, because the open stream is then 0 and the rule above has already refused stream 0.
    // While a block is open, any other frame is an error, even one for a different stream or of an
    // unknown type.
    if (decoder->frame.type == ZURO_H2_FRAME_T_CONTINUATION) {
        if (decoder->header_block.stream_id != decoder->frame.stream_id) {
            DECODER_LOG(ERROR, decoder, "Unexpected CONTINUATION frame.");
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
    } else if (decoder->header_block.stream_id != 0) {
        DECODER_LOG(ERROR, decoder, "Expected CONTINUATION frame.");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // The limit applies to the payload as sent, padding included, and a frame of exactly the limit
    // passes.
    if (payload_len > decoder->max_frame_size) {
        DECODER_LOGF(ERROR, decoder, "Decoder's max frame size is %u, but frame of size %u was received.",
                     decoder->max_frame_size, payload_len);
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FRAME_SIZE_ERROR);
    }
    DECODER_LOGF(TRACE, decoder, "Done decoding frame prefix (type=%s stream-id=%u payload-len=%u), moving on to payload",
                 zuro_h2_frame_type_to_str(decoder->frame.type), decoder->frame.stream_id, payload_len);
    if (padded) return s_set_state(decoder, &s_state_padding_len);
    if (decoder->frame.type == ZURO_H2_FRAME_T_DATA) {
        // Reports an overhead of 0. For a padded frame the overhead is not known yet, so
        // s_state_fn_padding_len makes this call instead; one DATA frame gets it once.
        DECODER_CALL(decoder, on_data_begin, decoder->frame.stream_id, payload_len, 0, decoder->frame.end_stream);
    }
    return s_set_state(decoder, decoder->frame.has_priority ? &s_state_priority_block : rule->payload_state);
}

// The length byte and the padding both belong to the payload. With a payload of 10 and a padding
// of 3, 4 bytes come off and 6 remain for content.
static struct zuro_h2_result s_state_fn_padding_len(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    uint8_t padding = 0;
    zuro_byte_cursor_read_u8(input, &padding);
    // Equality is allowed and means a frame of nothing but padding: with a payload of 5, a padding
    // of 4 leaves 0 content, while 5 would need 6 bytes and fails.
    if ((uint32_t)padding + 1 > decoder->frame.payload_len) {
        DECODER_LOG(ERROR, decoder, "Padding length exceeds payload length");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    if (decoder->frame.type == ZURO_H2_FRAME_T_DATA) {
        // Must come before the subtraction below, since the callback is given the full payload
        // length and, next to it, how much of that is padding with its length byte.
        DECODER_CALL(decoder, on_data_begin, decoder->frame.stream_id, decoder->frame.payload_len,
                     (uint32_t)padding + 1, decoder->frame.end_stream);
    }
    decoder->frame.payload_len -= (uint32_t)padding + 1;
    decoder->frame.padding_len = padding;
    DECODER_LOGF(TRACE, decoder, "Padding length of frame: %u", (unsigned)padding);
    return s_set_state(decoder, decoder->frame.has_priority ? &s_state_priority_block
                                                            : s_frame_rules[decoder->frame.type].payload_state);
}

// Entered by the frame types that can be padded, whether or not they were. Without padding it
// skips nothing and ends the frame in the same run; with padding it may take several chunks.
static struct zuro_h2_result s_state_fn_padding(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    size_t skip = input->len < decoder->frame.padding_len ? input->len : decoder->frame.padding_len;
    zuro_byte_cursor_advance(input, skip);
    decoder->frame.padding_len -= (uint8_t)skip;
    if (decoder->frame.padding_len == 0) return s_end_frame(decoder);
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_state_fn_priority_block(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    // Priorities are advisory; this side does not schedule by them.
    zuro_byte_cursor_advance(input, 5);
    // Cannot wrap, since this state is entered only with at least 5 bytes of payload left. For
    // HEADERS the rest is the header block; for PRIORITY it should be nothing.
    decoder->frame.payload_len -= 5;
    return s_set_state(decoder, s_frame_rules[decoder->frame.type].payload_state);
}

// The priority block state has already read the content, so all that remains is the length check
// in s_end_frame: a PRIORITY payload of 6 bytes fails there.
static struct zuro_h2_result s_state_fn_frame_priority(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    (void)input;
    return s_end_frame(decoder);
}

/* DATA and the small fixed frames. */

static struct zuro_h2_result s_state_fn_frame_data(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    // Runs once per chunk until the payload is used up. A frame of 100 bytes arriving as 60 and 40
    // gives two on_data_i calls and one on_data_end; an empty frame gives on_data_end alone.
    size_t take = input->len < decoder->frame.payload_len ? input->len : decoder->frame.payload_len;
    if (take > 0) {
        struct zuro_byte_cursor data = zuro_byte_cursor_advance(input, take);
        // Counted before the callback, because DECODER_CALL returns from this function when the
        // callback fails.
        decoder->frame.payload_len -= (uint32_t)take;
        DECODER_CALL(decoder, on_data_i, decoder->frame.stream_id, data);
    }
    if (decoder->frame.payload_len > 0) return zuro_h2_result_success();
    DECODER_CALL(decoder, on_data_end, decoder->frame.stream_id);
    // Reported before the padding has been skipped: the padding carries nothing for the stream,
    // and its length went out with on_data_begin.
    if (decoder->frame.end_stream) DECODER_CALL(decoder, on_end_stream, decoder->frame.stream_id);
    return s_set_state(decoder, &s_state_padding);
}

static struct zuro_h2_result s_state_fn_frame_rst_stream(struct zuro_h2_decoder* decoder,
                                                         struct zuro_byte_cursor* input) {
    uint32_t error_code = 0;
    zuro_byte_cursor_read_be32(input, &error_code);
    decoder->frame.payload_len -= 4;
    // The error code is handed on as received, without a check against the known codes.
    DECODER_CALL(decoder, on_rst_stream, decoder->frame.stream_id, error_code);
    return s_end_frame(decoder);
}

static struct zuro_h2_result s_state_fn_frame_window_update(struct zuro_h2_decoder* decoder,
                                                            struct zuro_byte_cursor* input) {
    uint32_t increment = 0;
    zuro_byte_cursor_read_be32(input, &increment);
    decoder->frame.payload_len -= 4;
    // The mask drops the reserved top bit. An increment of 0 and stream 0, which stands for the
    // whole connection, are both passed on for the callback to judge.
    DECODER_CALL(decoder, on_window_update, decoder->frame.stream_id, increment & ZURO_H2_WINDOW_UPDATE_MAX);
    return s_end_frame(decoder);
}

static struct zuro_h2_result s_state_fn_frame_ping(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    // The callbacks get a pointer to this local array, so the 8 bytes are good only until the
    // callback returns.
    uint8_t opaque[8];
    zuro_byte_cursor_read(input, opaque, sizeof(opaque));
    decoder->frame.payload_len -= 8;
    if (decoder->frame.ack) {
        DECODER_CALL(decoder, on_ping_ack, opaque);
    } else {
        DECODER_CALL(decoder, on_ping, opaque);
    }
    return s_end_frame(decoder);
}

// Discards the payload chunk by chunk, with no callback. The frame has still passed the size limit
// and the header block rule in the prefix state.
static struct zuro_h2_result s_state_fn_frame_unknown(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    size_t skip = input->len < decoder->frame.payload_len ? input->len : decoder->frame.payload_len;
    zuro_byte_cursor_advance(input, skip);
    decoder->frame.payload_len -= (uint32_t)skip;
    if (decoder->frame.payload_len > 0) return zuro_h2_result_success();
    return s_end_frame(decoder);
}

/* SETTINGS. */

struct setting_limit {
    // Both bounds are themselves allowed values, and error is the code reported for a value
    // outside them.
    uint32_t min;
    uint32_t max;
    uint32_t error;
};

// Indexed by setting id. An id inside the range without an entry would be left all zero and refuse
// every value except 0, so a new setting needs its line here.
static const struct setting_limit s_setting_limits[ZURO_HTTP2_SETTINGS_END_RANGE] = {
    [ZURO_HTTP2_SETTINGS_HEADER_TABLE_SIZE] = {0, UINT32_MAX, ZURO_HTTP2_ERR_PROTOCOL_ERROR},
    [ZURO_HTTP2_SETTINGS_ENABLE_PUSH] = {0, 1, ZURO_HTTP2_ERR_PROTOCOL_ERROR},
    [ZURO_HTTP2_SETTINGS_MAX_CONCURRENT_STREAMS] = {0, UINT32_MAX, ZURO_HTTP2_ERR_PROTOCOL_ERROR},
    [ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE] = {0, ZURO_H2_WINDOW_UPDATE_MAX, ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR},
    [ZURO_HTTP2_SETTINGS_MAX_FRAME_SIZE] = {16384, ZURO_H2_PAYLOAD_MAX, ZURO_HTTP2_ERR_PROTOCOL_ERROR},
    [ZURO_HTTP2_SETTINGS_MAX_HEADER_LIST_SIZE] = {0, UINT32_MAX, ZURO_HTTP2_ERR_PROTOCOL_ERROR},
};

static struct zuro_h2_result s_state_fn_frame_settings_begin(struct zuro_h2_decoder* decoder,
                                                             struct zuro_byte_cursor* input) {
    (void)input;
    if (decoder->frame.ack) {
        if (decoder->frame.payload_len != 0) {
            DECODER_LOGF(ERROR, decoder, "SETTINGS ACK frame received, but it has non-0 payload length %u",
                         decoder->frame.payload_len);
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FRAME_SIZE_ERROR);
        }
        DECODER_CALL(decoder, on_settings_ack);
        return s_end_frame(decoder);
    }
    // Each entry is 6 bytes, so this check lets the loop come out at exactly 0: a length of 18
    // gives three entries, 20 is refused. An empty frame passes and reports no settings.
    if (decoder->frame.payload_len % 6 != 0) {
        DECODER_LOGF(ERROR, decoder, "Settings frame payload length is %u, but it must be divisible by %u",
                     decoder->frame.payload_len, 6u);
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FRAME_SIZE_ERROR);
    }
    return s_set_state(decoder, &s_state_frame_settings_loop);
}

static struct zuro_h2_result s_state_fn_frame_settings_loop(struct zuro_h2_decoder* decoder,
                                                            struct zuro_byte_cursor* input) {
    (void)input;
    // Alternates with the entry state until the payload is used up. The settings are reported
    // together at the end, so when the third entry is invalid the first two do not reach the
    // callback either. A setting sent twice appears twice, in the order received.
    if (decoder->frame.payload_len > 0) return s_set_state(decoder, &s_state_frame_settings_i);
    size_t count = zuro_array_list_length(&decoder->settings_buffer);
    // Points into the decoder's own buffer, which is cleared right after the callback, so the
    // callback must not keep the pointer.
    const struct zuro_http2_setting* settings = count > 0 ? decoder->settings_buffer.data : NULL;
    DECODER_CALL(decoder, on_settings, settings, count);
    zuro_array_list_clear(&decoder->settings_buffer);
    return s_end_frame(decoder);
}

static struct zuro_h2_result s_state_fn_frame_settings_i(struct zuro_h2_decoder* decoder,
                                                         struct zuro_byte_cursor* input) {
    uint16_t id = 0;
    uint32_t value = 0;
    zuro_byte_cursor_read_be16(input, &id);
    zuro_byte_cursor_read_be32(input, &value);
    // The range check has to come before the table lookup, since the id is any 16-bit number the
    // peer chose. An id outside the range is ignored, but its 6 bytes are still counted below.
    if (id >= ZURO_HTTP2_SETTINGS_BEGIN_RANGE && id < ZURO_HTTP2_SETTINGS_END_RANGE) {
        const struct setting_limit* limit = &s_setting_limits[id];
        if (value < limit->min || value > limit->max) {
            DECODER_LOGF(ERROR, decoder, "A value of SETTING frame is invalid, id: %hu, value: %u", id, value);
            return zuro_h2_result_from_h2_code(limit->error);
        }
        struct zuro_http2_setting setting = {.id = id, .value = value};
        if (zuro_array_list_push_back(&decoder->settings_buffer, &setting)) {
            DECODER_LOGF(ERROR, decoder, "Writing setting to buffer failed, %s", zuro_error_name(zuro_last_error()));
            return s_decoder_failure_from_last_error();
        }
    }
    decoder->frame.payload_len -= 6;
    return s_set_state(decoder, &s_state_frame_settings_loop);
}

/* GOAWAY. */

static struct zuro_h2_result s_state_fn_frame_goaway(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    zuro_byte_cursor_read_be32(input, &decoder->goaway.last_stream);
    decoder->goaway.last_stream &= ZURO_H2_STREAM_ID_MAX;
    zuro_byte_cursor_read_be32(input, &decoder->goaway.error_code);
    decoder->frame.payload_len -= 8;
    decoder->goaway.debug_data.len = 0;
    // Reserves room for all the debug data at once, so the next state's writes fit: a payload of
    // 20 leaves 12. The frame size limit also bounds this allocation.
    if (zuro_byte_buf_reserve(&decoder->goaway.debug_data, decoder->frame.payload_len)) {
        return s_decoder_failure_from_last_error();
    }
    return s_set_state(decoder, &s_state_frame_goaway_debug_data);
}

static struct zuro_h2_result s_state_fn_frame_goaway_debug_data(struct zuro_h2_decoder* decoder,
                                                                struct zuro_byte_cursor* input) {
    // Collects the debug data across chunks so that on_goaway gets it in one piece. Without debug
    // data it runs at once, even on empty input, and reports an empty cursor.
    size_t take = input->len < decoder->frame.payload_len ? input->len : decoder->frame.payload_len;
    zuro_byte_buf_write_from_whole_cursor(&decoder->goaway.debug_data, zuro_byte_cursor_advance(input, take));
    decoder->frame.payload_len -= (uint32_t)take;
    if (decoder->frame.payload_len > 0) return zuro_h2_result_success();
    DECODER_CALL(decoder, on_goaway, decoder->goaway.last_stream, decoder->goaway.error_code,
                 zuro_byte_cursor_from_buf(&decoder->goaway.debug_data));
    // Only the length is reset; the memory is kept for a later GOAWAY and freed with the decoder.
    decoder->goaway.debug_data.len = 0;
    return s_end_frame(decoder);
}

/* Header blocks. */

static void s_reset_header_block(struct zuro_h2_decoder* decoder) {
    // Empties the block but keeps its buffers. They are set aside before the memset and put back
    // after it, since zeroing them would leak their memory and force new allocations for each
    // block. The zeroed stream id marks that no block is open.
    for (int i = 0; i < PSEUDO_COUNT; ++i) decoder->header_block.pseudo_values[i].len = 0;
    struct zuro_byte_buf cookies = decoder->header_block.cookies;
    struct zuro_byte_buf pseudo_values[PSEUDO_COUNT];
    memcpy(pseudo_values, decoder->header_block.pseudo_values, sizeof(pseudo_values));
    memset(&decoder->header_block, 0, sizeof(decoder->header_block));
    memcpy(decoder->header_block.pseudo_values, pseudo_values, sizeof(pseudo_values));
    decoder->header_block.cookies = cookies;
    decoder->header_block.cookies.len = 0;
}

static void s_open_header_block(struct zuro_h2_decoder* decoder, bool is_push_promise, bool ends_stream) {
    // Has to come first, because it would wipe the fields set below.
    s_reset_header_block(decoder);
    // For a PUSH_PROMISE this is the stream that carries the frame, not the promised one, as its
    // CONTINUATION frames arrive on that stream too.
    decoder->header_block.stream_id = decoder->frame.stream_id;
    decoder->header_block.is_push_promise = is_push_promise;
    decoder->header_block.ends_stream = ends_stream;
}

static struct zuro_h2_result s_state_fn_frame_headers(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* input) {
    (void)input;
    s_open_header_block(decoder, false, decoder->frame.end_stream);
    DECODER_CALL(decoder, on_headers_begin, decoder->frame.stream_id);
    return s_set_state(decoder, &s_state_header_block_loop);
}

static struct zuro_h2_result s_state_fn_frame_push_promise(struct zuro_h2_decoder* decoder,
                                                           struct zuro_byte_cursor* input) {
    if (decoder->enable_push == 0) {
        DECODER_LOG(ERROR, decoder, "PUSH_PROMISE is invalid, the setting for enable push is 0");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    uint32_t promised = 0;
    zuro_byte_cursor_read_be32(input, &promised);
    promised &= ZURO_H2_STREAM_ID_MAX;
    decoder->frame.payload_len -= 4;
    // Streams opened by a server have even, non-zero ids, so 2 passes while 0 and 3 are refused.
    if (promised == 0 || promised % 2 == 1) {
        DECODER_LOGF(ERROR, decoder, "PUSH_PROMISE is promising invalid stream ID %u", promised);
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    if (decoder->is_server) {
        DECODER_LOG(ERROR, decoder, "Server cannot receive PUSH_PROMISE frames");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // A PUSH_PROMISE has no END_STREAM flag, so ends_stream is false here.
    s_open_header_block(decoder, true, false);
    DECODER_CALL(decoder, on_push_promise_begin, decoder->frame.stream_id, promised);
    return s_set_state(decoder, &s_state_header_block_loop);
}

static struct zuro_h2_result s_state_fn_frame_continuation(struct zuro_h2_decoder* decoder,
                                                           struct zuro_byte_cursor* input) {
    (void)input;
    // The open block is deliberately left untouched: sizes, pseudo-headers and a half-read HPACK
    // entry all carry on from the previous frame.
    return s_set_state(decoder, &s_state_header_block_loop);
}

// The one way out for fields of either kind of block. The block type must be settled by then,
// which is why s_process_pseudo_headers runs before any regular field is delivered.
static struct zuro_h2_result s_deliver(struct zuro_h2_decoder* decoder, const struct zuro_http_header* field,
                                       enum zuro_http_header_name name_enum) {
    if (decoder->header_block.is_push_promise) {
        DECODER_CALL(decoder, on_push_promise_i, decoder->header_block.stream_id, field, name_enum);
    } else {
        DECODER_CALL(decoder, on_headers_i, decoder->header_block.stream_id, field, name_enum,
                     decoder->header_block.block_type);
    }
    return zuro_h2_result_success();
}

// Marks the block without failing: callers return success, decoding goes on, and the receiver
// learns of it from the flag passed to the end callback. Later fields are not examined, so the
// first reason is the one logged.
static void s_malformed(struct zuro_h2_decoder* decoder, const char* reason) {
    DECODER_LOG(ERROR, decoder, reason);
    decoder->header_block.malformed = true;
}

// Judges the pseudo-headers as a set, once all of them must have come: at the first regular field
// or at the end of the block. Both places call it, and the done flag makes the second call do
// nothing. They decide whether the block is a request, a response or trailers.
static struct zuro_h2_result s_process_pseudo_headers(struct zuro_h2_decoder* decoder) {
    if (decoder->header_block.malformed || decoder->header_block.pseudoheaders_done) return zuro_h2_result_success();
    decoder->header_block.pseudoheaders_done = true;
    const bool* present = decoder->header_block.pseudo_present;
    struct zuro_byte_cursor values[PSEUDO_COUNT];
    for (int i = 0; i < PSEUDO_COUNT; ++i) values[i] = zuro_byte_cursor_from_buf(&decoder->header_block.pseudo_values[i]);
    // A request pseudo-header and :status cannot both be present, since s_process_header_field
    // marks one of them as malformed, depending on the side and the kind of block.
    bool is_request = present[PSEUDO_METHOD] || present[PSEUDO_SCHEME] || present[PSEUDO_AUTHORITY] || present[PSEUDO_PATH];
    if (decoder->header_block.is_push_promise && !is_request) {
        s_malformed(decoder, "PUSH_PROMISE is missing :method");
        return zuro_h2_result_success();
    }
    if (is_request || decoder->header_block.is_push_promise) {
        decoder->header_block.block_type = ZURO_HTTP_HEADER_BLOCK_MAIN;
        if (!present[PSEUDO_METHOD]) {
            s_malformed(decoder, "Request is missing :method.");
            return zuro_h2_result_success();
        }
        if (!zuro_http_is_token(values[PSEUDO_METHOD])) {
            s_malformed(decoder, "Request method is invalid.");
            DECODER_LOGF(DEBUG, decoder, "Bad method is: '%.*s'", (int)values[PSEUDO_METHOD].len,
                         (const char*)values[PSEUDO_METHOD].ptr);
            return zuro_h2_result_success();
        }
        // CONNECT names just a host to reach, so it must have :authority and neither :scheme nor
        // :path. The other methods need both of those, while :authority stays optional for them.
        if (zuro_byte_cursor_eq_c_str(&values[PSEUDO_METHOD], "CONNECT")) {
            if (present[PSEUDO_SCHEME]) {
                s_malformed(decoder, "CONNECT request must not contain ':scheme' header");
                return zuro_h2_result_success();
            }
            if (present[PSEUDO_PATH]) {
                s_malformed(decoder, "CONNECT request must not contain ':path' header");
                return zuro_h2_result_success();
            }
            if (!present[PSEUDO_AUTHORITY]) {
                s_malformed(decoder, "CONNECT request is missing :authority.");
                return zuro_h2_result_success();
            }
        } else if (!present[PSEUDO_SCHEME]) {
            DECODER_LOGF(ERROR, decoder, "%.*s request is missing required ':scheme' header",
                         (int)values[PSEUDO_METHOD].len, (const char*)values[PSEUDO_METHOD].ptr);
            decoder->header_block.malformed = true;
            return zuro_h2_result_success();
        } else if (!present[PSEUDO_PATH]) {
            DECODER_LOGF(ERROR, decoder, "%.*s request is missing required ':path' header",
                         (int)values[PSEUDO_METHOD].len, (const char*)values[PSEUDO_METHOD].ptr);
            decoder->header_block.malformed = true;
            return zuro_h2_result_success();
        }
    } else if (present[PSEUDO_STATUS]) {
        uint64_t status = 0;
        // Exactly three characters that form a number: 200 passes, 20 and 0200 do not.
        if (values[PSEUDO_STATUS].len != 3 || zuro_byte_cursor_utf8_parse_u64(values[PSEUDO_STATUS], &status)) {
            s_malformed(decoder, ":status header has invalid value");
            DECODER_LOGF(DEBUG, decoder, "Bad :status value is '%.*s'", (int)values[PSEUDO_STATUS].len,
                         (const char*)values[PSEUDO_STATUS].ptr);
            return zuro_h2_result_success();
        }
        // Integer division gives the class, so 103 yields 1. The final response is still to come
        // after such a block, which is why it may not end the stream.
        if (status / 100 == 1) {
            decoder->header_block.block_type = ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL;
            if (decoder->header_block.ends_stream) {
                s_malformed(decoder, "Informational (1xx) response cannot END_STREAM");
                return zuro_h2_result_success();
            }
            decoder->header_block.body_headers_forbidden = true;
        } else {
            decoder->header_block.block_type = ZURO_HTTP_HEADER_BLOCK_MAIN;
        }
        // A 204 response has no body, so a Content-Length field later in the block makes it
        // malformed, just as for 1xx.
        if (status == 204) decoder->header_block.body_headers_forbidden = true;
    } else {
        // A block without pseudo-headers is taken for trailers. The decoder keeps no history of
        // streams, so whether main headers came earlier has to be judged by the receiver.
        if (!decoder->header_block.ends_stream) {
            s_malformed(decoder, "HEADERS appear to be trailer, but lack END_STREAM");
            return zuro_h2_result_success();
        }
        decoder->header_block.block_type = ZURO_HTTP_HEADER_BLOCK_TRAILING;
    }
    // Reached only when the whole set is valid, so no pseudo-header of a bad set is delivered. The
    // values lie in buffers that the next block reuses, so callbacks must not keep them.
    for (int i = 0; i < PSEUDO_COUNT; ++i) {
        if (!present[i]) continue;
        struct zuro_http_header field = {
            .name = zuro_byte_cursor_from_c_str(s_pseudo_names[i]),
            .value = values[i],
            .compression = decoder->header_block.pseudo_compression[i],
        };
        struct zuro_h2_result result = s_deliver(decoder, &field, zuro_http_lowercase_str_to_header_name(field.name));
        if (zuro_h2_result_failed(result)) return result;
    }
    return zuro_h2_result_success();
}

// Handles one decoded field. A failure result, which ends the connection's decoding, comes only
// from the size limit, a failed allocation or a callback; a breach of the header rules marks the
// block and returns success.
static struct zuro_h2_result s_process_header_field(struct zuro_h2_decoder* decoder, const struct zuro_http_header* field) {
    // Counted whatever the block holds: a malformed block continued without end still ends at the bound.
    decoder->header_block.header_list_size += field->name.len + field->value.len + HEADER_FIELD_OVERHEAD;
    // The limit itself is still allowed. A :method field with the value GET adds 7 + 3 + 32 = 42.
    // The sum is 64 bits wide, so it does not wrap before it passes a 32-bit limit.
    if (decoder->header_block.header_list_size > decoder->max_header_list_size) {
        DECODER_LOG(ERROR, decoder, "Decoded header-list size exceeds SETTINGS_MAX_HEADER_LIST_SIZE");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_ENHANCE_YOUR_CALM);
    }
    if (decoder->header_block.malformed) return zuro_h2_result_success();
    if (field->name.len == 0) {
        s_malformed(decoder, "Header name is blank");
        return zuro_h2_result_success();
    }
    if (!zuro_http_is_field_value(field->value)) {
        s_malformed(decoder, "Invalid header field, bad value");
        DECODER_LOGF(DEBUG, decoder, "Bad header field is: \"%.*s: %.*s\"", (int)field->name.len,
                     (const char*)field->name.ptr, (int)field->value.len, (const char*)field->value.ptr);
        return zuro_h2_result_success();
    }
    enum zuro_http_header_name name_enum = zuro_http_lowercase_str_to_header_name(field->name);
    // Reading the first byte relies on the blank-name check above.
    if (field->name.ptr[0] == ':') {
        if (decoder->header_block.pseudoheaders_done) {
            s_malformed(decoder, "Pseudo-headers must appear before regular fields.");
            DECODER_LOGF(DEBUG, decoder, "Misplaced pseudo-header is '%.*s'", (int)field->name.len,
                         (const char*)field->name.ptr);
            return zuro_h2_result_success();
        }
        int which = -1;
        for (int i = 0; i < PSEUDO_COUNT; ++i) {
            if (zuro_byte_cursor_eq_c_str(&field->name, s_pseudo_names[i])) which = i;
        }
        if (which < 0) {
            s_malformed(decoder, "Unrecognized pseudo-header");
            DECODER_LOGF(DEBUG, decoder, "Unrecognized pseudo-header is '%.*s'", (int)field->name.len,
                         (const char*)field->name.ptr);
            return zuro_h2_result_success();
        }
        bool expects_request = decoder->is_server || decoder->header_block.is_push_promise;
        // True for both mismatches: :status where a request is expected, and a request
        // pseudo-header where a response is expected. A client that gets :path in HEADERS compares
        // false with false and marks the block.
        if (expects_request == (which == PSEUDO_STATUS)) {
            DECODER_LOGF(ERROR, decoder, "'%.*s' pseudo-header cannot be in %s header-block to %s",
                         (int)field->name.len, (const char*)field->name.ptr,
                         decoder->header_block.is_push_promise ? "PUSH_PROMISE" : "HEADERS",
                         decoder->is_server ? "server" : "client");
            decoder->header_block.malformed = true;
            return zuro_h2_result_success();
        }
        if (decoder->header_block.pseudo_present[which]) {
            DECODER_LOGF(ERROR, decoder, "'%.*s' pseudo-header occurred multiple times", (int)field->name.len,
                         (const char*)field->name.ptr);
            decoder->header_block.malformed = true;
            return zuro_h2_result_success();
        }
        // The value is copied because it is delivered only after later entries have been decoded.
        // The present flag is set after the copy has succeeded, so a flagged value is complete.
        struct zuro_byte_buf* value = &decoder->header_block.pseudo_values[which];
        value->len = 0;
        if (zuro_byte_buf_append_dynamic(value, &field->value)) return s_decoder_failure_from_last_error();
        decoder->header_block.pseudo_present[which] = true;
        decoder->header_block.pseudo_compression[which] = field->compression;
        return zuro_h2_result_success();
    }
    // The first regular field closes the set of pseudo-headers and has them delivered ahead of
    // itself; on later fields this call does nothing. If the set proves malformed, this field is
    // dropped and success is returned.
    struct zuro_h2_result result = s_process_pseudo_headers(decoder);
    if (zuro_h2_result_failed(result) || decoder->header_block.malformed) return result;
    // A name found by the lowercase lookup is one of the known names, so the character check is
    // left to the others.
    if (name_enum == ZURO_HTTP_HEADER_UNKNOWN && !zuro_http_is_lowercase_token(field->name)) {
        s_malformed(decoder, "Header name contains invalid characters");
        DECODER_LOGF(DEBUG, decoder, "Bad header name is '%.*s'", (int)field->name.len, (const char*)field->name.ptr);
        return zuro_h2_result_success();
    }
    switch (name_enum) {
        case ZURO_HTTP_HEADER_CONTENT_LENGTH:
            if (decoder->header_block.body_headers_forbidden) {
                s_malformed(decoder, "Unexpected Content-Length header found");
                return zuro_h2_result_success();
            }
            break;
        case ZURO_HTTP_HEADER_TRANSFER_ENCODING:
        case ZURO_HTTP_HEADER_UPGRADE:
        case ZURO_HTTP_HEADER_KEEP_ALIVE:
        case ZURO_HTTP_HEADER_PROXY_CONNECTION:
            DECODER_LOGF(ERROR, decoder, "Connection-specific header ('%.*s') found, not allowed in HTTP/2",
                         (int)field->name.len, (const char*)field->name.ptr);
            decoder->header_block.malformed = true;
            return zuro_h2_result_success();
        case ZURO_HTTP_HEADER_COOKIE: {
            // Fields split for compression are joined again, as one field for the application.
            if (field->compression > decoder->header_block.cookie_compression) {
                decoder->header_block.cookie_compression = field->compression;
            }
            struct zuro_byte_buf* cookies = &decoder->header_block.cookies;
            struct zuro_byte_cursor separator = zuro_byte_cursor_from_c_str("; ");
            // The separator goes only between parts: a=1 and b=2 become a=1; b=2. Nothing is
            // delivered here, so the joined cookie reaches the callback after all other fields,
            // from s_end_header_block.
            if ((cookies->len > 0 && zuro_byte_buf_append_dynamic(cookies, &separator)) ||
                zuro_byte_buf_append_dynamic(cookies, &field->value)) {
                return s_decoder_failure_from_last_error();
            }
            return zuro_h2_result_success();
        }
        case ZURO_HTTP_HEADER_TE:
            // HTTP/2 allows this field only with the value trailers.
            if (!zuro_byte_cursor_eq_c_str(&field->value, "trailers")) {
                DECODER_LOGF(ERROR, decoder, "TE header has value:'%.*s', not allowed in HTTP/2", (int)field->value.len,
                             (const char*)field->value.ptr);
                decoder->header_block.malformed = true;
                return zuro_h2_result_success();
            }
            break;
        default:
            break;
    }
    return s_deliver(decoder, field, name_enum);
}

static struct zuro_h2_result s_end_header_block(struct zuro_h2_decoder* decoder) {
    // Needed for a block with no regular field, such as a response holding :status alone, whose
    // pseudo-headers have not been judged or delivered yet.
    struct zuro_h2_result result = s_process_pseudo_headers(decoder);
    if (zuro_h2_result_failed(result)) return result;
    if (!decoder->header_block.malformed && decoder->header_block.cookies.len > 0) {
        struct zuro_http_header cookie = {
            .name = zuro_byte_cursor_from_c_str("cookie"),
            .value = zuro_byte_cursor_from_buf(&decoder->header_block.cookies),
            .compression = decoder->header_block.cookie_compression,
        };
        result = s_deliver(decoder, &cookie, ZURO_HTTP_HEADER_COOKIE);
        if (zuro_h2_result_failed(result)) return result;
    }
    bool malformed = decoder->header_block.malformed;
    uint32_t stream_id = decoder->header_block.stream_id;
    DECODER_LOGF(TRACE, decoder, "Done decoding header-block, malformed=%d", (int)malformed);
    // The end callback comes for a malformed block too, with the flag set, so each begin is
    // matched unless decoding fails. The block type is settled only if the pseudo-headers got as
    // far as being classified.
    if (decoder->header_block.is_push_promise) {
        DECODER_CALL(decoder, on_push_promise_end, stream_id, malformed);
    } else {
        DECODER_CALL(decoder, on_headers_end, stream_id, malformed, decoder->header_block.block_type);
    }
    // Comes after the end callback and regardless of malformed. The reset then closes the block,
    // which lets frames other than CONTINUATION through again.
    if (decoder->header_block.ends_stream) DECODER_CALL(decoder, on_end_stream, stream_id);
    s_reset_header_block(decoder);
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_state_fn_header_block_loop(struct zuro_h2_decoder* decoder,
                                                          struct zuro_byte_cursor* input) {
    (void)input;
    // The hub of header decoding: each finished entry returns here, and the remaining payload
    // decides between another entry and the end of the fragment.
    if (decoder->frame.payload_len > 0) {
        DECODER_LOGF(TRACE, decoder, "Decoding header-block entry, %u bytes remaining in payload",
                     decoder->frame.payload_len);
        return s_set_state(decoder, &s_state_header_block_entry);
    }
    // The block stays open with its stream id set, so after this frame's padding the prefix state
    // accepts nothing but a CONTINUATION on that stream.
    if (!decoder->frame.end_headers) {
        DECODER_LOG(TRACE, decoder, "Done decoding header-block fragment, expecting CONTINUATION frames");
    } else {
        struct zuro_h2_result result = s_end_header_block(decoder);
        if (zuro_h2_result_failed(result)) return result;
    }
    return s_set_state(decoder, &s_state_padding);
}

static struct zuro_h2_result s_state_fn_header_block_entry(struct zuro_h2_decoder* decoder,
                                                           struct zuro_byte_cursor* input) {
    // Cut to the payload, so that HPACK cannot read on into the padding or the next frame when
    // they are in the same chunk.
    size_t available = input->len < decoder->frame.payload_len ? input->len : decoder->frame.payload_len;
    struct zuro_byte_cursor fragment = zuro_byte_cursor_from_array(input->ptr, available);
    struct zuro_hpack_decode_result result;
    if (zuro_hpack_decode(&decoder->hpack, &fragment, &result)) {
        DECODER_LOGF(ERROR, decoder, "Error decoding header-block fragment: %s", zuro_error_name(zuro_last_error()));
        // Running out of memory is this side's failure and is reported as such. Other HPACK errors
        // leave the shared table unreliable, so they end the connection and not just the stream.
        if (zuro_last_error() == ZURO_ERROR_OOM) return s_decoder_failure_from_last_error();
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_COMPRESSION_ERROR);
    }
    // The decoder advanced fragment past what it used, and the caller's input follows by the same
    // amount: with 30 available and 18 left over, 12 were consumed.
    size_t consumed = available - fragment.len;
    zuro_byte_cursor_advance(input, consumed);
    decoder->frame.payload_len -= (uint32_t)consumed;
    switch (result.type) {
        case ZURO_HPACK_DECODE_T_ONGOING:
            // An entry may be cut at any byte. The HPACK decoder holds the unfinished part itself,
            // so the state just stays as it is and scratch is not involved.
            if (decoder->frame.payload_len > 0) {
                DECODER_LOG(TRACE, decoder, "Header-block entry partially decoded, waiting for more data.");
                return zuro_h2_result_success();
            }
            // The payload is used up in the middle of an entry. With END_HEADERS no more bytes can
            // complete it, hence the error; otherwise the loop state finds 0 bytes left and waits
            // for a CONTINUATION.
            if (decoder->frame.end_headers) {
                DECODER_LOG(ERROR, decoder, "Compression error: incomplete entry at end of header-block");
                return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_COMPRESSION_ERROR);
            }
            DECODER_LOG(TRACE, decoder, "Header-block entry partially decoded, resumes in CONTINUATION frame");
            return s_set_state(decoder, &s_state_header_block_loop);
        case ZURO_HPACK_DECODE_T_HEADER_FIELD: {
            struct zuro_http_header* field = &result.header_field;
            DECODER_LOGF(TRACE, decoder, "Decoded header field: \"%.*s: %.*s\"", (int)field->name.len,
                         (const char*)field->name.ptr, (int)field->value.len, (const char*)field->value.ptr);
            struct zuro_h2_result processed = s_process_header_field(decoder, field);
            if (zuro_h2_result_failed(processed)) return processed;
            // Also taken when the field made the block malformed, so that the remaining entries
            // still update the HPACK table.
            return s_set_state(decoder, &s_state_header_block_loop);
        }
        case ZURO_HPACK_DECODE_T_DYNAMIC_TABLE_RESIZE:
        default:
            // A table resize carries no field, so there is nothing to process.
            return s_set_state(decoder, &s_state_header_block_loop);
    }
}

/* Construction and settings. */

struct zuro_h2_decoder* zuro_h2_decoder_new(const struct zuro_h2_decoder_params* params) {
    // The memory starts zeroed, so when construction fails halfway, zuro_h2_decoder_destroy finds
    // zeros in the members that were not reached. The zeroed frame also lets the preface state
    // finish through s_end_frame.
    struct zuro_h2_decoder* decoder = zuro_mem_calloc(params->alloc, 1, sizeof(*decoder));
    decoder->alloc = params->alloc;
    decoder->logging_id = params->logging_id;
    decoder->is_server = params->is_server;
    decoder->vtable = params->vtable;
    decoder->userdata = params->userdata;
    decoder->connection_preface_satisfied = params->skip_connection_preface;
    decoder->preface_left = zuro_byte_cursor_from_array(s_client_preface, sizeof(s_client_preface) - 1);
    decoder->scratch = zuro_byte_buf_from_empty_array(decoder->scratch_storage, SCRATCH_SIZE);
    // Only a server waits for the preface string. A client starts at the first prefix, but unless
    // the preface is skipped it also demands SETTINGS as the first frame.
    decoder->state = (params->is_server && !params->skip_connection_preface) ? &s_state_connection_preface_string
                                                                            : &s_state_prefix;
    // The limits start from the protocol's initial settings and change only through the setters
    // below.
    decoder->enable_push = zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_ENABLE_PUSH];
    decoder->max_frame_size = zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_MAX_FRAME_SIZE];
    decoder->max_header_list_size = zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_MAX_HEADER_LIST_SIZE];
    bool failed = zuro_hpack_decoder_init(&decoder->hpack, params->alloc, decoder) != 0;
    zuro_hpack_decoder_set_max_string_length(&decoder->hpack, decoder->max_header_list_size);
    // Once a step has failed, the short-circuit skips the remaining ones.
    failed = failed || zuro_array_list_init_dynamic(&decoder->settings_buffer, params->alloc, 8,
                                               sizeof(struct zuro_http2_setting)) != 0;
    failed = failed || zuro_byte_buf_init(&decoder->header_block.cookies, params->alloc, COOKIE_BUFFER_INITIAL_SIZE);
    for (int i = 0; i < PSEUDO_COUNT && !failed; ++i) {
        failed = zuro_byte_buf_init(&decoder->header_block.pseudo_values[i], params->alloc, 16) != 0;
    }
    // Starts without capacity; the GOAWAY state reserves what it needs.
    failed = failed || zuro_byte_buf_init(&decoder->goaway.debug_data, params->alloc, 0);
    if (failed) {
        zuro_h2_decoder_destroy(decoder);
        return NULL;
    }
    return decoder;
}

// Accepts NULL and a decoder whose construction failed. The scratch buffer needs no cleaning up,
// as its storage is part of the struct, which is released last because it holds the allocator.
void zuro_h2_decoder_destroy(struct zuro_h2_decoder* decoder) {
    if (decoder == NULL) return;
    zuro_array_list_clean_up(&decoder->settings_buffer);
    zuro_hpack_decoder_clean_up(&decoder->hpack);
    for (int i = 0; i < PSEUDO_COUNT; ++i) zuro_byte_buf_clean_up(&decoder->header_block.pseudo_values[i]);
    zuro_byte_buf_clean_up(&decoder->header_block.cookies);
    zuro_byte_buf_clean_up(&decoder->goaway.debug_data);
    zuro_mem_release(decoder->alloc, decoder);
}

void zuro_h2_decoder_set_setting_header_table_size(struct zuro_h2_decoder* decoder, uint32_t data) {
    zuro_hpack_decoder_update_max_table_size(&decoder->hpack, data);
}

void zuro_h2_decoder_set_setting_enable_push(struct zuro_h2_decoder* decoder, uint32_t data) {
    // With 0 the next PUSH_PROMISE is a protocol error.
    decoder->enable_push = data;
}

void zuro_h2_decoder_set_setting_max_frame_size(struct zuro_h2_decoder* decoder, uint32_t data) {
    // Stored without a range check, and compared from the next frame prefix on; a frame already
    // past its prefix is not affected.
    decoder->max_frame_size = data;
}

void zuro_h2_decoder_set_setting_max_header_list_size(struct zuro_h2_decoder* decoder, uint32_t data) {
    // Read for each field, so a lower limit also applies to the rest of a block that is already
    // open.
    decoder->max_header_list_size = data;
    // The same bound limits single strings in HPACK, since one string longer than the whole list
    // may be could not be accepted anyway.
    zuro_hpack_decoder_set_max_string_length(&decoder->hpack, data);
}
