#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"

// HTTP proxies: forwarding (requests in absolute form to the proxy) and tunnelling (a CONNECT exchange,
// then TLS to the origin through the tunnel), with Basic proxy authentication; the proxy settings a
// connection takes from the environment; and the owned proxy configuration a connection manager keeps.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_channel_slot;
struct zuro_http_client_connection_options;
struct zuro_http_connection_manager_options;
struct zuro_http_message;
struct zuro_http_proxy_strategy;
struct zuro_socket_channel_bootstrap_options;
struct zuro_tls_connection_options;

enum zuro_http_proxy_connection_type {
    // Tunnel when the origin uses TLS, forward otherwise.
    ZURO_HTTP_PROXY_TYPE_AUTO = 0,
    ZURO_HTTP_PROXY_TYPE_FORWARD = 1,
    ZURO_HTTP_PROXY_TYPE_TUNNEL = 2,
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
    // Hosts reached directly, not through the proxy: a NO_PROXY list (see zuro_http_host_matches_no_proxy).
    struct zuro_byte_cursor no_proxy_hosts;
};

enum zuro_http_proxy_env_var_type { ZURO_HPEV_DISABLE = 0, ZURO_HPEV_ENABLE = 1 };

struct zuro_http_proxy_env_settings {
    enum zuro_http_proxy_env_var_type env_var_type;
    enum zuro_http_proxy_connection_type connection_type;
    const struct zuro_tls_connection_options* tls_options;
};

// An owned copy of proxy settings that outlives the options it was made from. Credentials are kept only
// inside the strategy.
struct zuro_http_proxy_config {
    struct zuro_allocator* allocator;
    // Forward or tunnel, never the choice by the target's TLS: that is settled when the config is made.
    enum zuro_http_proxy_connection_type connection_type;
    struct zuro_byte_buf host;
    uint32_t port;
    // TLS to the proxy itself, or null.
    struct zuro_tls_connection_options* tls_options;
    struct zuro_http_proxy_strategy* proxy_strategy;
    struct zuro_byte_buf no_proxy_hosts;
};

// A config of the given connection type (forward or tunnel) from proxy options. Its strategy is the
// options' own (one more reference), else Basic with the options' credentials when auth_type asks for it,
// else identity. Null with the error raised on bad arguments or a failed copy.
struct zuro_http_proxy_config* zuro_http_proxy_config_new(struct zuro_allocator* allocator,
                                                         const struct zuro_http_proxy_options* proxy_options,
                                                         enum zuro_http_proxy_connection_type connection_type);
// The config of a connection manager's proxy options: a proxy that leaves the choice to the target's TLS
// tunnels when the manager's connections use TLS and forwards otherwise.
struct zuro_http_proxy_config* zuro_http_proxy_config_new_from_manager_options(
    struct zuro_allocator* allocator, const struct zuro_http_connection_manager_options* options);
void zuro_http_proxy_config_destroy(struct zuro_http_proxy_config* config);
// Proxy options that point into the config (valid while it lives); its strategy stands for its credentials.
int zuro_http_proxy_options_init_from_config(struct zuro_http_proxy_options* options,
                                             const struct zuro_http_proxy_config* config);

// What the proxy code calls outside this library, as one replaceable table: starting TLS with the host
// inside a tunnel, in a new slot right of the given one.
struct zuro_http_proxy_system_table {
    int (*setup_client_tls)(struct zuro_channel_slot* right_of_slot, struct zuro_tls_connection_options* tls_options);
};
// Replaces the table (null: the library's own). Only while no connection through a proxy is being made.
void zuro_http_proxy_set_system_table(const struct zuro_http_proxy_system_table* table);

// Starts a connection through options->proxy_options; one on_setup follows on success. A target host in
// the options' no_proxy_hosts is connected to directly.
int zuro_http_client_connect_via_proxy(const struct zuro_http_client_connection_options* options);

// Starts a channel to channel_options->host_name through a tunnelling proxy, for callers that put their
// own handler on the tunnelled channel rather than an HTTP connection. The channel's setup callback gets
// the channel once the tunnel (and TLS to the host, when channel_options carries TLS options) is up, or
// an error; its shutdown callback follows a successful setup. Both callbacks are required, a forwarding
// proxy is refused (it carries no tunnel), and so are a creation callback and a layer-4 proxy, which this
// path cannot honour. A host in the proxy's no_proxy_hosts gets a direct channel.
int zuro_http_proxy_new_socket_channel(const struct zuro_socket_channel_bootstrap_options* channel_options,
                                       const struct zuro_http_proxy_options* proxy_options);

// The proxy named by https_proxy / HTTPS_PROXY (TLS targets) or http_proxy / HTTP_PROXY (the lower-case
// name first), unless no_proxy / NO_PROXY lists the host; a direct connection when none applies. An
// "https" proxy URL means TLS to the proxy: the settings' TLS options, else the system's trust, verified
// unless ZURO_PROXY_NO_VERIFY_PEER holds a true value; a user and a non-empty password in the URL become
// Basic auth.
int zuro_http_proxy_connect_from_env(const struct zuro_http_client_connection_options* options);
// Whether the NO_PROXY list covers the host: the list "*" covers every host; otherwise each comma-separated
// entry is a host name (covering its subdomains, a leading "." optional) or an IPv4 or IPv6 address with an
// optional "/prefix" length. Entries that cannot be read are skipped.
bool zuro_http_host_matches_no_proxy(struct zuro_byte_cursor host, struct zuro_byte_cursor no_proxy);

// The request target a forwarding proxy is sent: "http://host:port/path", IPv6 literals in brackets; for
// "OPTIONS *" just "http://host:port".
int zuro_http_proxy_absolute_uri(struct zuro_byte_buf* out, struct zuro_allocator* allocator,
                                 struct zuro_byte_cursor method, struct zuro_byte_cursor host, uint32_t port,
                                 struct zuro_byte_cursor path);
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
