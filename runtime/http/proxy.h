#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"

// HTTP proxies: forwarding (requests in absolute form to the proxy) and tunnelling (a CONNECT exchange,
// then TLS to the origin through the tunnel), with Basic proxy authentication; and the proxy settings a
// connection takes from the environment.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_http_client_connection_options;
struct zuro_http_message;
struct zuro_http_proxy_strategy;
struct zuro_tls_connection_options;

enum zuro_http_proxy_connection_type {
    // Tunnel when the origin uses TLS, forward otherwise.
    ZURO_HPCT_HTTP_LEGACY = 0,
    ZURO_HPCT_HTTP_FORWARD = 1,
    ZURO_HPCT_HTTP_TUNNEL = 2,
};

enum zuro_http_proxy_authentication_type {
    ZURO_HPAT_NONE = 0,
    ZURO_HPAT_BASIC = 1,
};

struct zuro_http_proxy_options {
    enum zuro_http_proxy_connection_type connection_type;
    struct zuro_byte_cursor host;
    uint32_t port;
    // TLS to the proxy itself, or null.
    const struct zuro_tls_connection_options* tls_options;
    // How to authenticate to the proxy (its connection type must be this one's); null: Basic with the
    // credentials below when auth_type asks for it, else none.
    struct zuro_http_proxy_strategy* proxy_strategy;
    enum zuro_http_proxy_authentication_type auth_type;
    struct zuro_byte_cursor auth_username;
    struct zuro_byte_cursor auth_password;
};

enum zuro_http_proxy_env_var_type { ZURO_HPEV_DISABLE = 0, ZURO_HPEV_ENABLE = 1 };

struct zuro_http_proxy_env_settings {
    enum zuro_http_proxy_env_var_type env_var_type;
    enum zuro_http_proxy_connection_type connection_type;
    const struct zuro_tls_connection_options* tls_options;
};

// The strategy proxy options stand for, as a new reference: the given one, or Basic with the options'
// credentials, or identity, for the given connection type (forward or tunnel).
struct zuro_http_proxy_strategy* zuro_http_proxy_options_make_strategy(struct zuro_allocator* allocator,
                                                                      const struct zuro_http_proxy_options* proxy,
                                                                      enum zuro_http_proxy_connection_type type);

// Starts a connection through options->proxy_options; one on_setup follows on success.
int zuro_http_client_connect_via_proxy(const struct zuro_http_client_connection_options* options);

// The proxy named by HTTPS_PROXY / https_proxy (TLS targets) or HTTP_PROXY / http_proxy, unless NO_PROXY
// lists the host; a direct connection when none applies. An "https" proxy URL means TLS to the proxy,
// verified unless ZURO_PROXY_NO_VERIFY_PEER holds a true value; credentials in the URL become Basic auth.
int zuro_http_proxy_connect_from_env(const struct zuro_http_client_connection_options* options);
// Whether the NO_PROXY list covers the host: the list "*" covers every host; otherwise each comma-separated
// entry is a host name (covering its subdomains, a leading "." optional) or an IPv4 or IPv6 address with an
// optional "/prefix" length. Entries that cannot be read are skipped.
bool zuro_http_proxy_no_proxy_matches(struct zuro_byte_cursor no_proxy, struct zuro_byte_cursor host);

// The request target a forwarding proxy is sent: "http://host:port/path", IPv6 literals in brackets.
int zuro_http_proxy_absolute_uri(struct zuro_byte_buf* out, struct zuro_allocator* allocator, bool use_tls,
                                 struct zuro_byte_cursor host, uint32_t port, struct zuro_byte_cursor path);
// The CONNECT target "host:port", IPv6 literals in brackets.
int zuro_http_proxy_connect_target(struct zuro_byte_buf* out, struct zuro_allocator* allocator,
                                   struct zuro_byte_cursor host, uint32_t port);
// "Basic " and the Base64 of "user:password".
int zuro_http_proxy_basic_authorization(struct zuro_byte_buf* out, struct zuro_allocator* allocator,
                                        struct zuro_byte_cursor user, struct zuro_byte_cursor password);
// Whether ZURO_PROXY_NO_VERIFY_PEER asks to skip verifying a TLS proxy: only a true value does
// ("1", "true", "yes", "on", case-blind); unset, empty, "0", "false" and anything else keep verification.
bool zuro_http_proxy_env_disables_peer_verification(void);

#ifdef __cplusplus
}
#endif
