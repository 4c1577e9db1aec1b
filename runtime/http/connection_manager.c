// Every state change happens under the manager's one lock; every outside action (callbacks, starting and
// releasing connections) happens after it is dropped. Each operation therefore fills a transaction under
// the lock and executes it outside.

#include "runtime/http/connection_manager.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/linked_list.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/http/connection.h"
#include "runtime/http/connection_monitor.h"
#include "runtime/http/h2_connection.h"
#include "runtime/http/http.h"
#include "runtime/http/proxy.h"
#include "runtime/io/channel.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/l4_proxy.h"
#include "runtime/io/socket.h"
#include "runtime/io/tls.h"

enum manager_state { MANAGER_READY = 0, MANAGER_SHUTTING_DOWN = 1 };

struct acquisition {
    struct zuro_linked_list_node node;
    struct zuro_http_connection_manager* manager;
    zuro_http_connection_manager_on_connection_setup_fn* callback;
    void* user_data;
    struct zuro_http_connection* connection;
    int error_code;
    struct zuro_channel_task task;
    uint64_t deadline_ns;  // 0: none
};

struct idle_connection {
    struct zuro_linked_list_node node;
    uint64_t cull_deadline_ns;
    struct zuro_http_connection* connection;
};

struct zuro_http_connection_manager {
    struct zuro_allocator* allocator;
    const struct zuro_http_connection_manager_system_table* system_table;
    struct zuro_mutex lock;
    enum manager_state state;
    struct zuro_linked_list idle_connections;
    size_t idle_count;
    struct zuro_linked_list pending_acquisitions;
    size_t pending_acquisition_count;
    size_t vended_count;
    size_t pending_connect_count;
    size_t open_count;
    size_t external_refs;
    size_t internal_refs;  // atomic; the manager is destroyed at 0

    struct zuro_client_bootstrap* bootstrap;
    struct zuro_socket_options socket_options;
    bool has_tls;
    struct zuro_tls_connection_options tls_options;
    struct zuro_byte_buf host;
    uint32_t port;
    // Null without a proxy. Credentials live in its strategy, made once for every connection.
    struct zuro_http_proxy_config* proxy_config;
    bool has_env_settings;
    struct zuro_http_proxy_env_settings env_settings;
    bool has_env_tls;
    struct zuro_tls_connection_options env_tls_options;
    size_t initial_window_size;
    uint64_t response_first_byte_timeout_ms;
    bool enable_read_back_pressure;
    bool prior_knowledge_http2;
    struct zuro_l4_proxy_options* l4_proxy_config;
    bool has_monitoring_options;
    struct zuro_http_connection_monitoring_options monitoring_options;
    struct zuro_http2_setting* initial_settings;
    size_t num_initial_settings;
    size_t max_closed_streams;
    bool http2_conn_manual_window_management;
    // HTTP/2 connections set up whose first SETTINGS the peer has not acknowledged yet: not usable yet.
    size_t pending_settings_count;
    size_t max_connections;
    uint64_t max_idle_ms;
    uint64_t acquisition_timeout_ms;
    uint64_t max_pending_acquisitions;
    zuro_http_connection_manager_shutdown_complete_fn* shutdown_complete_callback;
    void* shutdown_complete_user_data;

    // Each new connection takes the next of these names (16 bytes, as the socket options hold one), in turn.
    char (*interface_names)[ZURO_NETWORK_INTERFACE_NAME_MAX];
    size_t interface_name_count;
    size_t next_interface_name;

    struct zuro_event_loop* cull_loop;
    struct zuro_task cull_task;
    // Ends the cull task once the last external reference is gone, and drops the cull task's reference.
    struct zuro_task final_destruction_task;
    bool cull_task_exists;
    // Cull loop thread only: whether cull_task waits in the loop's scheduler.
    bool cull_task_scheduled;
};

// The counters as one transaction left them, copied under the lock for its log line.
struct snapshot {
    bool taken;
    enum manager_state state;
    size_t idle_connection_count;
    size_t pending_acquire_count;
    size_t pending_settings_count;
    size_t pending_connect_count;
    size_t vended_connection_count;
    size_t open_connection_count;
    size_t ref_count;
};

struct transaction {
    struct zuro_http_connection_manager* manager;
    struct zuro_linked_list completions;
    struct zuro_linked_list releases;  // idle_connection records
    struct zuro_http_connection* connection_to_release;
    size_t new_connections;
    struct snapshot snapshot;
};

static const struct zuro_http_connection_manager_system_table s_default_system_table = {
    .zuro_http_client_connect = zuro_http_client_connect,
    .zuro_http_connection_close = zuro_http_connection_close,
    .zuro_http_connection_release = zuro_http_connection_release,
    .zuro_http_connection_new_requests_allowed = zuro_http_connection_new_requests_allowed,
    .zuro_high_res_clock_get_ticks = zuro_high_res_clock_get_ticks,
    .zuro_channel_thread_is_callers_thread = zuro_channel_thread_is_callers_thread,
    .zuro_http_connection_get_channel = zuro_http_connection_get_channel,
    .zuro_http_connection_get_version = zuro_http_connection_get_version,
};

static const struct zuro_http_connection_manager_system_table* s_system_table = &s_default_system_table;

void zuro_http_connection_manager_set_system_table(const struct zuro_http_connection_manager_system_table* table) {
    s_system_table = table != NULL ? table : &s_default_system_table;
}

static void s_internal_acquire(struct zuro_http_connection_manager* manager, size_t count) {
    __atomic_fetch_add(&manager->internal_refs, count, __ATOMIC_ACQ_REL);
}

// Under the lock.
static void s_take_snapshot(struct transaction* tx) {
    const struct zuro_http_connection_manager* manager = tx->manager;
    tx->snapshot = (struct snapshot){
        .taken = true,
        .state = manager->state,
        .idle_connection_count = manager->idle_count,
        .pending_acquire_count = manager->pending_acquisition_count,
        .pending_settings_count = manager->pending_settings_count,
        .pending_connect_count = manager->pending_connect_count,
        .vended_connection_count = manager->vended_count,
        .open_connection_count = manager->open_count,
        .ref_count = __atomic_load_n(&manager->internal_refs, __ATOMIC_ACQUIRE),
    };
}

static void s_destroy(struct zuro_http_connection_manager* manager) {
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Destroying self", (void*)manager);
    zuro_http_connection_manager_shutdown_complete_fn* callback = manager->shutdown_complete_callback;
    void* user_data = manager->shutdown_complete_user_data;
    if (manager->has_tls) zuro_tls_connection_options_clean_up(&manager->tls_options);
    if (manager->has_env_tls) zuro_tls_connection_options_clean_up(&manager->env_tls_options);
    zuro_byte_buf_clean_up(&manager->host);
    zuro_http_proxy_config_destroy(manager->proxy_config);
    zuro_mem_release(manager->allocator, manager->initial_settings);
    zuro_mem_release(manager->allocator, manager->interface_names);
    zuro_client_bootstrap_release(manager->bootstrap);
    zuro_l4_proxy_options_release(manager->l4_proxy_config);
    zuro_mutex_clean_up(&manager->lock);
    zuro_mem_release(manager->allocator, manager);
    if (callback != NULL) callback(user_data);
}

static void s_internal_release(struct zuro_http_connection_manager* manager, size_t count) {
    if (count > 0 && __atomic_sub_fetch(&manager->internal_refs, count, __ATOMIC_ACQ_REL) == 0) s_destroy(manager);
}

static void s_transaction_init(struct transaction* tx, struct zuro_http_connection_manager* manager) {
    memset(tx, 0, sizeof(*tx));
    tx->manager = manager;
    zuro_linked_list_init(&tx->completions);
    zuro_linked_list_init(&tx->releases);
    s_internal_acquire(manager, 1);
}

static void s_complete_acquisition_later(struct transaction* tx, struct acquisition* acquisition, int error_code) {
    acquisition->error_code = error_code;
    zuro_linked_list_push_back(&tx->completions, &acquisition->node);
}

static bool s_now(const struct zuro_http_connection_manager* manager, uint64_t* now) {
    return manager->system_table->zuro_high_res_clock_get_ticks(now) == ZURO_OP_SUCCESS;
}

static uint64_t s_add_ms(uint64_t now, uint64_t ms) {
    uint64_t ns = ms > UINT64_MAX / 1000000ULL ? UINT64_MAX : ms * 1000000ULL;
    return now > UINT64_MAX - ns ? UINT64_MAX : now + ns;
}

// Under the lock: pooled connections go to waiting acquisitions, and new connections are asked for.
static void s_build_transaction(struct transaction* tx) {
    struct zuro_http_connection_manager* manager = tx->manager;
    if (manager->state == MANAGER_READY) {
        while (manager->idle_count > 0 && manager->pending_acquisition_count > 0) {
            struct idle_connection* idle =
                ZURO_CONTAINER_OF(zuro_linked_list_pop_back(&manager->idle_connections), struct idle_connection, node);
            struct acquisition* acquisition = ZURO_CONTAINER_OF(
                zuro_linked_list_pop_front(&manager->pending_acquisitions), struct acquisition, node);
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Grabbing pooled connection (%p)", (void*)manager,
                            (void*)idle->connection);
            acquisition->connection = idle->connection;
            zuro_mem_release(manager->allocator, idle);
            manager->idle_count -= 1;
            manager->pending_acquisition_count -= 1;
            manager->vended_count += 1;
            s_internal_acquire(manager, 1);
            s_complete_acquisition_later(tx, acquisition, 0);
        }
        size_t coming = manager->pending_connect_count + manager->pending_settings_count;
        if (coming < manager->pending_acquisition_count) {
            size_t wanted = manager->pending_acquisition_count - coming;
            size_t busy = coming + manager->vended_count;
            size_t room = manager->max_connections > busy ? manager->max_connections - busy : 0;
            tx->new_connections = wanted < room ? wanted : room;
            manager->pending_connect_count += tx->new_connections;
            s_internal_acquire(manager, tx->new_connections);
        }
    } else {
        while (!zuro_linked_list_empty(&manager->idle_connections)) {
            zuro_linked_list_push_back(&tx->releases, zuro_linked_list_pop_front(&manager->idle_connections));
        }
        manager->idle_count = 0;
        while (!zuro_linked_list_empty(&manager->pending_acquisitions)) {
            struct acquisition* acquisition = ZURO_CONTAINER_OF(
                zuro_linked_list_pop_front(&manager->pending_acquisitions), struct acquisition, node);
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER,
                            "id=%p: Failing pending connection acquisition due to manager shut down", (void*)manager);
            s_complete_acquisition_later(tx, acquisition, ZURO_ERROR_HTTP_CONNECTION_MANAGER_SHUTTING_DOWN);
        }
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: manager release, failing %zu pending acquisitions",
                       (void*)manager, manager->pending_acquisition_count);
        manager->pending_acquisition_count = 0;
    }
    s_take_snapshot(tx);
}

static void s_on_connection_setup(struct zuro_http_connection* connection, int error_code, void* user_data);
static void s_on_connection_shutdown(struct zuro_http_connection* connection, int error_code, void* user_data);

static void s_on_initial_settings_completed(struct zuro_http_connection* connection, int error_code, void* user_data);
static void s_on_goaway_received(struct zuro_http_connection* connection, uint32_t last_stream_id,
                                 uint32_t http2_error_code, struct zuro_byte_cursor debug_data, void* user_data);

// The longest an HTTP/2 peer may take over its SETTINGS acknowledgement when nothing else bounds it.
#define DEFAULT_INITIAL_SETTINGS_TIMEOUT_MS 10000

// 0, or the error code of a start that failed at once.
static int s_start_connection(struct zuro_http_connection_manager* manager) {
    // A peer that never acknowledges would leave its connection unusable and a waiting acquisition
    // waiting for ever: the acquisition time-out bounds the exchange, else the connect time-out, else
    // a default.
    uint64_t settings_timeout_ms = manager->acquisition_timeout_ms;
    if (settings_timeout_ms == 0) settings_timeout_ms = manager->socket_options.connect_timeout_ms;
    if (settings_timeout_ms == 0) settings_timeout_ms = DEFAULT_INITIAL_SETTINGS_TIMEOUT_MS;
    struct zuro_http2_connection_options http2_options = {
        .initial_settings_array = manager->initial_settings,
        .num_initial_settings = manager->num_initial_settings,
        .on_initial_settings_completed = s_on_initial_settings_completed,
        .max_closed_streams = manager->max_closed_streams,
        .on_goaway_received = s_on_goaway_received,
        .conn_manual_window_management = manager->http2_conn_manual_window_management,
        .initial_settings_timeout_ms = settings_timeout_ms,
    };
    struct zuro_http_proxy_options proxy_options;
    if (manager->proxy_config != NULL) zuro_http_proxy_options_init_from_config(&proxy_options, manager->proxy_config);
    struct zuro_socket_options socket_options = manager->socket_options;
    if (manager->interface_name_count > 0) {
        zuro_mutex_lock(&manager->lock);
        size_t index = manager->next_interface_name;
        manager->next_interface_name = (index + 1) % manager->interface_name_count;
        zuro_mutex_unlock(&manager->lock);
        // A name of 16 bytes or more keeps no terminator here: the socket refuses it rather than use a shorter
        // name, which could be another interface's.
        memcpy(socket_options.network_interface_name, manager->interface_names[index], ZURO_NETWORK_INTERFACE_NAME_MAX);
    }
    struct zuro_http_client_connection_options options = {
        .prior_knowledge_http2 = manager->prior_knowledge_http2,
        .http2_options = &http2_options,
        .self_size = sizeof(options),
        .allocator = manager->allocator,
        .bootstrap = manager->bootstrap,
        .host_name = zuro_byte_cursor_from_buf(&manager->host),
        .port = manager->port,
        .socket_options = &socket_options,
        .tls_options = manager->has_tls ? &manager->tls_options : NULL,
        .proxy_options = manager->proxy_config != NULL ? &proxy_options : NULL,
        .proxy_ev_settings = manager->has_env_settings ? &manager->env_settings : NULL,
        .monitoring_options = manager->has_monitoring_options ? &manager->monitoring_options : NULL,
        .l4_proxy_config = manager->l4_proxy_config,
        .response_first_byte_timeout_ms = manager->response_first_byte_timeout_ms,
        .manual_window_management = manager->enable_read_back_pressure,
        .initial_window_size = manager->initial_window_size,
        .user_data = manager,
        .on_setup = s_on_connection_setup,
        .on_shutdown = s_on_connection_shutdown,
    };
    if (manager->system_table->zuro_http_client_connect(&options)) {
        int error_code = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: http connection creation failed with error code %d(%s)",
                        (void*)manager, error_code, zuro_error_str(error_code));
        return error_code;
    }
    return 0;
}

static void s_acquisition_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct acquisition* acquisition = arg;
    struct zuro_http_connection_manager* manager = acquisition->manager;
    if (status == ZURO_TASK_STATUS_RUN_READY) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER,
                        "id=%p: Successfully completed connection acquisition with connection id=%p", (void*)manager,
                        (void*)acquisition->connection);
        acquisition->callback(acquisition->connection, 0, acquisition->user_data);
    } else {
        ZURO_LOGF_WARN(ZURO_LS_HTTP_CONNECTION_MANAGER,
                       "id=%p: Failed to complete connection acquisition because the connection was closed",
                       (void*)manager);
        acquisition->callback(NULL, ZURO_ERROR_HTTP_CONNECTION_CLOSED, acquisition->user_data);
        zuro_http_connection_manager_release_connection(manager, acquisition->connection);
    }
    zuro_mem_release(manager->allocator, acquisition);
}

static void s_log_snapshot(const struct transaction* tx) {
    const struct snapshot* snapshot = &tx->snapshot;
    if (!snapshot->taken) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: snapshot not initialized by control flow",
                        (void*)tx->manager);
        return;
    }
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER,
                    "id=%p: snapshot - state=%d, idle_connection_count=%zu, pending_acquire_count=%zu, "
                    "pending_settings_count=%zu, pending_connect_count=%zu, vended_connection_count=%zu, "
                    "open_connection_count=%zu, ref_count=%zu",
                    (void*)tx->manager, (int)snapshot->state, snapshot->idle_connection_count,
                    snapshot->pending_acquire_count, snapshot->pending_settings_count, snapshot->pending_connect_count,
                    snapshot->vended_connection_count, snapshot->open_connection_count, snapshot->ref_count);
}

static void s_complete_acquisitions(struct transaction* tx) {
    struct zuro_http_connection_manager* manager = tx->manager;
    while (!zuro_linked_list_empty(&tx->completions)) {
        struct acquisition* acquisition =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&tx->completions), struct acquisition, node);
        if (acquisition->connection == NULL && acquisition->error_code == 0) {
            // The callback must learn that it got nothing.
            ZURO_LOGF_FATAL(ZURO_LS_HTTP_CONNECTION_MANAGER,
                            "id=%p: Connection acquisition completed with NULL connection and no error code. "
                            "Investigate.",
                            (void*)manager);
            acquisition->error_code = ZURO_ERROR_UNKNOWN;
        }
        if (acquisition->error_code != 0) {
            ZURO_LOGF_WARN(ZURO_LS_HTTP_CONNECTION_MANAGER,
                           "id=%p: Failed to complete connection acquisition with error_code %d(%s)", (void*)manager,
                           acquisition->error_code, zuro_error_str(acquisition->error_code));
            acquisition->callback(NULL, acquisition->error_code, acquisition->user_data);
            zuro_mem_release(manager->allocator, acquisition);
            continue;
        }
        struct zuro_channel* channel = manager->system_table->zuro_http_connection_get_channel(acquisition->connection);
        if (manager->system_table->zuro_channel_thread_is_callers_thread(channel)) {
            s_acquisition_task(NULL, acquisition, ZURO_TASK_STATUS_RUN_READY);
        } else {
            zuro_channel_task_init(&acquisition->task, s_acquisition_task, acquisition, "s_connection_acquisition_task");
            zuro_channel_schedule_task_now(channel, &acquisition->task);
        }
    }
}

// Executes one transaction; true when it built a follow-up into *followup (new attempts for the acquisitions
// that connection starts failing at once left waiting).
static bool s_execute_one_transaction(struct transaction* tx, struct transaction* followup) {
    struct zuro_http_connection_manager* manager = tx->manager;
    const struct zuro_http_connection_manager_system_table* system = manager->system_table;
    s_log_snapshot(tx);
    while (!zuro_linked_list_empty(&tx->releases)) {
        struct idle_connection* idle =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&tx->releases), struct idle_connection, node);
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Releasing connection (id=%p)", (void*)manager,
                       (void*)idle->connection);
        system->zuro_http_connection_release(idle->connection);
        zuro_mem_release(manager->allocator, idle);
    }
    if (tx->connection_to_release != NULL) {
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Releasing connection (id=%p)", (void*)manager,
                       (void*)tx->connection_to_release);
        system->zuro_http_connection_release(tx->connection_to_release);
    }
    bool has_followup = false;
    if (tx->new_connections > 0) {
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Requesting %zu new connections from http",
                       (void*)manager, tx->new_connections);
        size_t failures = 0;
        int* failure_codes = zuro_mem_calloc(manager->allocator, tx->new_connections, sizeof(int));
        for (size_t i = 0; i < tx->new_connections; ++i) {
            int error_code = s_start_connection(manager);
            if (error_code != 0) failure_codes[failures++] = error_code;
        }
        if (failures > 0) {
            zuro_mutex_lock(&manager->lock);
            manager->pending_connect_count -= failures;
            for (size_t i = 0; i < failures && manager->pending_acquisition_count > 0; ++i) {
                struct acquisition* acquisition = ZURO_CONTAINER_OF(
                    zuro_linked_list_pop_front(&manager->pending_acquisitions), struct acquisition, node);
                manager->pending_acquisition_count -= 1;
                ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER,
                                "id=%p: Failing connection acquisition with error code %d", (void*)manager,
                                failure_codes[i]);
                s_complete_acquisition_later(tx, acquisition, failure_codes[i]);
            }
            if (manager->pending_connect_count + manager->pending_settings_count < manager->pending_acquisition_count) {
                s_transaction_init(followup, manager);
                s_build_transaction(followup);
                has_followup = true;
            }
            zuro_mutex_unlock(&manager->lock);
            s_internal_release(manager, failures);
        }
        zuro_mem_release(manager->allocator, failure_codes);
    }
    s_complete_acquisitions(tx);
    s_internal_release(manager, 1);
    return has_followup;
}

static void s_execute_transaction(struct transaction* tx) {
    // Follow-ups run one after the other, not nested: connection starts may keep failing at once.
    struct transaction followups[2];
    struct transaction* current = tx;
    struct transaction* next = &followups[0];
    while (s_execute_one_transaction(current, next)) {
        current = next;
        next = next == &followups[0] ? &followups[1] : &followups[0];
    }
}

// Under the lock: back into the pool, or false when it cannot be pooled.
static bool s_pool(struct zuro_http_connection_manager* manager, struct zuro_http_connection* connection) {
    uint64_t now = 0;
    if (manager->state != MANAGER_READY || !s_now(manager, &now)) return false;
    struct idle_connection* idle = zuro_mem_calloc(manager->allocator, 1, sizeof(*idle));
    idle->connection = connection;
    idle->cull_deadline_ns = manager->max_idle_ms > 0 ? s_add_ms(now, manager->max_idle_ms) : UINT64_MAX;
    zuro_linked_list_push_back(&manager->idle_connections, &idle->node);
    manager->idle_count += 1;
    return true;
}

static void s_on_connection_setup(struct zuro_http_connection* connection, int error_code, void* user_data) {
    struct zuro_http_connection_manager* manager = user_data;
    if (error_code == 0) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Received new connection (id=%p) from http layer",
                        (void*)manager, (void*)connection);
    } else {
        ZURO_LOGF_WARN(ZURO_LS_HTTP_CONNECTION_MANAGER,
                       "id=%p: Failed to obtain new connection from http layer, error %d(%s)", (void*)manager,
                       error_code, zuro_error_str(error_code));
    }
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    manager->pending_connect_count -= 1;
    // The reference the connection held while it was being set up (the transaction holds one too).
    s_internal_release(manager, 1);
    // A set-up reporting neither a connection nor an error fails an acquisition like an error (with the
    // code the completion gives such a one).
    bool succeeded = error_code == 0 && connection != NULL;
    if (succeeded && manager->system_table->zuro_http_connection_get_version(connection) == ZURO_HTTP_VERSION_2) {
        manager->open_count += 1;
        s_internal_acquire(manager, 1);
        manager->pending_settings_count += 1;
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION_MANAGER,
                        "id=%p: New HTTP/2 connection (id=%p) set up, waiting for initial settings to complete",
                        (void*)manager, (void*)connection);
    } else if (succeeded) {
        manager->open_count += 1;
        s_internal_acquire(manager, 1);
        if (!s_pool(manager, connection)) {
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: New connection (id=%p) releasing immediately",
                            (void*)manager, (void*)connection);
            tx.connection_to_release = connection;
        }
    } else if (manager->pending_acquisition_count > 0) {
        struct acquisition* acquisition =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&manager->pending_acquisitions), struct acquisition, node);
        manager->pending_acquisition_count -= 1;
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Failing connection acquisition with error code %d",
                        (void*)manager, error_code);
        s_complete_acquisition_later(&tx, acquisition, error_code);
    }
    s_build_transaction(&tx);
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
}

// Under the lock: a pooled connection leaves the pool, to be released with the transaction.
static void s_unpool_later(struct zuro_http_connection_manager* manager, struct zuro_http_connection* connection,
                           struct transaction* tx) {
    for (struct zuro_linked_list_node* node = zuro_linked_list_begin(&manager->idle_connections);
         node != zuro_linked_list_end(&manager->idle_connections); node = zuro_linked_list_next(node)) {
        struct idle_connection* idle = ZURO_CONTAINER_OF(node, struct idle_connection, node);
        if (idle->connection == connection) {
            zuro_linked_list_remove(node);
            manager->idle_count -= 1;
            zuro_linked_list_push_back(&tx->releases, node);
            return;
        }
    }
}

static void s_on_initial_settings_completed(struct zuro_http_connection* connection, int error_code, void* user_data) {
    struct zuro_http_connection_manager* manager = user_data;
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: HTTP/2 connection (id=%p) completed initial settings",
                    (void*)manager, (void*)connection);
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    manager->pending_settings_count -= 1;
    if (error_code != 0) {
        if (manager->pending_acquisition_count > 0) {
            struct acquisition* acquisition = ZURO_CONTAINER_OF(
                zuro_linked_list_pop_front(&manager->pending_acquisitions), struct acquisition, node);
            manager->pending_acquisition_count -= 1;
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Failing connection acquisition with error code %d",
                            (void*)manager, error_code);
            s_complete_acquisition_later(&tx, acquisition, error_code);
        }
        tx.connection_to_release = connection;
    } else if (!s_pool(manager, connection)) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: New connection (id=%p) releasing immediately",
                        (void*)manager, (void*)connection);
        tx.connection_to_release = connection;
    }
    s_build_transaction(&tx);
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
}

static void s_on_goaway_received(struct zuro_http_connection* connection, uint32_t last_stream_id,
                                 uint32_t http2_error_code, struct zuro_byte_cursor debug_data, void* user_data) {
    struct zuro_http_connection_manager* manager = user_data;
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER,
                    "id=%p: HTTP/2 connection (id=%p) received GOAWAY with: last stream id - %u, error code - %u, "
                    "debug data - \"%.*s\"",
                    (void*)manager, (void*)connection, last_stream_id, http2_error_code, (int)debug_data.len,
                    (const char*)debug_data.ptr);
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    // A pooled connection takes no new streams any more; one in use is left to its user.
    s_unpool_later(manager, connection, &tx);
    s_build_transaction(&tx);
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
}

static void s_on_connection_shutdown(struct zuro_http_connection* connection, int error_code, void* user_data) {
    (void)error_code;
    struct zuro_http_connection_manager* manager = user_data;
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: shutdown received for connection (id=%p)",
                    (void*)manager, (void*)connection);
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    manager->open_count -= 1;
    s_unpool_later(manager, connection, &tx);
    s_build_transaction(&tx);
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
    s_internal_release(manager, 1);
}

static void s_schedule_cull(struct zuro_http_connection_manager* manager);

// The cull task's internal reference is dropped by the final destruction task, not here: a run that
// finds the clock failing does not schedule the next one.
static void s_cull_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_http_connection_manager* manager = arg;
    manager->cull_task_scheduled = false;
    if (status != ZURO_TASK_STATUS_RUN_READY) return;
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: culling idle connections and pending acquisitions",
                   (void*)manager);
    uint64_t now = 0;
    if (!s_now(manager, &now)) return;
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    if (manager->state == MANAGER_READY) {
        while (!zuro_linked_list_empty(&manager->idle_connections)) {
            struct idle_connection* oldest =
                ZURO_CONTAINER_OF(zuro_linked_list_front(&manager->idle_connections), struct idle_connection, node);
            if (oldest->cull_deadline_ns > now) break;
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: culling idle connection (%p)", (void*)manager,
                            (void*)oldest->connection);
            zuro_linked_list_remove(&oldest->node);
            manager->idle_count -= 1;
            zuro_linked_list_push_back(&tx.releases, &oldest->node);
        }
        // Deadlines grow in arrival order; an acquisition without one (the clock failed when it came) is
        // passed over, so that it does not shield the later ones from their time-out.
        struct zuro_linked_list_node* node = zuro_linked_list_begin(&manager->pending_acquisitions);
        while (node != zuro_linked_list_end(&manager->pending_acquisitions)) {
            struct zuro_linked_list_node* next = zuro_linked_list_next(node);
            struct acquisition* acquisition = ZURO_CONTAINER_OF(node, struct acquisition, node);
            if (acquisition->deadline_ns > now) break;
            if (acquisition->deadline_ns != 0) {
                ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Failing pending acquisition due to timeout",
                                (void*)manager);
                zuro_linked_list_remove(node);
                manager->pending_acquisition_count -= 1;
                s_complete_acquisition_later(&tx, acquisition,
                                             ZURO_ERROR_HTTP_CONNECTION_MANAGER_ACQUISITION_TIMEOUT);
            }
            node = next;
        }
    }
    s_take_snapshot(&tx);
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
    s_schedule_cull(manager);
}

// Under the lock: the deadline of the oldest acquisition that has one, or 0.
static uint64_t s_first_acquisition_deadline(const struct zuro_http_connection_manager* manager) {
    for (const struct zuro_linked_list_node* node = zuro_linked_list_begin(&manager->pending_acquisitions);
         node != zuro_linked_list_end(&manager->pending_acquisitions); node = zuro_linked_list_next(node)) {
        const struct acquisition* acquisition = ZURO_CONTAINER_OF(node, const struct acquisition, node);
        if (acquisition->deadline_ns != 0) return acquisition->deadline_ns;
    }
    return 0;
}

// Runs on the cull loop at the earliest deadline of an idle connection or a waiting acquisition.
static void s_schedule_cull(struct zuro_http_connection_manager* manager) {
    uint64_t now = 0;
    if (!s_now(manager, &now)) return;
    uint64_t next = UINT64_MAX;
    zuro_mutex_lock(&manager->lock);
    if (manager->max_idle_ms > 0) {
        uint64_t idle_deadline = s_add_ms(now, manager->max_idle_ms);
        if (!zuro_linked_list_empty(&manager->idle_connections)) {
            idle_deadline = ZURO_CONTAINER_OF(zuro_linked_list_front(&manager->idle_connections), struct idle_connection,
                                              node)->cull_deadline_ns;
        }
        if (idle_deadline < next) next = idle_deadline;
    }
    if (manager->acquisition_timeout_ms > 0) {
        uint64_t acquisition_deadline = s_first_acquisition_deadline(manager);
        if (acquisition_deadline == 0) acquisition_deadline = s_add_ms(now, manager->acquisition_timeout_ms);
        if (acquisition_deadline < next) next = acquisition_deadline;
    }
    zuro_mutex_unlock(&manager->lock);
    // The loop clock and the high-resolution clock are the same clock here.
    zuro_task_init(&manager->cull_task, s_cull_task, manager, "cull_idle_connections");
    manager->cull_task_scheduled = true;
    zuro_event_loop_schedule_task_future(manager->cull_loop, &manager->cull_task, next);
}

static void s_final_destruction_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct zuro_http_connection_manager* manager = arg;
    if (manager->cull_task_scheduled) zuro_event_loop_cancel_task(manager->cull_loop, &manager->cull_task);
    s_internal_release(manager, 1);
}

static int s_copy_cursor(struct zuro_byte_buf* to, struct zuro_allocator* allocator, struct zuro_byte_cursor from) {
    return zuro_byte_buf_init_copy_from_cursor(to, allocator, from);
}

struct zuro_http_connection_manager* zuro_http_connection_manager_new(
    struct zuro_allocator* allocator, const struct zuro_http_connection_manager_options* options) {
    zuro_http_fatal_assert_library_initialized();
    const char* invalid = NULL;
    if (options == NULL) {
        invalid = "Invalid options - options is null";
    } else if (options->socket_options == NULL) {
        invalid = "Invalid options - socket_options is null";
    } else if (options->max_connections == 0) {
        invalid = "Invalid options - max_connections cannot be 0";
    } else if (options->tls_connection_options != NULL && options->prior_knowledge_http2) {
        invalid = "Invalid options - HTTP/2 prior knowledge cannot be set when TLS is used";
    } else if (options->socket_options->network_interface_name[0] != '\0' && options->num_network_interface_names > 0) {
        invalid =
            "Invalid options - socket_options.network_interface_name and network_interface_names_array cannot "
            "be both set.";
    } else if (options->l4_proxy_config != NULL && options->proxy_options != NULL) {
        invalid = "Invalid options - (http) proxy_options and l4_proxy_config cannot both be set.";
    }
    if (invalid != NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION_MANAGER, "%s", invalid);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct zuro_http_connection_manager* manager = zuro_mem_calloc(allocator, 1, sizeof(*manager));
    manager->allocator = allocator;
    manager->system_table = s_system_table;
    zuro_mutex_init(&manager->lock);
    zuro_linked_list_init(&manager->idle_connections);
    zuro_linked_list_init(&manager->pending_acquisitions);
    manager->external_refs = 1;
    manager->internal_refs = 1;
    manager->bootstrap = zuro_client_bootstrap_acquire(options->bootstrap);
    manager->socket_options = *options->socket_options;
    manager->port = options->port;
    manager->initial_window_size = options->initial_window_size;
    manager->response_first_byte_timeout_ms = options->response_first_byte_timeout_ms;
    manager->enable_read_back_pressure = options->enable_read_back_pressure;
    manager->prior_knowledge_http2 = options->prior_knowledge_http2;
    // Options that could not work are not passed on: each connection would refuse them.
    if (zuro_http_connection_monitoring_options_is_valid(options->monitoring_options)) {
        manager->monitoring_options = *options->monitoring_options;
        manager->has_monitoring_options = true;
    }
    manager->l4_proxy_config = zuro_l4_proxy_options_acquire(options->l4_proxy_config);
    manager->max_closed_streams = options->max_closed_streams;
    manager->http2_conn_manual_window_management = options->http2_conn_manual_window_management;
    if (options->num_initial_settings > 0) {
        manager->initial_settings =
            zuro_mem_calloc(allocator, options->num_initial_settings, sizeof(struct zuro_http2_setting));
        memcpy(manager->initial_settings, options->initial_settings_array,
               options->num_initial_settings * sizeof(struct zuro_http2_setting));
        manager->num_initial_settings = options->num_initial_settings;
    }
    if (options->num_network_interface_names > 0) {
        manager->interface_names =
            zuro_mem_calloc(allocator, options->num_network_interface_names, sizeof(*manager->interface_names));
        for (size_t i = 0; i < options->num_network_interface_names; ++i) {
            struct zuro_byte_cursor name = options->network_interface_names_array[i];
            if (name.len > 0) {
                memcpy(manager->interface_names[i], name.ptr,
                       name.len < ZURO_NETWORK_INTERFACE_NAME_MAX ? name.len : ZURO_NETWORK_INTERFACE_NAME_MAX);
            }
        }
        manager->interface_name_count = options->num_network_interface_names;
    }
    manager->max_connections = options->max_connections;
    manager->max_idle_ms = options->max_connection_idle_in_milliseconds;
    manager->acquisition_timeout_ms = options->connection_acquisition_timeout_ms;
    manager->max_pending_acquisitions = options->max_pending_connection_acquisitions;
    manager->shutdown_complete_callback = options->shutdown_complete_callback;
    manager->shutdown_complete_user_data = options->shutdown_complete_user_data;
    bool failed = s_copy_cursor(&manager->host, allocator, options->host) != ZURO_OP_SUCCESS;
    if (!failed && options->tls_connection_options != NULL) {
        failed = zuro_tls_connection_options_copy(&manager->tls_options, options->tls_connection_options) != 0;
        manager->has_tls = !failed;
    }
    if (!failed && options->proxy_options != NULL) {
        manager->proxy_config = zuro_http_proxy_config_new_from_manager_options(allocator, options);
        failed = manager->proxy_config == NULL;
    }
    if (!failed && options->proxy_ev_settings != NULL) {
        manager->env_settings = *options->proxy_ev_settings;
        manager->has_env_settings = true;
        if (options->proxy_ev_settings->tls_options != NULL) {
            failed = zuro_tls_connection_options_copy(&manager->env_tls_options,
                                                      options->proxy_ev_settings->tls_options) != 0;
            manager->has_env_tls = !failed;
            manager->env_settings.tls_options = manager->has_env_tls ? &manager->env_tls_options : NULL;
        }
    }
    if (failed) {
        s_destroy(manager);
        return NULL;
    }
    if (manager->max_idle_ms > 0 || manager->acquisition_timeout_ms > 0) {
        manager->cull_loop = zuro_event_loop_group_get_next_loop(manager->bootstrap->event_loop_group);
        manager->cull_task_exists = true;
        s_internal_acquire(manager, 1);
        s_schedule_cull(manager);
    }
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Successfully created", (void*)manager);
    return manager;
}

void zuro_http_connection_manager_acquire(struct zuro_http_connection_manager* manager) {
    zuro_mutex_lock(&manager->lock);
    manager->external_refs += 1;
    zuro_mutex_unlock(&manager->lock);
}

void zuro_http_connection_manager_release(struct zuro_http_connection_manager* manager) {
    if (manager == NULL) return;
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: release", (void*)manager);
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    if (manager->external_refs == 0) {
        // A release too many: the count must not wrap, which would shut the manager down a second time.
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION_MANAGER,
                        "id=%p: Connection manager release called with a zero reference count", (void*)manager);
    } else if (--manager->external_refs == 0) {
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: ref count now zero, starting shut down process",
                       (void*)manager);
        manager->state = MANAGER_SHUTTING_DOWN;
        s_build_transaction(&tx);
        if (manager->cull_task_exists) {
            zuro_task_init(&manager->final_destruction_task, s_final_destruction_task, manager,
                           "final_scheduled_destruction");
            zuro_event_loop_schedule_task_now(manager->cull_loop, &manager->final_destruction_task);
        }
        // The manager's own reference; the transaction's keeps it alive until executed.
        s_internal_release(manager, 1);
    }
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
}

void zuro_http_connection_manager_acquire_connection(struct zuro_http_connection_manager* manager,
                                                     zuro_http_connection_manager_on_connection_setup_fn* callback,
                                                     void* user_data) {
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: Acquire connection", (void*)manager);
    struct acquisition* acquisition = zuro_mem_calloc(manager->allocator, 1, sizeof(*acquisition));
    acquisition->manager = manager;
    acquisition->callback = callback;
    acquisition->user_data = user_data;
    if (manager->acquisition_timeout_ms > 0) {
        uint64_t now = 0;
        if (s_now(manager, &now)) {
            acquisition->deadline_ns = s_add_ms(now, manager->acquisition_timeout_ms);
        } else {
            ZURO_LOGF_WARN(ZURO_LS_HTTP_CONNECTION_MANAGER,
                           "id=%p: Failed to get current timestamp using zuro_high_res_clock_get_ticks function. "
                           "Ignoring the connection_acquisition_timeout_ms value. ",
                           (void*)manager);
        }
    }
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    if (manager->max_pending_acquisitions > 0 &&
        manager->pending_acquisition_count + manager->vended_count >=
            manager->max_connections + manager->max_pending_acquisitions) {
        s_complete_acquisition_later(&tx, acquisition,
                                     ZURO_ERROR_HTTP_CONNECTION_MANAGER_MAX_PENDING_ACQUISITIONS_EXCEEDED);
    } else {
        zuro_linked_list_push_back(&manager->pending_acquisitions, &acquisition->node);
        manager->pending_acquisition_count += 1;
    }
    s_build_transaction(&tx);
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
}

int zuro_http_connection_manager_release_connection(struct zuro_http_connection_manager* manager,
                                                    struct zuro_http_connection* connection) {
    bool reusable = manager->system_table->zuro_http_connection_new_requests_allowed(connection);
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION_MANAGER, "id=%p: User releasing connection (id=%p)", (void*)manager,
                    (void*)connection);
    struct transaction tx;
    s_transaction_init(&tx, manager);
    zuro_mutex_lock(&manager->lock);
    if (manager->vended_count == 0) {
        zuro_mutex_unlock(&manager->lock);
        ZURO_LOGF_FATAL(ZURO_LS_HTTP_CONNECTION_MANAGER,
                        "id=%p: Connection released when vended connection count is zero", (void*)manager);
        s_internal_release(manager, 1);
        return zuro_raise_error(ZURO_ERROR_HTTP_CONNECTION_MANAGER_VENDED_CONNECTION_UNDERFLOW);
    }
    manager->vended_count -= 1;
    if (!reusable || !s_pool(manager, connection)) tx.connection_to_release = connection;
    s_build_transaction(&tx);
    zuro_mutex_unlock(&manager->lock);
    s_execute_transaction(&tx);
    // The vended connection's reference.
    s_internal_release(manager, 1);
    return ZURO_OP_SUCCESS;
}

void zuro_http_connection_manager_fetch_metrics(const struct zuro_http_connection_manager* manager,
                                                struct zuro_http_manager_metrics* out_metrics) {
    struct zuro_http_connection_manager* mutable_manager = (struct zuro_http_connection_manager*)manager;
    zuro_mutex_lock(&mutable_manager->lock);
    out_metrics->available_concurrency = manager->idle_count;
    out_metrics->pending_concurrency_acquires = manager->pending_acquisition_count;
    out_metrics->leased_concurrency = manager->vended_count;
    zuro_mutex_unlock(&mutable_manager->lock);
}
