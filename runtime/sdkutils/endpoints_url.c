/* URI splitting for parseURL: scheme, authority (user information, bracketed hosts, port), path and query,
 * by the runtime's URI rules, as views into the text. */

#include "runtime/sdkutils/private/endpoints_url.h"

#include <string.h>

#include "runtime/common/error.h"
#include "runtime/common/string.h"

/* An empty cursor may hold a null pointer, which memchr must not receive even for zero bytes, so
   empty text gives the same NULL as a missing byte. */
static const uint8_t* s_find(struct zuro_byte_cursor text, uint8_t byte) {
    return text.len == 0 ? NULL : (const uint8_t*)memchr(text.ptr, byte, text.len);
}

/* Wipes every part before raising, so a failed split never leaves the caller with views from the
   steps that had already succeeded. */
static int s_malformed(struct zuro_endpoints_url_parts* out) {
    memset(out, 0, sizeof(*out));
    return zuro_raise_error(ZURO_ERROR_MALFORMED_INPUT_STRING);
}

/* Narrows a local copy, so out->authority keeps the user information and the port. Failure is
   returned without raising; the caller turns it into the malformed error. An empty authority
   succeeds with no host and port 0. */
static int s_split_authority(struct zuro_endpoints_url_parts* out) {
    struct zuro_byte_cursor host = out->authority;
    if (host.len == 0) return ZURO_OP_SUCCESS;
    const uint8_t* at = s_find(host, '@');
    if (at != NULL) zuro_byte_cursor_advance(&host, (size_t)(at - host.ptr) + 1);

    /* Colons inside brackets belong to the address, so the port search starts at the closing
       bracket. For "[::1]:443" it scans "]:443" and finds the colon at index 5; the host becomes
       "::1" and the port text is 9 - 5 - 1 = 3 bytes. */
    struct zuro_byte_cursor port_search = host;
    bool bracketed = host.len > 0 && host.ptr[0] == '[';
    if (bracketed) {
        const uint8_t* close = s_find(host, ']');
        if (close == NULL) return ZURO_OP_ERR;
        port_search = zuro_byte_cursor_from_array(close, host.len - (size_t)(close - host.ptr));
    }
    const uint8_t* colon = s_find(port_search, ':');
    size_t host_len = colon != NULL ? (size_t)(colon - host.ptr) : host.len;
    out->host_name = zuro_byte_cursor_from_array(host.ptr, host_len);
    if (bracketed) {
        /* Without the brackets. */
        const uint8_t* close = s_find(host, ']');
        out->host_name = zuro_byte_cursor_from_array(host.ptr + 1, (size_t)(close - host.ptr) - 1);
    }
    if (colon == NULL) return ZURO_OP_SUCCESS;

    struct zuro_byte_cursor port = zuro_byte_cursor_from_array(colon + 1, host.len - host_len - 1);
    /* A trailing colon with no digits, as in "host:", is accepted and leaves the port at 0, just
       as when there is no colon. */
    if (port.len == 0) return ZURO_OP_SUCCESS;
    uint64_t value = 0;
    /* The upper bound keeps the cast to the 32-bit field from truncating. */
    if (zuro_byte_cursor_utf8_parse_u64(port, &value) || value > UINT32_MAX) return ZURO_OP_ERR;
    out->port = (uint32_t)value;
    return ZURO_OP_SUCCESS;
}

int zuro_endpoints_url_split(struct zuro_byte_cursor text, struct zuro_endpoints_url_parts* out) {
    memset(out, 0, sizeof(*out));
    out->has_query = s_find(text, '?') != NULL;
    struct zuro_byte_cursor rest = text;

    /* A scheme only when its ":" is followed by "/"; then "://" must follow. */
    const uint8_t* colon = s_find(rest, ':');
    /* In "host:8080/x" an "8" follows the colon, so no scheme is taken. "a:/b" passes this test
       but then fails the "://" check and is malformed. */
    if (colon != NULL && (size_t)(colon - rest.ptr) + 1 < rest.len && colon[1] == '/') {
        out->scheme = zuro_byte_cursor_advance(&rest, (size_t)(colon - rest.ptr));
        struct zuro_byte_cursor separator = zuro_byte_cursor_from_c_str("://");
        if (!zuro_byte_cursor_starts_with(&rest, &separator)) return s_malformed(out);
        zuro_byte_cursor_advance(&rest, separator.len);
    }

    const uint8_t* slash = s_find(rest, '/');
    const uint8_t* question = s_find(rest, '?');
    if (slash == NULL && question == NULL) {
        if (rest.len == 0) return s_malformed(out);
        out->authority = rest;
        return s_split_authority(out) ? s_malformed(out) : ZURO_OP_SUCCESS;
    }
    const uint8_t* end = slash != NULL ? slash : question;
    out->authority = zuro_byte_cursor_advance(&rest, (size_t)(end - rest.ptr));
    if (s_split_authority(out)) return s_malformed(out);

    if (slash != NULL) {
        const uint8_t* query = s_find(rest, '?');
        if (query == NULL) {
            out->path = rest;
            return ZURO_OP_SUCCESS;
        }
        out->path = zuro_byte_cursor_advance(&rest, (size_t)(query - rest.ptr));
    }
    /* Both routes arrive with rest at the "?", so dropping one byte turns "?a=1" into "a=1". */
    zuro_byte_cursor_advance(&rest, 1);
    out->query_string = rest;
    return ZURO_OP_SUCCESS;
}

/* Works byte by byte, so a multi-byte character becomes several escapes. "/" is 0x2F: its high
   half picks "2" and its low half "F", giving "%2F". On failure, what was already appended stays
   in the buffer. */
int zuro_endpoints_append_uri_encoded(struct zuro_byte_buf* out, struct zuro_byte_cursor text) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.len; ++i) {
        uint8_t byte = text.ptr[i];
        if (zuro_isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            if (zuro_byte_buf_append_byte_dynamic(out, byte)) return ZURO_OP_ERR;
            continue;
        }
        uint8_t encoded[3] = {'%', (uint8_t)hex[byte >> 4], (uint8_t)hex[byte & 0x0f]};
        struct zuro_byte_cursor piece = zuro_byte_cursor_from_array(encoded, sizeof(encoded));
        if (zuro_byte_buf_append_dynamic(out, &piece)) return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}
