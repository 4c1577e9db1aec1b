#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/http/http.h"

// HTTP messages (a request with method and path, or a response with a status), their ordered header lists,
// and the stream through which a connection carries one request and its response.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_http_connection;
struct zuro_http_message;
struct zuro_http_stream;
struct zuro_input_stream;
struct zuro_string;

enum zuro_http_header_compression {
    ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE = 0,
    ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE = 1,
    ZURO_HTTP_HEADER_COMPRESSION_NO_FORWARD_CACHE = 2,
};

enum zuro_http_header_block {
    ZURO_HTTP_HEADER_BLOCK_MAIN = 0,
    ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL = 1,
    ZURO_HTTP_HEADER_BLOCK_TRAILING = 2,
};

struct zuro_http_header {
    struct zuro_byte_cursor name;
    struct zuro_byte_cursor value;
    enum zuro_http_header_compression compression;
};

struct zuro_http_headers {
    struct zuro_allocator* alloc;
    struct zuro_array_list array_list;
    int64_t refcount;  // atomic
};

struct zuro_http_headers* zuro_http_headers_new(struct zuro_allocator* allocator);
void zuro_http_headers_acquire(struct zuro_http_headers* headers);
void zuro_http_headers_release(struct zuro_http_headers* headers);
int zuro_http_headers_add(struct zuro_http_headers* headers, struct zuro_byte_cursor name,
                          struct zuro_byte_cursor value);
int zuro_http_headers_add_header(struct zuro_http_headers* headers, const struct zuro_http_header* header);
int zuro_http_headers_set(struct zuro_http_headers* headers, struct zuro_byte_cursor name,
                          struct zuro_byte_cursor value);
int zuro_http_headers_get(const struct zuro_http_headers* headers, struct zuro_byte_cursor name,
                          struct zuro_byte_cursor* out_value);
bool zuro_http_headers_has(const struct zuro_http_headers* headers, struct zuro_byte_cursor name);
size_t zuro_http_headers_count(const struct zuro_http_headers* headers);
int zuro_http_headers_get_index(const struct zuro_http_headers* headers, size_t index,
                                struct zuro_http_header* out_header);
int zuro_http_headers_erase_index(struct zuro_http_headers* headers, size_t index);
// Removes every header of the name (case-blind); ZURO_ERROR_HTTP_HEADER_NOT_FOUND when none was there.
int zuro_http_headers_erase(struct zuro_http_headers* headers, struct zuro_byte_cursor name);

struct zuro_http_message* zuro_http_message_new_request(struct zuro_allocator* allocator);
struct zuro_http_message* zuro_http_message_new_response(struct zuro_allocator* allocator);
// The HTTP/2 form of an HTTP/1.1 message: pseudo-headers first (":scheme" as given, ":authority" from
// "host"), names in lower case, connection-specific headers left out. Shares the body stream.
struct zuro_http_message* zuro_http2_message_new_from_http1(struct zuro_allocator* allocator,
                                                            const struct zuro_http_message* source, const char* scheme);
struct zuro_http_message* zuro_http_message_acquire(struct zuro_http_message* message);
struct zuro_http_message* zuro_http_message_release(struct zuro_http_message* message);
void zuro_http_message_destroy(struct zuro_http_message* message);
bool zuro_http_message_is_request(const struct zuro_http_message* message);
enum zuro_http_version zuro_http_message_get_protocol_version(const struct zuro_http_message* message);
struct zuro_http_headers* zuro_http_message_get_headers(const struct zuro_http_message* message);
int zuro_http_message_add_header(struct zuro_http_message* message, struct zuro_http_header header);
int zuro_http_message_add_header_array(struct zuro_http_message* message, const struct zuro_http_header* headers,
                                       size_t num_headers);
size_t zuro_http_message_get_header_count(const struct zuro_http_message* message);
int zuro_http_message_get_header(const struct zuro_http_message* message, struct zuro_http_header* out_header,
                                 size_t index);
int zuro_http_message_get_request_method(const struct zuro_http_message* message,
                                         struct zuro_byte_cursor* out_method);
int zuro_http_message_set_request_method(struct zuro_http_message* message, struct zuro_byte_cursor method);
int zuro_http_message_get_request_path(const struct zuro_http_message* message, struct zuro_byte_cursor* out_path);
int zuro_http_message_set_request_path(struct zuro_http_message* message, struct zuro_byte_cursor path);
int zuro_http_message_get_response_status(const struct zuro_http_message* message, int* out_status_code);
int zuro_http_message_set_response_status(struct zuro_http_message* message, int status_code);
struct zuro_input_stream* zuro_http_message_get_body_stream(const struct zuro_http_message* message);
void zuro_http_message_set_body_stream(struct zuro_http_message* message, struct zuro_input_stream* body_stream);

typedef int(zuro_http_on_incoming_headers_fn)(struct zuro_http_stream* stream, enum zuro_http_header_block header_block,
                                             const struct zuro_http_header* header_array, size_t num_headers,
                                             void* user_data);
typedef int(zuro_http_on_incoming_header_block_done_fn)(struct zuro_http_stream* stream,
                                                       enum zuro_http_header_block header_block, void* user_data);
typedef int(zuro_http_on_incoming_body_fn)(struct zuro_http_stream* stream, const struct zuro_byte_cursor* data,
                                          void* user_data);
typedef void(zuro_http_on_stream_complete_fn)(struct zuro_http_stream* stream, int error_code, void* user_data);
typedef void(zuro_http_on_stream_destroy_fn)(void* user_data);

struct zuro_http_stream_metrics {
    int64_t send_start_timestamp_ns;
    int64_t send_end_timestamp_ns;
    int64_t sending_duration_ns;
    int64_t receive_start_timestamp_ns;
    int64_t receive_end_timestamp_ns;
    int64_t receiving_duration_ns;
    uint32_t stream_id;
};

typedef void(zuro_http_on_stream_metrics_fn)(struct zuro_http_stream* stream,
                                            const struct zuro_http_stream_metrics* metrics, void* user_data);

struct zuro_http_make_request_options {
    size_t self_size;
    struct zuro_http_message* request;
    void* user_data;
    zuro_http_on_incoming_headers_fn* on_response_headers;
    zuro_http_on_incoming_header_block_done_fn* on_response_header_block_done;
    zuro_http_on_incoming_body_fn* on_response_body;
    zuro_http_on_stream_metrics_fn* on_metrics;
    void (*on_peer_end_stream)(struct zuro_http_stream* stream, void* user_data);
    zuro_http_on_stream_complete_fn* on_complete;
    zuro_http_on_stream_destroy_fn* on_destroy;
    bool use_manual_data_writes;
    bool http2_use_manual_data_writes;
    uint64_t response_first_byte_timeout_ms;
};

typedef void(zuro_http_stream_write_complete_fn)(struct zuro_http_stream* stream, int error_code, void* user_data);

struct zuro_http1_chunk_extension {
    struct zuro_byte_cursor key;
    struct zuro_byte_cursor value;
};

// One chunk of a body sent with "Transfer-Encoding: chunked"; the zero-size chunk ends the body.
struct zuro_http1_chunk_options {
    // May be null only when the size is 0.
    struct zuro_input_stream* chunk_data;
    uint64_t chunk_data_size;
    const struct zuro_http1_chunk_extension* extensions;
    size_t num_extensions;
    // Called once: 0 after the chunk was sent, otherwise why it was not.
    zuro_http_stream_write_complete_fn* on_complete;
    void* user_data;
};

// One piece of a body written after activation (streams made with use_manual_data_writes).
struct zuro_http_stream_write_data_options {
    // Null: no bytes (an end_stream write without data).
    struct zuro_input_stream* data;
    bool end_stream;
    zuro_http_stream_write_complete_fn* on_complete;
    void* user_data;
};

typedef int(zuro_http_on_incoming_request_done_fn)(struct zuro_http_stream* stream, void* user_data);

// A server connection makes one request-handler stream for each request it reads, from inside its
// incoming-request callback.
struct zuro_http_request_handler_options {
    size_t self_size;
    struct zuro_http_connection* server_connection;
    void* user_data;
    zuro_http_on_incoming_headers_fn* on_request_headers;
    zuro_http_on_incoming_header_block_done_fn* on_request_header_block_done;
    zuro_http_on_incoming_body_fn* on_request_body;
    zuro_http_on_incoming_request_done_fn* on_request_done;
    zuro_http_on_stream_complete_fn* on_complete;
    zuro_http_on_stream_destroy_fn* on_destroy;
};

// What a server stream knows of the request it read (the texts live in the stream's own storage).
struct zuro_http_stream_server_data {
    struct zuro_byte_cursor request_method_str;
    struct zuro_byte_cursor request_path;
    zuro_http_on_incoming_request_done_fn* on_request_done;
};

struct zuro_http_stream_vtable {
    void (*destroy)(struct zuro_http_stream* stream);
    void (*update_window)(struct zuro_http_stream* stream, size_t increment_size);
    int (*activate)(struct zuro_http_stream* stream);
    void (*cancel)(struct zuro_http_stream* stream, int error_code);
    // HTTP/1.1 only.
    int (*http1_write_chunk)(struct zuro_http_stream* stream, const struct zuro_http1_chunk_options* options);
    int (*http1_add_trailer)(struct zuro_http_stream* stream, const struct zuro_http_headers* trailing_headers);
    // HTTP/2 only.
    int (*http2_reset_stream)(struct zuro_http_stream* stream, uint32_t http2_error);
    int (*http2_get_received_reset_error_code)(struct zuro_http_stream* stream, uint32_t* out_http2_error);
    int (*http2_get_sent_reset_error_code)(struct zuro_http_stream* stream, uint32_t* out_http2_error);
    int (*write_data)(struct zuro_http_stream* stream, const struct zuro_http_stream_write_data_options* options);
};

struct zuro_http_stream {
    const struct zuro_http_stream_vtable* vtable;
    struct zuro_allocator* alloc;
    struct zuro_http_connection* owning_connection;
    uint32_t id;
    void* user_data;
    zuro_http_on_incoming_headers_fn* on_incoming_headers;
    zuro_http_on_incoming_header_block_done_fn* on_incoming_header_block_done;
    zuro_http_on_incoming_body_fn* on_incoming_body;
    zuro_http_on_stream_metrics_fn* on_metrics;
    zuro_http_on_stream_complete_fn* on_complete;
    zuro_http_on_stream_destroy_fn* on_destroy;
    int64_t refcount;  // atomic
    enum zuro_http_method request_method;
    struct zuro_http_stream_metrics metrics;
    int response_status;
    uint64_t response_first_byte_timeout_ms;
    // Set on a server's streams only.
    struct zuro_http_stream_server_data* server_data;
};

struct zuro_http_stream* zuro_http_connection_make_request(struct zuro_http_connection* client_connection,
                                                          const struct zuro_http_make_request_options* options);
int zuro_http_stream_activate(struct zuro_http_stream* stream);
void zuro_http_stream_update_window(struct zuro_http_stream* stream, size_t increment_size);
void zuro_http_stream_cancel(struct zuro_http_stream* stream, int error_code);
struct zuro_http_connection* zuro_http_stream_get_connection(const struct zuro_http_stream* stream);
int zuro_http_stream_get_incoming_response_status(const struct zuro_http_stream* stream, int* out_status);
void zuro_http_stream_release(struct zuro_http_stream* stream);

// Server side: only inside the connection's incoming-request callback; the new stream is active at once.
struct zuro_http_stream* zuro_http_stream_new_server_request_handler(
    const struct zuro_http_request_handler_options* options);
// Once per server stream; the response goes out when every earlier response on the connection has.
int zuro_http_stream_send_response(struct zuro_http_stream* stream, struct zuro_http_message* response);
// The received request's method and target (server streams; ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE before
// the request line was read).
int zuro_http_stream_get_incoming_request_method(const struct zuro_http_stream* stream,
                                                 struct zuro_byte_cursor* out_method);
int zuro_http_stream_get_incoming_request_uri(const struct zuro_http_stream* stream, struct zuro_byte_cursor* out_uri);
// Bodies sent with "Transfer-Encoding: chunked" and no body stream: any number of chunks, then the
// zero-size one; the trailer, if any, must be added before it.
int zuro_http1_stream_write_chunk(struct zuro_http_stream* stream, const struct zuro_http1_chunk_options* options);
int zuro_http1_stream_add_trailer(struct zuro_http_stream* stream, const struct zuro_http_headers* trailing_headers);
// Manual data writes; the last one carries end_stream.
int zuro_http_stream_write_data(struct zuro_http_stream* stream, const struct zuro_http_stream_write_data_options* options);

// Fills the stream's common fields from the options; the protocol's make_request calls it.
void zuro_http_stream_init_base(struct zuro_http_stream* stream, const struct zuro_http_stream_vtable* vtable,
                                struct zuro_allocator* allocator, struct zuro_http_connection* connection,
                                const struct zuro_http_make_request_options* options);

#ifdef __cplusplus
}
#endif
