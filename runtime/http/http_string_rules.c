#include "runtime/http/http_string_rules.h"

#include "runtime/common/string.h"

#include <string.h>

static bool s_is_tchar(uint8_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != NULL;
}

// Visible characters and obs-text; spaces and tabs only inside.
static bool s_is_field_vchar(uint8_t c) {
    return (c >= 0x21 && c <= 0x7E) || c >= 0x80;
}

// unreserved and sub-delims of a URI, the comma left out (see zuro_http_is_host_value).
static bool s_is_host_char(uint8_t c) {
    return zuro_isalnum(c) || (c != '\0' && strchr("-._~!$&'()*+;=", c) != NULL);
}

bool zuro_http_is_token(struct zuro_byte_cursor token) {
    if (token.len == 0) return false;
    for (size_t i = 0; i < token.len; ++i) {
        if (!s_is_tchar(token.ptr[i])) return false;
    }
    return true;
}

bool zuro_http_is_lowercase_token(struct zuro_byte_cursor token) {
    if (token.len == 0) return false;
    for (size_t i = 0; i < token.len; ++i) {
        uint8_t c = token.ptr[i];
        if (!s_is_tchar(c) || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

bool zuro_http_is_field_value(struct zuro_byte_cursor value) {
    if (value.len == 0) return true;
    if (!s_is_field_vchar(value.ptr[0]) || !s_is_field_vchar(value.ptr[value.len - 1])) return false;
    for (size_t i = 1; i + 1 < value.len; ++i) {
        uint8_t c = value.ptr[i];
        if (!s_is_field_vchar(c) && c != ' ' && c != '\t') return false;
    }
    return true;
}

bool zuro_http_is_reason_phrase(struct zuro_byte_cursor phrase) {
    for (size_t i = 0; i < phrase.len; ++i) {
        uint8_t c = phrase.ptr[i];
        if (!s_is_field_vchar(c) && c != ' ' && c != '\t') return false;
    }
    return true;
}

bool zuro_http_is_request_target(struct zuro_byte_cursor target) {
    if (target.len == 0) return false;
    for (size_t i = 0; i < target.len; ++i) {
        if (target.ptr[i] <= 0x20) return false;
    }
    return true;
}

bool zuro_http_is_visible_request_target(struct zuro_byte_cursor target) {
    if (target.len == 0) return false;
    for (size_t i = 0; i < target.len; ++i) {
        if (target.ptr[i] <= 0x20 || target.ptr[i] >= 0x7F) return false;
    }
    return true;
}

bool zuro_http_is_host_value(struct zuro_byte_cursor value) {
    size_t at = 0;
    if (value.len > 0 && value.ptr[0] == '[') {
        // An IP literal: hex digits, dots and colons (and an IPvFuture's characters) up to its bracket.
        for (at = 1; at < value.len && value.ptr[at] != ']'; ++at) {
            if (!s_is_host_char(value.ptr[at]) && value.ptr[at] != ':') return false;
        }
        if (at == value.len) return false;
        ++at;
    } else {
        while (at < value.len && value.ptr[at] != ':') {
            if (value.ptr[at] == '%') {
                if (at + 2 >= value.len || !zuro_isxdigit(value.ptr[at + 1]) || !zuro_isxdigit(value.ptr[at + 2])) {
                    return false;
                }
                at += 3;
            } else if (s_is_host_char(value.ptr[at])) {
                ++at;
            } else {
                return false;
            }
        }
    }
    if (at == value.len) return true;
    if (value.ptr[at] != ':') return false;
    for (++at; at < value.len; ++at) {
        if (!zuro_isdigit(value.ptr[at])) return false;
    }
    return true;
}

bool zuro_http_is_pseudo_header_name(struct zuro_byte_cursor name) {
    return name.len > 0 && name.ptr[0] == ':';
}

struct zuro_byte_cursor zuro_http_trim_whitespace(struct zuro_byte_cursor cursor) {
    while (cursor.len > 0 && (cursor.ptr[0] == ' ' || cursor.ptr[0] == '\t')) {
        ++cursor.ptr;
        --cursor.len;
    }
    while (cursor.len > 0 && (cursor.ptr[cursor.len - 1] == ' ' || cursor.ptr[cursor.len - 1] == '\t')) --cursor.len;
    return cursor;
}

bool zuro_http_list_has_token(struct zuro_byte_cursor list, const char* token) {
    struct zuro_byte_cursor element;
    memset(&element, 0, sizeof(element));
    while (zuro_byte_cursor_next_split(&list, ',', &element)) {
        struct zuro_byte_cursor trimmed = zuro_http_trim_whitespace(element);
        if (zuro_byte_cursor_eq_c_str_ignore_case(&trimmed, token)) return true;
    }
    return false;
}
