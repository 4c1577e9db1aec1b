// Sockets over the POSIX calls. One edge-triggered subscription per socket carries both the connect
// result and, once connected, readable and writable readiness; writes are queued and completed from a
// task so that a writer's callback never runs inside its own write call. Datagram sockets (IPv4, IPv6)
// are readable once bound and connect at once, without a handshake to wait for.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "compat/net/net.h"
#include "runtime/common/allocator.h"
#include "runtime/common/condition_variable.h"
#include "runtime/common/error.h"
#include "runtime/common/linked_list.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/io/io.h"
#include "runtime/io/socket.h"

struct write_request {
    struct zuro_byte_cursor cursor_cpy;
    size_t original_length;
    zuro_socket_on_write_completed_fn* written_fn;
    void* user_data;
    int error_code;
    struct zuro_linked_list_node node;
};

struct posix_socket {
    struct zuro_socket* socket;
    struct zuro_linked_list write_queue;
    struct zuro_linked_list written_queue;
    struct zuro_task written_task;
    bool written_task_scheduled;
    struct zuro_task connect_timeout_task;
    struct zuro_task connect_result_task;
    bool timeout_scheduled;
    struct zuro_task readable_kick_task;
    bool readable_kick_scheduled;
    bool subscribed;
    int connect_error;
    zuro_socket_on_shutdown_complete_fn* close_complete_fn;
    void* close_complete_user_data;
    zuro_socket_on_shutdown_complete_fn* cleanup_complete_fn;
    void* cleanup_complete_user_data;
    struct zuro_socket_listener_options listener;
    struct zuro_task accept_started_task;
    bool accept_started_scheduled;
};

static int s_set_options(struct zuro_socket* socket, const struct zuro_socket_options* options);
static int s_assign_to_event_loop(struct zuro_socket* socket, struct zuro_event_loop* event_loop);

static int s_map_errno(int error_no) {
    switch (error_no) {
        case ECONNREFUSED:
            return ZURO_IO_SOCKET_CONNECTION_REFUSED;
        case ETIMEDOUT:
            return ZURO_IO_SOCKET_TIMEOUT;
        case EHOSTUNREACH:
        case ENETUNREACH:
            return ZURO_IO_SOCKET_NO_ROUTE_TO_HOST;
        case EADDRNOTAVAIL:
        case EINVAL:
        case ENAMETOOLONG:
            return ZURO_IO_SOCKET_INVALID_ADDRESS;
        case ENETDOWN:
            return ZURO_IO_SOCKET_NETWORK_DOWN;
        case ECONNABORTED:
        case ECONNRESET:
            // A reset is not an end of stream: a body that ends with the connection must not pass for complete.
            return ZURO_IO_SOCKET_CONNECT_ABORTED;
        case EADDRINUSE:
            return ZURO_IO_SOCKET_ADDRESS_IN_USE;
        case ENOBUFS:
        case ENOMEM:
            return ZURO_ERROR_OOM;
        case EAGAIN:
            return ZURO_IO_READ_WOULD_BLOCK;
        case EMFILE:
        case ENFILE:
            return ZURO_ERROR_MAX_FDS_EXCEEDED;
        case ENOENT:
            return ZURO_ERROR_FILE_INVALID_PATH;
        case EPIPE:
            return ZURO_IO_SOCKET_CLOSED;
        case EPROTONOSUPPORT:
        case EAFNOSUPPORT:
            return ZURO_IO_SOCKET_UNSUPPORTED_ADDRESS_FAMILY;
        case EACCES:
        case EPERM: return ZURO_ERROR_NO_PERMISSION;
        default:
            return ZURO_IO_SOCKET_NOT_CONNECTED;
    }
}

static int s_fail_state(struct zuro_socket* socket, int error) {
    socket->state = error == ZURO_IO_SOCKET_CLOSED ? ZURO_SOCKET_CLOSED : ZURO_SOCKET_ERRORED;
    return zuro_raise_error(error);
}

static void s_process_written(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct posix_socket* impl = arg;
    impl->written_task_scheduled = false;
    struct zuro_linked_list done;
    zuro_linked_list_init(&done);
    zuro_linked_list_swap_contents(&done, &impl->written_queue);
    while (!zuro_linked_list_empty(&done)) {
        struct zuro_linked_list_node* node = zuro_linked_list_pop_front(&done);
        struct write_request* request = ZURO_CONTAINER_OF(node, struct write_request, node);
        size_t written = request->original_length - request->cursor_cpy.len;
        if (request->error_code == 0) {
            ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: Write of size %llu completed", (void*)impl->socket,
                            impl->socket->io_handle.fd, (unsigned long long)written);
        }
        if (request->written_fn != NULL) {
            request->written_fn(impl->socket, request->error_code, written, request->user_data);
        }
        zuro_mem_release(impl->socket->allocator, request);
    }
}

static void s_complete_request(struct posix_socket* impl, struct write_request* request, int error_code) {
    request->error_code = error_code;
    zuro_linked_list_push_back(&impl->written_queue, &request->node);
    if (!impl->written_task_scheduled && impl->socket->event_loop != NULL) {
        impl->written_task_scheduled = true;
        zuro_task_init(&impl->written_task, s_process_written, impl, "socket_written_task");
        zuro_event_loop_schedule_task_now(impl->socket->event_loop, &impl->written_task);
    }
}

// Writes queued requests until the kernel buffer is full; errors complete every queued request.
static void s_flush_writes(struct zuro_socket* socket) {
    struct posix_socket* impl = socket->impl;
    while (!zuro_linked_list_empty(&impl->write_queue)) {
        struct write_request* request =
            ZURO_CONTAINER_OF(zuro_linked_list_front(&impl->write_queue), struct write_request, node);
        ssize_t written = compat_net_write(socket->io_handle.fd, request->cursor_cpy.ptr, request->cursor_cpy.len);
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            int error = s_map_errno(errno);
            ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: write error %d (%s)", (void*)socket,
                            socket->io_handle.fd, error, zuro_error_name(error));
            socket->state = error == ZURO_IO_SOCKET_CLOSED ? ZURO_SOCKET_CLOSED : ZURO_SOCKET_ERRORED;
            while (!zuro_linked_list_empty(&impl->write_queue)) {
                struct zuro_linked_list_node* node = zuro_linked_list_pop_front(&impl->write_queue);
                s_complete_request(impl, ZURO_CONTAINER_OF(node, struct write_request, node), error);
            }
            return;
        }
        zuro_byte_cursor_advance(&request->cursor_cpy, (size_t)written);
        if (request->cursor_cpy.len == 0) {
            zuro_linked_list_remove(&request->node);
            s_complete_request(impl, request, 0);
        }
    }
}

static void s_report_connect(struct zuro_socket* socket, int error) {
    struct posix_socket* impl = socket->impl;
    if (impl->timeout_scheduled) {
        impl->timeout_scheduled = false;
        zuro_event_loop_cancel_task(socket->event_loop, &impl->connect_timeout_task);
    }
    if (error == 0) {
        socket->state = ZURO_SOCKET_CONNECTED_READ | ZURO_SOCKET_CONNECTED_WRITE;
        compat_net_local_endpoint(socket->io_handle.fd, socket->local_endpoint.address,
                                  sizeof(socket->local_endpoint.address), &socket->local_endpoint.port);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: connection success", (void*)socket, socket->io_handle.fd);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: local endpoint %s:%u", (void*)socket, socket->io_handle.fd,
                        socket->local_endpoint.address, (unsigned)socket->local_endpoint.port);
    } else {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: connection error with code %d", (void*)socket,
                        socket->io_handle.fd, error);
        socket->state = error == ZURO_IO_SOCKET_TIMEOUT ? ZURO_SOCKET_TIMEDOUT : ZURO_SOCKET_ERRORED;
    }
    zuro_socket_on_connection_result_fn* fn = socket->connection_result_fn;
    socket->connection_result_fn = NULL;
    if (fn != NULL) fn(socket, error, socket->connect_accept_user_data);
}

static void s_on_socket_event(struct zuro_event_loop* loop, struct zuro_io_handle* handle, int events,
                              void* user_data) {
    (void)loop;
    (void)handle;
    struct zuro_socket* socket = user_data;
    if (socket->state & ZURO_SOCKET_CONNECTING) {
        if (!(events & (ZURO_IO_EVENT_TYPE_WRITABLE | ZURO_IO_EVENT_TYPE_ERROR | ZURO_IO_EVENT_TYPE_REMOTE_HANG_UP))) {
            return;
        }
        int pending = compat_net_pending_error(socket->io_handle.fd);
        s_report_connect(socket, pending == 0 ? 0 : s_map_errno(pending));
        return;
    }
    if (events & ZURO_IO_EVENT_TYPE_WRITABLE) s_flush_writes(socket);
    if ((events & (ZURO_IO_EVENT_TYPE_READABLE | ZURO_IO_EVENT_TYPE_REMOTE_HANG_UP | ZURO_IO_EVENT_TYPE_ERROR)) &&
        socket->readable_fn != NULL) {
        socket->readable_fn(socket, 0, socket->readable_user_data);
    }
}

static void s_connect_timeout(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_socket* socket = arg;
    struct posix_socket* impl = socket->impl;
    if (status != ZURO_TASK_STATUS_RUN_READY || !impl->timeout_scheduled) return;
    impl->timeout_scheduled = false;
    if (!(socket->state & ZURO_SOCKET_CONNECTING)) return;
    ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: timed out, shutting down.", (void*)socket, socket->io_handle.fd);
    if (impl->subscribed) {
        zuro_event_loop_unsubscribe_from_io_events(socket->event_loop, &socket->io_handle);
        impl->subscribed = false;
    }
    s_report_connect(socket, ZURO_IO_SOCKET_TIMEOUT);
}

static void s_connect_result_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_socket* socket = arg;
    struct posix_socket* impl = socket->impl;
    s_report_connect(socket, status == ZURO_TASK_STATUS_RUN_READY ? impl->connect_error : ZURO_IO_EVENT_LOOP_SHUTDOWN);
}

static void s_schedule_connect_result(struct zuro_socket* socket, int error) {
    struct posix_socket* impl = socket->impl;
    impl->connect_error = error;
    zuro_task_init(&impl->connect_result_task, s_connect_result_task, socket, "socket_connect_result");
    zuro_event_loop_schedule_task_now(socket->event_loop, &impl->connect_result_task);
}

// A datagram connect only fixes the peer: it is done when the call returns. Given a loop, the socket is
// assigned to it and the result is reported from there; without one nothing is reported.
static int s_connect_datagram(struct zuro_socket* socket, const struct zuro_socket_connect_options* options) {
    int fd = socket->io_handle.fd;
    socket->connection_result_fn = options->on_connection_result;
    socket->connect_accept_user_data = options->user_data;
    socket->remote_endpoint = *options->remote_endpoint;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: connecting to %s:%u", (void*)socket, fd,
                    socket->remote_endpoint.address, (unsigned)socket->remote_endpoint.port);
    if (compat_net_connect(fd, (enum compat_net_domain)socket->options.domain, socket->remote_endpoint.address,
                           socket->remote_endpoint.port)) {
        int error = s_map_errno(errno);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: Failed to connect to %s:%u with error %d.", (void*)socket, fd,
                        socket->remote_endpoint.address, (unsigned)socket->remote_endpoint.port, error);
        socket->state = ZURO_SOCKET_ERRORED;
        return zuro_raise_error(error);
    }
    compat_net_local_endpoint(fd, socket->local_endpoint.address, sizeof(socket->local_endpoint.address),
                              &socket->local_endpoint.port);
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: local endpoint %s:%u", (void*)socket, fd,
                    socket->local_endpoint.address, (unsigned)socket->local_endpoint.port);
    if (s_set_options(socket, &socket->options)) {
        socket->state = ZURO_SOCKET_ERRORED;
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_OPTIONS);
    }
    socket->state = ZURO_SOCKET_CONNECTED_READ | ZURO_SOCKET_CONNECTED_WRITE;
    if (options->event_loop == NULL) return ZURO_OP_SUCCESS;
    if (socket->event_loop != options->event_loop &&
        (socket->event_loop != NULL || s_assign_to_event_loop(socket, options->event_loop))) {
        socket->state = ZURO_SOCKET_ERRORED;
        return socket->event_loop != NULL ? zuro_raise_error(ZURO_IO_EVENT_LOOP_ALREADY_ASSIGNED) : ZURO_OP_ERR;
    }
    s_schedule_connect_result(socket, 0);
    return ZURO_OP_SUCCESS;
}

static int s_connect(struct zuro_socket* socket, const struct zuro_socket_connect_options* options) {
    struct posix_socket* impl = socket->impl;
    bool datagram = socket->options.type == ZURO_SOCKET_DGRAM;
    // A bound datagram socket (readable already) may still pick its peer.
    if (socket->state != ZURO_SOCKET_INIT && !(datagram && socket->state == ZURO_SOCKET_CONNECTED_READ)) {
        socket->state = ZURO_SOCKET_ERRORED;
        return zuro_raise_error(ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
    }
    // Port 0 names no peer: refused here rather than left to the system's refusal later.
    if (zuro_socket_validate_port_for_connect(options->remote_endpoint->port, socket->options.domain)) {
        return ZURO_OP_ERR;
    }
    if (datagram) return s_connect_datagram(socket, options);
    if (options->event_loop == NULL) return zuro_raise_error(ZURO_IO_SOCKET_MISSING_EVENT_LOOP);
    socket->remote_endpoint = *options->remote_endpoint;
    socket->connection_result_fn = options->on_connection_result;
    socket->connect_accept_user_data = options->user_data;
    socket->event_loop = options->event_loop;

    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: beginning connect.", (void*)socket, socket->io_handle.fd);
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: connecting to endpoint %s:%u.", (void*)socket,
                    socket->io_handle.fd, socket->remote_endpoint.address, (unsigned)socket->remote_endpoint.port);
    int result = compat_net_connect(socket->io_handle.fd, (enum compat_net_domain)socket->options.domain,
                                    socket->remote_endpoint.address, socket->remote_endpoint.port);
    if (result != 0 && errno != EINPROGRESS) {
        int error = s_map_errno(errno);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: connect failed with error %d (%s)", (void*)socket,
                        socket->io_handle.fd, error, zuro_error_name(error));
        socket->event_loop = NULL;
        return s_fail_state(socket, error);
    }
    socket->state = ZURO_SOCKET_CONNECTING;
    if (zuro_event_loop_subscribe_to_io_events(options->event_loop, &socket->io_handle,
                                               ZURO_IO_EVENT_TYPE_READABLE | ZURO_IO_EVENT_TYPE_WRITABLE,
                                               s_on_socket_event, socket)) {
        socket->event_loop = NULL;
        socket->state = ZURO_SOCKET_ERRORED;
        return ZURO_OP_ERR;
    }
    impl->subscribed = true;
    if (result == 0) {
        // Connected at once (local endpoints): the result still arrives from the loop.
        s_schedule_connect_result(socket, 0);
        return ZURO_OP_SUCCESS;
    }
    uint64_t now = 0;
    zuro_event_loop_current_clock_time(options->event_loop, &now);
    uint64_t timeout_ms = socket->options.connect_timeout_ms != 0 ? socket->options.connect_timeout_ms : 3000;
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: connection pending, scheduling timeout task", (void*)socket,
                    socket->io_handle.fd);
    zuro_task_init(&impl->connect_timeout_task, s_connect_timeout, socket, "socket_connect_timeout");
    impl->timeout_scheduled = true;
    zuro_event_loop_schedule_task_future(options->event_loop, &impl->connect_timeout_task,
                                         now + timeout_ms * 1000000ULL);
    return ZURO_OP_SUCCESS;
}

static int s_bind(struct zuro_socket* socket, const struct zuro_socket_endpoint* local_endpoint) {
    if (socket->state != ZURO_SOCKET_INIT) {
        socket->state = ZURO_SOCKET_ERRORED;
        return zuro_raise_error(ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
    }
    if (zuro_socket_validate_port_for_bind(local_endpoint->port, socket->options.domain)) return ZURO_OP_ERR;
    // A server restarted on its port must not wait for the connections it closed to leave TIME-WAIT; the
    // port stays its own while it listens.
    if (socket->options.type == ZURO_SOCKET_STREAM && socket->options.domain != ZURO_SOCKET_LOCAL &&
        compat_net_allow_address_reuse(socket->io_handle.fd)) {
        ZURO_LOGF_WARN(ZURO_LS_IO_SOCKET,
                       "id=%p fd=%d: setsockopt() call for enabling SO_REUSEADDR failed with errno %d", (void*)socket,
                       socket->io_handle.fd, errno);
    }
    if (compat_net_bind(socket->io_handle.fd, (enum compat_net_domain)socket->options.domain, local_endpoint->address,
                        local_endpoint->port)) {
        int error = s_map_errno(errno);
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: error binding. error %d", (void*)socket, socket->io_handle.fd,
                        error);
        socket->state = ZURO_SOCKET_ERRORED;
        return zuro_raise_error(error);
    }
    socket->local_endpoint = *local_endpoint;
    if (socket->options.domain != ZURO_SOCKET_LOCAL) {
        compat_net_local_endpoint(socket->io_handle.fd, socket->local_endpoint.address,
                                  sizeof(socket->local_endpoint.address), &socket->local_endpoint.port);
    }
    // A bound datagram socket receives at once: nothing like listen and accept comes between.
    bool datagram = socket->options.type == ZURO_SOCKET_DGRAM;
    ZURO_LOGF_INFO(ZURO_LS_IO_SOCKET,
                   datagram ? "id=%p fd=%d: binding to udp %s:%u" : "id=%p fd=%d: binding to tcp %s:%u", (void*)socket,
                   socket->io_handle.fd, socket->local_endpoint.address, (unsigned)socket->local_endpoint.port);
    socket->state = datagram ? ZURO_SOCKET_CONNECTED_READ : ZURO_SOCKET_BOUND;
    return ZURO_OP_SUCCESS;
}

static int s_listen(struct zuro_socket* socket, int backlog_size) {
    if (socket->options.type == ZURO_SOCKET_DGRAM) return zuro_raise_error(ZURO_IO_SOCKET_INVALID_OPERATION_FOR_TYPE);
    if (socket->state != ZURO_SOCKET_BOUND) return zuro_raise_error(ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
    ZURO_LOGF_INFO(ZURO_LS_IO_SOCKET, "id=%p fd=%d: starting listen with backlog %d", (void*)socket,
                   socket->io_handle.fd, backlog_size);
    if (compat_net_listen(socket->io_handle.fd, backlog_size)) {
        int error = s_map_errno(errno);
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: listen failed with error code %d", (void*)socket,
                        socket->io_handle.fd, error);
        socket->state = ZURO_SOCKET_ERRORED;
        return zuro_raise_error(error);
    }
    socket->state = ZURO_SOCKET_LISTENING;
    return ZURO_OP_SUCCESS;
}

// Takes every waiting connection; each goes to the callback connected and without a loop.
static void s_accept_all(struct zuro_socket* listener) {
    struct posix_socket* impl = listener->impl;
    while (listener->state == ZURO_SOCKET_LISTENING) {
        char peer[ZURO_ADDRESS_MAX_LEN];
        uint32_t peer_port = 0;
        ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: performing non-blocking accept", (void*)listener,
                        listener->io_handle.fd);
        int fd = compat_net_accept(listener->io_handle.fd, peer, sizeof(peer), &peer_port);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: no pending incoming connections, exiting loop.",
                                (void*)listener, listener->io_handle.fd);
                return;
            }
            int error = s_map_errno(errno);
            ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: accept failed with error %d", (void*)listener,
                            listener->io_handle.fd, error);
            if (impl->listener.on_accept_result != NULL) {
                impl->listener.on_accept_result(listener, error, NULL, impl->listener.on_accept_result_user_data);
            }
            return;
        }
        struct zuro_socket* accepted = zuro_mem_calloc(listener->allocator, 1, sizeof(*accepted));
        struct posix_socket* accepted_impl = zuro_mem_calloc(listener->allocator, 1, sizeof(*accepted_impl));
        accepted_impl->socket = accepted;
        zuro_linked_list_init(&accepted_impl->write_queue);
        zuro_linked_list_init(&accepted_impl->written_queue);
        accepted->vtable = listener->vtable;
        accepted->allocator = listener->allocator;
        accepted->options = listener->options;
        accepted->io_handle.fd = fd;
        accepted->impl = accepted_impl;
        accepted->local_endpoint = listener->local_endpoint;
        snprintf(accepted->remote_endpoint.address, sizeof(accepted->remote_endpoint.address), "%s", peer);
        accepted->remote_endpoint.port = peer_port;
        accepted->state = ZURO_SOCKET_CONNECTED_READ | ZURO_SOCKET_CONNECTED_WRITE;
        if (listener->options.domain != ZURO_SOCKET_LOCAL) s_set_options(accepted, &listener->options);
        ZURO_LOGF_INFO(ZURO_LS_IO_SOCKET, "id=%p fd=%d: incoming connection accepted from %s:%u.", (void*)listener,
                       listener->io_handle.fd, peer, (unsigned)peer_port);
        impl->listener.on_accept_result(listener, 0, accepted, impl->listener.on_accept_result_user_data);
    }
}

static void s_on_listener_event(struct zuro_event_loop* loop, struct zuro_io_handle* handle, int events,
                                void* user_data) {
    (void)loop;
    (void)handle;
    (void)events;
    struct zuro_socket* listener = user_data;
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: accept event triggered.", (void*)listener, listener->io_handle.fd);
    s_accept_all(listener);
}

static void s_accept_started_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_socket* listener = arg;
    struct posix_socket* impl = listener->impl;
    impl->accept_started_scheduled = false;
    if (status != ZURO_TASK_STATUS_RUN_READY) return;
    if (impl->listener.on_accept_start != NULL) {
        impl->listener.on_accept_start(listener, 0, impl->listener.on_accept_start_user_data);
    }
    s_accept_all(listener);
}

static int s_start_accept(struct zuro_socket* socket, struct zuro_event_loop* accept_loop,
                          const struct zuro_socket_listener_options* options) {
    struct posix_socket* impl = socket->impl;
    if (socket->state != ZURO_SOCKET_LISTENING) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET,
                        "id=%p fd=%d: invalid state for start_accept operation. You must call listen first.",
                        (void*)socket, socket->io_handle.fd);
        return zuro_raise_error(ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
    }
    if (socket->event_loop != NULL && socket->event_loop != accept_loop) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: is already assigned to event-loop %p.", (void*)socket,
                        socket->io_handle.fd, (void*)socket->event_loop);
        return zuro_raise_error(ZURO_IO_EVENT_LOOP_ALREADY_ASSIGNED);
    }
    if (options == NULL || options->on_accept_result == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    impl->listener = *options;
    socket->event_loop = accept_loop;
    if (!impl->subscribed) {
        if (zuro_event_loop_subscribe_to_io_events(accept_loop, &socket->io_handle, ZURO_IO_EVENT_TYPE_READABLE,
                                                   s_on_listener_event, socket)) {
            socket->state = ZURO_SOCKET_ERRORED;
            return ZURO_OP_ERR;
        }
        impl->subscribed = true;
    }
    impl->accept_started_scheduled = true;
    zuro_task_init(&impl->accept_started_task, s_accept_started_task, socket, "SocketOnAcceptStartResultTask");
    zuro_event_loop_schedule_task_now(accept_loop, &impl->accept_started_task);
    return ZURO_OP_SUCCESS;
}

// An operation handed from another thread to the socket's loop, with what the caller waits on.
struct loop_call {
    struct zuro_task task;
    struct zuro_socket* socket;
    int (*operation)(struct zuro_socket* socket);
    struct zuro_mutex lock;
    struct zuro_condition_variable signal;
    bool done;
    int result;
    int error;
};

// Runs cancelled too: a loop being destroyed runs its tasks on the destroying thread, which then counts as
// the loop's thread, and the caller must not wait for ever.
static void s_loop_call_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct loop_call* call = arg;
    int result = call->operation(call->socket);
    int error = result == ZURO_OP_SUCCESS ? 0 : zuro_last_error();
    zuro_mutex_lock(&call->lock);
    call->result = result;
    call->error = error;
    call->done = true;
    zuro_condition_variable_notify_one(&call->signal);
    zuro_mutex_unlock(&call->lock);
}

static bool s_loop_call_done(void* arg) {
    return ((struct loop_call*)arg)->done;
}

// Runs the operation on the socket's loop and returns once it has run there, with its result and error.
static int s_run_on_loop_and_wait(struct zuro_socket* socket, int (*operation)(struct zuro_socket* socket),
                                  const char* task_name) {
    struct loop_call call = {.socket = socket,
                             .operation = operation,
                             .lock = ZURO_MUTEX_INIT,
                             .signal = ZURO_CONDITION_VARIABLE_INIT};
    zuro_task_init(&call.task, s_loop_call_task, &call, task_name);
    zuro_mutex_lock(&call.lock);
    zuro_event_loop_schedule_task_now(socket->event_loop, &call.task);
    zuro_condition_variable_wait_pred(&call.signal, &call.lock, s_loop_call_done, &call);
    zuro_mutex_unlock(&call.lock);
    zuro_mutex_clean_up(&call.lock);
    zuro_condition_variable_clean_up(&call.signal);
    return call.result == ZURO_OP_SUCCESS ? ZURO_OP_SUCCESS : zuro_raise_error(call.error);
}

static bool s_called_off_loop_thread(struct zuro_socket* socket) {
    return socket->event_loop != NULL && !zuro_event_loop_thread_is_callers_thread(socket->event_loop);
}

static int s_stop_accept(struct zuro_socket* socket) {
    struct posix_socket* impl = socket->impl;
    if (socket->state != ZURO_SOCKET_LISTENING) return zuro_raise_error(ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
    ZURO_LOGF_INFO(ZURO_LS_IO_SOCKET, "id=%p fd=%d: shutting down accept.", (void*)socket, socket->io_handle.fd);
    if (s_called_off_loop_thread(socket)) {
        // Accept callbacks run on the loop: stopping there and waiting means none runs once the caller returns.
        // On the loop the stop fails only when the listener was closed first; its state then stays CLOSED.
        int fd = socket->io_handle.fd;
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET,
                        "id=%p fd=%d: accept is shutting down, but it was called outside the  event-loop thread. "
                        "Blocking waiting on shutdown",
                        (void*)socket, fd);
        int result = s_run_on_loop_and_wait(socket, s_stop_accept, "socket_stop_accept");
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: accept shutdown completed", (void*)socket, fd);
        return result;
    }
    if (impl->accept_started_scheduled) zuro_event_loop_cancel_task(socket->event_loop, &impl->accept_started_task);
    if (impl->subscribed) {
        zuro_event_loop_unsubscribe_from_io_events(socket->event_loop, &socket->io_handle);
        impl->subscribed = false;
    }
    return ZURO_OP_SUCCESS;
}

static int s_close(struct zuro_socket* socket);

// A listener's accept callbacks run on its loop; closing it there and waiting means none runs, and no
// connection is taken, once the caller has its answer.
static int s_close_listener_from_other_thread(struct zuro_socket* socket) {
    int fd = socket->io_handle.fd;
    ZURO_LOGF_INFO(ZURO_LS_IO_SOCKET,
                   "id=%p fd=%d: closing from a different thread than the socket is running from. Blocking until it "
                   "closes down.",
                   (void*)socket, fd);
    int result = s_run_on_loop_and_wait(socket, s_close, "socket_close");
    ZURO_LOGF_INFO(ZURO_LS_IO_SOCKET, "id=%p fd=%d: close task completed.", (void*)socket, fd);
    return result;
}

static int s_close(struct zuro_socket* socket) {
    struct posix_socket* impl = socket->impl;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: closing", (void*)socket, socket->io_handle.fd);
    if (s_called_off_loop_thread(socket)) {
        // Any other socket's completions and callbacks may be running on its loop right now: closing it
        // under them is refused and leaves it open and usable.
        if (socket->state != ZURO_SOCKET_LISTENING) {
            return zuro_raise_error(ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
        }
        return s_close_listener_from_other_thread(socket);
    }
    if (impl->accept_started_scheduled) {
        impl->accept_started_scheduled = false;
        zuro_event_loop_cancel_task(socket->event_loop, &impl->accept_started_task);
    }
    if (impl->timeout_scheduled) {
        impl->timeout_scheduled = false;
        zuro_event_loop_cancel_task(socket->event_loop, &impl->connect_timeout_task);
    }
    if (impl->readable_kick_scheduled) zuro_event_loop_cancel_task(socket->event_loop, &impl->readable_kick_task);
    if (impl->subscribed) {
        zuro_event_loop_unsubscribe_from_io_events(socket->event_loop, &socket->io_handle);
        impl->subscribed = false;
    }
    if (socket->io_handle.fd >= 0) {
        compat_net_close(socket->io_handle.fd);
        socket->io_handle.fd = -1;
    }
    socket->state = ZURO_SOCKET_CLOSED;
    while (!zuro_linked_list_empty(&impl->write_queue)) {
        struct zuro_linked_list_node* node = zuro_linked_list_pop_front(&impl->write_queue);
        struct write_request* request = ZURO_CONTAINER_OF(node, struct write_request, node);
        request->error_code = ZURO_IO_SOCKET_CLOSED;
        zuro_linked_list_push_back(&impl->written_queue, &request->node);
    }
    if (impl->written_task_scheduled) {
        zuro_event_loop_cancel_task(socket->event_loop, &impl->written_task);
    } else if (!zuro_linked_list_empty(&impl->written_queue)) {
        s_process_written(NULL, impl, ZURO_TASK_STATUS_CANCELED);
    }
    if (impl->close_complete_fn != NULL) {
        zuro_socket_on_shutdown_complete_fn* fn = impl->close_complete_fn;
        impl->close_complete_fn = NULL;
        fn(impl->close_complete_user_data);
    }
    return ZURO_OP_SUCCESS;
}

static int s_shutdown_dir(struct zuro_socket* socket, enum zuro_channel_direction dir) {
    if (compat_net_shutdown(socket->io_handle.fd, dir == ZURO_CHANNEL_DIR_READ)) {
        return s_fail_state(socket, s_map_errno(errno));
    }
    socket->state &= dir == ZURO_CHANNEL_DIR_READ ? ~ZURO_SOCKET_CONNECTED_READ : ~ZURO_SOCKET_CONNECTED_WRITE;
    return ZURO_OP_SUCCESS;
}

// A named interface carries all of the socket's traffic. The system binds a socket to it only when the
// interface exists, and may ask for privilege (older kernels always, newer ones to change an earlier binding).
static int s_bind_to_interface(struct zuro_socket* socket) {
    const char* name = socket->options.network_interface_name;
    int fd = socket->io_handle.fd;
    if (memchr(name, '\0', ZURO_NETWORK_INTERFACE_NAME_MAX) == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET,
                        "id=%p fd=%d: network_interface_name max length must be less or equal than %d bytes including "
                        "NULL terminated",
                        (void*)socket, fd, ZURO_NETWORK_INTERFACE_NAME_MAX);
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_OPTIONS);
    }
    if (name[0] == '\0') return ZURO_OP_SUCCESS;
    if (socket->options.domain == ZURO_SOCKET_LOCAL) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: network_interface_name does not apply to local endpoints.",
                        (void*)socket, fd);
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_OPTIONS);
    }
    if (compat_net_bind_to_interface(fd, name)) {
        int error_no = errno;
        // No such interface: the name itself is wrong.
        int error = error_no == ENODEV ? ZURO_IO_SOCKET_INVALID_OPTIONS : s_map_errno(error_no);
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: binding to network interface %s failed with errno %d (%s)",
                        (void*)socket, fd, name, error_no, zuro_error_name(error));
        return zuro_raise_error(error);
    }
    return ZURO_OP_SUCCESS;
}

// No-delay and keep-alive are TCP's; a setting the system refuses is logged and the others still apply.
static void s_apply_stream_options(struct zuro_socket* socket) {
    const struct zuro_socket_options* options = &socket->options;
    int fd = socket->io_handle.fd;
    if (options->tcp_no_delay != 0 && compat_net_set_no_delay(fd, options->tcp_no_delay == 1)) {
        ZURO_LOGF_WARN(ZURO_LS_IO_SOCKET, "id=%p fd=%d: setsockopt() call for TCP_NODELAY failed with errno %d",
                       (void*)socket, fd, errno);
    }
    if (options->keepalive) {
        const bool with_timings = options->keep_alive_interval_sec != 0 && options->keep_alive_timeout_sec != 0;
        if (compat_net_set_keep_alive(fd, options->keep_alive_timeout_sec, options->keep_alive_interval_sec)) {
            ZURO_LOGF_WARN(ZURO_LS_IO_SOCKET,
                           with_timings ? "id=%p fd=%d: setsockopt() call for setting keep-alive values failed with errno %d"
                                        : "id=%p fd=%d: setsockopt() call for enabling keep-alive failed with errno %d",
                           (void*)socket, fd, errno);
        }
    }
    if (options->keep_alive_max_failed_probes != 0 &&
        compat_net_set_keep_alive_probes(fd, options->keep_alive_max_failed_probes)) {
        ZURO_LOGF_WARN(ZURO_LS_IO_SOCKET,
                       "id=%p fd=%d: setsockopt() call for setting keep-alive probe count value failed with errno %d",
                       (void*)socket, fd, errno);
    }
}

static int s_set_options(struct zuro_socket* socket, const struct zuro_socket_options* options) {
    // The kind of socket was fixed when it was made.
    if (options->domain != socket->options.domain || options->type != socket->options.type) {
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_OPTIONS);
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET,
                    "id=%p fd=%d: setting socket options to: keep-alive %d, keep idle %d, keep-alive interval %d, max "
                    "failed probe count %d",
                    (void*)socket, socket->io_handle.fd, (int)options->keepalive, (int)options->keep_alive_timeout_sec,
                    (int)options->keep_alive_interval_sec, (int)options->keep_alive_max_failed_probes);
    socket->options = *options;
    if (options->domain != ZURO_SOCKET_LOCAL && options->type == ZURO_SOCKET_STREAM) s_apply_stream_options(socket);
    return s_bind_to_interface(socket);
}

static int s_assign_to_event_loop(struct zuro_socket* socket, struct zuro_event_loop* event_loop) {
    struct posix_socket* impl = socket->impl;
    if (socket->event_loop != NULL) return zuro_raise_error(ZURO_IO_EVENT_LOOP_ALREADY_ASSIGNED);
    socket->event_loop = event_loop;
    // An accepted connection gets its readiness events from the loop it is given.
    if ((socket->state & ZURO_SOCKET_CONNECTED_READ) && !impl->subscribed) {
        if (zuro_event_loop_subscribe_to_io_events(event_loop, &socket->io_handle,
                                                   ZURO_IO_EVENT_TYPE_READABLE | ZURO_IO_EVENT_TYPE_WRITABLE,
                                                   s_on_socket_event, socket)) {
            socket->event_loop = NULL;
            return ZURO_OP_ERR;
        }
        impl->subscribed = true;
    }
    return ZURO_OP_SUCCESS;
}

static void s_readable_kick(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_socket* socket = arg;
    struct posix_socket* impl = socket->impl;
    impl->readable_kick_scheduled = false;
    if (status == ZURO_TASK_STATUS_RUN_READY && socket->readable_fn != NULL && zuro_socket_is_open(socket)) {
        socket->readable_fn(socket, 0, socket->readable_user_data);
    }
}

static int s_subscribe_to_readable_events(struct zuro_socket* socket, zuro_socket_on_readable_fn* on_readable,
                                          void* user_data) {
    if (!(socket->state & ZURO_SOCKET_CONNECTED_READ)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: Attempt to subscribe to an unconnected socket.", (void*)socket,
                        socket->io_handle.fd);
        return zuro_raise_error(ZURO_IO_SOCKET_NOT_CONNECTED);
    }
    if (socket->readable_fn != NULL) return zuro_raise_error(ZURO_ERROR_IO_ALREADY_SUBSCRIBED);
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: subscribing to readable event", (void*)socket,
                    socket->io_handle.fd);
    socket->readable_fn = on_readable;
    socket->readable_user_data = user_data;
    // Bytes may have arrived before anyone listened; the edge is gone, so look once.
    struct posix_socket* impl = socket->impl;
    impl->readable_kick_scheduled = true;
    zuro_task_init(&impl->readable_kick_task, s_readable_kick, socket, "socket_initial_readable");
    zuro_event_loop_schedule_task_now(socket->event_loop, &impl->readable_kick_task);
    return ZURO_OP_SUCCESS;
}

static int s_read(struct zuro_socket* socket, struct zuro_byte_buf* buffer, size_t* amount_read) {
    *amount_read = 0;
    int fd = socket->io_handle.fd;
    if (socket->event_loop == NULL || !zuro_event_loop_thread_is_callers_thread(socket->event_loop)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: Read can only be called from the owning event-loop's thread.",
                        (void*)socket, fd);
        return zuro_raise_error(ZURO_ERROR_IO_EVENT_LOOP_THREAD_ONLY);
    }
    if (!(socket->state & ZURO_SOCKET_CONNECTED_READ)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: Attempt to read from an unconnected socket.", (void*)socket,
                        fd);
        return zuro_raise_error(ZURO_IO_SOCKET_NOT_CONNECTED);
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: reading from socket", (void*)socket, fd);
    size_t room = buffer->capacity - buffer->len;
    ssize_t result = compat_net_read(fd, buffer->buffer + buffer->len, room);
    if (result > 0) {
        buffer->len += (size_t)result;
        *amount_read = (size_t)result;
        ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: read %d bytes from socket", (void*)socket, fd, (int)result);
        return ZURO_OP_SUCCESS;
    }
    if (result == 0) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: socket closed gracefully", (void*)socket, fd);
        // The peer ended only its sending half: what is still to be written to it (the answers to what it
        // sent) can go out.
        socket->state &= ~ZURO_SOCKET_CONNECTED_READ;
        return zuro_raise_error(ZURO_IO_SOCKET_CLOSED);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The socket's subscription tells when bytes arrive: there is nothing to arm.
        ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: read would block, returning", (void*)socket, fd);
        return zuro_raise_error(ZURO_IO_READ_WOULD_BLOCK);
    }
    int error = s_map_errno(errno);
    ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: read failed with error %d (%s)", (void*)socket, fd, error,
                    zuro_error_name(error));
    return s_fail_state(socket, error);
}

static int s_write(struct zuro_socket* socket, const struct zuro_byte_cursor* cursor,
                   zuro_socket_on_write_completed_fn* written_fn, void* user_data) {
    struct posix_socket* impl = socket->impl;
    if (socket->event_loop == NULL || !zuro_event_loop_thread_is_callers_thread(socket->event_loop)) {
        return zuro_raise_error(ZURO_ERROR_IO_EVENT_LOOP_THREAD_ONLY);
    }
    if (!(socket->state & ZURO_SOCKET_CONNECTED_WRITE)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p fd=%d: cannot write because it is not connected", (void*)socket,
                        socket->io_handle.fd);
        return zuro_raise_error(ZURO_IO_SOCKET_NOT_CONNECTED);
    }
    struct write_request* request = zuro_mem_calloc(socket->allocator, 1, sizeof(*request));
    request->cursor_cpy = *cursor;
    request->original_length = cursor->len;
    request->written_fn = written_fn;
    request->user_data = user_data;
    bool was_empty = zuro_linked_list_empty(&impl->write_queue);
    zuro_linked_list_push_back(&impl->write_queue, &request->node);
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET, "id=%p fd=%d: queueing write of %llu bytes", (void*)socket,
                    socket->io_handle.fd, (unsigned long long)cursor->len);
    if (was_empty) s_flush_writes(socket);
    return ZURO_OP_SUCCESS;
}

static int s_get_error(struct zuro_socket* socket) {
    if (socket->io_handle.fd < 0) return 0;
    int pending = compat_net_pending_error(socket->io_handle.fd);
    return pending == 0 ? 0 : s_map_errno(pending);
}

static bool s_is_open(struct zuro_socket* socket) {
    return socket->io_handle.fd >= 0;
}

static int s_set_close_complete(struct zuro_socket* socket, zuro_socket_on_shutdown_complete_fn* fn, void* user_data) {
    struct posix_socket* impl = socket->impl;
    impl->close_complete_fn = fn;
    impl->close_complete_user_data = user_data;
    return ZURO_OP_SUCCESS;
}

static int s_set_cleanup_complete(struct zuro_socket* socket, zuro_socket_on_shutdown_complete_fn* fn,
                                  void* user_data) {
    struct posix_socket* impl = socket->impl;
    impl->cleanup_complete_fn = fn;
    impl->cleanup_complete_user_data = user_data;
    return ZURO_OP_SUCCESS;
}

static struct zuro_byte_buf s_get_protocol(const struct zuro_socket* socket) {
    ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "id=%p socket_get_protocol_fn should only be called on a socket using secitem.",
                    (const void*)socket);
    struct zuro_byte_buf empty;
    memset(&empty, 0, sizeof(empty));
    return empty;
}

static struct zuro_string* s_get_server_name(const struct zuro_socket* socket) {
    ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET,
                    "id=%p socket_get_server_name_fn should only be called on a socket using secitem.",
                    (const void*)socket);
    return NULL;
}

static void s_cleanup(struct zuro_socket* socket) {
    struct posix_socket* impl = socket->impl;
    if (impl == NULL) return;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p, fd=%d: cleaning up socket.", (void*)socket, socket->io_handle.fd);
    if (zuro_socket_is_open(socket)) s_close(socket);
    zuro_socket_on_shutdown_complete_fn* cleanup_fn = impl->cleanup_complete_fn;
    void* cleanup_user_data = impl->cleanup_complete_user_data;
    zuro_mem_release(socket->allocator, impl);
    memset(socket, 0, sizeof(*socket));
    socket->io_handle.fd = -1;
    if (cleanup_fn != NULL) cleanup_fn(cleanup_user_data);
}

static const struct zuro_socket_vtable s_vtable = {
    .socket_cleanup_fn = s_cleanup,
    .socket_connect_fn = s_connect,
    .socket_bind_fn = s_bind,
    .socket_listen_fn = s_listen,
    .socket_start_accept_fn = s_start_accept,
    .socket_stop_accept_fn = s_stop_accept,
    .socket_close_fn = s_close,
    .socket_shutdown_dir_fn = s_shutdown_dir,
    .socket_set_options_fn = s_set_options,
    .socket_assign_to_event_loop_fn = s_assign_to_event_loop,
    .socket_subscribe_to_readable_events_fn = s_subscribe_to_readable_events,
    .socket_read_fn = s_read,
    .socket_write_fn = s_write,
    .socket_get_error_fn = s_get_error,
    .socket_is_open_fn = s_is_open,
    .socket_set_close_complete_callback_fn = s_set_close_complete,
    .socket_set_cleanup_complete_callback_fn = s_set_cleanup_complete,
    .socket_get_protocol_fn = s_get_protocol,
    .socket_get_server_name_fn = s_get_server_name,
};

int zuro_socket_init(struct zuro_socket* socket, struct zuro_allocator* alloc, const struct zuro_socket_options* options) {
    switch (options->impl_type) {
        case ZURO_SOCKET_IMPL_PLATFORM_DEFAULT:
        case ZURO_SOCKET_IMPL_POSIX:
            break;
        case ZURO_SOCKET_IMPL_WINSOCK:
            ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "WinSock is not supported on the platform.");
            return zuro_raise_error(ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
        case ZURO_SOCKET_IMPL_APPLE_NETWORK_FRAMEWORK:
            ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "Apple Network Framework is not supported on the platform.");
            return zuro_raise_error(ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
        default:
            ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "Invalid socket implementation type.");
            return zuro_raise_error(ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
    }
    // Datagrams over local endpoints, and VSOCK endpoints, have no socket kind here.
    bool datagram = options->type == ZURO_SOCKET_DGRAM;
    if ((options->type != ZURO_SOCKET_STREAM && !datagram) || options->domain > ZURO_SOCKET_LOCAL ||
        (datagram && options->domain == ZURO_SOCKET_LOCAL)) {
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_OPTIONS);
    }
    memset(socket, 0, sizeof(*socket));
    socket->allocator = alloc;
    socket->options = *options;
    socket->io_handle.fd = datagram ? compat_net_open_datagram((enum compat_net_domain)options->domain)
                                    : compat_net_open_stream((enum compat_net_domain)options->domain);
    if (socket->io_handle.fd < 0) return zuro_raise_error(s_map_errno(errno));
    struct posix_socket* impl = zuro_mem_calloc(alloc, 1, sizeof(*impl));
    impl->socket = socket;
    zuro_linked_list_init(&impl->write_queue);
    zuro_linked_list_init(&impl->written_queue);
    socket->impl = impl;
    socket->vtable = &s_vtable;
    socket->state = ZURO_SOCKET_INIT;
    if (s_set_options(socket, options)) {
        compat_net_close(socket->io_handle.fd);
        zuro_mem_release(alloc, impl);
        socket->impl = NULL;
        return ZURO_OP_ERR;
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET, "id=%p fd=%d: initializing with domain %d and type %d", (void*)socket,
                    socket->io_handle.fd, (int)options->domain, (int)options->type);
    return ZURO_OP_SUCCESS;
}

void zuro_socket_clean_up(struct zuro_socket* socket) {
    if (socket->vtable != NULL) socket->vtable->socket_cleanup_fn(socket);
}

int zuro_socket_connect(struct zuro_socket* socket, const struct zuro_socket_connect_options* options) {
    return socket->vtable->socket_connect_fn(socket, options);
}

int zuro_socket_bind(struct zuro_socket* socket, const struct zuro_socket_endpoint* local_endpoint) {
    return socket->vtable->socket_bind_fn(socket, local_endpoint);
}

int zuro_socket_listen(struct zuro_socket* socket, int backlog_size) {
    return socket->vtable->socket_listen_fn(socket, backlog_size);
}

int zuro_socket_start_accept(struct zuro_socket* socket, struct zuro_event_loop* accept_loop,
                             const struct zuro_socket_listener_options* options) {
    return socket->vtable->socket_start_accept_fn(socket, accept_loop, options);
}

int zuro_socket_stop_accept(struct zuro_socket* socket) {
    return socket->vtable->socket_stop_accept_fn(socket);
}

int zuro_socket_close(struct zuro_socket* socket) {
    return socket->vtable->socket_close_fn(socket);
}

int zuro_socket_shutdown_dir(struct zuro_socket* socket, enum zuro_channel_direction dir) {
    return socket->vtable->socket_shutdown_dir_fn(socket, dir);
}

int zuro_socket_set_options(struct zuro_socket* socket, const struct zuro_socket_options* options) {
    return socket->vtable->socket_set_options_fn(socket, options);
}

int zuro_socket_assign_to_event_loop(struct zuro_socket* socket, struct zuro_event_loop* event_loop) {
    return socket->vtable->socket_assign_to_event_loop_fn(socket, event_loop);
}

struct zuro_event_loop* zuro_socket_get_event_loop(struct zuro_socket* socket) {
    return socket->event_loop;
}

int zuro_socket_subscribe_to_readable_events(struct zuro_socket* socket, zuro_socket_on_readable_fn* on_readable,
                                             void* user_data) {
    return socket->vtable->socket_subscribe_to_readable_events_fn(socket, on_readable, user_data);
}

int zuro_socket_read(struct zuro_socket* socket, struct zuro_byte_buf* buffer, size_t* amount_read) {
    return socket->vtable->socket_read_fn(socket, buffer, amount_read);
}

int zuro_socket_write(struct zuro_socket* socket, const struct zuro_byte_cursor* cursor,
                      zuro_socket_on_write_completed_fn* written_fn, void* user_data) {
    return socket->vtable->socket_write_fn(socket, cursor, written_fn, user_data);
}

int zuro_socket_get_error(struct zuro_socket* socket) {
    return socket->vtable->socket_get_error_fn(socket);
}

bool zuro_socket_is_open(struct zuro_socket* socket) {
    return socket->vtable->socket_is_open_fn(socket);
}

int zuro_socket_set_close_complete_callback(struct zuro_socket* socket, zuro_socket_on_shutdown_complete_fn* fn,
                                            void* user_data) {
    return socket->vtable->socket_set_close_complete_callback_fn(socket, fn, user_data);
}

int zuro_socket_set_cleanup_complete_callback(struct zuro_socket* socket, zuro_socket_on_shutdown_complete_fn* fn,
                                              void* user_data) {
    return socket->vtable->socket_set_cleanup_complete_callback_fn(socket, fn, user_data);
}

static const char* s_ip_domain_name(enum zuro_socket_domain domain) {
    return domain == ZURO_SOCKET_IPV4 ? "IPv4" : "IPv6";
}

int zuro_socket_validate_port_for_bind(uint32_t port, enum zuro_socket_domain domain) {
    switch (domain) {
        case ZURO_SOCKET_IPV4:
        case ZURO_SOCKET_IPV6:
            if (port > UINT16_MAX) {
                ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "Invalid port=%u for %s. Cannot exceed 65535", (unsigned)port,
                                s_ip_domain_name(domain));
                return zuro_raise_error(ZURO_IO_SOCKET_INVALID_ADDRESS);
            }
            return ZURO_OP_SUCCESS;
        case ZURO_SOCKET_LOCAL:
        case ZURO_SOCKET_VSOCK:
            // A local endpoint is a path and takes no port; every VSOCK port, the wildcard included, can be bound.
            return ZURO_OP_SUCCESS;
        default:
            ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "Cannot validate port for unknown domain=%d", (int)domain);
            return zuro_raise_error(ZURO_IO_SOCKET_INVALID_ADDRESS);
    }
}

int zuro_socket_validate_port_for_connect(uint32_t port, enum zuro_socket_domain domain) {
    if (zuro_socket_validate_port_for_bind(port, domain)) return ZURO_OP_ERR;
    if ((domain == ZURO_SOCKET_IPV4 || domain == ZURO_SOCKET_IPV6) && port == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "Invalid port=%u for %s connections. Must use 1-65535", (unsigned)port,
                        s_ip_domain_name(domain));
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_ADDRESS);
    }
    if (domain == ZURO_SOCKET_VSOCK && port == UINT32_MAX) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_SOCKET, "Invalid port for VSOCK connections. Cannot use VMADDR_PORT_ANY (-1U).");
        return zuro_raise_error(ZURO_IO_SOCKET_INVALID_ADDRESS);
    }
    return ZURO_OP_SUCCESS;
}
