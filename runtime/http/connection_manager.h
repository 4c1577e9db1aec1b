#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/http/http.h"

// A pool of client connections to one host and port. Callers acquire a connection (an idle pooled one,
// the most recently pooled first, or a new one below the limit, or they wait in arrival order) and give it
// back; idle connections are culled after a time, and waiting can be bounded in time and in number.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_channel;
struct zuro_client_bootstrap;
struct zuro_http_client_connection_options;
struct zuro_http_connection;
struct zuro_http_connection_monitoring_options;
struct zuro_l4_proxy_options;
struct zuro_http2_setting;
struct zuro_http_connection_manager;
struct zuro_http_proxy_env_settings;
struct zuro_http_proxy_options;
struct zuro_socket_options;
struct zuro_tls_connection_options;

typedef void(zuro_http_connection_manager_on_connection_setup_fn)(struct zuro_http_connection* connection,
                                                                 int error_code, void* user_data);
typedef void(zuro_http_connection_manager_shutdown_complete_fn)(void* user_data);

struct zuro_http_connection_manager_options {
    struct zuro_client_bootstrap* bootstrap;
    size_t initial_window_size;
    const struct zuro_socket_options* socket_options;
    uint64_t response_first_byte_timeout_ms;
    const struct zuro_tls_connection_options* tls_connection_options;
    bool prior_knowledge_http2;
    // Every connection is watched for throughput with these (copied); null for none.
    const struct zuro_http_connection_monitoring_options* monitoring_options;
    struct zuro_byte_cursor host;
    uint32_t port;
    // An HTTP proxy for every connection (copied; its credentials become a strategy made once); not
    // together with l4_proxy_config.
    const struct zuro_http_proxy_options* proxy_options;
    const struct zuro_http_proxy_env_settings* proxy_ev_settings;
    size_t max_connections;
    void* shutdown_complete_user_data;
    zuro_http_connection_manager_shutdown_complete_fn* shutdown_complete_callback;
    bool enable_read_back_pressure;
    uint64_t max_connection_idle_in_milliseconds;
    uint64_t connection_acquisition_timeout_ms;
    uint64_t max_pending_connection_acquisitions;
    // For HTTP/2 connections (copied): the settings each sends first, and options passed through.
    const struct zuro_http2_setting* initial_settings_array;
    size_t num_initial_settings;
    size_t max_closed_streams;
    bool http2_conn_manual_window_management;
    // Network interfaces the connections are spread over, one after the other (copied); not together with an
    // interface named in socket_options. A name the system refuses (no such interface, or binding to one
    // needs privilege here) fails the connections that were to use it, with the socket's error.
    const struct zuro_byte_cursor* network_interface_names_array;
    size_t num_network_interface_names;
    // A layer-4 (SOCKS5) proxy for every connection; the manager holds a reference.
    struct zuro_l4_proxy_options* l4_proxy_config;
};

struct zuro_http_connection_manager* zuro_http_connection_manager_new(
    struct zuro_allocator* allocator, const struct zuro_http_connection_manager_options* options);
void zuro_http_connection_manager_acquire(struct zuro_http_connection_manager* manager);
void zuro_http_connection_manager_release(struct zuro_http_connection_manager* manager);
// The callback runs once: with a connection and 0, or with null and an error.
void zuro_http_connection_manager_acquire_connection(struct zuro_http_connection_manager* manager,
                                                     zuro_http_connection_manager_on_connection_setup_fn* callback,
                                                     void* user_data);
int zuro_http_connection_manager_release_connection(struct zuro_http_connection_manager* manager,
                                                    struct zuro_http_connection* connection);

// What a manager calls outside itself, as one replaceable table: starting, closing and releasing
// connections, asking them about themselves, and the clock its deadlines are read from.
struct zuro_http_connection_manager_system_table {
    int (*zuro_http_client_connect)(const struct zuro_http_client_connection_options* options);
    void (*zuro_http_connection_close)(struct zuro_http_connection* connection);
    void (*zuro_http_connection_release)(struct zuro_http_connection* connection);
    bool (*zuro_http_connection_new_requests_allowed)(const struct zuro_http_connection* connection);
    int (*zuro_high_res_clock_get_ticks)(uint64_t* timestamp);
    bool (*zuro_channel_thread_is_callers_thread)(struct zuro_channel* channel);
    struct zuro_channel* (*zuro_http_connection_get_channel)(struct zuro_http_connection* connection);
    enum zuro_http_version (*zuro_http_connection_get_version)(const struct zuro_http_connection* connection);
};
// Replaces the table for the managers made afterwards (null: the library's own); each keeps the table it
// was made with.
void zuro_http_connection_manager_set_system_table(const struct zuro_http_connection_manager_system_table* table);

struct zuro_http_manager_metrics {
    size_t available_concurrency;
    size_t pending_concurrency_acquires;
    size_t leased_concurrency;
};
void zuro_http_connection_manager_fetch_metrics(const struct zuro_http_connection_manager* manager,
                                                struct zuro_http_manager_metrics* out_metrics);

#ifdef __cplusplus
}
#endif
