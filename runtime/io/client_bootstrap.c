/*
 * Opens client connections and hands the caller a channel that is ready for its protocol. A
 * request resolves the host name, starts one connection attempt per address, keeps the first
 * socket that connects and builds a channel on it with socket, proxy, TLS and ALPN handlers as
 * asked for; local sockets skip the resolution. The request's state lives in one reference-counted
 * block shared by the resolver's answer, the time-out and the attempts. The attempts of a request
 * run on one loop, so their counters need no lock. A failed TLS negotiation becomes a channel
 * shutdown, whose callback then reports the failed setup.
 */
#include "runtime/io/client_bootstrap.h"

#include <stdio.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/io/channel.h"
#include "runtime/io/io.h"
#include "runtime/io/l4_proxy.h"

// Runs when the last reference goes. The callback and its data are copied out first, because the
// callback comes last, after the bootstrap has been freed.
static void s_bootstrap_destroy(void* object) {
    struct zuro_client_bootstrap* bootstrap = object;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: bootstrap destroying", (void*)bootstrap);
    void (*on_shutdown_complete)(void*) = bootstrap->on_shutdown_complete;
    void* user_data = bootstrap->user_data;
    zuro_event_loop_group_release(bootstrap->event_loop_group);
    zuro_host_resolver_release(bootstrap->host_resolver);
    zuro_mem_release(bootstrap->allocator, bootstrap);
    if (on_shutdown_complete != NULL) on_shutdown_complete(user_data);
}

// Takes references on the group and the resolver, which s_bootstrap_destroy gives back. The caller
// starts with one reference to the bootstrap and ends it with zuro_client_bootstrap_release.
struct zuro_client_bootstrap* zuro_client_bootstrap_new(struct zuro_allocator* allocator,
                                                        const struct zuro_client_bootstrap_options* options) {
    ZURO_FATAL_ASSERT(options->event_loop_group != NULL);
    ZURO_FATAL_ASSERT(options->host_resolver != NULL);
    struct zuro_client_bootstrap* bootstrap = zuro_mem_calloc(allocator, 1, sizeof(*bootstrap));
    ZURO_LOGF_INFO(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: Initializing client bootstrap with event-loop group %p",
                   (void*)bootstrap, (void*)options->event_loop_group);
    bootstrap->allocator = allocator;
    bootstrap->event_loop_group = zuro_event_loop_group_acquire(options->event_loop_group);
    bootstrap->host_resolver = zuro_host_resolver_acquire(options->host_resolver);
    if (options->host_resolution_config != NULL) {
        bootstrap->host_resolver_config = *options->host_resolution_config;
    } else {
        zuro_host_resolution_config_init_default(&bootstrap->host_resolver_config);
    }
    bootstrap->on_shutdown_complete = options->on_shutdown_complete;
    bootstrap->user_data = options->user_data;
    zuro_ref_count_init(&bootstrap->ref_count, bootstrap, s_bootstrap_destroy);
    return bootstrap;
}

struct zuro_client_bootstrap* zuro_client_bootstrap_acquire(struct zuro_client_bootstrap* bootstrap) {
    if (bootstrap != NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: acquiring bootstrap reference", (void*)bootstrap);
        zuro_ref_count_acquire(&bootstrap->ref_count);
    }
    return bootstrap;
}

void zuro_client_bootstrap_release(struct zuro_client_bootstrap* bootstrap) {
    if (bootstrap != NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: releasing bootstrap reference", (void*)bootstrap);
        zuro_ref_count_release(&bootstrap->ref_count);
    }
}

// The callback is read twice per TLS request: when the request is made, to decide whether ALPN is
// advertised, and when the channel gets its handlers. It should be set before the first request,
// so that both reads agree.
int zuro_client_bootstrap_set_alpn_callback(struct zuro_client_bootstrap* bootstrap,
                                            zuro_tls_on_protocol_negotiated* on_protocol_negotiated) {
    bootstrap->on_protocol_negotiated = on_protocol_negotiated;
    return ZURO_OP_SUCCESS;
}

// One request, shared by its connection attempts; freed when the last reference goes.
struct connection_args {
    struct zuro_allocator* allocator;
    struct zuro_client_bootstrap* bootstrap;
    zuro_client_bootstrap_on_channel_event_fn* creation_callback;
    zuro_client_bootstrap_on_channel_event_fn* setup_callback;
    zuro_client_bootstrap_on_channel_event_fn* shutdown_callback;
    // Set once an attempt has won; the TLS and proxy steps find the channel here.
    struct zuro_channel* channel;
    // The winning socket. It stays in use under the channel's socket handler and is cleaned up
    // after the channel has been destroyed.
    struct zuro_socket* socket;
    struct zuro_tls_connection_options tls_options;
    // The caller's own TLS callback and data, kept aside because tls_options carries this code's
    // callback in their place.
    zuro_tls_on_negotiation_result_fn* user_on_negotiation_result;
    void* tls_user_data;
    bool use_tls;
    struct zuro_socket_options socket_options;
    struct zuro_string* host_name;
    uint32_t port;
    void* user_data;
    // Both counts are a byte wide, which is why the attempts are capped at 255. failed_count takes
    // in failures but not late successes, so the two become equal just when no attempt connected.
    uint8_t addresses_count;
    uint8_t failed_count;
    bool connection_chosen;
    bool setup_called;
    bool enable_read_back_pressure;
    struct zuro_event_loop* requested_event_loop;
    // Through a proxy, host_name and port are the proxy's and these the target's.
    struct zuro_l4_proxy_options* l4_proxy_options;
    struct zuro_string* target_host_name;
    uint32_t target_port;
    // The wait for the host's addresses is bounded by the connect time-out too: a name server that never
    // answers would otherwise hold the connect for as long as the system's resolver tries (some 10 s). Whichever
    // comes first, the answer or the time-out, settles the wait (atomic); the other then does nothing.
    bool resolution_settled;
    struct zuro_event_loop* resolution_loop;
    struct zuro_task resolution_timeout_task;
    struct zuro_task resolution_timeout_cancel_task;
    // resolution_loop's thread only.
    bool resolution_timeout_ran;
    struct zuro_ref_count ref_count;
};

// One address being tried. It holds a reference to the request from before its task is scheduled
// until its socket has been cleaned up, or hands that reference to the channel if it wins.
struct connection_attempt {
    struct zuro_task task;
    struct zuro_socket_endpoint endpoint;
    struct zuro_socket_options options;
    struct zuro_host_address address;
    struct connection_args* args;
    struct zuro_event_loop* loop;
};

static void s_args_destroy(void* object) {
    struct connection_args* args = object;
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "destroying client connection args, args=%p", (void*)args);
    zuro_client_bootstrap_release(args->bootstrap);
    zuro_string_destroy(args->host_name);
    zuro_string_destroy(args->target_host_name);
    zuro_l4_proxy_options_release(args->l4_proxy_options);
    // The flag is set after the options were copied successfully, so a request whose copy failed
    // does not clean up options it does not have.
    if (args->use_tls) zuro_tls_connection_options_clean_up(&args->tls_options);
    zuro_mem_release(args->allocator, args);
}

static void s_args_release(struct connection_args* args) {
    zuro_ref_count_release(&args->ref_count);
}

static void s_args_release_from_socket(void* user_data) {
    s_args_release(user_data);
}

struct setup_report {
    struct zuro_task task;
    struct connection_args* args;
    int error_code;
    struct zuro_channel* channel;
};

// May free args: a caller that needs them afterwards must hold a reference of its own.
static void s_call_setup(struct connection_args* args, int error_code, struct zuro_channel* channel) {
    args->setup_callback(args->bootstrap, error_code, channel, args->user_data);
    // The creator's reference ends with the setup report.
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "releasing client connection args, args=%p", (void*)args);
    s_args_release(args);
}

// Runs even when cancelled (the loop is going away): the caller was promised exactly one setup report.
static void s_safe_setup_report_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct setup_report* report = arg;
    struct connection_args* args = report->args;
    struct zuro_channel* channel = report->channel;
    s_call_setup(args, report->error_code, channel);
    if (channel != NULL) zuro_channel_release_hold(channel);
    // The report is freed through args->allocator, so the reference it held has to be released
    // last.
    zuro_mem_release(args->allocator, report);
    s_args_release(args);
}

// Makes the setup report at most once, later calls returning at once. It either calls the caller
// directly or posts a task to the requested loop. A failed setup is reported without a channel.
static void s_report_setup(struct connection_args* args, int error_code, struct zuro_channel* channel) {
    if (args->setup_called) return;
    args->setup_called = true;
    if (error_code != 0) {
        // s_on_channel_shutdown tests this pointer, and clearing it keeps a shutdown report from
        // following a failed setup.
        args->shutdown_callback = NULL;
        channel = NULL;
    }
    // A caller that asked for a loop hears about the setup on that loop, even when a resolver thread failed it.
    if (args->requested_event_loop != NULL && !zuro_event_loop_thread_is_callers_thread(args->requested_event_loop)) {
        struct setup_report* report = zuro_mem_calloc(args->allocator, 1, sizeof(*report));
        report->args = args;
        report->error_code = error_code;
        report->channel = channel;
        // The posted report needs args and the channel later, on another thread, so it takes a
        // reference and a hold that its task gives back.
        zuro_ref_count_acquire(&args->ref_count);
        if (channel != NULL) zuro_channel_acquire_hold(channel);
        zuro_task_init(&report->task, s_safe_setup_report_task, report, "safe connection args setup callback");
        zuro_event_loop_schedule_task_now(args->requested_event_loop, &report->task);
        return;
    }
    s_call_setup(args, error_code, channel);
}

// Last step of an attempt that did not win. args is read first, because the attempt holding the
// pointer is freed before its reference is released.
static void s_on_socket_cleaned_up(void* user_data) {
    struct connection_attempt* attempt = user_data;
    struct connection_args* args = attempt->args;
    zuro_host_address_clean_up(&attempt->address);
    zuro_mem_release(args->allocator, attempt);
    s_args_release(args);
}

// A socket that could not be made, or a connection that failed: the last failure reports the setup.
static void s_count_failure(struct connection_args* args, int error_code, bool socket_made) {
    // With three addresses the first two failures are just logged; the third brings failed_count
    // to 3 and reports its own error. An attempt that connected is not counted, so after a success
    // the counts cannot meet.
    args->failed_count += 1;
    if (args->failed_count == args->addresses_count) {
        if (socket_made) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: Connection failed with error_code %d : %s.",
                            (void*)args->bootstrap, error_code, zuro_error_name(error_code));
        } else {
            ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: Last attempt failed to create socket with error %d",
                            (void*)args->bootstrap, error_code);
        }
        s_report_setup(args, error_code, NULL);
    } else {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                        "id=%p: Socket connect attempt %d/%d failed with error %d. More attempts ongoing...",
                        (void*)args->bootstrap, args->failed_count, args->addresses_count, error_code);
    }
}

static void s_release_socket(struct connection_attempt* attempt, struct zuro_socket* socket) {
    // The clean-up's callback may free the attempt and the request.
    struct zuro_allocator* allocator = attempt->args->allocator;
    // The callback has to be in place before the clean-up, which calls it when done; that is what
    // ends the attempt.
    zuro_socket_set_cleanup_complete_callback(socket, s_on_socket_cleaned_up, attempt);
    zuro_socket_clean_up(socket);
    zuro_mem_release(allocator, socket);
}

// Ends the TLS step. The caller's own callback hears of the result first. A failure is not
// reported here: it shuts the channel down, and s_on_channel_shutdown turns that into the failed
// setup.
static void s_on_tls_negotiated(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, int error_code,
                                void* user_data) {
    struct connection_args* args = user_data;
    if (args->user_on_negotiation_result != NULL) {
        args->user_on_negotiation_result(handler, slot, error_code, args->tls_user_data);
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: tls negotiation result %d on channel %p",
                    (void*)args->bootstrap, error_code, (void*)args->channel);
    if (error_code != 0) {
        zuro_channel_shutdown(args->channel, error_code);
        return;
    }
    s_report_setup(args, 0, args->channel);
}

// Success means that negotiation has started; the outcome arrives in s_on_tls_negotiated. Slots
// are placed right of left_slot: TLS, then ALPN if the bootstrap has a callback for it.
static int s_setup_tls(struct connection_args* args, struct zuro_channel_slot* left_slot) {
    struct zuro_channel* channel = args->channel;
    struct zuro_channel_slot* tls_slot = zuro_channel_slot_new(channel);
    struct zuro_channel_handler* tls_handler = zuro_tls_client_handler_new(args->allocator, &args->tls_options, tls_slot);
    if (tls_handler == NULL) {
        zuro_channel_slot_remove(tls_slot);
        return ZURO_OP_ERR;
    }
    zuro_channel_slot_insert_right(left_slot, tls_slot);
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: Setting up client TLS on channel %p with handler %p on slot %p",
                    (void*)args->bootstrap, (void*)channel, (void*)tls_handler, (void*)tls_slot);
    zuro_channel_slot_set_handler(tls_slot, tls_handler);
    if (args->bootstrap->on_protocol_negotiated != NULL) {
        struct zuro_channel_slot* alpn_slot = zuro_channel_slot_new(channel);
        struct zuro_channel_handler* alpn_handler =
            zuro_tls_alpn_handler_new(args->allocator, args->bootstrap->on_protocol_negotiated, args->user_data);
        if (alpn_handler == NULL) {
            zuro_channel_slot_remove(alpn_slot);
            return ZURO_OP_ERR;
        }
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                        "id=%p: Setting up ALPN handler on channel %p with handler %p on slot %p",
                        (void*)args->bootstrap, (void*)channel, (void*)alpn_handler, (void*)alpn_slot);
        zuro_channel_slot_insert_right(tls_slot, alpn_slot);
        zuro_channel_slot_set_handler(alpn_slot, alpn_handler);
    }
    return zuro_tls_client_handler_start_negotiation(tls_handler);
}

static void s_on_l4_proxy_negotiated(struct zuro_channel* channel, int error_code, void* user_data) {
    struct connection_args* args = user_data;
    // Without TLS the channel is ready now. With TLS the handlers are added at the right-hand end,
    // so that the handshake runs through the proxied connection.
    if (error_code == 0) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: channel %p l4 proxy setup succeeded",
                        (void*)args->bootstrap, (void*)channel);
        if (!args->use_tls) {
            s_report_setup(args, 0, channel);
            return;
        }
        struct zuro_channel_slot* last = zuro_channel_get_first_slot(channel);
        while (last->adj_right != NULL) last = last->adj_right;
        if (s_setup_tls(args, last) == ZURO_OP_SUCCESS) return;
        error_code = zuro_last_error_or_unknown();
    }
    ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: l4 proxy setup failed with error %d.", (void*)args->bootstrap,
                    error_code);
    zuro_channel_shutdown(channel, error_code);
}

// The proxy handler goes right of the socket handler; TLS, if asked for, follows once it has negotiated.
static int s_setup_l4_proxy(struct connection_args* args, struct zuro_channel_slot* socket_slot) {
    struct zuro_channel* channel = args->channel;
    struct zuro_channel_slot* proxy_slot = zuro_channel_slot_new(channel);
    // The host cursor points into target_host_name, which args owns, so it stays valid for as long
    // as the request does. The proxy is told the target, while the socket is connected to the
    // proxy.
    struct zuro_l4_proxy_handler_factory_args factory_args = {
        .host = zuro_byte_cursor_from_string(args->target_host_name),
        .port = args->target_port,
        .on_negotiation_result = s_on_l4_proxy_negotiated,
        .user_data = args,
    };
    struct zuro_l4_proxy_handler* handler = zuro_l4_proxy_new_handler(args->l4_proxy_options, &factory_args);
    if (handler == NULL) {
        zuro_channel_slot_remove(proxy_slot);
        return ZURO_OP_ERR;
    }
    zuro_channel_slot_insert_right(socket_slot, proxy_slot);
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                    "id=%p: Setting up socks5 proxy negotiation on channel %p with handler %p on slot %p",
                    (void*)args->bootstrap, (void*)channel, (void*)handler, (void*)proxy_slot);
    zuro_channel_slot_set_handler(proxy_slot, &handler->channel_handler);
    return zuro_l4_proxy_handler_start(handler);
}

// Runs when the new channel has finished its own setup. The socket handler goes into the first
// slot. With neither proxy nor TLS that completes the request; otherwise the setup report waits
// for a negotiation callback.
static void s_on_channel_setup(struct zuro_channel* channel, int error_code, void* user_data) {
    struct connection_args* args = user_data;
    if (error_code == 0) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: channel %p setup succeeded: bootstrapping.",
                        (void*)args->bootstrap, (void*)channel);
        struct zuro_channel_slot* socket_slot = zuro_channel_slot_new(channel);
        struct zuro_channel_handler* socket_handler =
            zuro_socket_handler_new(args->allocator, args->socket, socket_slot, g_zuro_channel_max_fragment_size);
        if (socket_handler == NULL) {
            error_code = zuro_last_error_or_unknown();
            zuro_channel_slot_remove(socket_slot);
        } else {
            ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                            "id=%p: Setting up socket handler on channel %p with handler %p on slot %p.",
                            (void*)args->bootstrap, (void*)channel, (void*)socket_handler, (void*)socket_slot);
            zuro_channel_slot_set_handler(socket_slot, socket_handler);
            if (args->l4_proxy_options != NULL) {
                if (s_setup_l4_proxy(args, socket_slot) == ZURO_OP_SUCCESS) return;
                error_code = zuro_last_error_or_unknown();
            } else if (!args->use_tls) {
                s_report_setup(args, 0, channel);
                return;
            }
            if (s_setup_tls(args, socket_slot) == ZURO_OP_SUCCESS) return;
            error_code = zuro_last_error_or_unknown();
        }
    }
    ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: channel %p setup failed with error %d.",
                    (void*)args->bootstrap, (void*)channel, error_code);
    zuro_channel_shutdown(channel, error_code);
}

// Runs once the channel has shut down, with three cases: after a successful setup the caller gets
// the shutdown report, after a failed one it gets nothing more, and if no setup was reported yet
// this is the place where it fails.
static void s_on_channel_shutdown(struct zuro_channel* channel, int error_code, void* user_data) {
    struct connection_args* args = user_data;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: channel %p shutdown with error %d.", (void*)args->bootstrap,
                    (void*)channel, error_code);
    // Kept across the callbacks: the winning attempt's reference is released by the socket's clean-up.
    zuro_ref_count_acquire(&args->ref_count);
    if (args->setup_called) {
        if (args->shutdown_callback != NULL) {
            args->shutdown_callback(args->bootstrap, error_code, channel, args->user_data);
        }
    } else {
        // A shutdown with code 0 before the setup was reported is still a failure for the caller,
        // so 0 becomes ZURO_ERROR_UNKNOWN; passing 0 on would report success with a null channel.
        s_report_setup(args, error_code != 0 ? error_code : ZURO_ERROR_UNKNOWN, NULL);
    }
    // The channel goes before the socket, because its socket handler was built on that socket.
    zuro_channel_destroy(channel);
    struct zuro_socket* socket = args->socket;
    struct zuro_allocator* allocator = args->allocator;
    args->socket = NULL;
    zuro_socket_set_cleanup_complete_callback(socket, s_args_release_from_socket, args);
    zuro_socket_clean_up(socket);
    zuro_mem_release(allocator, socket);
    s_args_release(args);
}

// One of three things happens to the socket: a failed connect is counted and released, a success
// after another attempt has won is released without being counted, and the first success becomes
// the channel's socket.
static void s_on_socket_connected(struct zuro_socket* socket, int error_code, void* user_data) {
    struct connection_attempt* attempt = user_data;
    struct connection_args* args = attempt->args;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: client connection on socket %p completed with error %d : %s",
                    (void*)args->bootstrap, (void*)socket, error_code, zuro_error_name(error_code));
    if (error_code != 0) {
        // Local sockets have no resolved address to report. For the others the resolver is told,
        // so that it can take the failure into account.
        if (socket->options.domain != ZURO_SOCKET_LOCAL && attempt->address.address != NULL) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: recording bad address %s.", (void*)args->bootstrap,
                            zuro_string_c_str(attempt->address.address));
            zuro_host_resolver_record_connection_failure(args->bootstrap->host_resolver, &attempt->address);
        }
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: releasing socket %p due to error_code %d : %s",
                        (void*)args->bootstrap, (void*)socket, error_code, zuro_error_name(error_code));
        // Counting comes before the release, since cleaning up the socket can drop the attempt's
        // reference and with it args.
        s_count_failure(args, error_code, true);
        s_release_socket(attempt, socket);
        return;
    }
    if (args->connection_chosen) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                        "id=%p: releasing socket %p because we already have a successful connection.",
                        (void*)args->bootstrap, (void*)socket);
        s_release_socket(attempt, socket);
        return;
    }
    // Needs no lock: the attempts of one request run on one loop.
    args->connection_chosen = true;
    args->socket = socket;
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: Successful connection, creating a new channel using socket %p.",
                    (void*)args->bootstrap, (void*)socket);
    struct zuro_channel_options channel_options = {
        .event_loop = zuro_socket_get_event_loop(socket),
        .on_setup_completed = s_on_channel_setup,
        .on_shutdown_completed = s_on_channel_shutdown,
        .setup_user_data = args,
        .shutdown_user_data = args,
        .enable_read_back_pressure = args->enable_read_back_pressure,
    };
    // The attempt's reference now belongs to the channel: its shutdown cleans the socket and releases it.
    zuro_host_address_clean_up(&attempt->address);
    zuro_mem_release(args->allocator, attempt);
    // s_on_channel_setup leads to code that reads args->channel, so this store has to come before
    // the setup callback runs.
    args->channel = zuro_channel_new(args->allocator, &channel_options);
    if (args->creation_callback != NULL) {
        args->creation_callback(args->bootstrap, 0, args->channel, args->user_data);
    }
}

// Runs on the attempt's loop, or cancelled when that loop is going away. Either way a failure must
// be counted, or the request would go on waiting for this attempt.
static void s_attempt_connection(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct connection_attempt* attempt = arg;
    struct connection_args* args = attempt->args;
    struct zuro_socket* socket = zuro_mem_calloc(args->allocator, 1, sizeof(*socket));
    // The status is tested first, so a cancelled task does not initialise the socket. In this
    // branch the memory is freed without a socket clean-up, and the attempt's own clean-up is
    // called by hand.
    if (status != ZURO_TASK_STATUS_RUN_READY || zuro_socket_init(socket, args->allocator, &attempt->options)) {
        int error = status != ZURO_TASK_STATUS_RUN_READY ? ZURO_IO_EVENT_LOOP_SHUTDOWN : zuro_last_error_or_unknown();
        zuro_mem_release(args->allocator, socket);
        s_count_failure(args, error, false);
        s_on_socket_cleaned_up(attempt);
        return;
    }
    struct zuro_socket_connect_options connect_options = {
        .remote_endpoint = &attempt->endpoint,
        .event_loop = attempt->loop,
        .on_connection_result = s_on_socket_connected,
        .user_data = attempt,
    };
    if (zuro_socket_connect(socket, &connect_options)) {
        // Saved at once, because the logging and resolver calls below could replace the last
        // error.
        int error = zuro_last_error_or_unknown();
        if (attempt->address.address != NULL) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: recording bad address %s.", (void*)args->bootstrap,
                            zuro_string_c_str(attempt->address.address));
            zuro_host_resolver_record_connection_failure(args->bootstrap->host_resolver, &attempt->address);
        }
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: releasing socket %p due to error_code %d : %s",
                        (void*)args->bootstrap, (void*)socket, error, zuro_error_name(error));
        s_count_failure(args, error, true);
        s_release_socket(attempt, socket);
    }
}

// Without a requested loop, two calls can return different loops. That is why the attempts share
// the result of one call and the time-out keeps its own in resolution_loop.
static struct zuro_event_loop* s_pick_loop(struct connection_args* args) {
    return args->requested_event_loop != NULL ? args->requested_event_loop
                                              : zuro_event_loop_group_get_next_loop(args->bootstrap->event_loop_group);
}

// True for the first caller only: the answer of the resolver, or the time-out of the wait for it.
static bool s_settle_resolution(struct connection_args* args) {
    // The exchange succeeds just for the call that finds false and stores true. It has to be
    // atomic because the resolver's answer and the time-out can come on different threads at the
    // same moment.
    bool unsettled = false;
    return __atomic_compare_exchange_n(&args->resolution_settled, &unsettled, true, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

// Holds a reference of its own; runs once, at the time-out or cancelled.
static void s_resolution_timeout_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct connection_args* args = arg;
    // Set whatever the status, so that a cancel task arriving later knows there is nothing left to
    // cancel.
    args->resolution_timeout_ran = true;
    // A cancelled time-out leaves the wait unsettled, so the resolver's answer can still decide
    // it.
    if (status == ZURO_TASK_STATUS_RUN_READY && s_settle_resolution(args)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                        "id=%p: the addresses of %s did not come within the connect time-out.", (void*)args->bootstrap,
                        zuro_string_c_str(args->host_name));
        s_report_setup(args, ZURO_IO_SOCKET_TIMEOUT, NULL);
    }
    s_args_release(args);
}

// Cancelling calls s_resolution_timeout_task with a cancelled status, and that call releases the
// time-out's reference. The cancel task holds another one, so args stay valid throughout.
static void s_resolution_timeout_cancel_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct connection_args* args = arg;
    if (!args->resolution_timeout_ran) {
        zuro_event_loop_cancel_task(args->resolution_loop, &args->resolution_timeout_task);
    }
    s_args_release(args);
}

// Once the resolver has answered: the time-out is cancelled on its own loop (tasks are cancelled there only).
static void s_cancel_resolution_timeout(struct connection_args* args) {
    zuro_ref_count_acquire(&args->ref_count);
    zuro_task_init(&args->resolution_timeout_cancel_task, s_resolution_timeout_cancel_task, args,
                   "cancel_resolution_timeout");
    zuro_event_loop_schedule_task_now(args->resolution_loop, &args->resolution_timeout_cancel_task);
}

static void s_start_resolution_timeout(struct connection_args* args) {
    args->resolution_loop = s_pick_loop(args);
    // The socket's own connect takes 0 for its default too.
    uint64_t timeout_ms = args->socket_options.connect_timeout_ms != 0 ? args->socket_options.connect_timeout_ms : 3000;
    uint64_t now = 0;
    zuro_event_loop_current_clock_time(args->resolution_loop, &now);
    zuro_ref_count_acquire(&args->ref_count);
    zuro_task_init(&args->resolution_timeout_task, s_resolution_timeout_task, args, "resolution_timeout");
    // The clock counts nanoseconds: the default of 3000 ms becomes now + 3,000,000,000.
    zuro_event_loop_schedule_task_future(args->resolution_loop, &args->resolution_timeout_task,
                                         now + timeout_ms * 1000000ULL);
}

// Called once the answer has settled the wait, on whatever thread the resolver uses. It builds the
// attempts in full, then sets the count, takes the references and schedules the tasks on one loop.
static void s_connect_to_addresses(struct connection_args* args, int err_code,
                                   const struct zuro_array_list* host_addresses) {
    struct zuro_event_loop* loop = s_pick_loop(args);
    if (err_code != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                        "id=%p: dns resolution failed, or all socket connections to the endpoint failed.",
                        (void*)args->bootstrap);
        s_report_setup(args, err_code, NULL);
        return;
    }
    size_t count = zuro_array_list_length(host_addresses);
    // At most 255 racing attempts; the resolver lists the preferred addresses first.
    if (count > UINT8_MAX) count = UINT8_MAX;
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP,
                    "id=%p: dns resolution completed. Kicking off connections on %zu addresses. First one back wins.",
                    (void*)args->bootstrap, count);
    // Every attempt is built before any starts: one that cannot be (an address that does not fit an endpoint)
    // fails the setup rather than racing the others with a wrong address.
    struct connection_attempt* attempts[UINT8_MAX];
    int error = 0;
    size_t built = 0;
    for (; built < count; ++built) {
        struct zuro_host_address* address = NULL;
        // The pointer leads into the resolver's list, so each attempt copies what it needs from
        // it.
        zuro_array_list_get_at_ptr(host_addresses, (void**)&address, built);
        struct connection_attempt* attempt = zuro_mem_calloc(args->allocator, 1, sizeof(*attempt));
        const size_t address_length = address->address->len;
        // An address as long as the buffer is refused too, since the terminating zero needs a
        // byte; the memcpy below copies address_length + 1.
        if (address_length >= sizeof(attempt->endpoint.address)) {
            error = ZURO_IO_SOCKET_INVALID_ADDRESS;
        } else if (zuro_host_address_copy(address, &attempt->address)) {
            error = zuro_last_error();
        }
        // built has not been advanced for this one, so it is freed here. If the third address
        // fails, built is 2 and the clean-up below frees attempts 0 and 1.
        if (error != 0) {
            zuro_mem_release(args->allocator, attempt);
            break;
        }
        memcpy(attempt->endpoint.address, zuro_string_c_str(address->address), address_length + 1);
        attempt->endpoint.port = args->port;
        // The options are copied per attempt because the domain differs with the record type: AAAA
        // gives IPv6, other types IPv4.
        attempt->options = args->socket_options;
        attempt->options.domain =
            address->record_type == ZURO_ADDRESS_RECORD_TYPE_AAAA ? ZURO_SOCKET_IPV6 : ZURO_SOCKET_IPV4;
        attempt->args = args;
        attempt->loop = loop;
        attempts[built] = attempt;
    }
    if (error != 0) {
        for (size_t i = 0; i < built; ++i) {
            zuro_host_address_clean_up(&attempts[i]->address);
            zuro_mem_release(args->allocator, attempts[i]);
        }
        ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: failed to allocate connection task data: err=%d",
                        (void*)args->bootstrap, error);
        s_report_setup(args, error, NULL);
        return;
    }
    // Set before any task is scheduled, since a failing attempt compares its count with it,
    // possibly while the loop below is still running.
    args->addresses_count = (uint8_t)count;
    for (size_t i = 0; i < count; ++i) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "acquiring client connection args, args=%p", (void*)args);
        zuro_ref_count_acquire(&args->ref_count);
    }
    for (size_t i = 0; i < count; ++i) {
        zuro_task_init(&attempts[i]->task, s_attempt_connection, attempts[i], "attempt_connection");
        zuro_event_loop_schedule_task_now(loop, &attempts[i]->task);
    }
}

// Holds the reference the resolution was given. An answer that comes after the time-out failed the connect is
// dropped.
static void s_on_host_resolved(struct zuro_host_resolver* resolver, const struct zuro_string* host_name, int err_code,
                               const struct zuro_array_list* host_addresses, void* user_data) {
    (void)resolver;
    (void)host_name;
    struct connection_args* args = user_data;
    if (s_settle_resolution(args)) {
        // The wait is over, so its time-out is withdrawn; the connects that follow have the limit
        // in their own socket options.
        s_cancel_resolution_timeout(args);
        s_connect_to_addresses(args, err_code, host_addresses);
    }
    s_args_release(args);
}

// Starts a request and returns without waiting for the connection. Errors found while the options
// are checked and copied come back as the return value, with no callback; once an attempt is
// scheduled, failures arrive through the setup callback.
int zuro_client_bootstrap_new_socket_channel(struct zuro_socket_channel_bootstrap_options* options) {
    ZURO_FATAL_ASSERT(options->setup_callback);
    ZURO_FATAL_ASSERT(options->shutdown_callback);
    ZURO_FATAL_ASSERT(options->bootstrap);
    ZURO_FATAL_ASSERT(options->socket_options != NULL);
    ZURO_FATAL_ASSERT(options->tls_options == NULL || options->socket_options->type == ZURO_SOCKET_STREAM);
    zuro_io_fatal_assert_library_initialized();
    struct zuro_client_bootstrap* bootstrap = options->bootstrap;

    if (options->requested_event_loop != NULL) {
        bool found = false;
        size_t loops = zuro_event_loop_group_get_loop_count(bootstrap->event_loop_group);
        for (size_t i = 0; i < loops && !found; ++i) {
            found = zuro_event_loop_group_get_loop_at(bootstrap->event_loop_group, i) == options->requested_event_loop;
        }
        if (!found) return zuro_raise_error(ZURO_ERROR_IO_PINNED_EVENT_LOOP_MISMATCH);
    }
    size_t host_length = strlen(options->host_name);
    // For a local socket the host name is the socket's path. It has to leave room for a
    // terminating zero within ZURO_ADDRESS_MAX_LEN, hence >=.
    if (options->socket_options->domain == ZURO_SOCKET_LOCAL && host_length >= ZURO_ADDRESS_MAX_LEN) {
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_ADDRESS);
    }

    struct connection_args* args = zuro_mem_calloc(bootstrap->allocator, 1, sizeof(*args));
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "id=%p: attempting to initialize a new client channel to %s:%u",
                    (void*)bootstrap, options->host_name, (unsigned)options->port);
    args->allocator = bootstrap->allocator;
    // The first reference is the creator's. It goes with the setup report, or on the error paths
    // below.
    zuro_ref_count_init(&args->ref_count, args, s_args_destroy);
    args->bootstrap = zuro_client_bootstrap_acquire(bootstrap);
    args->creation_callback = options->creation_callback;
    args->setup_callback = options->setup_callback;
    args->shutdown_callback = options->shutdown_callback;
    args->user_data = options->user_data;
    args->socket_options = *options->socket_options;
    args->enable_read_back_pressure = options->enable_read_back_pressure;
    args->requested_event_loop = options->requested_event_loop;
    args->port = options->port;
    const char* dialled_host = options->host_name;
    char proxy_host[ZURO_ADDRESS_MAX_LEN];
    if (options->l4_proxy_options != NULL) {
        struct zuro_byte_cursor host = {0};
        args->l4_proxy_options = zuro_l4_proxy_options_acquire(options->l4_proxy_options);
        args->target_host_name = zuro_string_new_from_c_str(args->allocator, options->host_name);
        args->target_port = options->port;
        // Overwrites args->port, already saved as target_port, with the proxy's port; from here on
        // the proxy is what gets dialled.
        zuro_l4_proxy_get_proxy_endpoint(options->l4_proxy_options, &host, &args->port);
        // The cursor carries a length rather than a promised terminating zero, so the name is
        // copied and ended by hand. A name of exactly sizeof(proxy_host) bytes is refused because
        // the zero would not fit.
        if (args->target_host_name == NULL || host.len == 0 || host.len >= sizeof(proxy_host)) {
            s_args_release(args);
            return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        }
        memcpy(proxy_host, host.ptr, host.len);
        proxy_host[host.len] = '\0';
        dialled_host = proxy_host;
    }
    if (options->tls_options != NULL) {
        if (zuro_tls_connection_options_copy(&args->tls_options, options->tls_options)) {
            s_args_release(args);
            return ZURO_OP_ERR;
        }
        args->use_tls = true;
        // The caller's callback and data are read from the original options, then the copy is
        // pointed at s_on_tls_negotiated, which calls them.
        args->tls_user_data = options->tls_options->user_data;
        args->user_on_negotiation_result = options->tls_options->on_negotiation_result;
        args->tls_options.on_negotiation_result = s_on_tls_negotiated;
        args->tls_options.user_data = args;
        // ALPN is offered when a callback is there to handle the outcome, matching the test in
        // s_setup_tls that adds the ALPN slot.
        args->tls_options.advertise_alpn_message = bootstrap->on_protocol_negotiated != NULL;
    }

    // Nothing to resolve: one attempt, with an addresses_count of 1, so a single failure reports
    // the setup. Its address stays empty and there is no resolution time-out.
    if (options->socket_options->domain == ZURO_SOCKET_LOCAL) {
        struct connection_attempt* attempt = zuro_mem_calloc(args->allocator, 1, sizeof(*attempt));
        snprintf(attempt->endpoint.address, sizeof(attempt->endpoint.address), "%s", dialled_host);
        attempt->options = args->socket_options;
        attempt->args = args;
        attempt->loop = s_pick_loop(args);
        args->addresses_count = 1;
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL_BOOTSTRAP, "acquiring client connection args, args=%p", (void*)args);
        zuro_ref_count_acquire(&args->ref_count);
        zuro_task_init(&attempt->task, s_attempt_connection, attempt, "attempt_connection");
        zuro_event_loop_schedule_task_now(attempt->loop, &attempt->task);
        return ZURO_OP_SUCCESS;
    }

    args->host_name = zuro_string_new_from_c_str(args->allocator, dialled_host);
    const struct zuro_host_resolution_config* config = options->host_resolution_override_config != NULL
                                                           ? options->host_resolution_override_config
                                                           : &bootstrap->host_resolver_config;
    // Started before the resolver is asked, because an answer can come at once and
    // s_on_host_resolved needs resolution_loop and the task to cancel.
    s_start_resolution_timeout(args);
    zuro_ref_count_acquire(&args->ref_count);
    if (zuro_host_resolver_resolve_host(bootstrap->host_resolver, args->host_name, s_on_host_resolved, config, args)) {
        // Kept, because the calls below could change the last error before it is raised again.
        const int error = zuro_last_error_or_unknown();
        // No answer will come: the resolution's reference goes, and the time-out with it (unless it has already
        // failed the connect, which then was reported).
        s_args_release(args);
        if (!s_settle_resolution(args)) return ZURO_OP_SUCCESS;
        s_cancel_resolution_timeout(args);
        s_args_release(args);
        return zuro_raise_error(error);
    }
    return ZURO_OP_SUCCESS;
}
