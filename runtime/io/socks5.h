#pragma once

#include <stdint.h>

#include "runtime/common/byte_buf.h"

// A SOCKS version 5 proxy (RFC 1928) for the L4 proxy handler: a CONNECT to the target host by name, with
// no authentication or, when a user name is given, user name and password (RFC 1929).

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_l4_proxy_options;

// Options (one reference) for the proxy at host:port; null with ZURO_ERROR_INVALID_ARGUMENT when the user
// name or password is longer than the protocol carries (255 bytes). The credentials are copied and wiped
// when the options go.
struct zuro_l4_proxy_options* zuro_socks5_proxy_options_new(struct zuro_allocator* allocator,
                                                            struct zuro_byte_cursor host, uint32_t port,
                                                            uint32_t negotiation_timeout_ms,
                                                            struct zuro_byte_cursor username,
                                                            struct zuro_byte_cursor password);

#ifdef __cplusplus
}
#endif
