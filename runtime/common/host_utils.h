#pragma once

#include <stdbool.h>

#include "runtime/common/byte_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

bool zuro_host_utils_is_ipv4(struct zuro_byte_cursor host);
// With is_uri_encoded the zone separator must be written "%25".
bool zuro_host_utils_is_ipv6(struct zuro_byte_cursor host, bool is_uri_encoded);

#ifdef __cplusplus
}
#endif
