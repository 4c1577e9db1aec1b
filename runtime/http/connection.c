// Client connection set-up: a socket channel from the client bootstrap, then the HTTP connection in its last
// slot: HTTP/2 when TLS negotiated "h2" or the caller knows the clear-text peer speaks it, HTTP/1.1
// otherwise. The set-up callback runs exactly once; the shutdown callback only after a successful one.

#include "runtime/http/connection.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/statistics.h"
#include "runtime/common/string.h"
#include "runtime/http/connection_monitor.h"
#include "runtime/http/h2_connection.h"
#include "runtime/http/proxy.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/socket.h"
#include "runtime/io/tls.h"

struct http_client_bootstrap {
    struct zuro_allocator* alloc;
    bool is_using_tls;
    bool prior_knowledge_http2;
    bool manual_window_management;
    size_t initial_window_size;
    // All zero when the connection is not monitored.
    struct zuro_http_connection_monitoring_options monitoring_options;
    void* user_data;
    zuro_http_on_client_connection_setup_fn* on_setup;
    zuro_http_on_client_connection_shutdown_fn* on_shutdown;
    zuro_http_message_transform_fn* proxy_request_transform;
    uint64_t response_first_byte_timeout_ms;
    struct zuro_http1_connection_options http1_options;
    // The HTTP/2 options with their own copy of the initial settings.
    struct zuro_http2_connection_options http2_options;
    struct zuro_http2_setting* http2_settings;
    bool has_alpn_map;
    struct zuro_hash_table alpn_map;
    struct zuro_http_connection* connection;
};

static void s_record_destroy(struct http_client_bootstrap* record) {
    if (record->has_alpn_map) zuro_hash_table_clean_up(&record->alpn_map);
    zuro_mem_release(record->alloc, record->http2_settings);
    zuro_mem_release(record->alloc, record);
}

static void s_report_setup(struct http_client_bootstrap* record, struct zuro_http_connection* connection, int error) {
    zuro_http_on_client_connection_setup_fn* on_setup = record->on_setup;
    record->on_setup = NULL;
    if (on_setup != NULL) on_setup(connection, error, record->user_data);
}

// The version that the protocol TLS negotiated stands for: none is HTTP/1.1; with an ALPN map, what it maps
// the protocol to (unknown when it lacks it); without one, "h2" is HTTP/2 and anything else HTTP/1.1.
static enum zuro_http_version s_version_for_protocol(struct zuro_allocator* allocator,
                                                     const struct zuro_hash_table* alpn_map,
                                                     const struct zuro_byte_buf* protocol) {
    if (protocol->len == 0) return ZURO_HTTP_VERSION_1_1;
    if (alpn_map != NULL) {
        struct zuro_byte_cursor id = zuro_byte_cursor_from_buf(protocol);
        struct zuro_string* key = zuro_string_new_from_cursor(allocator, &id);
        struct zuro_hash_element* found = NULL;
        if (key != NULL) zuro_hash_table_find(alpn_map, key, &found);
        zuro_string_destroy(key);
        if (found != NULL) {
            enum zuro_http_version version = (enum zuro_http_version)(uintptr_t)found->value;
            struct zuro_byte_cursor version_text = zuro_http_version_to_str(version);
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION,
                            "static: Customized ALPN protocol %.*s used. %.*s client connection established.",
                            (int)protocol->len, (const char*)protocol->buffer, (int)version_text.len,
                            (const char*)version_text.ptr);
            return version;
        }
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "static: Customized ALPN protocol %.*s used. However the it's not found in the ALPN map "
                        "provided.",
                        (int)protocol->len, (const char*)protocol->buffer);
        return ZURO_HTTP_VERSION_UNKNOWN;
    }
    if (zuro_byte_buf_eq_c_str(protocol, "h2")) return ZURO_HTTP_VERSION_2;
    if (!zuro_byte_buf_eq_c_str(protocol, "http/1.1")) {
        ZURO_LOGF_WARN(ZURO_LS_HTTP_CONNECTION, "static: Unrecognized ALPN protocol. Assuming HTTP/1.1");
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION, "static: Unrecognized ALPN protocol %.*s", (int)protocol->len,
                        (const char*)protocol->buffer);
    }
    return ZURO_HTTP_VERSION_1_1;
}

static void s_on_channel_setup(struct zuro_client_bootstrap* bootstrap, int error_code, struct zuro_channel* channel,
                               void* user_data) {
    (void)bootstrap;
    struct http_client_bootstrap* record = user_data;
    if (error_code != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Client connection failed with error %d (%s).", error_code,
                        zuro_error_name(error_code));
        s_report_setup(record, NULL, error_code);
        s_record_destroy(record);
        return;
    }
    // The monitor goes in first: a connection that cannot be watched as asked is never handed out.
    if (zuro_http_connection_monitoring_options_is_valid(&record->monitoring_options)) {
        struct zuro_crt_statistics_handler* monitor =
            zuro_http_connection_monitor_new(record->alloc, &record->monitoring_options);
        if (monitor == NULL || zuro_channel_set_statistics_handler(channel, monitor)) {
            zuro_crt_statistics_handler_destroy(monitor);
            zuro_channel_shutdown(channel, zuro_last_error_or_unknown());
            return;
        }
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "static: Socket connected, creating client connection object.");
    struct zuro_http_connection* connection = zuro_http_connection_new_channel_handler(
        record->alloc, channel, false, record->is_using_tls, record->manual_window_management,
        record->prior_knowledge_http2, record->initial_window_size, record->has_alpn_map ? &record->alpn_map : NULL,
        &record->http1_options, &record->http2_options, record->user_data);
    if (connection == NULL) {
        int failure = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to create the client connection object, error %d (%s).",
                        failure, zuro_error_name(failure));
        // The shutdown callback reports the failure through the set-up callback.
        zuro_channel_shutdown(channel, failure);
        return;
    }
    connection->proxy_request_transform = record->proxy_request_transform;
    connection->response_first_byte_timeout_ms = record->response_first_byte_timeout_ms;
    record->connection = connection;
    s_report_setup(record, connection, 0);
}

// The version the connection in the new slot speaks: what the TLS handler left of it negotiated, or HTTP/2
// by prior knowledge, else HTTP/1.1. Fails when TLS is in use but the slot on the left holds no TLS handler
// (a handler of another kind is refused too: its state is no TLS session to read).
static int s_choose_version(struct zuro_allocator* allocator, struct zuro_channel* channel,
                            struct zuro_channel_slot* slot, bool is_using_tls, bool prior_knowledge_http2,
                            const struct zuro_hash_table* alpn_string_map, enum zuro_http_version* out_version) {
    if (!is_using_tls) {
        *out_version = ZURO_HTTP_VERSION_1_1;
        if (prior_knowledge_http2) {
            ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "Using prior knowledge to start HTTP/2 connection");
            *out_version = ZURO_HTTP_VERSION_2;
        }
        return ZURO_OP_SUCCESS;
    }
    if (slot->adj_left == NULL || !zuro_channel_handler_is_tls(slot->adj_left->handler)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to find TLS handler in channel %p.", (void*)channel);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    struct zuro_byte_buf protocol = zuro_tls_handler_protocol(slot->adj_left->handler);
    *out_version = s_version_for_protocol(allocator, alpn_string_map, &protocol);
    return ZURO_OP_SUCCESS;
}

struct zuro_http_connection* zuro_http_connection_new_channel_handler(
    struct zuro_allocator* allocator, struct zuro_channel* channel, bool is_server, bool is_using_tls,
    bool manual_window_management, bool prior_knowledge_http2, size_t initial_window_size,
    const struct zuro_hash_table* alpn_string_map, const struct zuro_http1_connection_options* http1_options,
    const struct zuro_http2_connection_options* http2_options, void* connection_user_data) {
    struct zuro_channel_slot* slot = zuro_channel_slot_new(channel);
    if (slot == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to create slot in channel %p, error %d (%s).",
                        (void*)channel, zuro_last_error(), zuro_error_name(zuro_last_error()));
        return NULL;
    }
    if (zuro_channel_slot_insert_end(channel, slot)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to insert slot into channel %p, error %d (%s).",
                        (void*)channel, zuro_last_error(), zuro_error_name(zuro_last_error()));
        zuro_channel_slot_remove(slot);
        return NULL;
    }
    enum zuro_http_version version = ZURO_HTTP_VERSION_UNKNOWN;
    if (s_choose_version(allocator, channel, slot, is_using_tls, prior_knowledge_http2, alpn_string_map, &version)) {
        zuro_channel_slot_remove(slot);
        return NULL;
    }
    struct zuro_byte_cursor version_text = zuro_http_version_to_str(version);
    struct zuro_http_connection* connection = NULL;
    if (version == ZURO_HTTP_VERSION_2) {
        connection = is_server ? zuro_h2_connection_new_server(allocator, manual_window_management, initial_window_size,
                                                               http2_options)
                               : zuro_h2_connection_new_client(allocator, manual_window_management, initial_window_size,
                                                               http2_options, is_using_tls ? "https" : "http");
    } else if (version == ZURO_HTTP_VERSION_1_1) {
        connection = is_server ? zuro_http_connection_new_http1_1_server(allocator, manual_window_management,
                                                                         initial_window_size, http1_options)
                               : zuro_http_connection_new_http1_1_client(allocator, manual_window_management,
                                                                         initial_window_size, http1_options);
    } else {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Unsupported version %.*s", (int)version_text.len,
                        (const char*)version_text.ptr);
        zuro_raise_error(ZURO_ERROR_HTTP_UNSUPPORTED_PROTOCOL);
        zuro_channel_slot_remove(slot);
        return NULL;
    }
    if (connection == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to create %.*s %s connection object, error %d (%s).",
                        (int)version_text.len, (const char*)version_text.ptr, is_server ? "server" : "client",
                        zuro_last_error(), zuro_error_name(zuro_last_error()));
        zuro_channel_slot_remove(slot);
        return NULL;
    }
    connection->user_data = connection_user_data;
    if (zuro_channel_slot_set_handler(slot, &connection->channel_handler)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to set HTTP handler into slot on channel %p, error %d (%s).",
                        (void*)channel, zuro_last_error(), zuro_error_name(zuro_last_error()));
        connection->channel_handler.vtable->destroy(&connection->channel_handler);
        zuro_channel_slot_remove(slot);
        return NULL;
    }
    connection->vtable->on_channel_handler_installed(&connection->channel_handler, slot);
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION, "id=%p: %.*s %s connection established.", (void*)connection,
                   (int)version_text.len, (const char*)version_text.ptr, is_server ? "server" : "client");
    return connection;
}

int zuro_http2_connection_options_copy(struct zuro_allocator* allocator, struct zuro_http2_connection_options* dest,
                                       struct zuro_http2_setting** out_settings,
                                       const struct zuro_http2_connection_options* source) {
    *dest = *source;
    *out_settings = NULL;
    size_t count = source->num_initial_settings;
    if (count > 0) {
        *out_settings = zuro_mem_calloc(allocator, count, sizeof(struct zuro_http2_setting));
        if (*out_settings == NULL) return ZURO_OP_ERR;
        memcpy(*out_settings, source->initial_settings_array, count * sizeof(struct zuro_http2_setting));
    }
    dest->initial_settings_array = *out_settings;
    return ZURO_OP_SUCCESS;
}

static void s_on_channel_shutdown(struct zuro_client_bootstrap* bootstrap, int error_code, struct zuro_channel* channel,
                                  void* user_data) {
    (void)bootstrap;
    (void)channel;
    struct http_client_bootstrap* record = user_data;
    if (record->connection == NULL) {
        // The channel came up but the connection never did (an unsupported protocol, for one).
        int failure = error_code != 0 ? error_code : ZURO_ERROR_UNKNOWN;
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Client setup failed with error %d (%s).", failure,
                        zuro_error_name(failure));
        s_report_setup(record, NULL, failure);
    } else if (record->on_shutdown != NULL) {
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION, "%p: Client shutdown completed with error %d (%s).",
                       (void*)record->connection, error_code, zuro_error_name(error_code));
        record->on_shutdown(record->connection, error_code, record->user_data);
    }
    s_record_destroy(record);
}

// The first thing wrong with the options, in the order callers are told about it; null when they are usable.
static const char* s_invalid_options_reason(const struct zuro_http_client_connection_options* options) {
    if (options == NULL) return "static: http connection options are null.";
    if (options->self_size == 0) return "static: Invalid connection options, self size not initialized";
    if (options->allocator == NULL) return "static: Invalid connection options, no allocator supplied";
    if (options->bootstrap == NULL) return "static: Invalid connection options, no client bootstrap supplied";
    if (options->host_name.len == 0) return "static: Invalid connection options, empty host name.";
    if (options->socket_options == NULL) return "static: Invalid connection options, socket options are null.";
    if (options->on_setup == NULL) return "static: Invalid connection options, setup callback is null";
    if (options->http2_options != NULL && options->http2_options->num_initial_settings > 0 &&
        options->http2_options->initial_settings_array == NULL) {
        return "static: Invalid connection options, h2 settings count is non-zero but settings array is null";
    }
    if (options->monitoring_options != NULL &&
        !zuro_http_connection_monitoring_options_is_valid(options->monitoring_options)) {
        return "static: Invalid connection options, invalid monitoring options";
    }
    if (options->prior_knowledge_http2 && options->tls_options != NULL) {
        return "static: HTTP/2 prior knowledge only works with cleartext TCP.";
    }
    if (options->proxy_options != NULL && options->l4_proxy_config != NULL) {
        return "static: (http) proxy_options and l4_proxy_config cannot both be set.";
    }
    return NULL;
}

int zuro_http_client_connect_internal(const struct zuro_http_client_connection_options* options,
                                      zuro_http_message_transform_fn* proxy_request_transform) {
    zuro_http_fatal_assert_library_initialized();
    const char* invalid = s_invalid_options_reason(options);
    if (invalid != NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "%s", invalid);
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (options->proxy_options != NULL && proxy_request_transform == NULL) {
        return zuro_http_client_connect_via_proxy(options);
    }
    if (options->proxy_options == NULL && options->proxy_ev_settings != NULL &&
        options->proxy_ev_settings->env_var_type == ZURO_HPEV_ENABLE && proxy_request_transform == NULL) {
        return zuro_http_proxy_connect_from_env(options);
    }
    struct http_client_bootstrap* record = zuro_mem_calloc(options->allocator, 1, sizeof(*record));
    record->alloc = options->allocator;
    record->is_using_tls = options->tls_options != NULL;
    record->prior_knowledge_http2 = options->prior_knowledge_http2;
    record->manual_window_management = options->manual_window_management;
    record->initial_window_size = options->initial_window_size;
    if (options->monitoring_options != NULL) record->monitoring_options = *options->monitoring_options;
    record->user_data = options->user_data;
    record->on_setup = options->on_setup;
    record->on_shutdown = options->on_shutdown;
    record->proxy_request_transform = proxy_request_transform;
    record->response_first_byte_timeout_ms = options->response_first_byte_timeout_ms;
    if (options->http1_options != NULL) record->http1_options = *options->http1_options;
    if (options->http2_options != NULL &&
        zuro_http2_connection_options_copy(record->alloc, &record->http2_options, &record->http2_settings,
                                           options->http2_options)) {
        s_record_destroy(record);
        return ZURO_OP_ERR;
    }
    if (options->alpn_string_map != NULL) {
        if (zuro_http_alpn_map_copy(record->alloc, &record->alpn_map, options->alpn_string_map)) {
            s_record_destroy(record);
            return ZURO_OP_ERR;
        }
        record->has_alpn_map = true;
    }

    char host[ZURO_ADDRESS_MAX_LEN];
    if (options->host_name.len >= sizeof(host)) {
        s_record_destroy(record);
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    memcpy(host, options->host_name.ptr, options->host_name.len);
    host[options->host_name.len] = '\0';
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "static: attempting to initialize a new client channel to %s:%u", host,
                    (unsigned)options->port);

    struct zuro_socket_channel_bootstrap_options channel_options = {
        .bootstrap = options->bootstrap,
        .host_name = host,
        .port = options->port,
        .socket_options = options->socket_options,
        .tls_options = options->tls_options,
        .setup_callback = s_on_channel_setup,
        .shutdown_callback = s_on_channel_shutdown,
        .enable_read_back_pressure = options->manual_window_management,
        .user_data = record,
        .requested_event_loop = options->requested_event_loop,
        .host_resolution_override_config = options->host_resolution_config,
        .l4_proxy_options = options->l4_proxy_config,
    };
    if (zuro_client_bootstrap_new_socket_channel(&channel_options)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to initiate socket channel for new client connection, "
                                                 "error %d (%s).",
                        zuro_last_error(), zuro_error_name(zuro_last_error()));
        s_record_destroy(record);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_http_alpn_map_init(struct zuro_allocator* allocator, struct zuro_hash_table* map) {
    if (zuro_hash_table_init(map, allocator, 5, zuro_hash_string, zuro_hash_callback_string_eq,
                             zuro_hash_callback_string_destroy, NULL)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "Failed to initialize ALPN map with error code %d (%s)",
                        zuro_last_error(), zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_http_alpn_map_copy(struct zuro_allocator* allocator, struct zuro_hash_table* dest,
                            const struct zuro_hash_table* source) {
    if (zuro_http_alpn_map_init(allocator, dest)) return ZURO_OP_ERR;
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(source); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        struct zuro_string* key = zuro_string_new_from_string(allocator, iter.element.key);
        if (key == NULL || zuro_hash_table_put(dest, key, iter.element.value, NULL)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "Failed to copy ALPN map with error code %d (%s)",
                            zuro_last_error(), zuro_error_name(zuro_last_error()));
            zuro_string_destroy(key);
            zuro_hash_table_clean_up(dest);
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

int zuro_http_client_connect(const struct zuro_http_client_connection_options* options) {
    return zuro_http_client_connect_internal(options, NULL);
}

void zuro_http_connection_close(struct zuro_http_connection* connection) {
    connection->vtable->close(connection);
}

void zuro_http_connection_stop_new_requests(struct zuro_http_connection* connection) {
    connection->vtable->stop_new_requests(connection);
}

bool zuro_http_connection_is_open(const struct zuro_http_connection* connection) {
    return connection->vtable->is_open(connection);
}

bool zuro_http_connection_new_requests_allowed(const struct zuro_http_connection* connection) {
    return connection->vtable->new_requests_allowed(connection);
}

int zuro_http_connection_configure_server(struct zuro_http_connection* connection,
                                          const struct zuro_http_server_connection_options* options) {
    if (options == NULL || options->self_size == 0 || options->on_incoming_request == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Invalid server connection options.", (void*)connection);
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (connection->server_data == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Server-only function invoked on client, ignoring call.",
                        (void*)connection);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    if (connection->server_data->on_incoming_request != NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Connection is already configured, ignoring call.",
                        (void*)connection);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    connection->user_data = options->connection_user_data;
    connection->server_data->on_incoming_request = options->on_incoming_request;
    bool has_idle_timeout =
        options->self_size >=
        offsetof(struct zuro_http_server_connection_options, idle_timeout_ms) + sizeof(options->idle_timeout_ms);
    if (connection->http_version == ZURO_HTTP_VERSION_1_1 && has_idle_timeout) {
        zuro_h1_connection_set_idle_timeout(connection, options->idle_timeout_ms);
    }
    return ZURO_OP_SUCCESS;
}

bool zuro_http_connection_is_client(const struct zuro_http_connection* connection) {
    return !connection->is_server;
}

enum zuro_http_version zuro_http_connection_get_version(const struct zuro_http_connection* connection) {
    return connection->http_version;
}

struct zuro_channel* zuro_http_connection_get_channel(struct zuro_http_connection* connection) {
    return connection->channel_slot->channel;
}

void zuro_http_connection_acquire(struct zuro_http_connection* connection) {
    __atomic_fetch_add(&connection->refcount, 1, __ATOMIC_ACQ_REL);
}

void zuro_http_connection_release(struct zuro_http_connection* connection) {
    if (connection == NULL) return;
    int64_t remaining = __atomic_sub_fetch(&connection->refcount, 1, __ATOMIC_ACQ_REL);
    ZURO_FATAL_ASSERT(remaining >= 0);
    if (remaining != 0) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Connection refcount released, %zu remaining.",
                        (void*)connection, (size_t)remaining);
        return;
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Final connection refcount released, shut down if necessary.",
                    (void*)connection);
    struct zuro_channel* channel = connection->channel_slot->channel;
    zuro_channel_shutdown(channel, 0);
    // The channel frees the connection (its handler) once its own holds are gone.
    zuro_channel_release_hold(channel);
}

uint32_t zuro_http_connection_get_next_stream_id(struct zuro_http_connection* connection) {
    int32_t id = __atomic_load_n(&connection->next_stream_id, __ATOMIC_ACQUIRE);
    do {
        if (id < 0) {
            ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION, "id=%p: All available stream ids are gone", (void*)connection);
            zuro_raise_error(ZURO_ERROR_HTTP_STREAM_IDS_EXHAUSTED);
            return 0;
        }
        // Once the last id is handed out the counter stays negative: it never comes round to reuse an id.
    } while (!__atomic_compare_exchange_n(&connection->next_stream_id, &id, id > INT32_MAX - 2 ? -1 : id + 2, false,
                                          __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    return (uint32_t)id;
}
