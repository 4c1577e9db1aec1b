#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/http/h2_frames.h"
#include "runtime/http/request_response.h"

// HTTP/2 framing, receiving half: a push decoder that takes received bytes in any split, checks every frame
// against the framing rules, decodes header blocks (with the message rules of HTTP/2: pseudo-headers,
// forbidden fields, joined cookies, header-list size) and reports through callbacks. It sends nothing.
// Every failure is a connection error; a header block that breaks the message rules is only marked
// malformed, for the connection to reset that one stream.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_h2_decoder;

struct zuro_h2_decoder_callbacks {
    struct zuro_h2_result (*on_headers_begin)(uint32_t stream_id, void* user_data);
    struct zuro_h2_result (*on_headers_i)(uint32_t stream_id, const struct zuro_http_header* header,
                                          enum zuro_http_header_name name_enum, enum zuro_http_header_block block_type,
                                          void* user_data);
    struct zuro_h2_result (*on_headers_end)(uint32_t stream_id, bool malformed, enum zuro_http_header_block block_type,
                                            void* user_data);
    struct zuro_h2_result (*on_push_promise_begin)(uint32_t stream_id, uint32_t promised_stream_id, void* user_data);
    struct zuro_h2_result (*on_push_promise_i)(uint32_t stream_id, const struct zuro_http_header* header,
                                               enum zuro_http_header_name name_enum, void* user_data);
    struct zuro_h2_result (*on_push_promise_end)(uint32_t stream_id, bool malformed, void* user_data);
    struct zuro_h2_result (*on_data_begin)(uint32_t stream_id, uint32_t payload_len, uint32_t total_padding_bytes,
                                           bool end_stream, void* user_data);
    struct zuro_h2_result (*on_data_i)(uint32_t stream_id, struct zuro_byte_cursor data, void* user_data);
    struct zuro_h2_result (*on_data_end)(uint32_t stream_id, void* user_data);
    struct zuro_h2_result (*on_end_stream)(uint32_t stream_id, void* user_data);
    struct zuro_h2_result (*on_rst_stream)(uint32_t stream_id, uint32_t error_code, void* user_data);
    struct zuro_h2_result (*on_ping_ack)(const uint8_t opaque_data[8], void* user_data);
    struct zuro_h2_result (*on_ping)(const uint8_t opaque_data[8], void* user_data);
    struct zuro_h2_result (*on_settings_ack)(void* user_data);
    struct zuro_h2_result (*on_settings)(const struct zuro_http2_setting* settings_array, size_t num_settings,
                                         void* user_data);
    struct zuro_h2_result (*on_goaway)(uint32_t last_stream, uint32_t error_code, struct zuro_byte_cursor debug_data,
                                       void* user_data);
    struct zuro_h2_result (*on_window_update)(uint32_t stream_id, uint32_t window_size_increment, void* user_data);
};

struct zuro_h2_decoder_params {
    struct zuro_allocator* alloc;
    const struct zuro_h2_decoder_callbacks* vtable;
    void* userdata;
    const void* logging_id;
    bool is_server;
    // Neither the client preface nor the rule that the first frame is SETTINGS is enforced.
    bool skip_connection_preface;
};

struct zuro_h2_decoder* zuro_h2_decoder_new(const struct zuro_h2_decoder_params* params);
// Accepts null.
void zuro_h2_decoder_destroy(struct zuro_h2_decoder* decoder);
// Consumes all of data on success; must not be called again after a failure.
struct zuro_h2_result zuro_h2_decode(struct zuro_h2_decoder* decoder, struct zuro_byte_cursor* data);

void zuro_h2_decoder_set_setting_header_table_size(struct zuro_h2_decoder* decoder, uint32_t data);
void zuro_h2_decoder_set_setting_enable_push(struct zuro_h2_decoder* decoder, uint32_t data);
void zuro_h2_decoder_set_setting_max_frame_size(struct zuro_h2_decoder* decoder, uint32_t data);
void zuro_h2_decoder_set_setting_max_header_list_size(struct zuro_h2_decoder* decoder, uint32_t data);

#ifdef __cplusplus
}
#endif
