#include "runtime/http/h1_encoder.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/http.h"
#include "runtime/http/http_string_rules.h"
#include "runtime/http/request_response.h"
#include "runtime/io/stream.h"

// Room kept for a chunk's size line ("ffffffffffffffff\r\n") and its closing CRLF.
#define CHUNK_FRAMING_OVERHEAD 20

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
        if (*has_chunked) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Transfer-Encoding header must end with \"chunked\"");
            return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
        }
        if (zuro_byte_cursor_eq_c_str(&trimmed, "chunked")) *has_chunked = true;
    }
    return ZURO_OP_SUCCESS;
}

// Checks every header and reads those that decide how the body is framed, so that the head never declares
// a framing the body does not follow (two lengths, a length beside chunks, codings after "chunked").
static int s_scan_headers(struct zuro_h1_encoder_message* encoder_message, const struct zuro_http_message* request,
                          size_t* head_length) {
    bool has_content_length = false;
    bool has_transfer_encoding = false;
    size_t count = zuro_http_message_get_header_count(request);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_message_get_header(request, &header, i);
        if (!zuro_http_is_token(header.name)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Header name is invalid");
            return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_NAME);
        }
        struct zuro_byte_cursor value = zuro_http_trim_whitespace(header.value);
        if (!zuro_http_is_field_value(value)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Header '%.*s' has invalid value", (int)header.name.len,
                            (const char*)header.name.ptr);
            return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
        }
        switch (zuro_http_str_to_header_name(header.name)) {
            case ZURO_HTTP_HEADER_CONNECTION:
                if (zuro_byte_cursor_eq_c_str(&value, "close")) encoder_message->has_connection_close_header = true;
                break;
            case ZURO_HTTP_HEADER_CONTENT_LENGTH:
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
            default:
                break;
        }
        *head_length += header.name.len + 2 + header.value.len + 2;
    }
    if (has_transfer_encoding && !encoder_message->has_chunked_encoding_header) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=static: Transfer-Encoding header must include \"chunked\"");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
    }
    if (encoder_message->has_chunked_encoding_header && has_content_length) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=static: Both Content-Length and Transfer-Encoding are set. Only one may be used");
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_h1_encoder_message_init_from_request(struct zuro_h1_encoder_message* message, struct zuro_allocator* allocator,
                                              const struct zuro_http_message* request) {
    memset(message, 0, sizeof(*message));
    struct zuro_byte_cursor method;
    struct zuro_byte_cursor path;
    if (zuro_http_message_get_request_method(request, &method) || !zuro_http_is_token(method)) {
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_METHOD);
    }
    if (zuro_http_message_get_request_path(request, &path) || !zuro_http_is_request_target(path)) {
        return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_PATH);
    }
    size_t head_length = method.len + 1 + path.len + 1 + 8 + 2 + 2;
    if (s_scan_headers(message, request, &head_length)) return ZURO_OP_ERR;
    struct zuro_input_stream* body = zuro_http_message_get_body_stream(request);
    if (body == NULL && (message->content_length > 0 || message->has_chunked_encoding_header)) {
        return zuro_raise_error(ZURO_ERROR_HTTP_MISSING_BODY_STREAM);
    }
    if (zuro_byte_buf_init(&message->outgoing_head_buf, allocator, head_length)) return ZURO_OP_ERR;
    struct zuro_byte_buf* head = &message->outgoing_head_buf;
    zuro_byte_buf_write_from_whole_cursor(head, method);
    zuro_byte_buf_write_u8(head, ' ');
    zuro_byte_buf_write_from_whole_cursor(head, path);
    zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str(" HTTP/1.1\r\n"));
    size_t count = zuro_http_message_get_header_count(request);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_message_get_header(request, &header, i);
        zuro_byte_buf_write_from_whole_cursor(head, header.name);
        zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str(": "));
        zuro_byte_buf_write_from_whole_cursor(head, header.value);
        zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str("\r\n"));
    }
    zuro_byte_buf_write_from_whole_cursor(head, zuro_byte_cursor_from_c_str("\r\n"));
    if (message->content_length > 0 || message->has_chunked_encoding_header) {
        message->body = zuro_input_stream_acquire(body);
    }
    return ZURO_OP_SUCCESS;
}

void zuro_h1_encoder_message_clean_up(struct zuro_h1_encoder_message* message) {
    zuro_input_stream_release(message->body);
    // The head can carry credentials.
    if (message->outgoing_head_buf.allocator != NULL) zuro_byte_buf_clean_up_secure(&message->outgoing_head_buf);
    memset(message, 0, sizeof(*message));
}

void zuro_h1_encoder_init(struct zuro_h1_encoder* encoder, struct zuro_allocator* allocator) {
    memset(encoder, 0, sizeof(*encoder));
    encoder->allocator = allocator;
}

int zuro_h1_encoder_start_message(struct zuro_h1_encoder* encoder, struct zuro_h1_encoder_message* message,
                                  const void* logging_id) {
    if (encoder->message != NULL) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    encoder->message = message;
    encoder->head_written = 0;
    encoder->body_written = 0;
    encoder->body_done = message->body == NULL;
    encoder->last_chunk_written = false;
    encoder->logging_id = logging_id;
    return ZURO_OP_SUCCESS;
}

static int s_write_fixed_body(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    struct zuro_h1_encoder_message* message = encoder->message;
    uint64_t remaining = message->content_length - encoder->body_written;
    size_t room = dst->capacity - dst->len;
    size_t want = remaining < room ? (size_t)remaining : room;
    struct zuro_byte_buf window = zuro_byte_buf_from_empty_array(dst->buffer + dst->len, want);
    if (zuro_input_stream_read(message->body, &window)) return ZURO_OP_ERR;
    dst->len += window.len;
    encoder->body_written += window.len;
    if (encoder->body_written == message->content_length) {
        encoder->body_done = true;
        return ZURO_OP_SUCCESS;
    }
    struct zuro_stream_status status;
    if (zuro_input_stream_get_status(message->body, &status)) return ZURO_OP_ERR;
    if (status.is_end_of_stream) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=%p: Reached end of body stream but sent less than declared length %" PRIu64 "/%" PRIu64,
                        encoder->logging_id, encoder->body_written, message->content_length);
        return zuro_raise_error(ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
    }
    return ZURO_OP_SUCCESS;
}

static int s_write_chunked_body(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    struct zuro_h1_encoder_message* message = encoder->message;
    size_t room = dst->capacity - dst->len;
    if (room <= CHUNK_FRAMING_OVERHEAD + 5) return ZURO_OP_SUCCESS;
    struct zuro_stream_status status;
    if (zuro_input_stream_get_status(message->body, &status)) return ZURO_OP_ERR;
    if (!status.is_end_of_stream) {
        uint8_t* start = dst->buffer + dst->len;
        struct zuro_byte_buf data = zuro_byte_buf_from_empty_array(start + 18, room - CHUNK_FRAMING_OVERHEAD - 5);
        if (zuro_input_stream_read(message->body, &data)) return ZURO_OP_ERR;
        if (data.len > 0) {
            char size_line[19];
            int size_length = snprintf(size_line, sizeof(size_line), "%zx\r\n", data.len);
            memmove(start + size_length, start + 18, data.len);
            memcpy(start, size_line, (size_t)size_length);
            memcpy(start + size_length + data.len, "\r\n", 2);
            dst->len += (size_t)size_length + data.len + 2;
            encoder->body_written += data.len;
        }
        if (zuro_input_stream_get_status(message->body, &status)) return ZURO_OP_ERR;
        if (!status.is_end_of_stream) return ZURO_OP_SUCCESS;
    }
    if (dst->capacity - dst->len < 5) return ZURO_OP_SUCCESS;
    zuro_byte_buf_write_from_whole_cursor(dst, zuro_byte_cursor_from_c_str("0\r\n\r\n"));
    encoder->body_done = true;
    return ZURO_OP_SUCCESS;
}

int zuro_h1_encoder_process(struct zuro_h1_encoder* encoder, struct zuro_byte_buf* dst) {
    struct zuro_h1_encoder_message* message = encoder->message;
    if (message == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    size_t head_left = message->outgoing_head_buf.len - encoder->head_written;
    if (head_left > 0) {
        size_t room = dst->capacity - dst->len;
        size_t take = head_left < room ? head_left : room;
        zuro_byte_buf_write(dst, message->outgoing_head_buf.buffer + encoder->head_written, take);
        encoder->head_written += take;
        if (encoder->head_written < message->outgoing_head_buf.len) return ZURO_OP_SUCCESS;
    }
    while (!encoder->body_done && dst->len < dst->capacity) {
        size_t before = dst->len;
        int result = message->has_chunked_encoding_header ? s_write_chunked_body(encoder, dst)
                                                           : s_write_fixed_body(encoder, dst);
        if (result) return ZURO_OP_ERR;
        // A stream with nothing to give right now: try again with the next message.
        if (dst->len == before && !encoder->body_done) break;
    }
    if (encoder->body_done) encoder->message = NULL;
    return ZURO_OP_SUCCESS;
}

bool zuro_h1_encoder_is_message_in_progress(const struct zuro_h1_encoder* encoder) {
    return encoder->message != NULL;
}

bool zuro_h1_encoder_is_done(const struct zuro_h1_encoder* encoder) {
    return encoder->message == NULL;
}
