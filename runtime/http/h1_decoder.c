/*
 * Incremental HTTP/1.1 reader that turns raw bytes into vtable callbacks: request or status line,
 * headers, body pieces, done. zuro_h1_decode loops over the input and hands it to a runner chosen
 * by run_state; in the line state, s_run_lines gathers a full line and s_process_line dispatches
 * it by line_kind. The blank line after the headers picks the body framing from flags gathered
 * earlier in the head, so those flags must be settled by then. A message may arrive split at any
 * byte, as partial lines wait in scratch and counters carry over between calls. One decode call
 * stops at the end of a message, resets the per-message state and leaves later bytes to the
 * caller.
 */
#include "runtime/http/h1_decoder.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/http_string_rules.h"

// How the next input bytes are consumed: as lines, or as raw body in one of three framings.
// Chunked bodies switch between RUN_LINES (size lines, chunk ends, trailers) and RUN_CHUNK_DATA.
enum run_state { RUN_LINES, RUN_FIXED_BODY, RUN_CHUNK_DATA, RUN_BODY_UNTIL_CLOSE };
// What the next complete line means; it matters only while run_state is RUN_LINES. LINE_HEADER
// serves both the head and the trailers, with doing_trailers telling them apart.
enum line_kind { LINE_REQUEST, LINE_STATUS, LINE_HEADER, LINE_CHUNK_SIZE, LINE_CHUNK_END };

struct zuro_h1_decoder {
    struct zuro_allocator* alloc;
    // Holds a line that began in an earlier decode call. Its length is zero between lines, which
    // s_run_lines relies on to tell a fresh line from a continued one.
    struct zuro_byte_buf scratch;
    enum run_state run_state;
    enum line_kind line_kind;
    // Bit set of ZURO_H1_CODING_* flags, collected over all Transfer-Encoding lines of the
    // message. Nonzero without the chunked bit means codings were listed but no chunked framing.
    int transfer_encoding;
    uint64_t content_processed;
    uint64_t content_length;
    uint64_t chunk_processed;
    uint64_t chunk_size;
    // Bytes of the current head or trailer section, line ends included. It restarts at zero for
    // trailers, so they get a budget of their own.
    size_t header_block_bytes;
    bool doing_trailers;
    // Set when a message completes; it stops the decode loop, and the reset at the end of that
    // call clears it.
    bool is_done;
    bool request_was_connect;
    // The message ends at its blank line whatever its framing headers say. Those headers are still
    // checked and reported.
    bool body_headers_ignored;
    // Set for 204 and 1xx responses: Transfer-Encoding or a nonzero Content-Length is then an
    // error, while "Content-Length: 0" passes.
    bool body_headers_forbidden;
    // Kept apart from content_length because a stated length of 0 differs from none: in a response
    // the first means no body, the second can mean a body that runs until the connection closes.
    bool has_content_length;
    bool body_until_close;
    // Host header lines of the request's head (a server's decoder).
    int host_headers;
    // 1 while a 1xx response is being decoded, otherwise 0.
    int header_block;
    // The status that answers the last request refused (a server's decoder).
    int refusal_status;
    const void* logging_id;
    struct zuro_h1_decoder_vtable vtable;
    bool is_server;
    void* user_data;
};

// Prepares for the next message on the same connection. The scratch memory, callbacks, logging id
// and refusal_status are kept, but both caller-set flags (request_was_connect,
// body_headers_ignored) are cleared, so they must be set again for each response they apply to,
// including the one that follows a 1xx.
static void s_reset_message(struct zuro_h1_decoder* decoder) {
    decoder->scratch.len = 0;
    decoder->run_state = RUN_LINES;
    decoder->line_kind = decoder->is_server ? LINE_REQUEST : LINE_STATUS;
    decoder->transfer_encoding = 0;
    decoder->content_processed = 0;
    decoder->content_length = 0;
    decoder->chunk_processed = 0;
    decoder->chunk_size = 0;
    decoder->header_block_bytes = 0;
    decoder->doing_trailers = false;
    decoder->is_done = false;
    decoder->request_was_connect = false;
    decoder->body_headers_ignored = false;
    decoder->body_headers_forbidden = false;
    decoder->has_content_length = false;
    decoder->body_until_close = false;
    decoder->host_headers = 0;
    decoder->header_block = 0;
}

struct zuro_h1_decoder* zuro_h1_decoder_new(const struct zuro_h1_decoder_params* params) {
    struct zuro_h1_decoder* decoder = zuro_mem_calloc(params->alloc, 1, sizeof(*decoder));
    decoder->alloc = params->alloc;
    if (zuro_byte_buf_init(&decoder->scratch, params->alloc, params->scratch_space_initial_size)) {
        zuro_mem_release(params->alloc, decoder);
        return NULL;
    }
    // is_server has to be stored before s_reset_message runs, since the reset reads it to choose
    // between a request line and a status line as the first line expected.
    decoder->vtable = params->vtable;
    decoder->is_server = params->is_server;
    decoder->user_data = params->user_data;
    // 400 is the default answer to a refused request; s_process_request_line changes it to 505 for
    // a version that is well formed but not supported.
    decoder->refusal_status = 400;
    s_reset_message(decoder);
    return decoder;
}

void zuro_h1_decoder_destroy(struct zuro_h1_decoder* decoder) {
    if (decoder == NULL) return;
    zuro_byte_buf_clean_up(&decoder->scratch);
    zuro_mem_release(decoder->alloc, decoder);
}

static int s_protocol_error(void) {
    return zuro_raise_error(ZURO_ERROR_HTTP_PROTOCOL_ERROR);
}

// "HTTP/" DIGIT "." DIGIT: a version, though maybe not one this decoder speaks.
static bool s_is_http_version(struct zuro_byte_cursor text) {
    // The length test comes first, so the fixed indexes up to 7 stay inside the text.
    return text.len == 8 && memcmp(text.ptr, "HTTP/", 5) == 0 && text.ptr[5] >= '0' && text.ptr[5] <= '9' &&
           text.ptr[6] == '.' && text.ptr[7] >= '0' && text.ptr[7] <= '9';
}

// method SP request-target SP HTTP-version, each part non-empty and split by single spaces.
static int s_process_request_line(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor line) {
    // Empty lines before a request line are skipped, as a client may send one after a body; they count
    // toward the head's size limit.
    if (line.len == 0) return ZURO_OP_SUCCESS;
    // Parts point into the line without copying. A fourth part sets count to 4 and ends the loop,
    // which keeps the array in bounds and still fails the check for exactly three: "GET /a b
    // HTTP/1.1" is refused this way.
    struct zuro_byte_cursor parts[3];
    size_t count = 0;
    struct zuro_byte_cursor split;
    memset(&split, 0, sizeof(split));
    while (zuro_byte_cursor_next_split(&line, ' ', &split)) {
        if (count == 3) {
            count = 4;
            break;
        }
        parts[count++] = split;
    }
    if (count != 3) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request line has wrong number of spaces.",
                        decoder->logging_id);
        goto bad_line;
    }
    if (parts[0].len == 0 || parts[1].len == 0 || parts[2].len == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request line has empty values.", decoder->logging_id);
        goto bad_line;
    }
    if (!zuro_http_is_token(parts[0])) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request has invalid method.", decoder->logging_id);
        goto bad_line;
    }
    // Raw DEL and bytes above 0x7F have no place in a URI: such a target is never passed on.
    if (!zuro_http_is_visible_request_target(parts[1])) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request has invalid path.", decoder->logging_id);
        goto bad_line;
    }
    if (!zuro_byte_cursor_eq_c_str(&parts[2], "HTTP/1.1")) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request uses unsupported HTTP version.",
                        decoder->logging_id);
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Unsupported version is: '%.*s'", decoder->logging_id,
                        (int)parts[2].len, (const char*)parts[2].ptr);
        // "HTTP/1.0" or "HTTP/2.0" has the form of a version and gets 505; something like
        // "HTPP/1.1" is just a malformed line and keeps the status as it was.
        if (s_is_http_version(parts[2])) decoder->refusal_status = 505;
        return s_protocol_error();
    }
    // The state moves on before the callback, so a query made from inside on_request already sees
    // the decoder waiting for headers.
    decoder->line_kind = LINE_HEADER;
    return decoder->vtable.on_request(zuro_http_str_to_method(parts[0]), &parts[0], &parts[1], decoder->user_data);

bad_line:
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Bad request line is: '%.*s'", decoder->logging_id,
                    (int)line.len, (const char*)line.ptr);
    return s_protocol_error();
}

// A header line that cannot be taken is named in the log by its field name alone: its value, or a line without
// a colon, may hold a credential.
static int s_bad_header(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor name) {
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Bad header is: '%.*s'", decoder->logging_id, (int)name.len,
                    (const char*)name.ptr);
    return s_protocol_error();
}

static int s_process_status_line(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor line) {
    struct zuro_byte_cursor version = line;
    const uint8_t* space = memchr(line.ptr, ' ', line.len);
    if (space == NULL) goto bad_line;
    version.len = (size_t)(space - line.ptr);
    struct zuro_byte_cursor rest = zuro_byte_cursor_from_array(space + 1, line.len - version.len - 1);
    // A status line that ends at its code, without the space before an empty reason, is taken: the reason
    // tells a client nothing, and responders that leave the space out exist.
    struct zuro_byte_cursor code = rest;
    struct zuro_byte_cursor phrase = {0};
    const uint8_t* second = memchr(rest.ptr, ' ', rest.len);
    if (second != NULL) {
        code.len = (size_t)(second - rest.ptr);
        phrase = zuro_byte_cursor_from_array(second + 1, rest.len - code.len - 1);
    }
    // Responses may be HTTP/1.0 as well, whereas requests must be HTTP/1.1.
    if (!zuro_byte_cursor_eq_c_str(&version, "HTTP/1.1") && !zuro_byte_cursor_eq_c_str(&version, "HTTP/1.0")) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming response uses unsupported HTTP version.",
                        decoder->logging_id);
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Unsupported version is: '%.*s'", decoder->logging_id,
                        (int)version.len, (const char*)version.ptr);
        return s_protocol_error();
    }
    if (!zuro_http_is_reason_phrase(phrase)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming response has invalid reason phrase.", decoder->logging_id);
        return s_protocol_error();
    }
    uint64_t status = 0;
    // Requiring three characters rejects forms such as "0200" that would parse to an acceptable
    // number.
    if (code.len != 3 || zuro_byte_cursor_utf8_parse_u64(code, &status) || status > 999) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming response has invalid status code.", decoder->logging_id);
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Bad status code is: '%.*s'", decoder->logging_id, (int)code.len,
                        (const char*)code.ptr);
        return s_protocol_error();
    }
    // A 304 may carry the Content-Length of the body it leaves out, and a 2xx answer to CONNECT
    // turns the connection into a tunnel, so neither is followed by a body to read. The flag is
    // only ever raised here, never lowered, so a value the caller set beforehand survives.
    if (status == 304 || (decoder->request_was_connect && status >= 200 && status < 300)) {
        decoder->body_headers_ignored = true;
    }
    decoder->body_headers_forbidden = status == 204 || (status >= 100 && status < 200);
    if (status >= 100 && status < 200) decoder->header_block = 1;
    decoder->line_kind = LINE_HEADER;
    return decoder->vtable.on_response((int)status, decoder->user_data);

bad_line:
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming response status line is invalid.", decoder->logging_id);
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Bad status line is: '%.*s'", decoder->logging_id, (int)line.len,
                    (const char*)line.ptr);
    return s_protocol_error();
}

// Ends the message. is_done is set before the callback so that on_done already sees the decoder as
// no longer reading a body. The state itself is not reset here: zuro_h1_decode does that after its
// loop.
static int s_mark_done(struct zuro_h1_decoder* decoder) {
    decoder->is_done = true;
    return decoder->vtable.on_done(decoder->user_data);
}

// Adds the codings of one header line to those already seen, so "gzip" and "chunked" on two lines
// count the same as "gzip, chunked". The compression codings are only recorded; body bytes go to
// on_body as they came.
static int s_process_transfer_encoding(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor value) {
    struct zuro_byte_cursor split;
    memset(&split, 0, sizeof(split));
    while (zuro_byte_cursor_next_split(&value, ',', &split)) {
        struct zuro_byte_cursor coding = zuro_http_trim_whitespace(split);
        // Checked before the coding is looked at, so a second "chunked" is refused like any other
        // coding after the first, even when it comes on a later header line. It also refuses
        // Transfer-Encoding in a trailer, as trailers exist only after chunked framing.
        if (decoder->transfer_encoding & ZURO_H1_CODING_CHUNKED) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=%p: Incoming transfer-encoding header lists a coding after 'chunked', this is illegal.",
                            decoder->logging_id);
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Misplaced coding is '%.*s'", decoder->logging_id,
                            (int)coding.len, (const char*)coding.ptr);
            return s_protocol_error();
        }
        if (zuro_byte_cursor_eq_c_str_ignore_case(&coding, "chunked")) {
            decoder->transfer_encoding |= ZURO_H1_CODING_CHUNKED;
        } else if (zuro_byte_cursor_eq_c_str_ignore_case(&coding, "compress") ||
                   zuro_byte_cursor_eq_c_str_ignore_case(&coding, "x-compress")) {
            decoder->transfer_encoding |= ZURO_H1_CODING_COMPRESS;
        } else if (zuro_byte_cursor_eq_c_str_ignore_case(&coding, "deflate")) {
            decoder->transfer_encoding |= ZURO_H1_CODING_DEFLATE;
        } else if (zuro_byte_cursor_eq_c_str_ignore_case(&coding, "gzip") ||
                   zuro_byte_cursor_eq_c_str_ignore_case(&coding, "x-gzip")) {
            decoder->transfer_encoding |= ZURO_H1_CODING_GZIP;
        } else {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            coding.len == 0 ? "id=%p: Incoming transfer-encoding header has invalid blank entry."
                                            : "id=%p: Incoming transfer-encoding header lists unrecognized coding.",
                            decoder->logging_id);
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Unrecognized coding is: '%.*s'", decoder->logging_id,
                            (int)coding.len, (const char*)coding.ptr);
            return s_protocol_error();
        }
    }
    return ZURO_OP_SUCCESS;
}

// Handles one line of the head or trailers. A blank line closes the section and decides what
// follows; other lines are validated, update the framing state and then go to on_header.
static int s_process_header_line(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor line) {
    if (line.len == 0) {
        // A request body is delimited by its length or by chunked framing, never by the close: a coding
        // list that does not end with chunked leaves its length unknown, and reading on would take the body
        // for the next request.
        if (decoder->is_server && !decoder->doing_trailers && decoder->transfer_encoding != 0 &&
            !(decoder->transfer_encoding & ZURO_H1_CODING_CHUNKED)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=%p: Incoming request's transfer-encoding does not end with 'chunked', its body length "
                            "is unknown.",
                            decoder->logging_id);
            return s_protocol_error();
        }
        // Which host a request is for must be said once: with none, or with two that may disagree, the
        // server and the parts of the path before it could take the request for different hosts.
        if (decoder->is_server && !decoder->doing_trailers && decoder->host_headers != 1) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request has %d Host headers, it must have one.",
                            decoder->logging_id, decoder->host_headers);
            return s_protocol_error();
        }
        // The order of these tests sets the precedence: chunked framing, then a nonzero length,
        // then, for responses only, reading until close. What matches none of them ends here
        // without an on_body call, such as a request with no framing headers or a response with
        // "Content-Length: 0". A blank line after trailers also goes straight to the end.
        if (!decoder->doing_trailers && !decoder->body_headers_ignored) {
            if (decoder->transfer_encoding & ZURO_H1_CODING_CHUNKED) {
                decoder->line_kind = LINE_CHUNK_SIZE;
                return ZURO_OP_SUCCESS;
            }
            if (decoder->content_length > 0) {
                decoder->run_state = RUN_FIXED_BODY;
                return ZURO_OP_SUCCESS;
            }
            // A response that lists codings without chunked lands here too, since its length is
            // unknown; the same header list in a request was refused above.
            if (!decoder->is_server && !decoder->has_content_length && !decoder->body_headers_forbidden &&
                !decoder->request_was_connect) {
                decoder->body_until_close = true;
                decoder->run_state = RUN_BODY_UNTIL_CLOSE;
                ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM,
                                "id=%p: Response has no Content-Length or Transfer-Encoding, body length will be "
                                "determined by connection closure.",
                                decoder->logging_id);
                return ZURO_OP_SUCCESS;
            }
        }
        return s_mark_done(decoder);
    }
    // The first colon separates name and value, so later ones stay in the value: "Host: a:80"
    // gives the name "Host" and, once trimmed, the value "a:80".
    const uint8_t* colon = memchr(line.ptr, ':', line.len);
    if (colon == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Invalid incoming header, missing colon.", decoder->logging_id);
        return s_bad_header(decoder, zuro_byte_cursor_from_c_str("(no colon)"));
    }
    struct zuro_h1_decoded_header header;
    header.name_data = zuro_byte_cursor_from_array(line.ptr, (size_t)(colon - line.ptr));
    header.value_data = zuro_http_trim_whitespace(
        zuro_byte_cursor_from_array(colon + 1, line.len - header.name_data.len - 1));
    header.data = line;
    // The name is not trimmed, so a space before the colon ("Host : a") or at the start of a
    // folded continuation line makes it an invalid token. Taking such a line could make two
    // readers disagree about which header it is.
    if (!zuro_http_is_token(header.name_data)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Invalid incoming header, bad name.", decoder->logging_id);
        return s_bad_header(decoder, header.name_data);
    }
    if (!zuro_http_is_field_value(header.value_data)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Invalid incoming header, bad value.", decoder->logging_id);
        return s_bad_header(decoder, header.name_data);
    }
    header.name = zuro_http_str_to_header_name(header.name_data);
    // Trailers are left out of the count: the Host check belongs to the end of the head, and a
    // trailer must not alter it.
    if (header.name == ZURO_HTTP_HEADER_HOST && !decoder->doing_trailers) {
        ++decoder->host_headers;
        if (decoder->is_server && !zuro_http_is_host_value(header.value_data)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request has an invalid Host header.",
                            decoder->logging_id);
            return s_protocol_error();
        }
    }
    if (header.name == ZURO_HTTP_HEADER_CONTENT_LENGTH) {
        uint64_t length = 0;
        // A repeated Content-Length is refused even if both values agree. The flag is tested
        // rather than the length, so a first value of 0 counts too.
        if (decoder->has_content_length) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=%p: Multiple incoming headers for content-length received. This is illegal.",
                            decoder->logging_id);
            return s_protocol_error();
        }
        // Together with the mirrored check in the Transfer-Encoding branch, this refuses the two
        // headers in either order; a message with both could be given different ends by different
        // readers. In trailers transfer_encoding is already nonzero, so a Content-Length there
        // fails here as well.
        if (decoder->transfer_encoding != 0) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=%p: Incoming headers for both content-length and transfer-encoding received. This is "
                            "illegal.",
                            decoder->logging_id);
            return s_protocol_error();
        }
        if (zuro_byte_cursor_utf8_parse_u64(header.value_data, &length)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming content-length header has invalid value.",
                            decoder->logging_id);
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Bad content-length value is: '%.*s'", decoder->logging_id,
                            (int)header.value_data.len, (const char*)header.value_data.ptr);
            return s_protocol_error();
        }
        if (length > 0 && decoder->body_headers_forbidden) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=%p: Incoming headers for content-length received, but it is illegal for this message "
                            "to have a body",
                            decoder->logging_id);
            return s_protocol_error();
        }
        decoder->content_length = length;
        decoder->has_content_length = true;
    } else if (header.name == ZURO_HTTP_HEADER_TRANSFER_ENCODING) {
        if (decoder->has_content_length) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=%p: Incoming headers for both content-length and transfer-encoding received. This is "
                            "illegal.",
                            decoder->logging_id);
            return s_protocol_error();
        }
        if (decoder->body_headers_forbidden) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                            "id=%p: Incoming headers for transfer-encoding received, but it is illegal for this message "
                            "to have a body",
                            decoder->logging_id);
            return s_protocol_error();
        }
        if (s_process_transfer_encoding(decoder, header.value_data)) return ZURO_OP_ERR;
    }
    // Reached only after the checks above have passed, so a refused header is not reported. The
    // cursors in header point into the current line, which lives in the caller's input or in
    // scratch, so a callback that needs the bytes later must copy them.
    return decoder->vtable.on_header(&header, decoder->user_data);
}

static bool s_is_bws(uint8_t c) {
    return c == ' ' || c == '\t';
}

// Takes a token from the front of the cursor; false when there is none.
static bool s_take_token(struct zuro_byte_cursor* text) {
    size_t length = 0;
    while (length < text->len && zuro_http_is_token(zuro_byte_cursor_from_array(text->ptr + length, 1))) ++length;
    zuro_byte_cursor_advance(text, length);
    return length > 0;
}

// Takes a quoted string (with its quoted pairs) from the front of the cursor; false when there is none.
static bool s_take_quoted_string(struct zuro_byte_cursor* text) {
    if (text->len == 0 || text->ptr[0] != '"') return false;
    for (size_t i = 1; i < text->len; ++i) {
        uint8_t c = text->ptr[i];
        if (c == '"') {
            zuro_byte_cursor_advance(text, i + 1);
            return true;
        }
        if (c == '\\') {
            // A backslash as the last byte has nothing to escape, so the string is unfinished. An
            // escaped byte obeys the same rule as a plain one: tab is allowed, other control bytes
            // are not.
            if (++i == text->len) return false;
            c = text->ptr[i];
            if (c != '\t' && (c < 0x20 || c == 0x7F)) return false;
        } else if (c != '\t' && (c < 0x20 || c == 0x7F)) {
            return false;
        }
    }
    return false;
}

static void s_skip_bws(struct zuro_byte_cursor* text) {
    while (text->len > 0 && s_is_bws(text->ptr[0])) zuro_byte_cursor_advance(text, 1);
}

// *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ): extensions are not used, but what the line
// holds must still be a chunk line, so that no control byte or stray line end passes unseen.
static bool s_is_chunk_extension_list(struct zuro_byte_cursor text) {
    for (;;) {
        s_skip_bws(&text);
        if (text.len == 0) return true;
        if (text.ptr[0] != ';') return false;
        zuro_byte_cursor_advance(&text, 1);
        s_skip_bws(&text);
        if (!s_take_token(&text)) return false;
        s_skip_bws(&text);
        // An extension without a value: the next pass then expects the end of the text or another
        // ";".
        if (text.len == 0 || text.ptr[0] != '=') continue;
        zuro_byte_cursor_advance(&text, 1);
        s_skip_bws(&text);
        // A failed s_take_token has moved nothing, so s_take_quoted_string starts at the same
        // byte.
        if (!s_take_token(&text) && !s_take_quoted_string(&text)) return false;
    }
}

// Reads a line such as "1A;name=x": the size text "1A" is hexadecimal for 26, and ";name=x" is
// checked as the extension list. The line end is already gone.
static int s_process_chunk_size_line(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor line) {
    const uint8_t* semicolon = memchr(line.ptr, ';', line.len);
    struct zuro_byte_cursor size_text = line;
    if (semicolon != NULL) {
        size_text.len = (size_t)(semicolon - line.ptr);
        // A responder may put whitespace before an extension's ";" (BWS).
        while (!decoder->is_server && size_text.len > 0 && s_is_bws(size_text.ptr[size_text.len - 1])) {
            --size_text.len;
        }
    }
    uint64_t size = 0;
    if (size_text.len == 0 || zuro_byte_cursor_utf8_parse_u64_hex(size_text, &size)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to parse size of incoming chunk.", decoder->logging_id);
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Bad chunk size is: '%.*s'", decoder->logging_id,
                        (int)size_text.len, (const char*)size_text.ptr);
        return s_protocol_error();
    }
    // Starts right after the size text rather than at the semicolon, so whitespace trimmed off the
    // size is covered by the extension check too.
    struct zuro_byte_cursor extensions = line;
    zuro_byte_cursor_advance(&extensions, size_text.len);
    if (!s_is_chunk_extension_list(extensions)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming chunk has invalid extensions.", decoder->logging_id);
        return s_protocol_error();
    }
    decoder->chunk_processed = 0;
    decoder->chunk_size = size;
    if (size > 0) {
        decoder->run_state = RUN_CHUNK_DATA;
        return ZURO_OP_SUCCESS;
    }
    // A size of 0 is the last chunk. The body is reported as finished with an empty piece, because
    // pieces from s_run_chunk_data are sent with the flag false; trailers and on_done come
    // afterwards. For "0" followed directly by a blank line, that blank line is handled as an
    // empty trailer section and completes the message.
    struct zuro_byte_cursor empty = {0};
    if (decoder->vtable.on_body(&empty, true, decoder->user_data)) return ZURO_OP_ERR;
    decoder->doing_trailers = true;
    decoder->header_block_bytes = 0;
    decoder->line_kind = LINE_HEADER;
    return ZURO_OP_SUCCESS;
}

static int s_process_line(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor line) {
    switch (decoder->line_kind) {
        case LINE_REQUEST:
            return s_process_request_line(decoder, line);
        case LINE_STATUS:
            return s_process_status_line(decoder, line);
        case LINE_HEADER:
            return s_process_header_line(decoder, line);
        case LINE_CHUNK_SIZE:
            return s_process_chunk_size_line(decoder, line);
        case LINE_CHUNK_END:
            // Chunk data must be followed at once by CRLF, which arrives here as an empty line.
            // Other content means the chunk was longer than its stated size.
            if (line.len != 0) {
                ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming chunk is invalid, does not end with CRLF.",
                                decoder->logging_id);
                return s_protocol_error();
            }
            decoder->line_kind = LINE_CHUNK_SIZE;
            return ZURO_OP_SUCCESS;
    }
    return s_protocol_error();
}

// Finds the end of a line (CRLF, the CR possibly being the last byte buffered so far).
static int s_run_lines(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor* input) {
    size_t end = 0;
    bool found = false;
    for (; end < input->len; ++end) {
        if (input->ptr[end] != '\n') continue;
        // When the LF is the first byte of this input, the byte before it is the last one in
        // scratch. With scratch empty there is none, and 0 makes the LF count as bare.
        uint8_t before = end > 0 ? input->ptr[end - 1]
                                 : (decoder->scratch.len > 0 ? decoder->scratch.buffer[decoder->scratch.len - 1] : 0);
        if (before != '\r') {
            // No line may hold an LF, so a bare one is refused where it stands rather than waited past: the
            // peer may never send a CRLF. Not taking it as a line end keeps this reader's lines the same as
            // those of every reader that does not either.
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming line holds a bare LF (without CR before it).",
                            decoder->logging_id);
            return s_protocol_error();
        }
        found = true;
        break;
    }
    size_t consumed = found ? end + 1 : input->len;
    struct zuro_byte_cursor piece = zuro_byte_cursor_advance(input, consumed);
    // Header lines and blocks are capped so that a peer cannot make the decoder grow without limit.
    bool in_header_block =
        decoder->line_kind == LINE_REQUEST || decoder->line_kind == LINE_STATUS || decoder->line_kind == LINE_HEADER;
    // The 2 leaves room for CRLF, so the limit applies to the line's text. Both limits are tested
    // before anything is appended, and for unfinished lines as well, so a line that never ends is
    // stopped. Chunk size lines and chunk ends count only toward the line limit.
    if (decoder->scratch.len + piece.len > ZURO_H1_MAX_LINE_LENGTH + 2 ||
        (in_header_block && decoder->header_block_bytes + piece.len > ZURO_H1_MAX_HEADER_BLOCK_LENGTH)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Incoming header line or header block exceeds its size limit.",
                        decoder->logging_id);
        return s_protocol_error();
    }
    if (in_header_block) decoder->header_block_bytes += piece.len;
    struct zuro_byte_cursor line = piece;
    // A line that lies whole in this input is used in place without a copy; scratch is needed only
    // when the line began earlier or is still unfinished.
    if (decoder->scratch.len > 0 || !found) {
        if (zuro_byte_buf_append_dynamic(&decoder->scratch, &piece)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Internal buffer write failed with error code %d (%s)",
                            decoder->logging_id, zuro_last_error(), zuro_error_name(zuro_last_error()));
            return ZURO_OP_ERR;
        }
        line = zuro_byte_cursor_from_buf(&decoder->scratch);
    }
    if (!found) return ZURO_OP_SUCCESS;
    // Cannot underflow: a found line ends in LF and the check above saw CR before it.
    line.len -= 2;
    int result = s_process_line(decoder, line);
    // Emptied only after processing, as line may point into scratch.
    decoder->scratch.len = 0;
    return result;
}

static int s_run_fixed_body(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor* input) {
    // Holds because this state is entered only with a length above 0, and the message is marked
    // done as soon as the count reaches it.
    ZURO_FATAL_ASSERT(decoder->content_processed < decoder->content_length);
    uint64_t remaining = decoder->content_length - decoder->content_processed;
    // Takes no more than the body still needs. With a length of 10, 7 bytes processed and 5 in the
    // input, 3 are taken and 2 remain for the next message. The comparison is made in 64 bits, so
    // the cast to size_t cannot cut the value.
    size_t take = remaining < input->len ? (size_t)remaining : input->len;
    struct zuro_byte_cursor body = zuro_byte_cursor_advance(input, take);
    decoder->content_processed += take;
    bool finished = decoder->content_processed == decoder->content_length;
    if (decoder->vtable.on_body(&body, finished, decoder->user_data)) return ZURO_OP_ERR;
    return finished ? s_mark_done(decoder) : ZURO_OP_SUCCESS;
}

static int s_run_chunk_data(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor* input) {
    uint64_t remaining = decoder->chunk_size - decoder->chunk_processed;
    size_t take = remaining < input->len ? (size_t)remaining : input->len;
    struct zuro_byte_cursor body = zuro_byte_cursor_advance(input, take);
    decoder->chunk_processed += take;
    if (decoder->vtable.on_body(&body, false, decoder->user_data)) return ZURO_OP_ERR;
    // The chunk's closing CRLF is not part of its size, so the decoder goes back to lines and
    // expects an empty one before the next size line.
    if (decoder->chunk_processed == decoder->chunk_size) {
        decoder->scratch.len = 0;
        decoder->run_state = RUN_LINES;
        decoder->line_kind = LINE_CHUNK_END;
    }
    return ZURO_OP_SUCCESS;
}

// Decodes until the input is used up or one message is complete, so the caller must call again
// while bytes remain. A message that is not finished keeps its state for the next call.
int zuro_h1_decode(struct zuro_h1_decoder* decoder, struct zuro_byte_cursor* data) {
    struct zuro_byte_cursor backup = *data;
    while (data->len > 0 && !decoder->is_done) {
        int result;
        switch (decoder->run_state) {
            case RUN_LINES:
                result = s_run_lines(decoder, data);
                break;
            case RUN_FIXED_BODY:
                result = s_run_fixed_body(decoder, data);
                break;
            case RUN_CHUNK_DATA:
                result = s_run_chunk_data(decoder, data);
                break;
            // RUN_BODY_UNTIL_CLOSE: all input is body and no byte in it can end the message;
            // zuro_h1_decoder_end_by_connection_close does that.
            default: {
                struct zuro_byte_cursor body = zuro_byte_cursor_advance(data, data->len);
                result = decoder->vtable.on_body(&body, false, decoder->user_data);
                break;
            }
        }
        // Only the cursor goes back to where this call began. Callbacks already made and the
        // decoder's counters are not undone, so feeding the same bytes again does not repeat the
        // call from its starting state.
        if (result) {
            *data = backup;
            return ZURO_OP_ERR;
        }
    }
    // Done here rather than in s_mark_done so that callbacks, on_done included, can still query
    // the finished message. Flags a caller sets from within on_done are therefore wiped by this
    // reset.
    if (decoder->is_done) s_reset_message(decoder);
    return ZURO_OP_SUCCESS;
}

int zuro_h1_decoder_get_refusal_status(const struct zuro_h1_decoder* decoder) {
    return decoder->refusal_status;
}

// Chunk size lines and chunk ends count as body, trailers do not. is_done is tested first because
// run_state still names the body state while on_done runs.
bool zuro_h1_decoder_is_reading_body(const struct zuro_h1_decoder* decoder) {
    if (decoder->is_done || decoder->doing_trailers) return false;
    return decoder->run_state != RUN_LINES || decoder->line_kind == LINE_CHUNK_SIZE ||
           decoder->line_kind == LINE_CHUNK_END;
}

// Meant to be read while the message is being decoded, for example from a callback: the reset at
// its end puts the value back to 0.
int zuro_h1_decoder_get_header_block(const struct zuro_h1_decoder* decoder) {
    return decoder->header_block;
}

// Must be set before the blank line that ends the head, where it is read; on_response is still
// early enough.
void zuro_h1_decoder_set_body_headers_ignored(struct zuro_h1_decoder* decoder, bool body_headers_ignored) {
    decoder->body_headers_ignored = body_headers_ignored;
}

// Must be set before the status line is processed, since a 2xx status is judged against it there.
void zuro_h1_decoder_set_request_was_connect(struct zuro_h1_decoder* decoder, bool request_was_connect) {
    decoder->request_was_connect = request_was_connect;
}

void zuro_h1_decoder_set_logging_id(struct zuro_h1_decoder* decoder, const void* id) {
    decoder->logging_id = id;
}

bool zuro_h1_decoder_is_body_until_close(const struct zuro_h1_decoder* decoder) {
    return decoder != NULL && decoder->body_until_close && !decoder->is_done;
}

// To be called when the peer closes. It completes a body that had no stated length by sending the
// final empty piece and then on_done. For other messages it does nothing and returns success, so
// that result does not show that a message was complete. is_done stays set afterwards, which makes
// a second call do nothing.
int zuro_h1_decoder_end_by_connection_close(struct zuro_h1_decoder* decoder) {
    if (decoder == NULL || !decoder->body_until_close || decoder->is_done) return ZURO_OP_SUCCESS;
    struct zuro_byte_cursor empty = {0};
    if (decoder->vtable.on_body(&empty, true, decoder->user_data)) return ZURO_OP_ERR;
    if (s_mark_done(decoder)) return ZURO_OP_ERR;
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Response with indeterminate body length completed via connection closure.",
                    decoder->logging_id);
    return ZURO_OP_SUCCESS;
}
