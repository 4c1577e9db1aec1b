#pragma once

/* What parseURL and uriEncode need of URIs: the runtime's URI splitting rules, applied in place, and its
 * parameter percent-encoding. */

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_endpoints_url_parts {
    struct zuro_byte_cursor scheme;
    struct zuro_byte_cursor authority;
    struct zuro_byte_cursor host_name;
    uint32_t port;
    struct zuro_byte_cursor path;
    struct zuro_byte_cursor query_string;
    /* Set when the text holds a "?", even with nothing after it. */
    bool has_query;
};

/* Views into `text`; ZURO_OP_ERR with ZURO_ERROR_MALFORMED_INPUT_STRING when it is not a URI. */
int zuro_endpoints_url_split(struct zuro_byte_cursor text, struct zuro_endpoints_url_parts* out);

/* Appends `text` with every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" written as "%" and two upper-case
 * hexadecimal digits. */
int zuro_endpoints_append_uri_encoded(struct zuro_byte_buf* out, struct zuro_byte_cursor text);

#ifdef __cplusplus
}
#endif
