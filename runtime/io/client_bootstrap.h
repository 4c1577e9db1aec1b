#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/ref_count.h"
#include "runtime/io/host_resolver.h"
#include "runtime/io/socket.h"
#include "runtime/io/tls.h"

// The client bootstrap turns a host name and port into a connected channel: it resolves the name, races
// one connection attempt per address, keeps the first socket that connects, and builds the channel with
// the socket handler and, when asked, TLS with ALPN.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_client_bootstrap;
struct zuro_l4_proxy_options;

typedef void(zuro_client_bootstrap_on_channel_event_fn)(struct zuro_client_bootstrap* bootstrap, int error_code,
                                                       struct zuro_channel* channel, void* user_data);

struct zuro_client_bootstrap_options {
    struct zuro_event_loop_group* event_loop_group;
    struct zuro_host_resolver* host_resolver;
    const struct zuro_host_resolution_config* host_resolution_config;
    void (*on_shutdown_complete)(void* user_data);
    void* user_data;
};

struct zuro_client_bootstrap {
    struct zuro_allocator* allocator;
    struct zuro_event_loop_group* event_loop_group;
    struct zuro_host_resolver* host_resolver;
    struct zuro_host_resolution_config host_resolver_config;
    zuro_tls_on_protocol_negotiated* on_protocol_negotiated;
    struct zuro_ref_count ref_count;
    void (*on_shutdown_complete)(void* user_data);
    void* user_data;
};

struct zuro_socket_channel_bootstrap_options {
    struct zuro_client_bootstrap* bootstrap;
    const char* host_name;
    uint32_t port;
    const struct zuro_socket_options* socket_options;
    const struct zuro_tls_connection_options* tls_options;
    zuro_client_bootstrap_on_channel_event_fn* creation_callback;
    zuro_client_bootstrap_on_channel_event_fn* setup_callback;
    zuro_client_bootstrap_on_channel_event_fn* shutdown_callback;
    bool enable_read_back_pressure;
    void* user_data;
    struct zuro_event_loop* requested_event_loop;
    const struct zuro_host_resolution_config* host_resolution_override_config;
    // Reach the host through this layer-4 proxy (the bootstrap dials the proxy); null for a direct connection.
    struct zuro_l4_proxy_options* l4_proxy_options;
};

struct zuro_client_bootstrap* zuro_client_bootstrap_new(struct zuro_allocator* allocator,
                                                        const struct zuro_client_bootstrap_options* options);
struct zuro_client_bootstrap* zuro_client_bootstrap_acquire(struct zuro_client_bootstrap* bootstrap);
void zuro_client_bootstrap_release(struct zuro_client_bootstrap* bootstrap);
int zuro_client_bootstrap_set_alpn_callback(struct zuro_client_bootstrap* bootstrap,
                                            zuro_tls_on_protocol_negotiated* on_protocol_negotiated);
// Success means exactly one setup callback follows; failure means none does.
int zuro_client_bootstrap_new_socket_channel(struct zuro_socket_channel_bootstrap_options* options);

#ifdef __cplusplus
}
#endif
