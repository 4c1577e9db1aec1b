#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/linked_list.h"
#include "runtime/http/hpack.h"

// HTTP/2 framing, sending half: the frame vocabulary shared with the decoder and the connection, the
// records of the frames this side sends, and the encoder that writes them into channel messages. A frame
// that does not fit the room left in a message goes out in pieces over several messages; DATA is never
// built ahead but read from a body stream straight into the message.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_http_headers;
struct zuro_input_stream;

#define ZURO_H2_FRAME_PREFIX_SIZE 9
#define ZURO_H2_STREAM_ID_MAX 2147483647u
#define ZURO_H2_WINDOW_UPDATE_MAX 2147483647u
#define ZURO_H2_PAYLOAD_MAX 16777215u
// The connection sends no DATA while a peer window is this small or smaller. Any open window is used: a
// peer that grants only a few bytes and waits for them before granting more would otherwise wait forever.
#define ZURO_H2_MIN_WINDOW_FOR_DATA 0
// SETTINGS frames hold at most this many settings: 6 bytes each within the default frame size.
#define ZURO_H2_MAX_SETTINGS_PER_FRAME 2730
#define ZURO_H2_GOAWAY_DEBUG_DATA_MAX (16384 - 8)

enum zuro_h2_frame_type {
    ZURO_H2_FRAME_T_DATA = 0,
    ZURO_H2_FRAME_T_HEADERS = 1,
    ZURO_H2_FRAME_T_PRIORITY = 2,
    ZURO_H2_FRAME_T_RST_STREAM = 3,
    ZURO_H2_FRAME_T_SETTINGS = 4,
    ZURO_H2_FRAME_T_PUSH_PROMISE = 5,
    ZURO_H2_FRAME_T_PING = 6,
    ZURO_H2_FRAME_T_GOAWAY = 7,
    ZURO_H2_FRAME_T_WINDOW_UPDATE = 8,
    ZURO_H2_FRAME_T_CONTINUATION = 9,
    ZURO_H2_FRAME_T_UNKNOWN = 10,
    ZURO_H2_FRAME_TYPE_COUNT = 11,
};

enum zuro_h2_frame_flag {
    ZURO_H2_FRAME_F_ACK = 0x01,
    ZURO_H2_FRAME_F_END_STREAM = 0x01,
    ZURO_H2_FRAME_F_END_HEADERS = 0x04,
    ZURO_H2_FRAME_F_PADDED = 0x08,
    ZURO_H2_FRAME_F_PRIORITY = 0x20,
};

enum zuro_http2_error_code {
    ZURO_HTTP2_ERR_NO_ERROR = 0,
    ZURO_HTTP2_ERR_PROTOCOL_ERROR = 1,
    ZURO_HTTP2_ERR_INTERNAL_ERROR = 2,
    ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR = 3,
    ZURO_HTTP2_ERR_SETTINGS_TIMEOUT = 4,
    ZURO_HTTP2_ERR_STREAM_CLOSED = 5,
    ZURO_HTTP2_ERR_FRAME_SIZE_ERROR = 6,
    ZURO_HTTP2_ERR_REFUSED_STREAM = 7,
    ZURO_HTTP2_ERR_CANCEL = 8,
    ZURO_HTTP2_ERR_COMPRESSION_ERROR = 9,
    ZURO_HTTP2_ERR_CONNECT_ERROR = 10,
    ZURO_HTTP2_ERR_ENHANCE_YOUR_CALM = 11,
    ZURO_HTTP2_ERR_INADEQUATE_SECURITY = 12,
    ZURO_HTTP2_ERR_HTTP_1_1_REQUIRED = 13,
};

enum zuro_http2_settings_id {
    ZURO_HTTP2_SETTINGS_BEGIN_RANGE = 1,
    ZURO_HTTP2_SETTINGS_HEADER_TABLE_SIZE = 1,
    ZURO_HTTP2_SETTINGS_ENABLE_PUSH = 2,
    ZURO_HTTP2_SETTINGS_MAX_CONCURRENT_STREAMS = 3,
    ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE = 4,
    ZURO_HTTP2_SETTINGS_MAX_FRAME_SIZE = 5,
    ZURO_HTTP2_SETTINGS_MAX_HEADER_LIST_SIZE = 6,
    ZURO_HTTP2_SETTINGS_END_RANGE = 7,
};

struct zuro_http2_setting {
    uint32_t id;
    uint32_t value;
};

// Initial value of every setting on both sides, indexed by setting id (index 0 carries none).
extern const uint32_t zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_END_RANGE];

// An HTTP/2 error code and a runtime error code; a failure when either is non-zero.
struct zuro_h2_result {
    uint32_t h2_code;
    int error_code;
};

const char* zuro_h2_frame_type_to_str(enum zuro_h2_frame_type type);
const char* zuro_http2_error_code_to_str(uint32_t code);
bool zuro_h2_result_failed(struct zuro_h2_result result);
struct zuro_h2_result zuro_h2_result_success(void);
// A protocol violation by the peer.
struct zuro_h2_result zuro_h2_result_from_h2_code(uint32_t h2_code);
struct zuro_h2_result zuro_h2_result_from_error_code(int error_code);
struct zuro_h2_result zuro_h2_result_from_last_error(void);

struct zuro_h2_frame;
struct zuro_h2_frame_encoder;

struct zuro_h2_frame_vtable {
    void (*destroy)(struct zuro_h2_frame* frame);
    int (*encode)(struct zuro_h2_frame* frame, struct zuro_h2_frame_encoder* encoder, struct zuro_byte_buf* output,
                  bool* complete);
};

struct zuro_h2_frame {
    const struct zuro_h2_frame_vtable* vtable;
    struct zuro_allocator* alloc;
    struct zuro_linked_list_node node;
    enum zuro_h2_frame_type type;
    uint32_t stream_id;
    // Goes ahead of ordinary queued frames (a PING acknowledgement).
    bool high_priority;
    // A PING or SETTINGS acknowledgement: what the peer asked for by sending its frame.
    bool is_ack;
};

struct zuro_h2_frame_priority_settings {
    uint32_t stream_dependency;
    bool stream_dependency_exclusive;
    uint8_t weight;
};

struct zuro_h2_frame_encoder {
    struct zuro_allocator* allocator;
    const void* logging_id;
    struct zuro_hpack_encoder hpack;
    // The frame of which only a part has been written.
    struct zuro_h2_frame* current_frame;
    uint32_t max_frame_size;
    bool has_errored;
};

int zuro_h2_frame_encoder_init(struct zuro_h2_frame_encoder* encoder, struct zuro_allocator* allocator,
                               const void* logging_id);
void zuro_h2_frame_encoder_clean_up(struct zuro_h2_frame_encoder* encoder);
void zuro_h2_frame_encoder_set_setting_header_table_size(struct zuro_h2_frame_encoder* encoder, uint32_t value);
void zuro_h2_frame_encoder_set_setting_max_frame_size(struct zuro_h2_frame_encoder* encoder, uint32_t value);

// Writes what fits of the frame; an incomplete frame must be passed again, with the next message, before
// any other frame.
int zuro_h2_encode_frame(struct zuro_h2_frame_encoder* encoder, struct zuro_h2_frame* frame,
                         struct zuro_byte_buf* output, bool* complete);

// Writes one DATA frame read from the body stream, bounded by the room in the output, the peer's frame
// size and both windows (which it lowers by the payload). Writes nothing when there is no room.
int zuro_h2_encode_data_frame(struct zuro_h2_frame_encoder* encoder, uint32_t stream_id,
                              struct zuro_input_stream* input, bool end_stream, uint8_t pad_length,
                              int32_t* stream_window_size_peer, uint32_t* connection_window_size_peer,
                              struct zuro_byte_buf* output, bool* body_complete, bool* body_stalled,
                              bool* body_failed);

struct zuro_h2_frame* zuro_h2_frame_new_headers(struct zuro_allocator* allocator, uint32_t stream_id,
                                                struct zuro_http_headers* headers, bool end_stream,
                                                uint8_t pad_length,
                                                const struct zuro_h2_frame_priority_settings* optional_priority);
struct zuro_h2_frame* zuro_h2_frame_new_settings(struct zuro_allocator* allocator,
                                                 const struct zuro_http2_setting* settings_array,
                                                 size_t num_settings, bool ack);
struct zuro_h2_frame* zuro_h2_frame_new_ping(struct zuro_allocator* allocator, bool ack, const uint8_t opaque_data[8]);
struct zuro_h2_frame* zuro_h2_frame_new_rst_stream(struct zuro_allocator* allocator, uint32_t stream_id,
                                                   uint32_t error_code);
struct zuro_h2_frame* zuro_h2_frame_new_window_update(struct zuro_allocator* allocator, uint32_t stream_id,
                                                      uint32_t window_size_increment);
struct zuro_h2_frame* zuro_h2_frame_new_goaway(struct zuro_allocator* allocator, uint32_t last_stream_id,
                                               uint32_t error_code, struct zuro_byte_cursor debug_data);
// Accepts null.
void zuro_h2_frame_destroy(struct zuro_h2_frame* frame);

#ifdef __cplusplus
}
#endif
