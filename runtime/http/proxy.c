#include "runtime/http/proxy.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/encoding.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/connection.h"
#include "runtime/http/http.h"

static bool s_is_ipv6_literal(struct zuro_byte_cursor host) {
    // A host with a colon can only be an IPv6 address; already bracketed ones are left alone.
    return host.len > 0 && host.ptr[0] != '[' && memchr(host.ptr, ':', host.len) != NULL;
}

static int s_append_authority(struct zuro_byte_buf* out, struct zuro_byte_cursor host, uint32_t port) {
    bool bracket = s_is_ipv6_literal(host);
    char port_text[16];
    int port_length = snprintf(port_text, sizeof(port_text), ":%" PRIu32, port);
    struct zuro_byte_cursor open = zuro_byte_cursor_from_c_str("[");
    struct zuro_byte_cursor close = zuro_byte_cursor_from_c_str("]");
    struct zuro_byte_cursor port_cursor = zuro_byte_cursor_from_array(port_text, (size_t)port_length);
    if ((bracket && zuro_byte_buf_append_dynamic(out, &open)) || zuro_byte_buf_append_dynamic(out, &host) ||
        (bracket && zuro_byte_buf_append_dynamic(out, &close)) || zuro_byte_buf_append_dynamic(out, &port_cursor)) {
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_http_proxy_connect_target(struct zuro_byte_buf* out, struct zuro_allocator* allocator,
                                   struct zuro_byte_cursor host, uint32_t port) {
    // Room for brackets, ':' and a 10-digit port is reserved up front; the buffer still grows if needed.
    if (zuro_byte_buf_init(out, allocator, host.len + 13)) return ZURO_OP_ERR;
    if (s_append_authority(out, host, port)) {
        zuro_byte_buf_clean_up(out);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_http_proxy_absolute_uri(struct zuro_byte_buf* out, struct zuro_allocator* allocator, bool use_tls,
                                 struct zuro_byte_cursor host, uint32_t port, struct zuro_byte_cursor path) {
    struct zuro_byte_cursor scheme = zuro_byte_cursor_from_c_str(use_tls ? "https://" : "http://");
    if (zuro_byte_buf_init(out, allocator, scheme.len + host.len + 13 + path.len + 1)) return ZURO_OP_ERR;
    struct zuro_byte_cursor slash = zuro_byte_cursor_from_c_str("/");
    if (zuro_byte_buf_append_dynamic(out, &scheme) || s_append_authority(out, host, port) ||
        (path.len == 0 || path.ptr[0] != '/' ? zuro_byte_buf_append_dynamic(out, &slash) : ZURO_OP_SUCCESS) ||
        zuro_byte_buf_append_dynamic(out, &path)) {
        zuro_byte_buf_clean_up(out);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_http_proxy_basic_authorization(struct zuro_byte_buf* out, struct zuro_allocator* allocator,
                                        struct zuro_byte_cursor user, struct zuro_byte_cursor password) {
    struct zuro_byte_buf credentials;
    if (zuro_byte_buf_init(&credentials, allocator, user.len + 1 + password.len)) return ZURO_OP_ERR;
    struct zuro_byte_cursor colon = zuro_byte_cursor_from_c_str(":");
    zuro_byte_buf_append(&credentials, &user);
    zuro_byte_buf_append(&credentials, &colon);
    zuro_byte_buf_append(&credentials, &password);
    size_t encoded_length = 0;
    struct zuro_byte_cursor prefix = zuro_byte_cursor_from_c_str("Basic ");
    struct zuro_byte_cursor plain = zuro_byte_cursor_from_buf(&credentials);
    int result = ZURO_OP_ERR;
    if (zuro_base64_compute_encoded_len(credentials.len, &encoded_length) == ZURO_OP_SUCCESS &&
        zuro_byte_buf_init(out, allocator, prefix.len + encoded_length) == ZURO_OP_SUCCESS) {
        zuro_byte_buf_append(out, &prefix);
        result = zuro_base64_encode(&plain, out);
        if (result) zuro_byte_buf_clean_up_secure(out);
    }
    zuro_byte_buf_clean_up_secure(&credentials);
    return result;
}

bool zuro_http_proxy_env_disables_peer_verification(void) {
    const char* value = getenv("ZURO_PROXY_NO_VERIFY_PEER");
    if (value == NULL) return false;
    struct zuro_byte_cursor text = zuro_byte_cursor_from_c_str(value);
    return zuro_byte_cursor_eq_c_str_ignore_case(&text, "1") || zuro_byte_cursor_eq_c_str_ignore_case(&text, "true") ||
           zuro_byte_cursor_eq_c_str_ignore_case(&text, "yes") || zuro_byte_cursor_eq_c_str_ignore_case(&text, "on");
}

int zuro_http_client_connect_via_proxy(const struct zuro_http_client_connection_options* options) {
    (void)options;
    return zuro_raise_error(ZURO_ERROR_UNIMPLEMENTED);
}
