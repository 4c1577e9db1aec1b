#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/http/http.h"

// Turns the bytes of HTTP/1.1 messages into events: the request line (a server's decoder) or the status line
// (a client's), header lines, body pieces and the end of each message. Input may arrive in any pieces; the decoder stops at the end of every message so the
// caller can move on to the next stream. Lines and header blocks are capped: a peer cannot make it buffer
// without limit.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_h1_decoder;

// The longest header, status or chunk-size line accepted, and the most bytes one header block may take.
#define ZURO_H1_MAX_LINE_LENGTH (64 * 1024)
#define ZURO_H1_MAX_HEADER_BLOCK_LENGTH (512 * 1024)

enum zuro_h1_transfer_coding {
    ZURO_H1_CODING_CHUNKED = 1,
    ZURO_H1_CODING_GZIP = 2,
    ZURO_H1_CODING_DEFLATE = 4,
    ZURO_H1_CODING_COMPRESS = 8,
};

struct zuro_h1_decoded_header {
    enum zuro_http_header_name name;
    struct zuro_byte_cursor name_data;
    struct zuro_byte_cursor value_data;
    struct zuro_byte_cursor data;
};

struct zuro_h1_decoder_vtable {
    int (*on_header)(const struct zuro_h1_decoded_header* header, void* user_data);
    int (*on_body)(const struct zuro_byte_cursor* data, bool finished, void* user_data);
    int (*on_request)(enum zuro_http_method method, const struct zuro_byte_cursor* method_text,
                      const struct zuro_byte_cursor* target, void* user_data);
    int (*on_response)(int status_code, void* user_data);
    int (*on_done)(void* user_data);
};

struct zuro_h1_decoder_params {
    struct zuro_allocator* alloc;
    size_t scratch_space_initial_size;
    // A server's decoder reads requests: a request line first, and never a body delimited by the close.
    bool is_server;
    void* user_data;
    struct zuro_h1_decoder_vtable vtable;
};

struct zuro_h1_decoder* zuro_h1_decoder_new(const struct zuro_h1_decoder_params* params);
void zuro_h1_decoder_destroy(struct zuro_h1_decoder* decoder);
// Consumes what belongs to the current message; 0, or -1 with the error raised and the cursor restored.
int zuro_h1_decode(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor* data);
int zuro_h1_decoder_get_header_block(const struct zuro_h1_decoder* decoder);
// A server's decoder: the status that answers the request it refused last (505 for an HTTP version it does
// not speak, else 400).
int zuro_h1_decoder_get_refusal_status(const struct zuro_h1_decoder* decoder);
// The current message's head is read and its body is not finished yet.
bool zuro_h1_decoder_is_reading_body(const struct zuro_h1_decoder* decoder);
void zuro_h1_decoder_set_body_headers_ignored(struct zuro_h1_decoder* decoder, bool body_headers_ignored);
void zuro_h1_decoder_set_request_was_connect(struct zuro_h1_decoder* decoder, bool request_was_connect);
void zuro_h1_decoder_set_logging_id(struct zuro_h1_decoder* decoder, const void* id);
bool zuro_h1_decoder_is_body_until_close(const struct zuro_h1_decoder* decoder);
// Ends a body delimited by the connection's closing; only a clean close may call it.
int zuro_h1_decoder_end_by_connection_close(struct zuro_h1_decoder* decoder);

#ifdef __cplusplus
}
#endif
