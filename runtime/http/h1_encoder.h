#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"

// Serialises an HTTP/1.1 request: its head (request line and headers, checked so that no value can add
// lines), then its body from the message's body stream, sized by Content-Length or framed as chunks when
// the message says "Transfer-Encoding: chunked".

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_http_message;
struct zuro_input_stream;

struct zuro_h1_encoder_message {
    struct zuro_byte_buf outgoing_head_buf;
    struct zuro_input_stream* body;
    uint64_t content_length;
    bool has_chunked_encoding_header;
    bool has_connection_close_header;
};

struct zuro_h1_encoder {
    struct zuro_allocator* allocator;
    struct zuro_h1_encoder_message* message;
    size_t head_written;
    uint64_t body_written;
    bool body_done;
    bool last_chunk_written;
    const void* logging_id;
};

// Builds the head; fails with the HTTP library's invalid-method, invalid-path or invalid-header errors.
int zuro_h1_encoder_message_init_from_request(struct zuro_h1_encoder_message* message, struct zuro_allocator* allocator,
                                              const struct zuro_http_message* request);
void zuro_h1_encoder_message_clean_up(struct zuro_h1_encoder_message* message);

void zuro_h1_encoder_init(struct zuro_h1_encoder* encoder, struct zuro_allocator* allocator);
int zuro_h1_encoder_start_message(struct zuro_h1_encoder* encoder, struct zuro_h1_encoder_message* message,
                                  const void* logging_id);
// Writes as much of the message as fits into dst.
int zuro_h1_encoder_process(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst);
bool zuro_h1_encoder_is_message_in_progress(const struct zuro_h1_encoder* encoder);
bool zuro_h1_encoder_is_done(const struct zuro_h1_encoder* encoder);

#ifdef __cplusplus
}
#endif
