#include "runtime/http/proxy.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/encoding.h"
#include "runtime/common/error.h"
#include "runtime/common/environment.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/common/uri.h"
#include "runtime/http/connection.h"
#include "runtime/http/connection_manager.h"
#include "runtime/http/h2_connection.h"
#include "runtime/http/http.h"
#include "runtime/http/http_string_rules.h"
#include "runtime/http/proxy_strategy.h"
#include "runtime/http/request_response.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/host_resolver.h"
#include "runtime/io/socket.h"
#include "runtime/io/tls.h"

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

int zuro_http_proxy_absolute_uri(struct zuro_byte_buf* out, struct zuro_allocator* allocator,
                                 struct zuro_byte_cursor method, struct zuro_byte_cursor host, uint32_t port,
                                 struct zuro_byte_cursor path) {
    struct zuro_byte_cursor scheme = zuro_byte_cursor_from_c_str("http://");
    // "OPTIONS *" asks about the server itself: its absolute form is the authority alone.
    bool whole_server = zuro_byte_cursor_eq_c_str_ignore_case(&method, "OPTIONS") &&
                        zuro_byte_cursor_eq_c_str(&path, "*");
    if (zuro_byte_buf_init(out, allocator, scheme.len + host.len + 13 + path.len + 1)) return ZURO_OP_ERR;
    struct zuro_byte_cursor slash = zuro_byte_cursor_from_c_str("/");
    bool needs_slash = !whole_server && (path.len == 0 || path.ptr[0] != '/');
    if (zuro_byte_buf_append_dynamic(out, &scheme) || s_append_authority(out, host, port) ||
        (needs_slash && zuro_byte_buf_append_dynamic(out, &slash)) ||
        (!whole_server && zuro_byte_buf_append_dynamic(out, &path))) {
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

static const struct zuro_http_proxy_system_table s_default_system_table = {
    .setup_client_tls = zuro_channel_setup_client_tls,
};
static const struct zuro_http_proxy_system_table* s_system_table = &s_default_system_table;

void zuro_http_proxy_set_system_table(const struct zuro_http_proxy_system_table* table) {
    s_system_table = table != NULL ? table : &s_default_system_table;
}

/* The owned proxy configuration. */

// The strategy proxy options stand for, as a new reference, for the given connection type.
static struct zuro_http_proxy_strategy* s_strategy_for_options(struct zuro_allocator* allocator,
                                                               const struct zuro_http_proxy_options* proxy,
                                                               enum zuro_http_proxy_connection_type type) {
    if (proxy->proxy_strategy != NULL) return zuro_http_proxy_strategy_acquire(proxy->proxy_strategy);
    if (proxy->auth_type == ZURO_HPAT_BASIC) {
        struct zuro_http_proxy_strategy_basic_auth_options basic = {
            .proxy_connection_type = type,
            .user_name = proxy->auth_username,
            .password = proxy->auth_password,
        };
        return zuro_http_proxy_strategy_new_basic_auth(allocator, &basic);
    }
    return type == ZURO_HTTP_PROXY_TYPE_FORWARD ? zuro_http_proxy_strategy_new_forward_identity(allocator)
                                          : zuro_http_proxy_strategy_new_tunnel_identity(allocator);
}

struct zuro_http_proxy_config* zuro_http_proxy_config_new(struct zuro_allocator* allocator,
                                                         const struct zuro_http_proxy_options* proxy_options,
                                                         enum zuro_http_proxy_connection_type connection_type) {
    if (allocator == NULL || proxy_options == NULL ||
        (connection_type != ZURO_HTTP_PROXY_TYPE_FORWARD && connection_type != ZURO_HTTP_PROXY_TYPE_TUNNEL)) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct zuro_http_proxy_config* config = zuro_mem_calloc(allocator, 1, sizeof(*config));
    if (config == NULL) return NULL;
    config->allocator = allocator;
    config->connection_type = connection_type;
    config->port = proxy_options->port;
    if (zuro_byte_buf_init_copy_from_cursor(&config->host, allocator, proxy_options->host) ||
        zuro_byte_buf_init_copy_from_cursor(&config->no_proxy_hosts, allocator, proxy_options->no_proxy_hosts)) {
        goto on_error;
    }
    if (proxy_options->tls_options != NULL) {
        config->tls_options = zuro_mem_calloc(allocator, 1, sizeof(*config->tls_options));
        if (config->tls_options == NULL) goto on_error;
        if (zuro_tls_connection_options_copy(config->tls_options, proxy_options->tls_options)) {
            zuro_mem_release(allocator, config->tls_options);
            config->tls_options = NULL;
            goto on_error;
        }
    }
    config->proxy_strategy = s_strategy_for_options(allocator, proxy_options, connection_type);
    if (config->proxy_strategy == NULL) goto on_error;
    return config;

on_error:
    zuro_http_proxy_config_destroy(config);
    return NULL;
}

struct zuro_http_proxy_config* zuro_http_proxy_config_new_from_manager_options(
    struct zuro_allocator* allocator, const struct zuro_http_connection_manager_options* options) {
    if (options == NULL || options->proxy_options == NULL) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    enum zuro_http_proxy_connection_type type = options->proxy_options->connection_type;
    if (type == ZURO_HTTP_PROXY_TYPE_AUTO) {
        type = options->tls_connection_options != NULL ? ZURO_HTTP_PROXY_TYPE_TUNNEL : ZURO_HTTP_PROXY_TYPE_FORWARD;
    }
    return zuro_http_proxy_config_new(allocator, options->proxy_options, type);
}

void zuro_http_proxy_config_destroy(struct zuro_http_proxy_config* config) {
    if (config == NULL) return;
    zuro_byte_buf_clean_up(&config->host);
    zuro_byte_buf_clean_up(&config->no_proxy_hosts);
    if (config->tls_options != NULL) {
        zuro_tls_connection_options_clean_up(config->tls_options);
        zuro_mem_release(config->allocator, config->tls_options);
    }
    zuro_http_proxy_strategy_release(config->proxy_strategy);
    zuro_mem_release(config->allocator, config);
}

int zuro_http_proxy_options_init_from_config(struct zuro_http_proxy_options* options,
                                             const struct zuro_http_proxy_config* config) {
    if (options == NULL || config == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    *options = (struct zuro_http_proxy_options){
        .connection_type = config->connection_type,
        .host = zuro_byte_cursor_from_buf(&config->host),
        .port = config->port,
        .tls_options = config->tls_options,
        .proxy_strategy = config->proxy_strategy,
        .no_proxy_hosts = zuro_byte_cursor_from_buf(&config->no_proxy_hosts),
    };
    return ZURO_OP_SUCCESS;
}

/* One connection attempt through a proxy. */

enum proxy_state { PROXY_IDLE = 1, PROXY_CONNECTING = 2, PROXY_TLS = 3, PROXY_SUCCESS = 4, PROXY_FAILURE = 5 };

// What the caller asked for, and how far the attempt got. A tunnel refused with 407 may hand everything
// over to a new attempt on a new connection.
struct proxy_attempt {
    struct zuro_allocator* allocator;
    enum proxy_state state;
    int error_code;
    int connect_status_code;
    struct zuro_client_bootstrap* bootstrap;
    struct zuro_socket_options socket_options;
    struct zuro_byte_buf target_host;
    uint32_t target_port;
    bool target_uses_tls;
    struct zuro_tls_connection_options target_tls;
    struct zuro_http_proxy_config* proxy_config;
    // Shared with a retry, so that a sequence of strategies carries on where it stopped.
    struct zuro_http_proxy_negotiator* negotiator;
    // How the connection through the tunnel is made.
    bool manual_window_management;
    size_t initial_window_size;
    uint64_t response_first_byte_timeout_ms;
    bool prior_knowledge_http2;
    struct zuro_http1_connection_options http1_options;
    struct zuro_http2_connection_options http2_options;
    struct zuro_http2_setting* http2_settings;
    bool has_alpn_map;
    struct zuro_hash_table alpn_map;
    struct zuro_event_loop* requested_event_loop;
    bool has_host_resolution;
    struct zuro_host_resolution_config host_resolution;
    void* user_data;
    // Exactly one pair reports to the caller: the connection pair hands over an HTTP connection, the
    // channel pair the tunnelled channel itself, for callers that put their own handler on it.
    bool wants_channel;
    zuro_http_on_client_connection_setup_fn* on_setup;
    zuro_http_on_client_connection_shutdown_fn* on_shutdown;
    zuro_client_bootstrap_on_channel_event_fn* on_channel_setup;
    zuro_client_bootstrap_on_channel_event_fn* on_channel_shutdown;
    struct zuro_http_connection* proxy_connection;
    struct zuro_http_connection* final_connection;
    struct zuro_http_message* connect_request;
    struct zuro_http_stream* connect_stream;
};

static bool s_is_tunnel(const struct proxy_attempt* attempt) {
    return attempt->proxy_config->connection_type == ZURO_HTTP_PROXY_TYPE_TUNNEL;
}

static void s_attempt_destroy(struct proxy_attempt* attempt) {
    if (attempt == NULL) return;
    zuro_byte_buf_clean_up(&attempt->target_host);
    if (attempt->target_uses_tls) zuro_tls_connection_options_clean_up(&attempt->target_tls);
    zuro_http_proxy_config_destroy(attempt->proxy_config);
    zuro_http_proxy_negotiator_release(attempt->negotiator);
    if (attempt->has_alpn_map) zuro_hash_table_clean_up(&attempt->alpn_map);
    zuro_mem_release(attempt->allocator, attempt->http2_settings);
    zuro_http_message_release(attempt->connect_request);
    zuro_client_bootstrap_release(attempt->bootstrap);
    zuro_mem_release(attempt->allocator, attempt);
}

// Reports the outcome of the set-up once, through whichever pair the caller gave.
static void s_report_setup(struct proxy_attempt* attempt, int error_code) {
    zuro_http_on_client_connection_setup_fn* on_setup = attempt->on_setup;
    zuro_client_bootstrap_on_channel_event_fn* on_channel_setup = attempt->on_channel_setup;
    attempt->on_setup = NULL;
    attempt->on_channel_setup = NULL;
    struct zuro_channel* channel = error_code == 0 ? zuro_http_connection_get_channel(attempt->proxy_connection) : NULL;
    if (on_setup != NULL) on_setup(error_code == 0 ? attempt->final_connection : NULL, error_code, attempt->user_data);
    if (on_channel_setup != NULL) on_channel_setup(attempt->bootstrap, error_code, channel, attempt->user_data);
}

static void s_report_shutdown(struct proxy_attempt* attempt, int error_code) {
    zuro_http_on_client_connection_shutdown_fn* on_shutdown = attempt->on_shutdown;
    zuro_client_bootstrap_on_channel_event_fn* on_channel_shutdown = attempt->on_channel_shutdown;
    attempt->on_shutdown = NULL;
    attempt->on_channel_shutdown = NULL;
    if (on_shutdown != NULL) on_shutdown(attempt->final_connection, error_code, attempt->user_data);
    if (on_channel_shutdown != NULL) {
        on_channel_shutdown(attempt->bootstrap, error_code, zuro_http_connection_get_channel(attempt->proxy_connection),
                            attempt->user_data);
    }
}

// Ends the attempt with the error: through the proxy connection's shutdown when there is one (its
// shutdown callback reports), else at once.
static void s_fail(struct proxy_attempt* attempt, int error_code) {
    attempt->error_code = error_code;
    attempt->state = PROXY_FAILURE;
    if (attempt->proxy_connection != NULL) {
        zuro_channel_shutdown(zuro_http_connection_get_channel(attempt->proxy_connection), error_code);
        return;
    }
    s_report_setup(attempt, error_code);
    s_attempt_destroy(attempt);
}

// The proxy connection's channel shut down: after a success that ends the caller's connection or channel;
// before one, the attempt failed (or handed over to a retry, which reports instead).
static void s_on_proxy_connection_shutdown(struct zuro_http_connection* connection, int error_code, void* user_data) {
    (void)connection;
    struct proxy_attempt* attempt = user_data;
    if (attempt->state == PROXY_SUCCESS) {
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION, "(%p) Proxy connection (channel %p) shutting down.", (void*)attempt,
                       (void*)zuro_http_connection_get_channel(attempt->proxy_connection));
        s_report_shutdown(attempt, error_code);
    } else {
        // The attempt's own error says more than the channel's: a refused CONNECT may end in a closed socket.
        int reported = attempt->error_code != 0 ? attempt->error_code : error_code;
        if (reported == 0) reported = ZURO_ERROR_UNKNOWN;
        ZURO_LOGF_WARN(ZURO_LS_HTTP_CONNECTION, "(%p) Error %d while connecting to \"%s\" via proxy.", (void*)attempt,
                       reported, (const char*)attempt->target_host.buffer);
        s_report_setup(attempt, reported);
    }
    // A forwarding caller owns the connection; a tunnel's attempt holds the proxy connection.
    if (s_is_tunnel(attempt)) zuro_http_connection_release(attempt->proxy_connection);
    s_attempt_destroy(attempt);
}

/* Forwarding: the connection to the proxy is the caller's connection; every request is rewritten. */

static int s_forward_transform(struct zuro_http_message* request, void* user_data) {
    struct proxy_attempt* attempt = user_data;
    struct zuro_byte_cursor method;
    struct zuro_byte_cursor path;
    if (zuro_http_message_get_request_method(request, &method) || zuro_http_message_get_request_path(request, &path)) {
        return ZURO_OP_ERR;
    }
    struct zuro_byte_buf uri;
    if (zuro_http_proxy_absolute_uri(&uri, attempt->allocator, method, zuro_byte_cursor_from_buf(&attempt->target_host),
                                     attempt->target_port, path)) {
        return ZURO_OP_ERR;
    }
    int result = zuro_http_message_set_request_path(request, zuro_byte_cursor_from_buf(&uri));
    zuro_byte_buf_clean_up(&uri);
    if (result == ZURO_OP_SUCCESS) {
        result = attempt->negotiator->vtable->forward_request_transform(attempt->negotiator, request);
    }
    return result;
}

static void s_forward_on_setup(struct zuro_http_connection* connection, int error_code, void* user_data) {
    struct proxy_attempt* attempt = user_data;
    if (error_code != 0) {
        s_report_setup(attempt, error_code);
        s_attempt_destroy(attempt);
        return;
    }
    attempt->proxy_connection = connection;
    attempt->final_connection = connection;
    attempt->state = PROXY_SUCCESS;
    s_report_setup(attempt, 0);
}

/* Tunnelling: CONNECT, then (optionally) TLS to the target through the tunnel, then a new connection. */

// The tunnel is up (with TLS to the target when asked): hand the caller a new connection on the channel,
// or the channel itself.
static void s_tunnel_succeed(struct proxy_attempt* attempt) {
    if (!attempt->wants_channel) {
        struct zuro_http_connection* final_connection = zuro_http_connection_new_channel_handler(
            attempt->allocator, zuro_http_connection_get_channel(attempt->proxy_connection), false,
            attempt->target_uses_tls, attempt->manual_window_management, attempt->prior_knowledge_http2,
            attempt->initial_window_size, attempt->has_alpn_map ? &attempt->alpn_map : NULL, &attempt->http1_options,
            &attempt->http2_options, attempt->user_data);
        if (final_connection == NULL) {
            int failure = zuro_last_error_or_unknown();
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to create the client connection object, error %d (%s).",
                            failure, zuro_error_name(failure));
            s_fail(attempt, failure);
            return;
        }
        final_connection->response_first_byte_timeout_ms = attempt->response_first_byte_timeout_ms;
        attempt->final_connection = final_connection;
    }
    attempt->state = PROXY_SUCCESS;
    s_report_setup(attempt, 0);
}

static void s_tunnel_on_tls_result(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, int error_code,
                                   void* user_data) {
    (void)handler;
    (void)slot;
    struct proxy_attempt* attempt = user_data;
    if (error_code != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "(%p) Proxy connection failed origin server TLS negotiation with error %d(%s)",
                        (void*)attempt, error_code, zuro_error_str(error_code));
        s_fail(attempt, error_code);
        return;
    }
    s_tunnel_succeed(attempt);
}

static int s_make_connect_request(struct proxy_attempt* attempt);
static int s_tunnel_connect_to_proxy(struct proxy_attempt* attempt);
static struct proxy_attempt* s_attempt_new_retry(const struct proxy_attempt* old);

// A 407 answer: the negotiator may want another CONNECT, here or on a new connection. Returns whether the
// CONNECT goes on here; a retry on a new connection leaves this attempt to end silently.
static bool s_tunnel_retry_after_refusal(struct proxy_attempt* attempt) {
    switch (zuro_http_proxy_negotiator_get_retry_directive(attempt->negotiator)) {
        case ZURO_HPNRD_NEW_CONNECTION: {
            struct proxy_attempt* retry = s_attempt_new_retry(attempt);
            if (retry == NULL) return false;
            if (s_tunnel_connect_to_proxy(retry)) {
                s_attempt_destroy(retry);
                return false;
            }
            attempt->on_setup = NULL;
            attempt->on_shutdown = NULL;
            attempt->on_channel_setup = NULL;
            attempt->on_channel_shutdown = NULL;
            attempt->error_code = ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED_RETRYABLE;
            return false;
        }
        case ZURO_HPNRD_CURRENT_CONNECTION:
            attempt->error_code = 0;
            attempt->connect_status_code = -1;
            if (s_make_connect_request(attempt) == ZURO_OP_SUCCESS) return true;
            attempt->error_code = zuro_last_error_or_unknown();
            return false;
        case ZURO_HPNRD_STOP:
        default:
            return false;
    }
}

static int s_connect_on_headers(struct zuro_http_stream* stream, enum zuro_http_header_block block,
                                const struct zuro_http_header* headers, size_t count, void* user_data) {
    (void)stream;
    struct proxy_attempt* attempt = user_data;
    if (attempt->negotiator->vtable->on_incoming_headers != NULL) {
        attempt->negotiator->vtable->on_incoming_headers(attempt->negotiator, block, headers, count);
    }
    return ZURO_OP_SUCCESS;
}

static int s_connect_on_header_block_done(struct zuro_http_stream* stream, enum zuro_http_header_block block,
                                          void* user_data) {
    struct proxy_attempt* attempt = user_data;
    if (block != ZURO_HTTP_HEADER_BLOCK_MAIN) return ZURO_OP_SUCCESS;
    int status = -1;
    if (zuro_http_stream_get_incoming_response_status(stream, &status)) status = -1;
    attempt->connect_status_code = status;
    if (status != 200) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_PROXY_NEGOTIATION, "(%p) Proxy CONNECT request failed with status code %d",
                        (void*)attempt, status);
        attempt->error_code = ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED;
    }
    if (attempt->negotiator->vtable->on_status != NULL) attempt->negotiator->vtable->on_status(attempt->negotiator, status);
    return ZURO_OP_SUCCESS;
}

static int s_connect_on_body(struct zuro_http_stream* stream, const struct zuro_byte_cursor* data, void* user_data) {
    struct proxy_attempt* attempt = user_data;
    if (attempt->negotiator->vtable->on_incoming_body != NULL) {
        attempt->negotiator->vtable->on_incoming_body(attempt->negotiator, data);
    }
    zuro_http_stream_update_window(stream, data->len);
    return ZURO_OP_SUCCESS;
}

static void s_connect_on_complete(struct zuro_http_stream* stream, int error_code, void* user_data) {
    struct proxy_attempt* attempt = user_data;
    if (stream != attempt->connect_stream) return;
    attempt->connect_stream = NULL;
    zuro_http_stream_release(stream);
    // Already failing: the channel's shutdown reports.
    if (attempt->state == PROXY_FAILURE) return;
    if (attempt->error_code != 0 || error_code != 0) {
        attempt->error_code = ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED;
        if (attempt->connect_status_code == 407 && s_tunnel_retry_after_refusal(attempt)) return;
        s_fail(attempt, attempt->error_code);
        return;
    }
    ZURO_LOGF_INFO(ZURO_LS_HTTP_PROXY_NEGOTIATION, "(%p) Proxy connection made successful CONNECT request to \"%s\" via proxy",
                   (void*)attempt, (const char*)attempt->target_host.buffer);
    zuro_http_message_release(attempt->connect_request);
    attempt->connect_request = NULL;
    ZURO_LOGF_INFO(ZURO_LS_HTTP_PROXY_NEGOTIATION, "(%p) Beginning TLS negotiation through proxy", (void*)attempt);
    if (zuro_h1_connection_switch_to_midchannel(attempt->proxy_connection)) {
        s_fail(attempt, zuro_last_error_or_unknown());
        return;
    }
    if (!attempt->target_uses_tls) {
        s_tunnel_succeed(attempt);
        return;
    }
    attempt->state = PROXY_TLS;
    attempt->target_tls.on_negotiation_result = s_tunnel_on_tls_result;
    attempt->target_tls.user_data = attempt;
    if (s_system_table->setup_client_tls(attempt->proxy_connection->channel_slot, &attempt->target_tls)) {
        int failure = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "(%p) Proxy connection failed to start TLS negotiation with error %d(%s)",
                        (void*)attempt, failure, zuro_error_str(failure));
        s_fail(attempt, failure);
    }
}

static void s_connect_transform_failed(struct zuro_http_message* request, int error_code, void* user_data) {
    (void)request;
    struct proxy_attempt* attempt = user_data;
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                    "(%p) Tunneling proxy connection failed to create request stream for CONNECT request with error %d(%s)",
                    (void*)attempt, error_code, zuro_error_str(error_code));
    s_fail(attempt, error_code);
}

static void s_connect_transform_done(struct zuro_http_message* request, void* user_data) {
    struct proxy_attempt* attempt = user_data;
    struct zuro_http_make_request_options options = {
        .self_size = sizeof(options),
        .request = request,
        .user_data = attempt,
        .on_response_headers = s_connect_on_headers,
        .on_response_header_block_done = s_connect_on_header_block_done,
        .on_response_body = s_connect_on_body,
        .on_complete = s_connect_on_complete,
    };
    struct zuro_http_stream* stream = zuro_http_connection_make_request(attempt->proxy_connection, &options);
    if (stream == NULL) {
        s_fail(attempt, zuro_last_error_or_unknown());
        return;
    }
    attempt->connect_stream = stream;
    if (zuro_http_stream_activate(stream)) {
        attempt->connect_stream = NULL;
        zuro_http_stream_release(stream);
        s_fail(attempt, zuro_last_error_or_unknown());
    }
}

// Builds the CONNECT request and hands it to the negotiator, which sends it on or fails the attempt.
static int s_make_connect_request(struct proxy_attempt* attempt) {
    zuro_http_message_release(attempt->connect_request);
    attempt->connect_request = NULL;
    if (zuro_http_connection_get_version(attempt->proxy_connection) != ZURO_HTTP_VERSION_1_1) {
        return zuro_raise_error(ZURO_ERROR_HTTP_UNSUPPORTED_PROTOCOL);
    }
    struct zuro_byte_buf target;
    if (zuro_http_proxy_connect_target(&target, attempt->allocator, zuro_byte_cursor_from_buf(&attempt->target_host),
                                       attempt->target_port)) {
        return ZURO_OP_ERR;
    }
    struct zuro_http_message* request = zuro_http_message_new_request(attempt->allocator);
    struct zuro_byte_cursor target_cursor = zuro_byte_cursor_from_buf(&target);
    int result = request != NULL ? ZURO_OP_SUCCESS : ZURO_OP_ERR;
    if (result == ZURO_OP_SUCCESS) {
        result = zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str("CONNECT"));
    }
    if (result == ZURO_OP_SUCCESS) result = zuro_http_message_set_request_path(request, target_cursor);
    if (result == ZURO_OP_SUCCESS) {
        result = zuro_http_headers_add(zuro_http_message_get_headers(request), zuro_byte_cursor_from_c_str("Host"),
                                       target_cursor);
    }
    if (result == ZURO_OP_SUCCESS) {
        result = zuro_http_headers_add(zuro_http_message_get_headers(request),
                                       zuro_byte_cursor_from_c_str("Proxy-Connection"),
                                       zuro_byte_cursor_from_c_str("Keep-Alive"));
    }
    zuro_byte_buf_clean_up(&target);
    if (result) {
        int failure = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "(%p) TLS proxy connection failed to build CONNECT request with error %d(%s)",
                        (void*)attempt, failure, zuro_error_str(failure));
        zuro_http_message_release(request);
        return zuro_raise_error(failure);
    }
    attempt->connect_request = request;
    attempt->negotiator->vtable->connect_request_transform(attempt->negotiator, request, s_connect_transform_failed,
                                                           s_connect_transform_done, attempt);
    return ZURO_OP_SUCCESS;
}

static void s_tunnel_on_setup(struct zuro_http_connection* connection, int error_code, void* user_data) {
    struct proxy_attempt* attempt = user_data;
    if (error_code != 0) {
        s_fail(attempt, error_code);
        return;
    }
    ZURO_LOGF_INFO(ZURO_LS_HTTP_PROXY_NEGOTIATION, "(%p) Making CONNECT request to proxy", (void*)attempt);
    attempt->proxy_connection = connection;
    attempt->state = PROXY_CONNECTING;
    if (s_make_connect_request(attempt)) s_fail(attempt, zuro_last_error_or_unknown());
}

// The connection to the proxy that carries the tunnel: plain HTTP/1.1 (or over TLS to the proxy), without
// the caller's HTTP options, which are for the connection through the tunnel.
static int s_tunnel_connect_to_proxy(struct proxy_attempt* attempt) {
    struct zuro_http_client_connection_options options = {
        .self_size = sizeof(options),
        .allocator = attempt->allocator,
        .bootstrap = attempt->bootstrap,
        .host_name = zuro_byte_cursor_from_buf(&attempt->proxy_config->host),
        .port = attempt->proxy_config->port,
        .socket_options = &attempt->socket_options,
        .tls_options = attempt->proxy_config->tls_options,
        .manual_window_management = attempt->manual_window_management,
        .initial_window_size = attempt->initial_window_size,
        .user_data = attempt,
        .on_setup = s_tunnel_on_setup,
        .on_shutdown = s_on_proxy_connection_shutdown,
        .requested_event_loop = attempt->requested_event_loop,
        .host_resolution_config = attempt->has_host_resolution ? &attempt->host_resolution : NULL,
    };
    if (zuro_http_client_connect(&options)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "(STATIC) Proxy tunnel connection failed client connect with error %d(%s)",
                        zuro_last_error(), zuro_error_str(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Everything of one attempt that a retry on a new connection carries over as it is.
struct attempt_settings {
    struct zuro_client_bootstrap* bootstrap;
    const struct zuro_socket_options* socket_options;
    struct zuro_byte_cursor target_host;
    uint32_t target_port;
    const struct zuro_tls_connection_options* target_tls;
    const struct zuro_http_proxy_options* proxy_options;
    enum zuro_http_proxy_connection_type connection_type;
    // Null: a negotiator is made from the proxy's strategy.
    struct zuro_http_proxy_negotiator* negotiator;
    bool manual_window_management;
    size_t initial_window_size;
    uint64_t response_first_byte_timeout_ms;
    bool prior_knowledge_http2;
    const struct zuro_http1_connection_options* http1_options;
    const struct zuro_http2_connection_options* http2_options;
    const struct zuro_hash_table* alpn_map;
    struct zuro_event_loop* requested_event_loop;
    const struct zuro_host_resolution_config* host_resolution;
    void* user_data;
    zuro_http_on_client_connection_setup_fn* on_setup;
    zuro_http_on_client_connection_shutdown_fn* on_shutdown;
    zuro_client_bootstrap_on_channel_event_fn* on_channel_setup;
    zuro_client_bootstrap_on_channel_event_fn* on_channel_shutdown;
};

static struct proxy_attempt* s_attempt_new(struct zuro_allocator* allocator, const struct attempt_settings* settings) {
    struct proxy_attempt* attempt = zuro_mem_calloc(allocator, 1, sizeof(*attempt));
    if (attempt == NULL) goto on_error;
    attempt->allocator = allocator;
    attempt->state = PROXY_IDLE;
    attempt->connect_status_code = -1;
    attempt->bootstrap = zuro_client_bootstrap_acquire(settings->bootstrap);
    attempt->socket_options = *settings->socket_options;
    attempt->target_port = settings->target_port;
    attempt->manual_window_management = settings->manual_window_management;
    attempt->initial_window_size = settings->initial_window_size;
    attempt->response_first_byte_timeout_ms = settings->response_first_byte_timeout_ms;
    attempt->prior_knowledge_http2 = settings->prior_knowledge_http2;
    if (settings->http1_options != NULL) attempt->http1_options = *settings->http1_options;
    attempt->requested_event_loop = settings->requested_event_loop;
    if (settings->host_resolution != NULL) {
        attempt->has_host_resolution = true;
        attempt->host_resolution = *settings->host_resolution;
    }
    attempt->user_data = settings->user_data;
    attempt->wants_channel = settings->on_channel_setup != NULL;
    attempt->on_setup = settings->on_setup;
    attempt->on_shutdown = settings->on_shutdown;
    attempt->on_channel_setup = settings->on_channel_setup;
    attempt->on_channel_shutdown = settings->on_channel_shutdown;
    if (zuro_byte_buf_init_copy_from_cursor(&attempt->target_host, allocator, settings->target_host)) goto on_error;
    attempt->proxy_config = zuro_http_proxy_config_new(allocator, settings->proxy_options, settings->connection_type);
    if (attempt->proxy_config == NULL) goto on_error;
    attempt->negotiator = settings->negotiator != NULL
                              ? zuro_http_proxy_negotiator_acquire(settings->negotiator)
                              : zuro_http_proxy_strategy_create_negotiator(attempt->proxy_config->proxy_strategy, allocator);
    if (attempt->negotiator == NULL) goto on_error;
    if (settings->target_tls != NULL) {
        if (zuro_tls_connection_options_copy(&attempt->target_tls, settings->target_tls)) goto on_error;
        attempt->target_uses_tls = true;
    }
    if (settings->http2_options != NULL &&
        zuro_http2_connection_options_copy(allocator, &attempt->http2_options, &attempt->http2_settings,
                                           settings->http2_options)) {
        goto on_error;
    }
    if (settings->alpn_map != NULL) {
        if (zuro_http_alpn_map_copy(allocator, &attempt->alpn_map, settings->alpn_map)) goto on_error;
        attempt->has_alpn_map = true;
    }
    return attempt;

on_error:
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "(STATIC) Proxy connection failed to create user data with error %d(%s)",
                    zuro_last_error(), zuro_error_str(zuro_last_error()));
    s_attempt_destroy(attempt);
    return NULL;
}

// The same attempt again, on a new connection to the proxy, with the same negotiator.
static struct proxy_attempt* s_attempt_new_retry(const struct proxy_attempt* old) {
    struct zuro_http_proxy_options proxy_options;
    zuro_http_proxy_options_init_from_config(&proxy_options, old->proxy_config);
    const struct attempt_settings settings = {
        .bootstrap = old->bootstrap,
        .socket_options = &old->socket_options,
        .target_host = zuro_byte_cursor_from_buf(&old->target_host),
        .target_port = old->target_port,
        .target_tls = old->target_uses_tls ? &old->target_tls : NULL,
        .proxy_options = &proxy_options,
        .connection_type = old->proxy_config->connection_type,
        .negotiator = old->negotiator,
        .manual_window_management = old->manual_window_management,
        .initial_window_size = old->initial_window_size,
        .response_first_byte_timeout_ms = old->response_first_byte_timeout_ms,
        .prior_knowledge_http2 = old->prior_knowledge_http2,
        .http1_options = &old->http1_options,
        .http2_options = &old->http2_options,
        .alpn_map = old->has_alpn_map ? &old->alpn_map : NULL,
        .requested_event_loop = old->requested_event_loop,
        .host_resolution = old->has_host_resolution ? &old->host_resolution : NULL,
        .user_data = old->user_data,
        .on_setup = old->on_setup,
        .on_shutdown = old->on_shutdown,
        .on_channel_setup = old->on_channel_setup,
        .on_channel_shutdown = old->on_channel_shutdown,
    };
    return s_attempt_new(old->allocator, &settings);
}

// Checks proxy options against the target and settles forward or tunnel; -1 with the error raised when
// they cannot work together.
// Forwarding or tunnelling; ZURO_HTTP_PROXY_TYPE_AUTO (never a resolved kind) with the error raised when the
// options cannot work.
static enum zuro_http_proxy_connection_type s_resolve_connection_type(const struct zuro_http_proxy_options* proxy,
                                                                      bool target_uses_tls) {
    int refusal = 0;
    if (proxy->host.len == 0) {
        refusal = ZURO_ERROR_INVALID_ARGUMENT;
    } else if (proxy->connection_type == ZURO_HTTP_PROXY_TYPE_FORWARD && target_uses_tls) {
        refusal = ZURO_ERROR_INVALID_STATE;
    } else if (proxy->proxy_strategy != NULL &&
               (int)proxy->connection_type != proxy->proxy_strategy->proxy_connection_type) {
        // A strategy is made for one kind of proxy: the options must name that kind.
        refusal = ZURO_ERROR_INVALID_STATE;
    }
    if (refusal != 0) {
        zuro_raise_error(refusal);
        return ZURO_HTTP_PROXY_TYPE_AUTO;
    }
    bool tunnel = proxy->connection_type == ZURO_HTTP_PROXY_TYPE_TUNNEL ||
                  (proxy->connection_type == ZURO_HTTP_PROXY_TYPE_AUTO && target_uses_tls);
    return tunnel ? ZURO_HTTP_PROXY_TYPE_TUNNEL : ZURO_HTTP_PROXY_TYPE_FORWARD;
}

static bool s_bypasses_proxy(const struct zuro_http_proxy_options* proxy, struct zuro_byte_cursor host) {
    if (proxy->no_proxy_hosts.len == 0 || !zuro_http_host_matches_no_proxy(host, proxy->no_proxy_hosts)) return false;
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION, "Host \"%.*s\" found in NO_PROXY, bypassing proxy", (int)host.len,
                    (const char*)host.ptr);
    return true;
}

static void s_log_connecting(const struct proxy_attempt* attempt) {
    struct zuro_byte_cursor target = zuro_byte_cursor_from_buf(&attempt->target_host);
    struct zuro_byte_cursor proxy = zuro_byte_cursor_from_buf(&attempt->proxy_config->host);
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION,
                   s_is_tunnel(attempt) ? "(STATIC) Connecting to \"%.*s\" through a tunnel via proxy \"%.*s\""
                                        : "(STATIC) Connecting to \"%.*s\" via proxy \"%.*s\"",
                   (int)target.len, (const char*)target.ptr, (int)proxy.len, (const char*)proxy.ptr);
}

int zuro_http_client_connect_via_proxy(const struct zuro_http_client_connection_options* options) {
    if (options == NULL || options->proxy_options == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    const struct zuro_http_proxy_options* proxy = options->proxy_options;
    enum zuro_http_proxy_connection_type type = s_resolve_connection_type(proxy, options->tls_options != NULL);
    if (type == ZURO_HTTP_PROXY_TYPE_AUTO) return ZURO_OP_ERR;
    if (s_bypasses_proxy(proxy, options->host_name)) {
        struct zuro_http_client_connection_options direct = *options;
        direct.proxy_options = NULL;
        // Explicit proxy options stand for the environment's too: a listed host goes straight to itself.
        direct.proxy_ev_settings = NULL;
        return zuro_http_client_connect_internal(&direct, NULL);
    }
    const struct attempt_settings settings = {
        .bootstrap = options->bootstrap,
        .socket_options = options->socket_options,
        .target_host = options->host_name,
        .target_port = options->port,
        .target_tls = options->tls_options,
        .proxy_options = proxy,
        .connection_type = type,
        .manual_window_management = options->manual_window_management,
        .initial_window_size = options->initial_window_size,
        .response_first_byte_timeout_ms = options->response_first_byte_timeout_ms,
        .prior_knowledge_http2 = options->prior_knowledge_http2,
        .http1_options = options->http1_options,
        .http2_options = options->http2_options,
        .alpn_map = options->alpn_string_map,
        .requested_event_loop = options->requested_event_loop,
        .host_resolution = options->host_resolution_config,
        .user_data = options->user_data,
        .on_setup = options->on_setup,
        .on_shutdown = options->on_shutdown,
    };
    struct proxy_attempt* attempt = s_attempt_new(options->allocator, &settings);
    if (attempt == NULL) return ZURO_OP_ERR;
    s_log_connecting(attempt);
    int result;
    if (s_is_tunnel(attempt)) {
        result = s_tunnel_connect_to_proxy(attempt);
    } else {
        struct zuro_http_client_connection_options to_proxy = *options;
        to_proxy.host_name = proxy->host;
        to_proxy.port = proxy->port;
        to_proxy.tls_options = proxy->tls_options;
        to_proxy.proxy_options = NULL;
        // The connection to the proxy itself never goes through another proxy.
        to_proxy.proxy_ev_settings = NULL;
        to_proxy.prior_knowledge_http2 = false;
        to_proxy.user_data = attempt;
        to_proxy.on_setup = s_forward_on_setup;
        to_proxy.on_shutdown = s_on_proxy_connection_shutdown;
        result = zuro_http_client_connect_internal(&to_proxy, s_forward_transform);
        if (result) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                            "(STATIC) Proxy http connection failed client connect with error %d(%s)", zuro_last_error(),
                            zuro_error_str(zuro_last_error()));
        }
    }
    if (result) s_attempt_destroy(attempt);
    return result;
}

int zuro_http_proxy_new_socket_channel(const struct zuro_socket_channel_bootstrap_options* channel_options,
                                       const struct zuro_http_proxy_options* proxy_options) {
    if (channel_options == NULL || proxy_options == NULL || channel_options->bootstrap == NULL ||
        channel_options->host_name == NULL || channel_options->socket_options == NULL) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    const char* refusal = NULL;
    if (channel_options->setup_callback == NULL || channel_options->shutdown_callback == NULL) {
        refusal = "static: a channel through a proxy needs both a setup and a shutdown callback";
    } else if (channel_options->creation_callback != NULL) {
        refusal = "static: a channel through a proxy takes no creation callback";
    } else if (channel_options->l4_proxy_options != NULL) {
        refusal = "static: (http) proxy_options and l4_proxy_config cannot both be set.";
    }
    if (refusal != NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "%s", refusal);
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_byte_cursor host = zuro_byte_cursor_from_c_str(channel_options->host_name);
    enum zuro_http_proxy_connection_type type =
        s_resolve_connection_type(proxy_options, channel_options->tls_options != NULL);
    if (type == ZURO_HTTP_PROXY_TYPE_AUTO) return ZURO_OP_ERR;
    if (s_bypasses_proxy(proxy_options, host)) {
        struct zuro_socket_channel_bootstrap_options direct = *channel_options;
        return zuro_client_bootstrap_new_socket_channel(&direct);
    }
    // A forwarding proxy relays requests, not bytes: there is no channel to the host to hand over.
    if (type != ZURO_HTTP_PROXY_TYPE_TUNNEL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: a channel through a proxy needs a tunnelling proxy");
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    const struct attempt_settings settings = {
        .bootstrap = channel_options->bootstrap,
        .socket_options = channel_options->socket_options,
        .target_host = host,
        .target_port = channel_options->port,
        .target_tls = channel_options->tls_options,
        .proxy_options = proxy_options,
        .connection_type = type,
        .manual_window_management = channel_options->enable_read_back_pressure,
        .requested_event_loop = channel_options->requested_event_loop,
        .host_resolution = channel_options->host_resolution_override_config,
        .user_data = channel_options->user_data,
        .on_channel_setup = channel_options->setup_callback,
        .on_channel_shutdown = channel_options->shutdown_callback,
    };
    struct proxy_attempt* attempt = s_attempt_new(channel_options->bootstrap->allocator, &settings);
    if (attempt == NULL) return ZURO_OP_ERR;
    s_log_connecting(attempt);
    if (s_tunnel_connect_to_proxy(attempt)) {
        s_attempt_destroy(attempt);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

static struct zuro_string* s_env_first(struct zuro_allocator* allocator, const char* lower, const char* upper) {
    struct zuro_string* value = zuro_get_env_nonempty(allocator, lower);
    return value != NULL ? value : zuro_get_env_nonempty(allocator, upper);
}

int zuro_http_proxy_connect_from_env(const struct zuro_http_client_connection_options* options) {
    struct zuro_allocator* allocator = options->allocator;
    struct zuro_http_client_connection_options direct = *options;
    direct.proxy_ev_settings = NULL;
    struct zuro_string* no_proxy = s_env_first(allocator, "no_proxy", "NO_PROXY");
    bool bypass = no_proxy != NULL &&
                  zuro_http_host_matches_no_proxy(options->host_name, zuro_byte_cursor_from_string(no_proxy));
    if (bypass) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION, "Host \"%.*s\" found in no_proxy_hosts: \" %s \", bypassing proxy",
                        (int)options->host_name.len, (const char*)options->host_name.ptr, zuro_string_c_str(no_proxy));
    }
    zuro_string_destroy(no_proxy);
    if (bypass) return zuro_http_client_connect_internal(&direct, NULL);
    bool target_tls = options->tls_options != NULL;
    struct zuro_string* proxy_text =
        target_tls ? s_env_first(allocator, "https_proxy", "HTTPS_PROXY") : s_env_first(allocator, "http_proxy", "HTTP_PROXY");
    if (proxy_text == NULL) return zuro_http_client_connect_internal(&direct, NULL);
    struct zuro_uri uri;
    struct zuro_byte_cursor proxy_cursor = zuro_byte_cursor_from_string(proxy_text);
    if (zuro_uri_init_parse(&uri, allocator, &proxy_cursor)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "Could not parse found proxy URI.");
        zuro_string_destroy_secure(proxy_text);
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    bool proxy_tls = zuro_byte_cursor_eq_c_str_ignore_case(&uri.scheme, "https");
    enum zuro_http_proxy_connection_type type = options->proxy_ev_settings->connection_type;
    if (type == ZURO_HTTP_PROXY_TYPE_AUTO) type = target_tls ? ZURO_HTTP_PROXY_TYPE_TUNNEL : ZURO_HTTP_PROXY_TYPE_FORWARD;
    struct zuro_http_proxy_options proxy = {
        .connection_type = type,
        .host = uri.host_name,
        // A URL without a port names the scheme's.
        .port = uri.port != 0 ? uri.port : (proxy_tls ? 443 : 80),
    };
    // A user without a password is no credential.
    if (uri.password.len > 0) {
        proxy.auth_type = ZURO_HPAT_BASIC;
        proxy.auth_username = uri.user;
        proxy.auth_password = uri.password;
    }
    struct zuro_tls_ctx* ctx = NULL;
    struct zuro_tls_connection_options proxy_tls_options;
    memset(&proxy_tls_options, 0, sizeof(proxy_tls_options));
    int result = ZURO_OP_SUCCESS;
    if (proxy_tls && options->proxy_ev_settings->tls_options != NULL) {
        proxy.tls_options = options->proxy_ev_settings->tls_options;
    } else if (proxy_tls) {
        // The system's trust; verification is switched off only when ZURO_PROXY_NO_VERIFY_PEER holds a
        // true value.
        struct zuro_tls_ctx_options ctx_options;
        zuro_tls_ctx_options_init_default_client(&ctx_options, allocator);
        zuro_tls_ctx_options_set_verify_peer(&ctx_options, !zuro_http_proxy_env_disables_peer_verification());
        ctx = zuro_tls_client_ctx_new(allocator, &ctx_options);
        zuro_tls_ctx_options_clean_up(&ctx_options);
        if (ctx == NULL) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "Failed to create default TLS context.");
            result = ZURO_OP_ERR;
        } else {
            zuro_tls_connection_options_init_from_ctx(&proxy_tls_options, ctx);
            result = zuro_tls_connection_options_set_server_name(&proxy_tls_options, allocator, &uri.host_name);
            if (result) ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "Failed set server name for TLS connection options.");
            proxy.tls_options = &proxy_tls_options;
        }
    }
    if (result == ZURO_OP_SUCCESS) {
        struct zuro_http_client_connection_options via = direct;
        via.proxy_options = &proxy;
        result = zuro_http_client_connect_via_proxy(&via);
    }
    if (ctx != NULL) zuro_tls_connection_options_clean_up(&proxy_tls_options);
    zuro_tls_ctx_release(ctx);
    zuro_uri_clean_up_secure(&uri);
    zuro_string_destroy_secure(proxy_text);
    return result;
}
