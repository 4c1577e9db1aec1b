/*
 * Turns requests and responses into HTTP/1.1 bytes, written into buffers the caller supplies.
 * Building a message checks its headers and lays out the head in memory; the encoder then takes
 * one message at a time, and a zuro_h1_encoder_process call fills one buffer by running state
 * functions until one leaves the state unchanged. The body comes from a stream of declared length,
 * a stream cut into chunks here, a list of ready chunks or a list of manual writes. The states
 * share progress_bytes, their position in the current piece. The message is borrowed and must
 * outlive its encoding.
 */
#include "runtime/http/h1_encoder.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/http.h"
#include "runtime/http/http_string_rules.h"
#include "runtime/http/request_response.h"
#include "runtime/io/stream.h"

// Below this much room a chunk framed from the body stream (8 hex digits, CRLF, data, CRLF) is not worth
// starting: it waits for the next channel message, and a channel whose messages are never larger fails.
#define MIN_CHUNKED_BODY_STREAM_ROOM 127
// "%08zX\r\n" in front of the data, "\r\n" behind it.
#define BODY_STREAM_CHUNK_PREFIX 10
// The prefix's 10 bytes and the 2 of the closing CRLF: what a chunk costs on top of its data.
#define BODY_STREAM_CHUNK_FRAMING 12
// A chunk line without extensions: 16 hex digits, CRLF and one spare byte.
#define CHUNK_LINE_BASE_SIZE 19

// The text is passed as an argument of "%s", so a percent sign in it is not read as a format.
#define ENCODER_LOG_TRACE(encoder, text) \
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: %s", (void*)(encoder)->current_stream, (text))

// Its length also serves as the size of the blank line at a head's end.
static const struct zuro_byte_cursor s_crlf = {2, (uint8_t*)"\r\n"};

/* Heads. */

// Reads the codings of one transfer-encoding value: "chunked" (this exact spelling) may only come last, and
// no coding may be blank.
static int s_scan_transfer_encoding(struct zuro_byte_cursor value, bool* has_chunked) {
    if (value.len == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Transfer-Encoding must include a valid value");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
    }
    struct zuro_byte_cursor coding;
    memset(&coding, 0, sizeof(coding));
    while (zuro_byte_cursor_next_split(&value, ',', &coding)) {
        struct zuro_byte_cursor trimmed = zuro_http_trim_whitespace(coding);
        if (trimmed.len == 0) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=static: Transfer-Encoding header whitespace only comma delimited header value");
            return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
        }
        // Tested before the coding itself is looked at, so whatever follows "chunked" fails, a
        // second "chunked" too. The flag belongs to the message and lasts from header to header:
        // "chunked" in one Transfer-Encoding header and "gzip" in the next fails as well.
        if (*has_chunked) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Transfer-Encoding header must end with \"chunked\"");
            return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
        }
        // In "gzip, chunked" the first coding leaves the flag alone and the second sets it. Other
        // names are not compared with a list here; a value without "chunked" is caught at the end
        // of the header scan.
        if (zuro_byte_cursor_eq_c_str(&trimmed, "chunked")) *has_chunked = true;
    }
    return ZURO_OP_SUCCESS;
}

// Shared by heads and trailers. The trimmed value is handed back so that the header scan can parse
// it without trimming again.
static int s_check_header(const struct zuro_http_header* header, struct zuro_byte_cursor* out_trimmed_value) {
    if (!zuro_http_is_token(header->name)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Header name is invalid");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_NAME);
    }
    *out_trimmed_value = zuro_http_trim_whitespace(header->value);
    if (!zuro_http_is_field_value(*out_trimmed_value)) {
        // The log names the header, whose name has passed the token test by now, and leaves its
        // value out.
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Header '%.*s' has invalid value", (int)header->name.len,
                        (const char*)header->name.ptr);
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
    }
    return ZURO_OP_SUCCESS;
}

// Size of the header lines "name: value\r\n".
static int s_add_header_line_size(const struct zuro_http_header* header, size_t* size) {
    // The 4 stands for ": " and CRLF: "Host: a\r\n" is 4 + 1 + 4 = 9 bytes. The sum must match
    // what zuro_h1_write_header_lines writes byte for byte, since buffers are sized from it
    // without any slack.
    size_t line = 0;
    if (zuro_add_size_checked(header->name.len, header->value.len, &line) || zuro_add_size_checked(line, 4, &line) ||
        zuro_add_size_checked(*size, line, size)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    return ZURO_OP_SUCCESS;
}

// Checks every header and reads those that decide how the body is framed, so that the head never declares
// a framing the body does not follow (two lengths, a length beside chunks, codings after "chunked", a body
// where the status forbids one).
static int zuro_h1_scan_outgoing_headers(struct zuro_h1_encoder_message* encoder_message,
                                         const struct zuro_http_headers* headers, bool has_body_stream,
                                         bool body_headers_ignored, bool body_headers_forbidden,
                                         bool use_manual_data_writes, size_t* out_header_lines_size) {
    // These two record that a header was there, the message's fields what it said. The difference
    // matters for "Content-Length: 0": content_length is 0 with or without it, yet a second one
    // must still be refused.
    bool has_content_length = false;
    bool has_transfer_encoding = false;
    size_t count = zuro_http_headers_count(headers);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_headers_get_index(headers, i, &header);
        struct zuro_byte_cursor value;
        if (s_check_header(&header, &value)) return ZURO_OP_ERR;
        switch (zuro_http_str_to_header_name(header.name)) {
            case ZURO_HTTP_HEADER_CONNECTION:
                // Remembered so that zuro_h1_encoder_message_add_connection_close does not add a
                // second such header.
                if (zuro_http_list_has_token(value, "close")) encoder_message->has_connection_close_header = true;
                break;
            case ZURO_HTTP_HEADER_CONTENT_LENGTH:
                // Refused even if both values agree.
                if (has_content_length) {
                    ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Duplicate Content-Length header");
                    return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
                }
                has_content_length = true;
                if (zuro_byte_cursor_utf8_parse_u64(value, &encoder_message->content_length)) {
                    ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Invalid Content-Length");
                    return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
                }
                break;
            case ZURO_HTTP_HEADER_TRANSFER_ENCODING:
                has_transfer_encoding = true;
                if (s_scan_transfer_encoding(value, &encoder_message->has_chunked_encoding_header)) return ZURO_OP_ERR;
                break;
            default: break;
        }
        // Counted for every header, whether or not it concerns the body, because all of them are
        // written.
        if (s_add_header_line_size(&header, out_header_lines_size)) return ZURO_OP_ERR;
    }
    // Looked at after the loop because the codings may be spread over several headers: "gzip" in
    // one and "chunked" in the next is accepted.
    if (has_transfer_encoding && !encoder_message->has_chunked_encoding_header) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Transfer-Encoding header must include \"chunked\"");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
    }
    // Waits for the end of the loop as well, so the order of the two headers makes no difference.
    if (encoder_message->has_chunked_encoding_header && has_content_length) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=static: Both Content-Length and Transfer-Encoding are set. Only one may be used");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
    }
    // A Content-Length of 0 passes even here. This check has to come before the next block, which
    // clears the values it reads.
    if (body_headers_forbidden && (encoder_message->content_length > 0 || has_transfer_encoding)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=static: Transfer-Encoding or Content-Length headers may not be present in such a message");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
    }
    // With both fields cleared, s_state_head goes from the head straight to the end, even if a
    // body stream is set. It must run before the check for a missing stream: an answer with a
    // length of 1000 whose body is left out would otherwise fail for having no stream.
    if (body_headers_ignored) {
        // The headers still go out; they describe a body this message does not carry.
        encoder_message->content_length = 0;
        encoder_message->has_chunked_encoding_header = false;
    }
    // A body has one source. s_state_head looks at manual writes first, so a stream given beside
    // them would go unread.
    if (use_manual_data_writes && has_body_stream) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=static: Body stream must not be set when manual data writes are enabled");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
    }
    // A length of 0 needs no stream, and neither does a chunked message, whose chunks can come
    // from the pending list.
    if (encoder_message->content_length > 0 && !has_body_stream && !use_manual_data_writes) {
        return zuro_raise_error(ZURO_ERROR_HTTP_MISSING_BODY_STREAM);
    }
    return ZURO_OP_SUCCESS;
}

// The results of the writes are not looked at, so the buffer must have room for the sum
// s_add_header_line_size made of these same headers, and the headers must not change between the
// sizing and the writing.
static void zuro_h1_write_header_lines(struct zuro_byte_buf* head, const struct zuro_http_headers* headers) {
    size_t count = zuro_http_headers_count(headers);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_headers_get_index(headers, i, &header);
        zuro_byte_buf_write_from_whole_cursor(head, header.name);
        zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str(": "));
        zuro_byte_buf_write_from_whole_cursor(head, header.value);
        zuro_byte_buf_write_from_whole_cursor(head, s_crlf);
    }
}

// The head is sized exactly: the start line's length, the header lines and the blank line.
static int s_alloc_head(struct zuro_h1_encoder_message* message, struct zuro_allocator* allocator,
                        size_t start_line_size, size_t header_lines_size) {
    // The start line's size already includes its own CRLF; the 2 added here is the blank line.
    // "GET / HTTP/1.1" with "Host: a" takes 16 + 9 + 2 = 27 bytes.
    size_t size = 0;
    if (zuro_add_size_checked(start_line_size, header_lines_size, &size) || zuro_add_size_checked(size, 2, &size)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    return zuro_byte_buf_init(&message->outgoing_head_buf, allocator, size);
}

// Checks the request and lays out its complete head. On failure the message is cleaned up and
// zeroed, so the caller has nothing to release. Both lists stay the caller's. With manual writes
// and neither framing header present, "Transfer-Encoding: chunked" is added to the request's own
// headers, which changes the caller's request; that has to come before the scan, which reads and
// sizes the header like the others.
int zuro_h1_encoder_message_init_from_request(struct zuro_h1_encoder_message* message, struct zuro_allocator* allocator,
                                              struct zuro_http_message* request,
                                              struct zuro_linked_list* pending_chunk_list,
                                              struct zuro_linked_list* pending_data_write_list,
                                              bool use_manual_data_writes) {
    // Needed before anything can fail: the clean up on the error path reads the head buffer's
    // allocator and the trailer to see what there is to free.
    memset(message, 0, sizeof(*message));
    // The reference taken here is given back by zuro_h1_encoder_message_clean_up.
    message->body = zuro_input_stream_acquire(zuro_http_message_get_body_stream(request));
    message->pending_chunk_list = pending_chunk_list;
    message->pending_data_write_list = pending_data_write_list;
    message->use_manual_data_writes = use_manual_data_writes;

    struct zuro_byte_cursor method;
    struct zuro_byte_cursor path;
    struct zuro_http_headers* headers = zuro_http_message_get_headers(request);
    size_t header_lines_size = 0;
    size_t start_line_size = 0;
    if (zuro_http_message_get_request_method(request, &method)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Request method not set");
        zuro_raise_error(ZURO_ERROR_HTTP_INVALID_METHOD);
        goto error;
    }
    // The method is copied into the start line as it is; a space or a line break in it would
    // change how the line is split.
    if (!zuro_http_is_token(method)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Request method is invalid");
        zuro_raise_error(ZURO_ERROR_HTTP_INVALID_METHOD);
        goto error;
    }
    if (zuro_http_message_get_request_path(request, &path)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Request path not set");
        zuro_raise_error(ZURO_ERROR_HTTP_INVALID_PATH);
        goto error;
    }
    if (!zuro_http_is_request_target(path)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Request path is invalid");
        zuro_raise_error(ZURO_ERROR_HTTP_INVALID_PATH);
        goto error;
    }
    // Manual writes of a total length nobody declared go out as chunks.
    if (use_manual_data_writes && !zuro_http_headers_has(headers, zuro_byte_cursor_from_c_str("Content-Length")) &&
        !zuro_http_headers_has(headers, zuro_byte_cursor_from_c_str("Transfer-Encoding")) &&
        zuro_http_headers_add(headers, zuro_byte_cursor_from_c_str("Transfer-Encoding"),
                              zuro_byte_cursor_from_c_str("chunked"))) {
        goto error;
    }
    // Both body header flags are false: no status code is there to forbid a request's body or to
    // make its length a mere description.
    if (zuro_h1_scan_outgoing_headers(message, headers, message->body != NULL, false, false, use_manual_data_writes,
                                      &header_lines_size)) {
        goto error;
    }
    // "METHOD SP PATH SP HTTP/1.1 CRLF"
    if (zuro_add_size_checked(method.len, path.len, &start_line_size) ||
        zuro_add_size_checked(start_line_size, 8 + 4, &start_line_size)) {
        zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        goto error;
    }
    // The 12 added to the start line is "HTTP/1.1", two spaces and CRLF: for "GET /" that makes 3
    // + 1 + 12 = 16 bytes.
    if (s_alloc_head(message, allocator, start_line_size, header_lines_size)) goto error;
    struct zuro_byte_buf* head = &message->outgoing_head_buf;
    zuro_byte_buf_write_from_whole_cursor(head, method);
    zuro_byte_buf_write_u8(head, ' ');
    zuro_byte_buf_write_from_whole_cursor(head, path);
    zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str(" HTTP/1.1\r\n"));
    zuro_h1_write_header_lines(head, headers);
    // The blank line goes out even when there are no headers, because it is what ends the head.
    zuro_byte_buf_write_from_whole_cursor(head, s_crlf);
    return ZURO_OP_SUCCESS;
// Jumps arrive here with the error already raised.
error:
    zuro_h1_encoder_message_clean_up(message);
    return ZURO_OP_ERR;
}

// Takes no list of data writes: that pointer stays null and manual writes stay off from the
// zeroing, so a response does not enter the data write states. Its body comes from a stream or
// from the pending chunks.
int zuro_h1_encoder_message_init_from_response(struct zuro_h1_encoder_message* message,
                                               struct zuro_allocator* allocator,
                                               const struct zuro_http_message* response, bool body_headers_ignored,
                                               struct zuro_linked_list* pending_chunk_list) {
    memset(message, 0, sizeof(*message));
    message->body = zuro_input_stream_acquire(zuro_http_message_get_body_stream(response));
    message->pending_chunk_list = pending_chunk_list;

    int status = -1;
    size_t header_lines_size = 0;
    const struct zuro_http_headers* headers = zuro_http_message_get_headers(response);
    // Only three digits fit the status line: a larger or negative code would go out as another status.
    if (zuro_http_message_get_response_status(response, &status) || status < 0 || status > 999) {
        zuro_raise_error(ZURO_ERROR_HTTP_INVALID_STATUS_CODE);
        goto error;
    }
    // Three digits and the terminator. The range check above is what makes "%03d" fit: 7 becomes
    // "007", and 1000 has been refused.
    char status_text[4];
    snprintf(status_text, sizeof(status_text), "%03d", status);
    // Its length counts towards the start line: "HTTP/1.1 200 OK\r\n" is 8 + 3 + 2 + 4 = 17 bytes,
    // the 4 being two spaces and CRLF.
    struct zuro_byte_cursor reason = zuro_byte_cursor_from_c_str(zuro_http_status_text(status));
    // Two kinds of answer without a body are told apart. A 204 or 1xx with "Content-Length: 5" is
    // an error, while a 304 with the same header is sent as it is and no body follows.
    bool body_headers_forbidden = status == 204 || (status >= 100 && status <= 199);
    body_headers_ignored = body_headers_ignored || status == 304;
    if (zuro_h1_scan_outgoing_headers(message, headers, message->body != NULL, body_headers_ignored,
                                      body_headers_forbidden, false, &header_lines_size)) {
        goto error;
    }
    // "HTTP/1.1 SP STATUS SP REASON CRLF"
    if (s_alloc_head(message, allocator, 8 + 3 + reason.len + 4, header_lines_size)) goto error;
    struct zuro_byte_buf* head = &message->outgoing_head_buf;
    zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str("HTTP/1.1 "));
    zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str(status_text));
    zuro_byte_buf_write_u8(head, ' ');
    zuro_byte_buf_write_from_whole_cursor(head, reason);
    zuro_byte_buf_write_from_whole_cursor(head, s_crlf);
    zuro_h1_write_header_lines(head, headers);
    zuro_byte_buf_write_from_whole_cursor(head, s_crlf);
    return ZURO_OP_SUCCESS;
error:
    zuro_h1_encoder_message_clean_up(message);
    return ZURO_OP_ERR;
}

// Does nothing if the header is there already, from the scan or from an earlier call. It must run
// while the message still holds its head, that is before s_state_head has written the head out and
// wiped it, and it relies on the last two bytes being the blank line.
void zuro_h1_encoder_message_add_connection_close(struct zuro_h1_encoder_message* message) {
    if (message->has_connection_close_header) return;
    static const struct zuro_byte_cursor line = {19, (uint8_t*)"Connection: close\r\n"};
    struct zuro_byte_buf* head = &message->outgoing_head_buf;
    // The line goes in front of the blank line that ends the head.
    size_t header_lines_end = head->len - s_crlf.len;
    // The head was sized exactly, so there is no room for 19 more bytes; a larger copy takes its
    // place.
    struct zuro_byte_buf grown;
    zuro_byte_buf_init(&grown, head->allocator, head->len + line.len);
    zuro_byte_buf_write(&grown, head->buffer, header_lines_end);
    zuro_byte_buf_write_from_whole_cursor(&grown, line);
    zuro_byte_buf_write_from_whole_cursor(&grown, s_crlf);
    // The old buffer holds the same header bytes as the new one, so it is wiped as it is freed.
    zuro_byte_buf_clean_up_secure(head);
    *head = grown;
    message->has_connection_close_header = true;
}

// Gives up the body reference, the head and the trailer, which belongs to the message. The pending
// lists and their entries are left alone. The final zeroing leaves no pointer to what was freed.
void zuro_h1_encoder_message_clean_up(struct zuro_h1_encoder_message* message) {
    zuro_input_stream_release(message->body);
    // The head can carry credentials.
    if (message->outgoing_head_buf.allocator != NULL) zuro_byte_buf_clean_up_secure(&message->outgoing_head_buf);
    zuro_h1_trailer_destroy(message->trailer);
    memset(message, 0, sizeof(*message));
}

/* Chunks, trailers and data writes. */

struct zuro_h1_chunk* zuro_h1_chunk_new(struct zuro_allocator* allocator,
                                        const struct zuro_http1_chunk_options* options) {
    // Each extension adds its key, its value and 2 bytes for ';' and '='. With size 26 and the
    // extension name=value the capacity is 19 + 4 + 5 + 2 = 30, of which "1A;name=value\r\n" uses
    // 15.
    size_t line_capacity = CHUNK_LINE_BASE_SIZE;
    for (size_t i = 0; i < options->num_extensions; ++i) {
        const struct zuro_http1_chunk_extension* extension = &options->extensions[i];
        if (zuro_add_size_checked(line_capacity, extension->key.len, &line_capacity) ||
            zuro_add_size_checked(line_capacity, extension->value.len, &line_capacity) ||
            zuro_add_size_checked(line_capacity, 2, &line_capacity)) {
            zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
            return NULL;
        }
    }
    size_t record_size = 0;
    if (zuro_add_size_checked(sizeof(struct zuro_h1_chunk), line_capacity, &record_size)) {
        zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        return NULL;
    }
    // The record and its line share one allocation, the line's bytes starting right behind the
    // struct at chunk + 1. A single release therefore frees both, and chunk_line has no clean up
    // of its own.
    struct zuro_h1_chunk* chunk = zuro_mem_calloc(allocator, 1, record_size);
    if (chunk == NULL) return NULL;
    chunk->allocator = allocator;
    chunk->data = zuro_input_stream_acquire(options->chunk_data);
    chunk->data_size = options->chunk_data_size;
    chunk->on_complete = options->on_complete;
    chunk->user_data = options->user_data;
    chunk->chunk_line = zuro_byte_buf_from_empty_array((uint8_t*)(chunk + 1), line_capacity);
    // A 64-bit size has at most 16 hex digits; the last byte is for the terminator.
    char size_text[17];
    // Written without leading zeros: 26 gives "1A", and 0 gives "0", the size that ends the body.
    snprintf(size_text, sizeof(size_text), "%" PRIX64, options->chunk_data_size);
    zuro_byte_buf_write_from_whole_cursor(&chunk->chunk_line, zuro_byte_cursor_from_c_str(size_text));
    for (size_t i = 0; i < options->num_extensions; ++i) {
        zuro_byte_buf_write_u8(&chunk->chunk_line, ';');
        zuro_byte_buf_write_from_whole_cursor(&chunk->chunk_line, options->extensions[i].key);
        zuro_byte_buf_write_u8(&chunk->chunk_line, '=');
        zuro_byte_buf_write_from_whole_cursor(&chunk->chunk_line, options->extensions[i].value);
    }
    zuro_byte_buf_write_from_whole_cursor(&chunk->chunk_line, s_crlf);
    return chunk;
}

// Neither unlinks the chunk nor reports it. A chunk that sits in a pending list must be taken out
// first, or the list would keep a pointer to freed memory.
void zuro_h1_chunk_destroy(struct zuro_h1_chunk* chunk) {
    zuro_input_stream_release(chunk->data);
    zuro_mem_release(chunk->allocator, chunk);
}

// Callback and argument are copied out because the chunk is freed before the call. The callback
// comes last, so nothing here touches the chunk once the caller's code has run.
void zuro_h1_chunk_complete_and_destroy(struct zuro_h1_chunk* chunk, struct zuro_http_stream* stream, int error_code) {
    zuro_h1_write_complete_fn* on_complete = chunk->on_complete;
    void* user_data = chunk->user_data;
    zuro_h1_chunk_destroy(chunk);
    if (on_complete != NULL) on_complete(stream, error_code, user_data);
}

struct zuro_h1_trailer* zuro_h1_trailer_new(struct zuro_allocator* allocator, const struct zuro_http_headers* headers) {
    // Starts with the 2 bytes of the closing blank line. The buffer thus holds everything from the
    // first trailer to the end of the message, and with no headers just a CRLF.
    size_t size = 2;
    size_t count = zuro_http_headers_count(headers);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_headers_get_index(headers, i, &header);
        struct zuro_byte_cursor value;
        if (s_check_header(&header, &value)) return NULL;
        // Fields that frame, route or authorise the message have no place after its body.
        enum zuro_http_header_name name = zuro_http_str_to_header_name(header.name);
        // A range over the order of zuro_http_header_name: every name between the two ends is
        // refused, the ends included. Moving an enumerator, or adding one in between, changes
        // which trailers are accepted.
        if (name >= ZURO_HTTP_HEADER_CONTENT_LENGTH && name <= ZURO_HTTP_HEADER_WARNING) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Trailing Header '%.*s' has invalid value",
                            (int)header.name.len, (const char*)header.name.ptr);
            zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
            return NULL;
        }
        if (s_add_header_line_size(&header, &size)) return NULL;
    }
    struct zuro_h1_trailer* trailer = zuro_mem_calloc(allocator, 1, sizeof(*trailer));
    if (trailer == NULL) return NULL;
    trailer->allocator = allocator;
    // If the buffer cannot be had, the record is released here, as the caller gets just a null
    // pointer.
    if (zuro_byte_buf_init(&trailer->trailer, allocator, size)) {
        zuro_mem_release(allocator, trailer);
        return NULL;
    }
    zuro_h1_write_header_lines(&trailer->trailer, headers);
    zuro_byte_buf_write_from_whole_cursor(&trailer->trailer, s_crlf);
    return trailer;
}

// Accepts null, which the message's clean up passes when no trailer was attached.
void zuro_h1_trailer_destroy(struct zuro_h1_trailer* trailer) {
    if (trailer == NULL) return;
    zuro_byte_buf_clean_up(&trailer->trailer);
    zuro_mem_release(trailer->allocator, trailer);
}

// Wraps one manual write and takes a reference to its stream, given back when the write is
// completed. A write marked end_stream closes the body, and the total is compared with the
// declared length at that point.
struct zuro_h1_data_write* zuro_h1_data_write_new(struct zuro_allocator* allocator,
                                                  const struct zuro_http_stream_write_data_options* options) {
    struct zuro_h1_data_write* write = zuro_mem_calloc(allocator, 1, sizeof(*write));
    if (write == NULL) return NULL;
    write->allocator = allocator;
    write->data = zuro_input_stream_acquire(options->data);
    write->on_complete = options->on_complete;
    write->user_data = options->user_data;
    write->end_stream = options->end_stream;
    return write;
}

// Works in the same order as for a chunk: stream reference and record are gone before the callback
// runs. The node must already be unlinked.
void zuro_h1_data_write_complete_and_destroy(struct zuro_h1_data_write* write, struct zuro_http_stream* stream,
                                             int error_code) {
    zuro_h1_write_complete_fn* on_complete = write->on_complete;
    void* user_data = write->user_data;
    zuro_input_stream_release(write->data);
    zuro_mem_release(write->allocator, write);
    if (on_complete != NULL) on_complete(stream, error_code, user_data);
}

/* The encoder. */

void zuro_h1_encoder_init(struct zuro_h1_encoder* encoder, struct zuro_allocator* allocator) {
    // Nothing else sets the first state, so the zero value has to stand for
    // ZURO_H1_ENCODER_STATE_INIT.
    memset(encoder, 0, sizeof(*encoder));
    encoder->allocator = allocator;
}

// Frees nothing: the encoder allocates no memory of its own. A message still in progress, its
// chunks and its data writes are left to whoever holds them, and no completion callback is called.
void zuro_h1_encoder_clean_up(struct zuro_h1_encoder* encoder) {
    memset(encoder, 0, sizeof(*encoder));
}

int zuro_h1_encoder_start_message(struct zuro_h1_encoder* encoder, struct zuro_h1_encoder_message* message,
                                  struct zuro_http_stream* stream) {
    // One message at a time. The refusal comes before anything is changed, so the message in
    // progress can go on.
    if (encoder->message != NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: %s", (void*)encoder->current_stream,
                        "Attempting to start new request while previous request is in progress.");
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    // Used in log lines and handed to the completion callbacks. It stays set after the message is
    // done, until the next start replaces it.
    encoder->current_stream = stream;
    encoder->message = message;
    return ZURO_OP_SUCCESS;
}

// Relies on len not being above capacity; the unsigned subtraction would wrap around otherwise.
static size_t s_room(const struct zuro_byte_buf* dst) {
    return dst->capacity - dst->len;
}

// Copies what fits of the buffer from progress_bytes on; true once all of it is written.
static bool zuro_h1_encoder_write_buffer_from_progress(struct zuro_h1_encoder* encoder, const struct zuro_byte_buf* src,
                                                       struct zuro_byte_buf* dst) {
    // Lets a piece span several buffers. With a head of 100 bytes and 60 free, the first call
    // copies 60 and returns false; the next has 40 left, copies them and returns true. It depends
    // on progress_bytes being 0 when a new piece begins, which zuro_h1_encoder_process sees to.
    size_t left = src->len - (size_t)encoder->progress_bytes;
    size_t take = left < s_room(dst) ? left : s_room(dst);
    zuro_byte_buf_write(dst, src->buffer + encoder->progress_bytes, take);
    encoder->progress_bytes += take;
    return encoder->progress_bytes == src->len;
}

// Writes a short piece only when it fits whole.
static bool s_write_whole(struct zuro_byte_buf* dst, struct zuro_byte_cursor piece) {
    // Used for "0\r\n" and CRLF. As they go out whole or not at all, these pieces need no
    // progress_bytes: on false the state stays and tries again with the next buffer.
    if (s_room(dst) < piece.len) return false;
    zuro_byte_buf_write_from_whole_cursor(dst, piece);
    return true;
}

// Reads the error before logging and raises it again afterwards, so that the caller sees the
// stream's own error. The format must take a pointer, the error number and its name, in this
// order.
static int s_read_failure(struct zuro_h1_encoder* encoder, const char* format) {
    int error = zuro_last_error_or_unknown();
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, format, (void*)encoder->current_stream, error, zuro_error_name(error));
    return zuro_raise_error(error);
}

// Copies from a stream whose length was declared; *done once exactly that many bytes went out. A stream
// that gives more, or ends with less, fails: the peer would misread everything after the body.
static int zuro_h1_encoder_write_stream(struct zuro_h1_encoder* encoder, struct zuro_input_stream* stream,
                                        uint64_t length, struct zuro_byte_buf* dst, bool* done) {
    *done = false;
    // With no room nothing can be read; done stays false and the state waits for the next buffer.
    if (s_room(dst) == 0) return ZURO_OP_SUCCESS;
    ENCODER_LOG_TRACE(encoder, "Reading from body stream.");
    // The stream appends to dst, so the bytes read are the growth of its length.
    size_t before = dst->len;
    if (zuro_input_stream_read(stream, dst)) {
        return s_read_failure(encoder, "id=%p: Failed to read body stream, error %d (%s)");
    }
    size_t read = dst->len - before;
    encoder->progress_bytes += read;
    // Compares the running total: with 10 bytes declared and 8 sent, a read of 3 makes 11 and
    // fails.
    if (encoder->progress_bytes > length) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Body stream has exceeded expected length: %" PRIu64,
                        (void*)encoder->current_stream, length);
        return zuro_raise_error(ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Sending %zu bytes of body, progress: %" PRIu64 "/%" PRIu64,
                    (void*)encoder->current_stream, read, encoder->progress_bytes, length);
    // Comes before the question about the end of the stream, so a stream that has delivered its
    // length need not report its end as well.
    if (encoder->progress_bytes == length) {
        *done = true;
        return ZURO_OP_SUCCESS;
    }
    // As long as bytes arrive the stream is not asked for its end. One that stops short is noticed
    // on a later call, which reads nothing.
    if (read > 0) return ZURO_OP_SUCCESS;
    struct zuro_stream_status status;
    if (zuro_input_stream_get_status(stream, &status)) {
        return s_read_failure(encoder, "id=%p: Failed to query body stream status, error %d (%s)");
    }
    // The stream has nothing yet but may still deliver, so this is no failure; a later call reads
    // again.
    if (!status.is_end_of_stream) return ZURO_OP_SUCCESS;
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                    "id=%p: Reached end of body stream but sent less than declared length %" PRIu64 "/%" PRIu64,
                    (void*)encoder->current_stream, encoder->progress_bytes, length);
    return zuro_raise_error(ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
}

// Apart from the zeroing at set up and clean up, the state changes through here alone.
// zuro_h1_encoder_process notices a change by comparison and then resets progress_bytes, so the
// state functions do not have to.
static void s_set_state(struct zuro_h1_encoder* encoder, enum zuro_h1_encoder_state state) {
    encoder->state = state;
}

static int s_state_init(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    (void)dst;
    // The state stays INIT without a message. This ends the loop in zuro_h1_encoder_process just
    // after s_state_done has dropped a finished message.
    if (encoder->message == NULL) return ZURO_OP_SUCCESS;
    ENCODER_LOG_TRACE(encoder, "Starting to send data.");
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_HEAD);
    return ZURO_OP_SUCCESS;
}

// Copies the head over as many buffers as it takes, then picks the source of the body. The order
// of the tests counts: manual writes first, then a stream with a length, then a stream to be
// chunked, and last the list of ready chunks.
static int s_state_head(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    struct zuro_h1_encoder_message* message = encoder->message;
    if (!zuro_h1_encoder_write_buffer_from_progress(encoder, &message->outgoing_head_buf, dst)) return ZURO_OP_SUCCESS;
    // The head can carry credentials: it is wiped as soon as it is sent.
    zuro_byte_buf_clean_up_secure(&message->outgoing_head_buf);
    // Kept when nothing frames a body: a plain GET, a length of 0, or an answer whose body headers
    // are ignored. A body stream set on such a message is not read.
    enum zuro_h1_encoder_state next = ZURO_H1_ENCODER_STATE_DONE;
    if (message->use_manual_data_writes) {
        // Manual writes do not always use the data write list: a chunked message waits for entries
        // in the pending chunk list instead.
        next = message->has_chunked_encoding_header ? ZURO_H1_ENCODER_STATE_CHUNK_NEXT
                                                    : ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT;
    } else if (message->body != NULL && message->content_length > 0) {
        next = ZURO_H1_ENCODER_STATE_BODY;
    } else if (message->body != NULL && message->has_chunked_encoding_header) {
        next = ZURO_H1_ENCODER_STATE_CHUNKED_BODY_STREAM;
    } else if (message->has_chunked_encoding_header) {
        next = ZURO_H1_ENCODER_STATE_CHUNK_NEXT;
    }
    s_set_state(encoder, next);
    return ZURO_OP_SUCCESS;
}

// progress_bytes was reset after the head, so it counts body bytes alone and can be compared with
// the declared length.
static int s_state_body(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    bool done = false;
    if (zuro_h1_encoder_write_stream(encoder, encoder->message->body, encoder->message->content_length, dst, &done)) {
        return ZURO_OP_ERR;
    }
    if (done) s_set_state(encoder, ZURO_H1_ENCODER_STATE_DONE);
    return ZURO_OP_SUCCESS;
}

// The data is read straight into the message behind room for its size line, which is written in front of
// it afterwards; one chunk per pass.
static int s_state_chunked_body_stream(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    size_t room = s_room(dst);
    // If the buffer already holds something, such as the end of the head, it can be sent and the
    // next one tried. An empty buffer this small gives no hope of a larger one, so the call fails
    // instead of waiting without end.
    if (room <= MIN_CHUNKED_BODY_STREAM_ROOM) {
        if (dst->len > 0) return ZURO_OP_SUCCESS;
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p Channel max fragment size is too small.",
                        (void*)encoder->current_stream);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    // With 200 bytes free the data may take 188: 10 in front, 188 of data and 2 behind fill the
    // buffer exactly.
    size_t limit = room - BODY_STREAM_CHUNK_FRAMING;
    // The size line has room for eight hex digits, so FFFFFFFF is the largest chunk it can state.
    if (limit > UINT32_MAX) limit = UINT32_MAX;
    uint8_t* start = dst->buffer + dst->len;
    // A view into dst's own memory, 10 bytes past what is already there. Reading into it does not
    // move dst->len, so after an empty read dst still ends where it did.
    struct zuro_byte_buf data = zuro_byte_buf_from_empty_array(start + BODY_STREAM_CHUNK_PREFIX, limit);
    ENCODER_LOG_TRACE(encoder, "Reading from body stream.");
    if (zuro_input_stream_read(encoder->message->body, &data)) {
        return s_read_failure(encoder, "id=%p: Failed to read body stream, error %d (%s)");
    }
    // An empty read must not produce a chunk: one of size 0 would end the body.
    if (data.len > 0) {
        encoder->chunk_count += 1;
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Sending chunk #%" PRIu64 " with size %zu",
                        (void*)encoder->current_stream, encoder->chunk_count, data.len);
        // For 26 bytes this is "0000001A\r\n", exactly 10 characters. The eleventh byte takes the
        // terminator, which the copy leaves out because it would overwrite the first byte of data.
        char size_line[BODY_STREAM_CHUNK_PREFIX + 1];
        snprintf(size_line, sizeof(size_line), "%08zX\r\n", data.len);
        memcpy(start, size_line, BODY_STREAM_CHUNK_PREFIX);
        // Takes in the prefix and the data in one step; the CRLF behind them fits because limit
        // left 2 bytes for it.
        dst->len += BODY_STREAM_CHUNK_PREFIX + data.len;
        zuro_byte_buf_write_from_whole_cursor(dst, s_crlf);
    }
    // A full read may be followed by more data.
    if (data.len == limit) return ZURO_OP_SUCCESS;
    // After a short read the stream may be at its end. If it is, the last chunk can still go into
    // this same buffer; if not, the state stays and a later call reads again.
    struct zuro_stream_status status;
    if (zuro_input_stream_get_status(encoder->message->body, &status)) {
        return s_read_failure(encoder, "id=%p: Failed to query body stream status, error %d (%s)");
    }
    if (!status.is_end_of_stream) return ZURO_OP_SUCCESS;
    encoder->chunk_count += 1;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Sending last chunk #%" PRIu64, (void*)encoder->current_stream,
                    encoder->chunk_count);
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_LAST_CHUNK);
    return ZURO_OP_SUCCESS;
}

static int s_state_last_chunk(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    // Without 3 free bytes nothing is written and the state waits for the next buffer.
    if (!s_write_whole(dst, zuro_byte_cursor_from_c_str("0\r\n"))) return ZURO_OP_SUCCESS;
    ENCODER_LOG_TRACE(encoder, "Last chunk complete");
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_CHUNK_TRAILER);
    return ZURO_OP_SUCCESS;
}

static int s_state_chunk_next(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    (void)dst;
    // Leaving the state as it is hands control back to the caller, who can tell this case by
    // zuro_h1_encoder_is_waiting_for_chunks.
    if (zuro_linked_list_empty(encoder->message->pending_chunk_list)) {
        ENCODER_LOG_TRACE(encoder, "No chunks ready to send, waiting for more...");
        return ZURO_OP_SUCCESS;
    }
    encoder->chunk_count += 1;
    // The chunk stays linked while it is sent and is taken off the list on completion, so the
    // list's owner can still find it if the encoding is abandoned half way.
    encoder->current_chunk =
        ZURO_CONTAINER_OF(zuro_linked_list_front(encoder->message->pending_chunk_list), struct zuro_h1_chunk, node);
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Begin sending chunk #%" PRIu64 " with size %" PRIu64,
                    (void*)encoder->current_stream, encoder->chunk_count, encoder->current_chunk->data_size);
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_CHUNK_LINE);
    return ZURO_OP_SUCCESS;
}

// Unlinks the chunk and clears current_chunk before completing it, so that neither the list nor
// the encoder points to freed memory when the callback runs.
static void zuro_h1_encoder_complete_current_chunk(struct zuro_h1_encoder* encoder, int error_code) {
    struct zuro_h1_chunk* chunk = encoder->current_chunk;
    zuro_linked_list_remove(&chunk->node);
    encoder->current_chunk = NULL;
    zuro_h1_chunk_complete_and_destroy(chunk, encoder->current_stream, error_code);
}

static int s_state_chunk_line(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    struct zuro_h1_chunk* chunk = encoder->current_chunk;
    if (!zuro_h1_encoder_write_buffer_from_progress(encoder, &chunk->chunk_line, dst)) return ZURO_OP_SUCCESS;
    // A chunk of size 0 is the last one. It has no data and no CRLF of its own, so the trailer
    // follows its line directly, and chunks queued behind it are not sent with this message.
    if (chunk->data_size > 0) {
        s_set_state(encoder, ZURO_H1_ENCODER_STATE_CHUNK_BODY);
        return ZURO_OP_SUCCESS;
    }
    ENCODER_LOG_TRACE(encoder, "Final chunk complete");
    zuro_h1_encoder_complete_current_chunk(encoder, 0);
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_CHUNK_TRAILER);
    return ZURO_OP_SUCCESS;
}

static int s_state_chunk_body(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    struct zuro_h1_chunk* chunk = encoder->current_chunk;
    bool done = false;
    if (zuro_h1_encoder_write_stream(encoder, chunk->data, chunk->data_size, dst, &done)) {
        // The error is saved first because the chunk's callback runs in between and may change the
        // last error; it is raised again afterwards.
        int error = zuro_last_error_or_unknown();
        zuro_h1_encoder_complete_current_chunk(encoder, error);
        return zuro_raise_error(error);
    }
    if (done) s_set_state(encoder, ZURO_H1_ENCODER_STATE_CHUNK_END);
    return ZURO_OP_SUCCESS;
}

static int s_state_chunk_end(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    // The CRLF is part of the chunk, so the chunk counts as complete only once it is written. A
    // completion with error 0 means that its bytes are in a buffer, not that the peer has them.
    if (!s_write_whole(dst, s_crlf)) return ZURO_OP_SUCCESS;
    ENCODER_LOG_TRACE(encoder, "Chunk complete");
    zuro_h1_encoder_complete_current_chunk(encoder, 0);
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_CHUNK_NEXT);
    return ZURO_OP_SUCCESS;
}

static int s_state_chunk_trailer(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    // Read when this state runs, so a trailer has to be attached to the message by then. Its
    // buffer ends in the blank line; without a trailer that blank line is written alone.
    struct zuro_h1_trailer* trailer = encoder->message->trailer;
    bool written = trailer != NULL ? zuro_h1_encoder_write_buffer_from_progress(encoder, &trailer->trailer, dst)
                                   : s_write_whole(dst, s_crlf);
    if (written) s_set_state(encoder, ZURO_H1_ENCODER_STATE_DONE);
    return ZURO_OP_SUCCESS;
}

static int s_state_data_write_next(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    (void)dst;
    struct zuro_h1_encoder_message* message = encoder->message;
    if (zuro_linked_list_empty(message->pending_data_write_list)) {
        ENCODER_LOG_TRACE(encoder, "No data writes ready, waiting...");
        return ZURO_OP_SUCCESS;
    }
    // Like a chunk, the write stays at the front of its list until it is completed or fails.
    message->current_data_write =
        ZURO_CONTAINER_OF(zuro_linked_list_front(message->pending_data_write_list), struct zuro_h1_data_write, node);
    ENCODER_LOG_TRACE(encoder, "Begin sending manual data write");
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_DATA_WRITE_BODY);
    return ZURO_OP_SUCCESS;
}

// Ends the current write with an error in a fixed order: unlink, clear the pointer, complete,
// raise. The raise comes last because the callback may change the last error.
static int s_fail_data_write(struct zuro_h1_encoder* encoder, int error) {
    struct zuro_h1_data_write* write = encoder->message->current_data_write;
    zuro_linked_list_remove(&write->node);
    encoder->message->current_data_write = NULL;
    zuro_h1_data_write_complete_and_destroy(write, encoder->current_stream, error);
    return zuro_raise_error(error);
}

static int s_state_data_write_body(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    struct zuro_h1_encoder_message* message = encoder->message;
    struct zuro_h1_data_write* write = message->current_data_write;
    // Applies to a write without data as well, which then completes with the next buffer.
    if (s_room(dst) == 0) return ZURO_OP_SUCCESS;
    ENCODER_LOG_TRACE(encoder, "Reading from manual data write stream");
    size_t read = 0;
    // A write without a stream adds no bytes. It can still carry end_stream and so close a body
    // whose data went out in earlier writes.
    if (write->data != NULL) {
        size_t before = dst->len;
        if (zuro_input_stream_read(write->data, dst)) {
            int error = zuro_last_error_or_unknown();
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to read data write stream, error %d (%s)",
                            (void*)encoder->current_stream, error, zuro_error_name(error));
            return s_fail_data_write(encoder, error);
        }
        read = dst->len - before;
    }
    // Counts over all writes of the message: with a length of 10, writes of 4 and 6 bytes take it
    // from 0 to 4 to 10, and one byte more fails.
    encoder->progress_bytes += read;
    if (encoder->progress_bytes > message->content_length) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Manual data writes exceeded Content-Length: %" PRIu64,
                        (void*)encoder->current_stream, message->content_length);
        return s_fail_data_write(encoder, ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM,
                    "id=%p: Sent %zu bytes from manual data write, total progress: %" PRIu64 "/%" PRIu64,
                    (void*)encoder->current_stream, read, encoder->progress_bytes, message->content_length);
    // The stream is asked after every read, even one that brought bytes, because a single write
    // declares no length of its own: the stream's end is the one sign that it is finished.
    if (write->data != NULL) {
        struct zuro_stream_status status;
        if (zuro_input_stream_get_status(write->data, &status)) {
            int error = zuro_last_error_or_unknown();
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to query data write stream status, error %d (%s)",
                            (void*)encoder->current_stream, error, zuro_error_name(error));
            return s_fail_data_write(encoder, error);
        }
        // Not at its end, so the state stays and the next call reads on from the same write.
        if (!status.is_end_of_stream) return ZURO_OP_SUCCESS;
    }
    ENCODER_LOG_TRACE(encoder, "Manual data write complete");
    // Copied out because the write is freed before the flag is tested.
    bool end_stream = write->end_stream;
    zuro_linked_list_remove(&write->node);
    message->current_data_write = NULL;
    zuro_h1_data_write_complete_and_destroy(write, encoder->current_stream, 0);
    if (!end_stream) {
        s_set_state(encoder, ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT);
        return ZURO_OP_SUCCESS;
    }
    // A total that falls short can be judged at the closing write alone: with a length of 10,
    // writes of 4 and 5 bytes end at 9 and fail here.
    if (encoder->progress_bytes != message->content_length) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=%p: Manual data writes sent %" PRIu64 " bytes but Content-Length is %" PRIu64,
                        (void*)encoder->current_stream, encoder->progress_bytes, message->content_length);
        return zuro_raise_error(ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
    }
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_DONE);
    return ZURO_OP_SUCCESS;
}

// Drops the pointer without freeing the message, which stays with its owner. From here on
// zuro_h1_encoder_start_message accepts another one.
static int s_state_done(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    (void)dst;
    ENCODER_LOG_TRACE(encoder, "Done sending data.");
    encoder->message = NULL;
    s_set_state(encoder, ZURO_H1_ENCODER_STATE_INIT);
    return ZURO_OP_SUCCESS;
}

typedef int(s_state_fn)(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst);

// Indexed by state. The designated entries tie each row to its enumerator whatever the order of
// the enum. A new state needs a row here, or zuro_h1_encoder_process would call through a null
// pointer.
static const struct {
    s_state_fn* fn;
    const char* name;
} s_state_table[] = {
    [ZURO_H1_ENCODER_STATE_INIT] = {s_state_init, "INIT"},
    [ZURO_H1_ENCODER_STATE_HEAD] = {s_state_head, "HEAD"},
    [ZURO_H1_ENCODER_STATE_BODY] = {s_state_body, "BODY"},
    [ZURO_H1_ENCODER_STATE_CHUNKED_BODY_STREAM] = {s_state_chunked_body_stream, "CHUNKED_BODY_STREAM"},
    [ZURO_H1_ENCODER_STATE_LAST_CHUNK] = {s_state_last_chunk, "LAST_CHUNK"},
    [ZURO_H1_ENCODER_STATE_CHUNK_NEXT] = {s_state_chunk_next, "CHUNK_NEXT"},
    [ZURO_H1_ENCODER_STATE_CHUNK_LINE] = {s_state_chunk_line, "CHUNK_LINE"},
    [ZURO_H1_ENCODER_STATE_CHUNK_BODY] = {s_state_chunk_body, "CHUNK_BODY"},
    [ZURO_H1_ENCODER_STATE_CHUNK_END] = {s_state_chunk_end, "CHUNK_END"},
    [ZURO_H1_ENCODER_STATE_CHUNK_TRAILER] = {s_state_chunk_trailer, "CHUNK_TRAILER"},
    [ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT] = {s_state_data_write_next, "DATA_WRITE_NEXT"},
    [ZURO_H1_ENCODER_STATE_DATA_WRITE_BODY] = {s_state_data_write_body, "DATA_WRITE_BODY"},
    [ZURO_H1_ENCODER_STATE_DONE] = {s_state_done, "DONE"},
};

const char* zuro_h1_encoder_state_name(enum zuro_h1_encoder_state state) {
    // The cast turns a negative value into a very large one, so one comparison covers both ends of
    // the range.
    if ((size_t)state >= sizeof(s_state_table) / sizeof(s_state_table[0])) return "UNKNOWN";
    return s_state_table[state].name;
}

// Tells zuro_h1_encoder_process when to keep progress_bytes: the two states take turns, and the
// count has to run on through them.
static bool s_is_data_write_state(enum zuro_h1_encoder_state state) {
    return state == ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT || state == ZURO_H1_ENCODER_STATE_DATA_WRITE_BODY;
}

// Fills dst as far as it can. Success has several meanings: dst has no room for the next piece,
// the body source has nothing ready, or the message is finished. The query functions below tell a
// finished or waiting encoder from one that just needs another buffer.
int zuro_h1_encoder_process(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    if (encoder->message == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: %s", (void*)encoder->current_stream,
                        "No message is currently set for encoding.");
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    // For a request without a body that fits into dst, the states run INIT, HEAD, DONE and INIT
    // again, where the missing message stops the loop.
    while (true) {
        enum zuro_h1_encoder_state before = encoder->state;
        if (s_state_table[before].fn(encoder, dst)) return ZURO_OP_ERR;
        // Returns before the reset below, so that a piece written in part finds its progress_bytes
        // untouched when the next buffer comes.
        if (encoder->state == before) return ZURO_OP_SUCCESS;
        // Manual data writes count every body byte against the declared length, across writes.
        if (!(s_is_data_write_state(before) && s_is_data_write_state(encoder->state))) encoder->progress_bytes = 0;
    }
}

// Turns false when s_state_done has run, which can be within the same call that wrote the last
// byte.
bool zuro_h1_encoder_is_message_in_progress(const struct zuro_h1_encoder* encoder) {
    return encoder->message != NULL;
}

// The state is tested first because the message may be null in INIT. CHUNK_NEXT is entered from
// HEAD or CHUNK_END, both with a message set, so the list can then be reached.
bool zuro_h1_encoder_is_waiting_for_chunks(const struct zuro_h1_encoder* encoder) {
    return encoder->state == ZURO_H1_ENCODER_STATE_CHUNK_NEXT &&
           zuro_linked_list_empty(encoder->message->pending_chunk_list);
}

// Depends on the same order of tests. It is false for manual writes that go out as chunks, since
// those wait in CHUNK_NEXT.
bool zuro_h1_encoder_is_waiting_for_data_writes(const struct zuro_h1_encoder* encoder) {
    return encoder->state == ZURO_H1_ENCODER_STATE_DATA_WRITE_NEXT &&
           zuro_linked_list_empty(encoder->message->pending_data_write_list);
}
