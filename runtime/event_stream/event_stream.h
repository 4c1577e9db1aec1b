#pragma once

#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// zuro-c-event-stream's streaming decoder. An event stream is a sequence of binary messages:
//   total length (4, big endian) | headers length (4) | CRC-32 of those 8 bytes (4)
//   | headers | payload | CRC-32 of everything before it (4)
// Each header is a name (1-byte length, bytes), a type byte and a value whose form the type fixes. The
// decoder takes the bytes in pieces of any size and reports each message through callbacks as soon as its
// parts are known: the prelude, every header, the payload in the segments it arrived in, and the end.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

enum zuro_event_stream_errors {
    ZURO_ERROR_EVENT_STREAM_MESSAGE_FIELD_SIZE_EXCEEDED = ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_EVENT_STREAM_PACKAGE_ID),
    ZURO_ERROR_EVENT_STREAM_MESSAGE_INVALID_HEADERS_LEN,
    ZURO_ERROR_EVENT_STREAM_MESSAGE_UNKNOWN_HEADER_TYPE,
    ZURO_ERROR_EVENT_STREAM_PRELUDE_CHECKSUM_FAILURE,
    ZURO_ERROR_EVENT_STREAM_MESSAGE_CHECKSUM_FAILURE,
    ZURO_ERROR_EVENT_STREAM_DECODER_FAILED,
    ZURO_ERROR_EVENT_STREAM_END_RANGE = ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_EVENT_STREAM_PACKAGE_ID + 1) - 1,
};

#define ZURO_EVENT_STREAM_PRELUDE_LENGTH 12u
#define ZURO_EVENT_STREAM_TRAILER_LENGTH 4u
#define ZURO_EVENT_STREAM_MAX_MESSAGE_SIZE (16u * 1024u * 1024u)
#define ZURO_EVENT_STREAM_MAX_HEADERS_SIZE (128u * 1024u)

enum zuro_event_stream_header_value_type {
    ZURO_EVENT_STREAM_HEADER_BOOL_TRUE = 0,
    ZURO_EVENT_STREAM_HEADER_BOOL_FALSE = 1,
    ZURO_EVENT_STREAM_HEADER_BYTE = 2,
    ZURO_EVENT_STREAM_HEADER_INT16 = 3,
    ZURO_EVENT_STREAM_HEADER_INT32 = 4,
    ZURO_EVENT_STREAM_HEADER_INT64 = 5,
    ZURO_EVENT_STREAM_HEADER_BYTE_BUF = 6,
    ZURO_EVENT_STREAM_HEADER_STRING = 7,
    ZURO_EVENT_STREAM_HEADER_TIMESTAMP = 8,
    ZURO_EVENT_STREAM_HEADER_UUID = 9,
};

struct zuro_event_stream_message_prelude {
    uint32_t total_len;
    uint32_t headers_len;
    uint32_t prelude_crc;
};

// Cursors into the decoder's storage, valid only during the callback. Numbers keep their big-endian wire
// bytes; booleans have an empty value.
struct zuro_event_stream_header {
    struct zuro_byte_cursor name;
    enum zuro_event_stream_header_value_type type;
    struct zuro_byte_cursor value;
};

struct zuro_event_stream_streaming_decoder;

typedef void(zuro_event_stream_prelude_received_fn)(struct zuro_event_stream_streaming_decoder* decoder,
                                                    const struct zuro_event_stream_message_prelude* prelude,
                                                    void* user_data);
typedef void(zuro_event_stream_header_received_fn)(struct zuro_event_stream_streaming_decoder* decoder,
                                                   const struct zuro_event_stream_message_prelude* prelude,
                                                   const struct zuro_event_stream_header* header, void* user_data);
// final_segment is true for the segment that completes the payload (also an empty payload's only call).
typedef void(zuro_event_stream_payload_segment_fn)(struct zuro_event_stream_streaming_decoder* decoder,
                                                   struct zuro_byte_cursor segment, bool final_segment,
                                                   void* user_data);
typedef void(zuro_event_stream_message_complete_fn)(struct zuro_event_stream_streaming_decoder* decoder,
                                                    uint32_t message_crc, void* user_data);
typedef void(zuro_event_stream_error_fn)(struct zuro_event_stream_streaming_decoder* decoder,
                                         const struct zuro_event_stream_message_prelude* prelude, int error_code,
                                         const char* message, void* user_data);

struct zuro_event_stream_streaming_decoder_options {
    zuro_event_stream_prelude_received_fn* on_prelude;
    zuro_event_stream_header_received_fn* on_header;
    zuro_event_stream_payload_segment_fn* on_payload_segment;
    zuro_event_stream_message_complete_fn* on_complete;
    zuro_event_stream_error_fn* on_error;
    void* user_data;
};

enum zuro_event_stream_decoder_state {
    ZURO_EVENT_STREAM_DECODER_PRELUDE,
    ZURO_EVENT_STREAM_DECODER_HEADERS,
    ZURO_EVENT_STREAM_DECODER_PAYLOAD,
    ZURO_EVENT_STREAM_DECODER_TRAILER,
    ZURO_EVENT_STREAM_DECODER_FAILED,
};

struct zuro_event_stream_streaming_decoder {
    struct zuro_allocator* allocator;
    struct zuro_event_stream_streaming_decoder_options options;
    enum zuro_event_stream_decoder_state state;
    struct zuro_event_stream_message_prelude prelude;
    // The prelude, then the trailer, gathered across pieces.
    uint8_t fixed_bytes[ZURO_EVENT_STREAM_PRELUDE_LENGTH];
    size_t fixed_len;
    // The header block, gathered until complete.
    struct zuro_byte_buf headers;
    uint32_t payload_remaining;
    uint32_t running_crc;
};

void zuro_event_stream_library_init(struct zuro_allocator* allocator);
void zuro_event_stream_library_clean_up(void);

void zuro_event_stream_streaming_decoder_init(struct zuro_event_stream_streaming_decoder* decoder,
                                              struct zuro_allocator* allocator,
                                              const struct zuro_event_stream_streaming_decoder_options* options);
void zuro_event_stream_streaming_decoder_clean_up(struct zuro_event_stream_streaming_decoder* decoder);
// Back to the start of a message, failure forgotten.
void zuro_event_stream_streaming_decoder_reset(struct zuro_event_stream_streaming_decoder* decoder);

// Feeds every byte of data to the decoder's current state in turn. 0 when all were consumed; otherwise the
// error of the first failing step, which the error callback has already been told (a decoder that failed
// earlier answers ZURO_ERROR_EVENT_STREAM_DECODER_FAILED).
int zuro_event_stream_streaming_decoder_pump(struct zuro_event_stream_streaming_decoder* decoder,
                                             const struct zuro_byte_buf* data);

#ifdef __cplusplus
}
#endif
