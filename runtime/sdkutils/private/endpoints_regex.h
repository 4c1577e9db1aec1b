#pragma once

/* Region patterns of the partitions configuration: a small regular-expression subset that matches in one
 * pass, without backtracking. */

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_endpoints_regex;

/* Returns null with the last error set when the pattern is too long, not anchored or outside the subset. */
struct zuro_endpoints_regex* zuro_endpoints_regex_new_from_string(struct zuro_allocator* allocator,
                                                                  struct zuro_byte_cursor pattern);

void zuro_endpoints_regex_destroy(struct zuro_endpoints_regex* regex);

/* ZURO_OP_SUCCESS when the whole text matches; otherwise ZURO_OP_ERR with
 * ZURO_ERROR_SDKUTILS_ENDPOINTS_REGEX_NO_MATCH, or ZURO_ERROR_INVALID_ARGUMENT for a text of bad size. */
int zuro_endpoints_regex_match(const struct zuro_endpoints_regex* regex, struct zuro_byte_cursor text);

#ifdef __cplusplus
}
#endif
