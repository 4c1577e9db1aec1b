#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/linked_list.h"

// Serialises one HTTP/1.1 message at a time (a client's request or a server's response) into whatever room
// each outgoing channel message offers: the head (checked so that no value can add lines or declare a
// framing the body does not follow), then the body from the message's body stream (sized by Content-Length
// or framed as chunks), from chunks the stream queues, or from manual data writes, then the last chunk and
// the trailer.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_http_headers;
struct zuro_http_message;
struct zuro_http_stream;
struct zuro_http1_chunk_options;
struct zuro_http_stream_write_data_options;
struct zuro_input_stream;

typedef void(zuro_h1_write_complete_fn)(struct zuro_http_stream* stream, int error_code, void* user_data);

// One chunk the user queued; its line (size in hexadecimal, extensions, CRLF) is rendered when it is made.
struct zuro_h1_chunk {
    struct zuro_allocator* allocator;
    struct zuro_input_stream* data;
    uint64_t data_size;
    zuro_h1_write_complete_fn* on_complete;
    void* user_data;
    struct zuro_linked_list_node node;
    struct zuro_byte_buf chunk_line;
};

// The trailer fields sent after the zero-size chunk, rendered with their closing CRLF.
struct zuro_h1_trailer {
    struct zuro_allocator* allocator;
    struct zuro_byte_buf trailer;
};

// One manual data write: the bytes of its stream go out as they are (the head declared the length).
struct zuro_h1_data_write {
    struct zuro_allocator* allocator;
    struct zuro_input_stream* data;
    zuro_h1_write_complete_fn* on_complete;
    void* user_data;
    struct zuro_linked_list_node node;
    bool end_stream;
};

struct zuro_h1_encoder_message {
    struct zuro_byte_buf outgoing_head_buf;
    struct zuro_input_stream* body;
    // The owning stream's channel-thread queues, which the encoder takes from.
    struct zuro_linked_list* pending_chunk_list;
    struct zuro_h1_trailer* trailer;
    struct zuro_linked_list* pending_data_write_list;
    struct zuro_h1_data_write* current_data_write;
    uint64_t content_length;
    bool has_connection_close_header;
    bool has_chunked_encoding_header;
    bool use_manual_data_writes;
};

enum zuro_h1_encoder_state {
    ZURO_H1_ENCODER_STATE_INIT = 0,
    ZURO_H1_ENCODER_STATE_HEAD = 1,
    ZURO_H1_ENCODER_STATE_BODY = 2,
    ZURO_H1_ENCODER_STATE_CHUNKED_BODY_STREAM = 3,
    ZURO_H1_ENCODER_STATE_LAST_CHUNK = 4,
    ZURO_H1_ENCODER_STATE_CHUNK_NEXT = 5,
    ZURO_H1_ENCODER_STATE_CHUNK_LINE = 6,
    ZURO_H1_ENCODER_STATE_CHUNK_BODY = 7,
    ZURO_H1_ENCODER_STATE_CHUNK_END = 8,
    ZURO_H1_ENCODER_STATE_CHUNK_TRAILER = 9,
    ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT = 10,
    ZURO_H1_ENCODER_STATE_DATA_WRITE_BODY = 11,
    ZURO_H1_ENCODER_STATE_DONE = 12,
};

struct zuro_h1_encoder {
    struct zuro_allocator* allocator;
    enum zuro_h1_encoder_state state;
    // Set exactly while a message is in progress.
    struct zuro_h1_encoder_message* message;
    // Bytes of the current piece written so far; during manual data writes, all body bytes written so far.
    uint64_t progress_bytes;
    struct zuro_h1_chunk* current_chunk;
    uint64_t chunk_count;
    // The stream whose message this is: the id of log lines and the stream completion callbacks are given.
    struct zuro_http_stream* current_stream;
};

// Both build the head and decide the body's framing; on failure the error is raised and the message is
// cleaned up. A request made for manual data writes that declares neither a length nor chunks gets
// "Transfer-Encoding: chunked" added to its own headers.
int zuro_h1_encoder_message_init_from_request(struct zuro_h1_encoder_message* message, struct zuro_allocator* allocator,
                                              struct zuro_http_message* request,
                                              struct zuro_linked_list* pending_chunk_list,
                                              struct zuro_linked_list* pending_data_write_list,
                                              bool use_manual_data_writes);
// body_headers_ignored: the request was HEAD (its answer declares a body it does not carry).
int zuro_h1_encoder_message_init_from_response(struct zuro_h1_encoder_message* message,
                                               struct zuro_allocator* allocator,
                                               const struct zuro_http_message* response, bool body_headers_ignored,
                                               struct zuro_linked_list* pending_chunk_list);
// Declares "Connection: close" in a built head that does not list close yet (before the message is started).
void zuro_h1_encoder_message_add_connection_close(struct zuro_h1_encoder_message* message);
void zuro_h1_encoder_message_clean_up(struct zuro_h1_encoder_message* message);

void zuro_h1_encoder_init(struct zuro_h1_encoder* encoder, struct zuro_allocator* allocator);
void zuro_h1_encoder_clean_up(struct zuro_h1_encoder* encoder);
int zuro_h1_encoder_start_message(struct zuro_h1_encoder* encoder, struct zuro_h1_encoder_message* message,
                                  struct zuro_http_stream* stream);
// Writes as much of the message as fits into dst and is ready; 0 also when it waits for room or a queued item.
int zuro_h1_encoder_process(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst);
bool zuro_h1_encoder_is_message_in_progress(const struct zuro_h1_encoder* encoder);
// The encoder waits for the user: for the next chunk, or for the next manual data write.
bool zuro_h1_encoder_is_waiting_for_chunks(const struct zuro_h1_encoder* encoder);
bool zuro_h1_encoder_is_waiting_for_data_writes(const struct zuro_h1_encoder* encoder);
// The state's name as log lines show it ("INIT", "HEAD", ...); "UNKNOWN" for no state.
const char* zuro_h1_encoder_state_name(enum zuro_h1_encoder_state state);

struct zuro_h1_chunk* zuro_h1_chunk_new(struct zuro_allocator* allocator,
                                        const struct zuro_http1_chunk_options* options);
void zuro_h1_chunk_destroy(struct zuro_h1_chunk* chunk);
void zuro_h1_chunk_complete_and_destroy(struct zuro_h1_chunk* chunk, struct zuro_http_stream* stream, int error_code);

struct zuro_h1_trailer* zuro_h1_trailer_new(struct zuro_allocator* allocator, const struct zuro_http_headers* headers);
void zuro_h1_trailer_destroy(struct zuro_h1_trailer* trailer);

struct zuro_h1_data_write* zuro_h1_data_write_new(struct zuro_allocator* allocator,
                                                  const struct zuro_http_stream_write_data_options* options);
void zuro_h1_data_write_complete_and_destroy(struct zuro_h1_data_write* write, struct zuro_http_stream* stream,
                                             int error_code);

#ifdef __cplusplus
}
#endif
