/*
 * Parses, builds, encodes and decodes URIs. Parsing copies the text into a buffer owned by the
 * zuro_uri and fills in cursors that point into that copy, so splitting the text allocates nothing
 * further. Building writes the pieces into a temporary buffer and sends it through the same
 * parser, so both ways in give the same kind of result. The query functions walk the raw text one
 * parameter at a time, and percent-encoding is left to separate functions that append to a
 * caller's buffer.
 */
#include "runtime/common/uri.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "runtime/common/array_list.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"

// Returns a pointer into text, from which callers cut slices. The length check keeps an empty
// cursor's pointer, which may be NULL, away from memchr.
static const uint8_t* s_find(struct zuro_byte_cursor text, uint8_t c) {
    return text.len ? memchr(text.ptr, c, text.len) : NULL;
}

// Covers from up to but not including to. Both must point into the same text with to not before
// from, or the length would wrap.
static struct zuro_byte_cursor s_slice(const uint8_t* from, const uint8_t* to) {
    return zuro_byte_cursor_from_array(from, (size_t)(to - from));
}

// Splits the authority into user information, host name and port.
static int s_parse_authority_parts(struct zuro_uri* uri) {
    struct zuro_byte_cursor host_part = uri->authority;
    const uint8_t* at = s_find(host_part, '@');
    if (at) {
        uri->userinfo = s_slice(host_part.ptr, at);
        host_part = s_slice(at + 1, host_part.ptr + host_part.len);
        // The first colon divides, so "a:b:c" gives user "a" and password "b:c". Without one, the
        // whole is the user and the password stays empty.
        const uint8_t* colon = s_find(uri->userinfo, ':');
        if (colon) {
            uri->user = s_slice(uri->userinfo.ptr, colon);
            uri->password = s_slice(colon + 1, uri->userinfo.ptr + uri->userinfo.len);
        } else {
            uri->user = uri->userinfo;
        }
    }
    struct zuro_byte_cursor port_search = host_part;
    if (host_part.len > 0 && host_part.ptr[0] == '[') {
        const uint8_t* close = s_find(host_part, ']');
        if (!close) {
            return zuro_raise_error(ZURO_ERROR_MALFORMED_INPUT_STRING);
        }
        // The search for the port starts at the closing bracket, so the colons inside an IPv6
        // address are passed over. "[::1]:8080" gives host name "::1", without its brackets, and
        // port 8080.
        port_search = s_slice(close, host_part.ptr + host_part.len);
    }
    const uint8_t* colon = s_find(port_search, ':');
    struct zuro_byte_cursor host = colon ? s_slice(host_part.ptr, colon) : host_part;
    if (host.len >= 2 && host.ptr[0] == '[' && host.ptr[host.len - 1] == ']') {
        host.ptr++;
        host.len -= 2;
    }
    uri->host_name = host;
    uri->port = 0;
    if (colon) {
        struct zuro_byte_cursor port_text = s_slice(colon + 1, host_part.ptr + host_part.len);
        // A colon with nothing after it is accepted and leaves the port 0, the same value as no
        // port at all.
        if (port_text.len > 0) {
            uint64_t port = 0;
            // The limit is that of the 32-bit field, not of a TCP port: 70000 is accepted,
            // 4294967296 is not.
            if (zuro_byte_cursor_utf8_parse_u64(port_text, &port) || port > UINT32_MAX) {
                return zuro_raise_error(ZURO_ERROR_MALFORMED_INPUT_STRING);
            }
            uri->port = (uint32_t)port;
        }
    }
    return ZURO_OP_SUCCESS;
}

static int s_parse(struct zuro_uri* uri) {
    struct zuro_byte_cursor remaining = zuro_byte_cursor_from_buf(&uri->uri_str);

    // Scheme: only a ":" followed by "/" makes one ("host:port" has none).
    const uint8_t* colon = s_find(remaining, ':');
    if (colon && colon + 1 < remaining.ptr + remaining.len && colon[1] == '/') {
        uri->scheme = s_slice(remaining.ptr, colon);
        zuro_byte_cursor_advance(&remaining, uri->scheme.len);
        struct zuro_byte_cursor separator = zuro_byte_cursor_from_c_str("://");
        // remaining still begins at the colon here, so text such as "a:/b", with one slash, is
        // refused.
        if (!zuro_byte_cursor_starts_with(&remaining, &separator)) {
            return zuro_raise_error(ZURO_ERROR_MALFORMED_INPUT_STRING);
        }
        zuro_byte_cursor_advance(&remaining, 3);
    }

    const uint8_t* slash = s_find(remaining, '/');
    const uint8_t* question = s_find(remaining, '?');
    if (!slash && !question) {
        if (remaining.len == 0) {
            return zuro_raise_error(ZURO_ERROR_MALFORMED_INPUT_STRING);
        }
        uri->authority = remaining;
        return s_parse_authority_parts(uri);
    }
    const uint8_t* authority_end = slash ? slash : question;
    uri->authority = s_slice(remaining.ptr, authority_end);
    // An empty authority is allowed, so "/p?a=1" parses as a path and query without a host.
    if (uri->authority.len > 0 && s_parse_authority_parts(uri)) {
        return ZURO_OP_ERR;
    }
    remaining = s_slice(authority_end, remaining.ptr + remaining.len);

    if (slash) {
        uri->path_and_query = remaining;
        const uint8_t* query = s_find(remaining, '?');
        if (!query) {
            uri->path = remaining;
            return ZURO_OP_SUCCESS;
        }
        uri->path = s_slice(remaining.ptr, query);
        remaining = s_slice(query, remaining.ptr + remaining.len);
    } else if (uri->path_and_query.len == 0) {
        uri->path_and_query = remaining;
    }
    // remaining begins at the question mark on both ways here, and the + 1 leaves it out of the
    // query string.
    uri->query_string = s_slice(remaining.ptr + 1, remaining.ptr + remaining.len);
    return ZURO_OP_SUCCESS;
}

// The input text is copied and need not outlive the call. On failure the struct is all zero, so a
// clean-up afterwards finds no allocator and has nothing to release.
int zuro_uri_init_parse(struct zuro_uri* uri, struct zuro_allocator* allocator,
                        const struct zuro_byte_cursor* uri_str) {
    memset(uri, 0, sizeof(*uri));
    uri->self_size = sizeof(*uri);
    uri->allocator = allocator;
    if (zuro_byte_buf_init_copy_from_cursor(&uri->uri_str, allocator, *uri_str)) {
        memset(uri, 0, sizeof(*uri));
        return ZURO_OP_ERR;
    }
    if (s_parse(uri)) {
        zuro_byte_buf_clean_up(&uri->uri_str);
        memset(uri, 0, sizeof(*uri));
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Pieces are joined as given, without percent-encoding, so callers encode them first where needed.
// A port of 0 means no port, and a query string together with a parameter list is refused.
int zuro_uri_init_from_builder_options(struct zuro_uri* uri, struct zuro_allocator* allocator,
                                       struct zuro_uri_builder_options* options) {
    memset(uri, 0, sizeof(*uri));
    if (options->query_string.len > 0 && options->query_params) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    // An upper bound for the text: 3 for "://", 11 for a colon and the ten digits of 4294967295,
    // and 2 per parameter for "=" and "&". Anything newly appended below needs its share here.
    size_t size = options->host_name.len + options->path.len;
    if (options->scheme.len > 0) size += options->scheme.len + 3;
    if (options->port != 0) size += 11;
    if (options->query_string.len > 0) {
        size += 1 + options->query_string.len;
    } else if (options->query_params) {
        size += 1;
        for (size_t i = 0; i < zuro_array_list_length(options->query_params); ++i) {
            struct zuro_uri_param param;
            zuro_array_list_get_at(options->query_params, &param, i);
            size += param.key.len + param.value.len + 2;
        }
    }
    struct zuro_byte_buf text;
    zuro_byte_buf_init(&text, allocator, size);
    if (options->scheme.len > 0) {
        zuro_byte_buf_append(&text, &options->scheme);
        struct zuro_byte_cursor separator = zuro_byte_cursor_from_c_str("://");
        zuro_byte_buf_append(&text, &separator);
    }
    zuro_byte_buf_append(&text, &options->host_name);
    if (options->port != 0) {
        // Room for the colon, ten digits and the terminator that snprintf writes.
        char port_text[12];
        int written = snprintf(port_text, sizeof(port_text), ":%" PRIu32, options->port);
        struct zuro_byte_cursor port_cursor = zuro_byte_cursor_from_array(port_text, (size_t)written);
        zuro_byte_buf_append(&text, &port_cursor);
    }
    zuro_byte_buf_append(&text, &options->path);
    if (options->query_params) {
        zuro_byte_buf_write_u8(&text, '?');
        for (size_t i = 0; i < zuro_array_list_length(options->query_params); ++i) {
            struct zuro_uri_param param;
            zuro_array_list_get_at(options->query_params, &param, i);
            if (i > 0) zuro_byte_buf_write_u8(&text, '&');
            zuro_byte_buf_append(&text, &param.key);
            zuro_byte_buf_write_u8(&text, '=');
            zuro_byte_buf_append(&text, &param.value);
        }
    } else if (options->query_string.len > 0) {
        zuro_byte_buf_write_u8(&text, '?');
        zuro_byte_buf_append(&text, &options->query_string);
    }
    struct zuro_byte_cursor whole = zuro_byte_cursor_from_buf(&text);
    int result = zuro_uri_init_parse(uri, allocator, &whole);
    zuro_byte_buf_clean_up(&text);
    return result;
}

void zuro_uri_clean_up(struct zuro_uri* uri) {
    if (uri->uri_str.allocator) {
        zuro_byte_buf_clean_up(&uri->uri_str);
    }
    // Empties the cursors too, which would otherwise still point into the released buffer, and
    // makes a second clean-up do nothing.
    memset(uri, 0, sizeof(*uri));
}

void zuro_uri_clean_up_secure(struct zuro_uri* uri) {
    if (uri->uri_str.allocator) {
        zuro_byte_buf_clean_up_secure(&uri->uri_str);
    }
    memset(uri, 0, sizeof(*uri));
}

// This and the getters below that return a cursor point into the struct, and the text belongs to
// its buffer, so neither may be used after the clean-up.
const struct zuro_byte_cursor* zuro_uri_scheme(const struct zuro_uri* uri) {
    return &uri->scheme;
}
const struct zuro_byte_cursor* zuro_uri_authority(const struct zuro_uri* uri) {
    return &uri->authority;
}
const struct zuro_byte_cursor* zuro_uri_path(const struct zuro_uri* uri) {
    return &uri->path;
}
const struct zuro_byte_cursor* zuro_uri_query_string(const struct zuro_uri* uri) {
    return &uri->query_string;
}
const struct zuro_byte_cursor* zuro_uri_host_name(const struct zuro_uri* uri) {
    return &uri->host_name;
}
uint32_t zuro_uri_port(const struct zuro_uri* uri) {
    return uri->port;
}
const struct zuro_byte_cursor* zuro_uri_path_and_query(const struct zuro_uri* uri) {
    return &uri->path_and_query;
}

// Keeps its position in param itself: zero it before the first call and pass it back unchanged.
// For "a=1&&b" the calls give "a" with "1", then "b" with an empty value, then false. Keys and
// values stay percent-encoded.
bool zuro_query_string_next_param(struct zuro_byte_cursor query_string, struct zuro_uri_param* param) {
    // Resume after the previous parameter's value: split on "&" from there, skipping empty pieces.
    struct zuro_byte_cursor remaining = query_string;
    if (param->key.ptr != NULL) {
        const uint8_t* previous_end =
            param->value.ptr ? param->value.ptr + param->value.len : param->key.ptr + param->key.len;
        // Refuses a position past the end of this query string, for which the slice's length would
        // wrap.
        if (previous_end > query_string.ptr + query_string.len) {
            return false;
        }
        remaining = s_slice(previous_end, query_string.ptr + query_string.len);
    }
    while (remaining.len > 0 && remaining.ptr[0] == '&') {
        zuro_byte_cursor_advance(&remaining, 1);
    }
    if (remaining.len == 0) {
        return false;
    }
    const uint8_t* ampersand = s_find(remaining, '&');
    struct zuro_byte_cursor piece = ampersand ? s_slice(remaining.ptr, ampersand) : remaining;
    // Only the first equals sign divides, so "k=a=b" gives key "k" and value "a=b".
    const uint8_t* equals = s_find(piece, '=');
    if (equals) {
        param->key = s_slice(piece.ptr, equals);
        param->value = s_slice(equals + 1, piece.ptr + piece.len);
    } else {
        param->key = piece;
        // The empty value sits at the end of the piece, which is where the next call resumes.
        param->value = zuro_byte_cursor_from_array(piece.ptr + piece.len, 0);
    }
    return true;
}

// The parameters point into the query string, so its text must outlive the list. If a push fails,
// the parameters added before it stay in the list.
int zuro_query_string_params(struct zuro_byte_cursor query_string, struct zuro_array_list* out_params) {
    struct zuro_uri_param param;
    memset(&param, 0, sizeof(param));
    while (zuro_query_string_next_param(query_string, &param)) {
        if (zuro_array_list_push_back(out_params, &param)) {
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

bool zuro_uri_query_string_next_param(const struct zuro_uri* uri, struct zuro_uri_param* param) {
    return zuro_query_string_next_param(uri->query_string, param);
}

int zuro_uri_query_string_params(const struct zuro_uri* uri, struct zuro_array_list* out_params) {
    return zuro_query_string_params(uri->query_string, out_params);
}

static bool s_is_unreserved(uint8_t c) {
    return zuro_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

static int s_append_encoded(struct zuro_byte_buf* buffer, const struct zuro_byte_cursor* cursor, bool keep_slash) {
    static const char upper_hex[] = "0123456789ABCDEF";
    size_t room = 0;
    // Reserves for the worst case, every byte becoming three, with the multiplication checked for
    // overflow. The loop relies on this and writes without further checks.
    if (zuro_mul_size_checked(cursor->len, 3, &room) || zuro_byte_buf_reserve_relative(buffer, room)) {
        return ZURO_OP_ERR;
    }
    for (size_t i = 0; i < cursor->len; ++i) {
        uint8_t c = cursor->ptr[i];
        if (s_is_unreserved(c) || (keep_slash && c == '/')) {
            buffer->buffer[buffer->len++] = c;
        } else {
            buffer->buffer[buffer->len++] = '%';
            // High four bits first, then the low four: a slash, 0x2F, gives "2" and "F", so "%2F".
            buffer->buffer[buffer->len++] = (uint8_t)upper_hex[c >> 4];
            buffer->buffer[buffer->len++] = (uint8_t)upper_hex[c & 0x0F];
        }
    }
    return ZURO_OP_SUCCESS;
}

int zuro_byte_buf_append_encoding_uri_param(struct zuro_byte_buf* buffer, const struct zuro_byte_cursor* cursor) {
    return s_append_encoded(buffer, cursor, false);
}

int zuro_byte_buf_append_encoding_uri_path(struct zuro_byte_buf* buffer, const struct zuro_byte_cursor* cursor) {
    return s_append_encoded(buffer, cursor, true);
}

// One reservation of the input's length is enough, because an escape of three characters shrinks
// to one byte and others stay one. A plus sign is copied as it is, not turned into a space.
int zuro_byte_buf_append_decoding_uri(struct zuro_byte_buf* buffer, const struct zuro_byte_cursor* cursor) {
    if (zuro_byte_buf_reserve_relative(buffer, cursor->len)) {
        return ZURO_OP_ERR;
    }
    struct zuro_byte_cursor remaining = *cursor;
    while (remaining.len > 0) {
        uint8_t c = remaining.ptr[0];
        if (c == '%') {
            zuro_byte_cursor_advance(&remaining, 1);
            uint8_t decoded = 0;
            if (!zuro_byte_cursor_read_hex_u8(&remaining, &decoded)) {
                // Bytes decoded before the bad escape have already been appended and stay in the
                // buffer.
                return zuro_raise_error(ZURO_ERROR_MALFORMED_INPUT_STRING);
            }
            buffer->buffer[buffer->len++] = decoded;
        } else {
            buffer->buffer[buffer->len++] = c;
            zuro_byte_cursor_advance(&remaining, 1);
        }
    }
    return ZURO_OP_SUCCESS;
}
