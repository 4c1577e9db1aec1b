#pragma once

#include <stdbool.h>

#include "runtime/common/byte_buf.h"

// The character classes of HTTP/1.1 (tokens, field values, reason phrases, request targets).

#ifdef __cplusplus
extern "C" {
#endif

bool zuro_http_is_token(struct zuro_byte_cursor token);
// HTTP/2 header names: tokens without upper-case letters.
bool zuro_http_is_lowercase_token(struct zuro_byte_cursor token);
bool zuro_http_is_field_value(struct zuro_byte_cursor value);
bool zuro_http_is_reason_phrase(struct zuro_byte_cursor phrase);
bool zuro_http_is_request_target(struct zuro_byte_cursor target);
// A request target as a server takes it: visible ASCII only (a URI holds no raw DEL or byte above 0x7F).
bool zuro_http_is_visible_request_target(struct zuro_byte_cursor target);
bool zuro_http_is_pseudo_header_name(struct zuro_byte_cursor name);
// Without leading and trailing spaces and horizontal tabs.
struct zuro_byte_cursor zuro_http_trim_whitespace(struct zuro_byte_cursor cursor);
// A Host value: uri-host [ ":" port ], an IP literal in brackets or a registered name; empty for a target
// without an authority. A comma is refused, though a registered name may hold one: joining two Host lines
// into one puts one there, and such a value names two hosts.
bool zuro_http_is_host_value(struct zuro_byte_cursor value);
// Whether a comma-separated header value ("keep-alive, close") lists the token, in any case.
bool zuro_http_list_has_token(struct zuro_byte_cursor list, const char* token);

#ifdef __cplusplus
}
#endif
