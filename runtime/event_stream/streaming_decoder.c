/*
 * Turns pieces of bytes into callbacks with a state machine that moves through prelude, headers,
 * payload and trailer, then back to prelude. The pump hands its unread input to the handler for
 * the current state, which reports how much it took; progress is kept in the decoder, so a piece
 * may end at any byte. Prelude and headers are stored until complete, while payload is passed
 * straight on. One running checksum spans the handlers and is compared in the trailer, so headers
 * and payload are reported before the message is verified.
 */
#include "runtime/checksums/crc.h"
#include "runtime/common/allocator.h"
#include "runtime/event_stream/event_stream.h"

#include <string.h>

static uint32_t s_read_be32(const uint8_t* bytes) {
    // Each byte is widened before the shift, because uint8_t promotes to int, which a high byte
    // shifted by 24 could overflow. Bytes 0, 0, 0, 18 give 18.
    return ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | (uint32_t)bytes[3];
}

static int s_fail(struct zuro_event_stream_streaming_decoder* decoder, int error_code, const char* message) {
    // Set before the callback, so on_error sees a decoder that has already failed, and a reset
    // made inside it lasts.
    decoder->state = ZURO_EVENT_STREAM_DECODER_FAILED;
    zuro_raise_error(error_code);
    if (decoder->options.on_error) {
        decoder->options.on_error(decoder, &decoder->prelude, error_code, message, decoder->options.user_data);
    }
    return error_code;
}

static void s_start_message(struct zuro_event_stream_streaming_decoder* decoder) {
    decoder->state = ZURO_EVENT_STREAM_DECODER_PRELUDE;
    decoder->fixed_len = 0;
    // Only the length is cleared; the storage stays with the decoder for the next header block.
    decoder->headers.len = 0;
    decoder->payload_remaining = 0;
    decoder->running_crc = 0;
    memset(&decoder->prelude, 0, sizeof(decoder->prelude));
}

// Copies up to `wanted` bytes in total into the fixed area; true once it holds them all.
static bool s_gather_fixed(struct zuro_event_stream_streaming_decoder* decoder, struct zuro_byte_cursor* data,
                           size_t wanted, size_t* consumed) {
    // Needs fixed_len <= wanted, or the subtraction wraps; hence the prelude handler zeroes
    // fixed_len before the trailer shares the area. With wanted 12 and pieces of 5, the calls take
    // 5, 5 and 2 bytes, and the last 3 are left for the next state.
    size_t take = wanted - decoder->fixed_len;
    if (take > data->len) take = data->len;
    memcpy(decoder->fixed_bytes + decoder->fixed_len, data->ptr, take);
    decoder->fixed_len += take;
    *consumed = take;
    return decoder->fixed_len == wanted;
}

// Shared exit of the prelude and header handlers. An empty payload never becomes a state of its
// own, since the pump would have nothing to consume there; its single final segment is reported
// from here.
static void s_enter_payload(struct zuro_event_stream_streaming_decoder* decoder) {
    if (decoder->payload_remaining > 0) {
        decoder->state = ZURO_EVENT_STREAM_DECODER_PAYLOAD;
        return;
    }
    if (decoder->options.on_payload_segment) {
        struct zuro_byte_cursor empty = {0};
        decoder->options.on_payload_segment(decoder, empty, true, decoder->options.user_data);
    }
    decoder->state = ZURO_EVENT_STREAM_DECODER_TRAILER;
}

static int s_read_prelude(struct zuro_event_stream_streaming_decoder* decoder, struct zuro_byte_cursor* data,
                          size_t* consumed) {
    if (!s_gather_fixed(decoder, data, ZURO_EVENT_STREAM_PRELUDE_LENGTH, consumed)) return 0;
    decoder->fixed_len = 0;
    decoder->prelude.total_len = s_read_be32(decoder->fixed_bytes);
    decoder->prelude.headers_len = s_read_be32(decoder->fixed_bytes + 4);
    decoder->prelude.prelude_crc = s_read_be32(decoder->fixed_bytes + 8);
    // Checked before the lengths are used, so a damaged length shows up as a checksum failure and
    // not as a size error.
    if (zuro_checksums_crc32_ex(decoder->fixed_bytes, 8, 0) != decoder->prelude.prelude_crc) {
        return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_PRELUDE_CHECKSUM_FAILURE, "prelude checksum mismatch");
    }
    if (decoder->prelude.total_len > ZURO_EVENT_STREAM_MAX_MESSAGE_SIZE ||
        decoder->prelude.headers_len > ZURO_EVENT_STREAM_MAX_HEADERS_SIZE) {
        return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_FIELD_SIZE_EXCEEDED, "message too large");
    }
    const uint32_t framing = ZURO_EVENT_STREAM_PRELUDE_LENGTH + ZURO_EVENT_STREAM_TRAILER_LENGTH;
    // The first test keeps the subtraction from wrapping. With total 20 and headers 5, 20 - 16
    // leaves only 4, so the message is refused; with total 18 and no headers, the payload gets 2
    // bytes.
    if (decoder->prelude.total_len < framing || decoder->prelude.total_len - framing < decoder->prelude.headers_len) {
        return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN, "headers exceed the message");
    }
    decoder->payload_remaining = decoder->prelude.total_len - framing - decoder->prelude.headers_len;
    // Starts the message checksum over all 12 prelude bytes, the prelude's own CRC included,
    // because the trailer covers everything before it. Later handlers continue from this value.
    decoder->running_crc = zuro_checksums_crc32_ex(decoder->fixed_bytes, ZURO_EVENT_STREAM_PRELUDE_LENGTH, 0);
    if (decoder->options.on_prelude)
        decoder->options.on_prelude(decoder, &decoder->prelude, decoder->options.user_data);
    if (decoder->prelude.headers_len > 0) {
        decoder->state = ZURO_EVENT_STREAM_DECODER_HEADERS;
    } else {
        s_enter_payload(decoder);
    }
    return 0;
}

// The value length that a header type fixes; 0 for booleans, SIZE_MAX for an unknown type. Byte buffers
// and strings carry their own 2-byte length instead (marked by *length_prefixed).
static size_t s_fixed_value_length(uint8_t type, bool* length_prefixed) {
    *length_prefixed = false;
    switch (type) {
        case ZURO_EVENT_STREAM_HEADER_BOOL_TRUE:
        case ZURO_EVENT_STREAM_HEADER_BOOL_FALSE: return 0;
        case ZURO_EVENT_STREAM_HEADER_BYTE: return 1;
        case ZURO_EVENT_STREAM_HEADER_INT16: return 2;
        case ZURO_EVENT_STREAM_HEADER_INT32: return 4;
        case ZURO_EVENT_STREAM_HEADER_INT64:
        case ZURO_EVENT_STREAM_HEADER_TIMESTAMP: return 8;
        case ZURO_EVENT_STREAM_HEADER_UUID: return 16;
        case ZURO_EVENT_STREAM_HEADER_BYTE_BUF:
        case ZURO_EVENT_STREAM_HEADER_STRING: *length_prefixed = true; return 0;
        default: return SIZE_MAX;
    }
}

// Walks the complete block and reports each header as it is parsed, so those ahead of a malformed
// one have already been delivered when the error comes. The block has to end exactly where a
// header ends.
static int s_emit_headers(struct zuro_event_stream_streaming_decoder* decoder) {
    struct zuro_byte_cursor block = zuro_byte_cursor_from_buf(&decoder->headers);
    while (block.len > 0) {
        struct zuro_event_stream_header header;
        uint8_t name_len = 0;
        uint8_t type = 0;
        if (!zuro_byte_cursor_read_u8(&block, &name_len) || block.len < name_len) {
            return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN, "header name cut short");
        }
        header.name = zuro_byte_cursor_advance(&block, name_len);
        if (!zuro_byte_cursor_read_u8(&block, &type)) {
            return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN, "header type missing");
        }
        bool length_prefixed = false;
        size_t value_len = s_fixed_value_length(type, &length_prefixed);
        // Has to come before the comparison with block.len, which SIZE_MAX would fail as well,
        // reporting a cut value in place of an unknown type.
        if (value_len == SIZE_MAX) {
            return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_UNKNOWN_HEADER_TYPE, "unknown header type");
        }
        if (length_prefixed) {
            uint16_t prefixed = 0;
            if (!zuro_byte_cursor_read_be16(&block, &prefixed)) {
                return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN, "header length missing");
            }
            value_len = prefixed;
        }
        if (block.len < value_len) {
            return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN, "header value cut short");
        }
        header.type = (enum zuro_event_stream_header_value_type)type;
        header.value = zuro_byte_cursor_advance(&block, value_len);
        if (decoder->options.on_header) {
            decoder->options.on_header(decoder, &decoder->prelude, &header, decoder->options.user_data);
        }
    }
    return 0;
}

static int s_read_headers(struct zuro_event_stream_streaming_decoder* decoder, struct zuro_byte_cursor* data,
                          size_t* consumed) {
    // In this state some header bytes are still due, so take is at least 1. The prelude's size
    // check bounds how much is gathered here.
    size_t take = decoder->prelude.headers_len - decoder->headers.len;
    if (take > data->len) take = data->len;
    struct zuro_byte_cursor piece = zuro_byte_cursor_from_array(data->ptr, take);
    if (zuro_byte_buf_append_dynamic(&decoder->headers, &piece) != 0) {
        return s_fail(decoder, zuro_last_error_or_unknown(), "out of memory for the header block");
    }
    decoder->running_crc = zuro_checksums_crc32_ex(data->ptr, take, decoder->running_crc);
    *consumed = take;
    // Parsing waits for the whole block because header cursors point into the buffer, and a later
    // append could move its storage.
    if (decoder->headers.len < decoder->prelude.headers_len) return 0;
    const int result = s_emit_headers(decoder);
    // Going on to s_enter_payload would overwrite the FAILED state that s_fail has just set.
    if (result != 0) return result;
    s_enter_payload(decoder);
    return 0;
}

static int s_read_payload(struct zuro_event_stream_streaming_decoder* decoder, struct zuro_byte_cursor* data,
                          size_t* consumed) {
    size_t take = decoder->payload_remaining;
    if (take > data->len) take = data->len;
    decoder->running_crc = zuro_checksums_crc32_ex(data->ptr, take, decoder->running_crc);
    decoder->payload_remaining -= (uint32_t)take;
    *consumed = take;
    const bool final_segment = decoder->payload_remaining == 0;
    if (final_segment) decoder->state = ZURO_EVENT_STREAM_DECODER_TRAILER;
    if (decoder->options.on_payload_segment) {
        // The segment points into the caller's input, so a receiver that wants to keep the bytes
        // has to copy them.
        decoder->options.on_payload_segment(decoder, zuro_byte_cursor_from_array(data->ptr, take), final_segment,
                                            decoder->options.user_data);
    }
    return 0;
}

static int s_read_trailer(struct zuro_event_stream_streaming_decoder* decoder, struct zuro_byte_cursor* data,
                          size_t* consumed) {
    if (!s_gather_fixed(decoder, data, ZURO_EVENT_STREAM_TRAILER_LENGTH, consumed)) return 0;
    const uint32_t message_crc = s_read_be32(decoder->fixed_bytes);
    if (message_crc != decoder->running_crc) {
        return s_fail(decoder, ZURO_ERROR_EVENT_STREAM_MESSAGE_CHECKSUM_FAILURE, "message checksum mismatch");
    }
    // Clearing before the callback means that on_complete finds a decoder ready for the next
    // message, with a zeroed prelude; message_crc is a local copy and survives.
    s_start_message(decoder);
    if (decoder->options.on_complete) decoder->options.on_complete(decoder, message_crc, decoder->options.user_data);
    return 0;
}

void zuro_event_stream_streaming_decoder_init(struct zuro_event_stream_streaming_decoder* decoder,
                                              struct zuro_allocator* allocator,
                                              const struct zuro_event_stream_streaming_decoder_options* options) {
    memset(decoder, 0, sizeof(*decoder));
    decoder->allocator = allocator ? allocator : zuro_default_allocator();
    // The callbacks are copied, so the options struct may go away after init, but what user_data
    // points to must last as long as the callbacks use it.
    decoder->options = *options;
    zuro_byte_buf_init(&decoder->headers, decoder->allocator, 0);
    s_start_message(decoder);
}

void zuro_event_stream_streaming_decoder_clean_up(struct zuro_event_stream_streaming_decoder* decoder) {
    zuro_byte_buf_clean_up(&decoder->headers);
}

void zuro_event_stream_streaming_decoder_reset(struct zuro_event_stream_streaming_decoder* decoder) {
    // Callbacks, allocator and header storage are kept. An unfinished message is dropped, so the
    // next byte pumped is read as the first of a prelude.
    s_start_message(decoder);
}

int zuro_event_stream_streaming_decoder_pump(struct zuro_event_stream_streaming_decoder* decoder,
                                             const struct zuro_byte_buf* data) {
    struct zuro_byte_cursor rest = zuro_byte_cursor_from_buf(data);
    // Each handler takes at least one byte or fails, since states with nothing left to read are
    // skipped over; that is what ends this loop. One call may finish several messages.
    while (rest.len > 0) {
        size_t consumed = 0;
        int result = 0;
        switch (decoder->state) {
            case ZURO_EVENT_STREAM_DECODER_PRELUDE: result = s_read_prelude(decoder, &rest, &consumed); break;
            case ZURO_EVENT_STREAM_DECODER_HEADERS: result = s_read_headers(decoder, &rest, &consumed); break;
            case ZURO_EVENT_STREAM_DECODER_PAYLOAD: result = s_read_payload(decoder, &rest, &consumed); break;
            case ZURO_EVENT_STREAM_DECODER_TRAILER: result = s_read_trailer(decoder, &rest, &consumed); break;
            case ZURO_EVENT_STREAM_DECODER_FAILED:
                // The error callback is not called again; it was told when the failure happened.
                zuro_raise_error(ZURO_ERROR_EVENT_STREAM_DECODER_FAILED);
                return ZURO_ERROR_EVENT_STREAM_DECODER_FAILED;
        }
        if (result != 0) return result;
        zuro_byte_cursor_advance(&rest, consumed);
    }
    return 0;
}
