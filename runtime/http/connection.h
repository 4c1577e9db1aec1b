#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/io/channel.h"
#include "runtime/http/request_response.h"

// A client HTTP connection: the last handler of a channel the client bootstrap builds (socket, optional
// TLS, then the connection). Set-up reports once through on_setup; a connection whose set-up succeeded
// reports its end once through on_shutdown.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_client_bootstrap;
struct zuro_hash_table;
struct zuro_event_loop;
struct zuro_host_resolution_config;
struct zuro_l4_proxy_options;
struct zuro_http_connection;
struct zuro_http_connection_monitoring_options;
struct zuro_http2_connection_options;
struct zuro_http2_setting;
struct zuro_http_proxy_env_settings;
struct zuro_http_proxy_options;
struct zuro_socket_options;
struct zuro_tls_connection_options;

typedef void(zuro_http_on_client_connection_setup_fn)(struct zuro_http_connection* connection, int error_code,
                                                     void* user_data);
typedef void(zuro_http_on_client_connection_shutdown_fn)(struct zuro_http_connection* connection, int error_code,
                                                        void* user_data);
typedef int(zuro_http_message_transform_fn)(struct zuro_http_message* request, void* user_data);
// A server connection read the start of a new request: the callback makes its stream
// (zuro_http_stream_new_server_request_handler) and returns it; null closes the connection.
typedef struct zuro_http_stream*(zuro_http_on_incoming_request_fn)(struct zuro_http_connection* connection,
                                                                    void* user_data);

struct zuro_http_connection_vtable {
    struct zuro_channel_handler_vtable channel_handler_vtable;
    void (*on_channel_handler_installed)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot);
    struct zuro_http_stream* (*make_request)(struct zuro_http_connection* client_connection,
                                             const struct zuro_http_make_request_options* options);
    // Server connections only; null on the others.
    struct zuro_http_stream* (*new_server_request_handler_stream)(const struct zuro_http_request_handler_options* options);
    int (*stream_send_response)(struct zuro_http_stream* stream, struct zuro_http_message* response);
    void (*close)(struct zuro_http_connection* connection);
    void (*stop_new_requests)(struct zuro_http_connection* connection);
    bool (*is_open)(const struct zuro_http_connection* connection);
    bool (*new_requests_allowed)(const struct zuro_http_connection* connection);
};

struct zuro_http_connection_server_data {
    zuro_http_on_incoming_request_fn* on_incoming_request;
};

struct zuro_http_connection {
    const struct zuro_http_connection_vtable* vtable;
    struct zuro_channel_handler channel_handler;
    struct zuro_channel_slot* channel_slot;
    struct zuro_allocator* alloc;
    enum zuro_http_version http_version;
    zuro_http_message_transform_fn* proxy_request_transform;
    void* user_data;
    int64_t refcount;  // atomic
    int32_t next_stream_id;
    uint64_t response_first_byte_timeout_ms;
    bool stream_manual_window_management;
    // Accepts a peer's connection; server streams use even ids.
    bool is_server;
    // Set on server connections only.
    struct zuro_http_connection_server_data* server_data;
};

struct zuro_http_server_connection_options {
    size_t self_size;
    // Given to the incoming-request callback, and kept as the connection's user data.
    void* connection_user_data;
    zuro_http_on_incoming_request_fn* on_incoming_request;
    // HTTP/1.1: how long the connection may wait for the head of a request while no request is in progress
    // (from its start, and again after each answer once nothing else is pending); then it closes (answering
    // 408 to a head begun but not finished). 0: no bound.
    uint64_t idle_timeout_ms;
};

struct zuro_http1_connection_options {
    size_t read_buffer_capacity;
};

struct zuro_http_client_connection_options {
    size_t self_size;
    struct zuro_allocator* allocator;
    struct zuro_client_bootstrap* bootstrap;
    struct zuro_byte_cursor host_name;
    uint32_t port;
    const struct zuro_socket_options* socket_options;
    const struct zuro_tls_connection_options* tls_options;
    const struct zuro_http_proxy_options* proxy_options;
    // Take the proxy from HTTP_PROXY / HTTPS_PROXY (and NO_PROXY) when no proxy options are given.
    const struct zuro_http_proxy_env_settings* proxy_ev_settings;
    // Throughput monitoring of the connection; null for none.
    const struct zuro_http_connection_monitoring_options* monitoring_options;
    uint64_t response_first_byte_timeout_ms;
    bool manual_window_management;
    size_t initial_window_size;
    void* user_data;
    zuro_http_on_client_connection_setup_fn* on_setup;
    zuro_http_on_client_connection_shutdown_fn* on_shutdown;
    // HTTP/2 in clear text, without negotiation: the peer is known to speak it.
    bool prior_knowledge_http2;
    const struct zuro_http1_connection_options* http1_options;
    const struct zuro_http2_connection_options* http2_options;
    struct zuro_event_loop* requested_event_loop;
    const struct zuro_host_resolution_config* host_resolution_config;
    // A layer-4 (SOCKS5) proxy to reach the host through; not together with proxy_options.
    struct zuro_l4_proxy_options* l4_proxy_config;
    // Which HTTP version each protocol TLS may negotiate stands for (an ALPN map, copied); null: "h2" is
    // HTTP/2 and anything else HTTP/1.1.
    const struct zuro_hash_table* alpn_string_map;
};

// An ALPN map: protocol ids (runtime strings the map owns) to zuro_http_version values held in the value
// slot, e.g. zuro_hash_table_put(map, zuro_string_new_from_c_str(a, "h2"), (void*)ZURO_HTTP_VERSION_2, NULL).
int zuro_http_alpn_map_init(struct zuro_allocator* allocator, struct zuro_hash_table* map);
int zuro_http_alpn_map_copy(struct zuro_allocator* allocator, struct zuro_hash_table* dest,
                            const struct zuro_hash_table* source);

// Starts a connection; on success exactly one on_setup follows. Refuses invalid options at once.
int zuro_http_client_connect(const struct zuro_http_client_connection_options* options);
// The same with a request transform every request passes through first (forwarding proxies).
int zuro_http_client_connect_internal(const struct zuro_http_client_connection_options* options,
                                      zuro_http_message_transform_fn* proxy_request_transform);

void zuro_http_connection_close(struct zuro_http_connection* connection);
void zuro_http_connection_stop_new_requests(struct zuro_http_connection* connection);
bool zuro_http_connection_is_open(const struct zuro_http_connection* connection);
bool zuro_http_connection_new_requests_allowed(const struct zuro_http_connection* connection);
bool zuro_http_connection_is_client(const struct zuro_http_connection* connection);
enum zuro_http_version zuro_http_connection_get_version(const struct zuro_http_connection* connection);
struct zuro_channel* zuro_http_connection_get_channel(struct zuro_http_connection* connection);
void zuro_http_connection_acquire(struct zuro_http_connection* connection);
void zuro_http_connection_release(struct zuro_http_connection* connection);
// Next stream id (a client's odd, a server's even, growing by 2); 0 once they are used up.
uint32_t zuro_http_connection_get_next_stream_id(struct zuro_http_connection* connection);

// Makes the HTTP connection in a new last slot of a channel that is already set up (after its TLS handler,
// if any): HTTP/2 by prior knowledge or when TLS negotiated it (through the ALPN map when one is given,
// else "h2"), HTTP/1.1 otherwise. Used by the client set-up and by proxies once their tunnel is up. Null
// on failure, with the new slot removed again.
struct zuro_http_connection* zuro_http_connection_new_channel_handler(
    struct zuro_allocator* allocator, struct zuro_channel* channel, bool is_server, bool is_using_tls,
    bool manual_window_management, bool prior_knowledge_http2, size_t initial_window_size,
    const struct zuro_hash_table* alpn_string_map, const struct zuro_http1_connection_options* http1_options,
    const struct zuro_http2_connection_options* http2_options, void* connection_user_data);
// A copy of HTTP/2 options whose initial settings live in *out_settings (freed with the allocator).
int zuro_http2_connection_options_copy(struct zuro_allocator* allocator, struct zuro_http2_connection_options* dest,
                                       struct zuro_http2_setting** out_settings,
                                       const struct zuro_http2_connection_options* source);

// The HTTP/1.1 connection handler; the set-up installs it when ALPN or the default chooses HTTP/1.1.
struct zuro_http_connection* zuro_http_connection_new_http1_1_client(struct zuro_allocator* allocator,
                                                                     bool manual_window_management,
                                                                     size_t initial_window_size,
                                                                     const struct zuro_http1_connection_options* options);

// The HTTP/1.1 server side: reads requests in arrival order and sends each response once it is given and
// every earlier one is sent.
struct zuro_http_connection* zuro_http_connection_new_http1_1_server(struct zuro_allocator* allocator,
                                                                     bool manual_window_management,
                                                                     size_t initial_window_size,
                                                                     const struct zuro_http1_connection_options* options);
// Gives a server connection its incoming-request callback; once, on the channel's thread, before the
// first request arrives (the slot's installation is the moment). Refuses client connections (38) and a
// second call (38).
int zuro_http_connection_configure_server(struct zuro_http_connection* connection,
                                          const struct zuro_http_server_connection_options* options);

// After a successful CONNECT (whose completion switches the connection): the connection takes no more
// requests and passes bytes between its neighbours, so that TLS and a new connection can run through the
// tunnel. Fails when the connection did not switch.
int zuro_h1_connection_switch_to_midchannel(struct zuro_http_connection* connection);
// A server connection's idle bound (zuro_http_server_connection_options); on the channel's thread.
void zuro_h1_connection_set_idle_timeout(struct zuro_http_connection* connection, uint64_t idle_timeout_ms);

#ifdef __cplusplus
}
#endif
