/*
 * Describes a socket as a plain struct whose system-specific work sits behind a table of function
 * pointers, with a set of public functions to drive it. A server goes from init through bind,
 * listen and start_accept; a client goes from init to connect and subscribes to readable events
 * before it reads. Operations answer ZURO_OP_SUCCESS or ZURO_OP_ERR, and zuro_last_error gives the
 * reason for a failure. Results that take time come back through callbacks, which receive the user
 * data registered with them.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"

// Non-blocking stream sockets over TCP (IPv4, IPv6) and local (Unix domain) endpoints, and datagram sockets
// over UDP (IPv4, IPv6), driven by the readiness events of their event loop. A socket is touched only on
// its loop's thread once assigned. A datagram socket is readable once bound (state CONNECTED_READ) and has
// no listen or accept.

#ifdef __cplusplus
extern "C" {
#endif

// Declared ahead of the callback types because in C a struct first named inside a parameter list
// is visible in that list alone.
struct zuro_socket;

enum zuro_socket_type { ZURO_SOCKET_STREAM = 0, ZURO_SOCKET_DGRAM = 1 };
// ZURO_SOCKET_LOCAL goes with stream sockets; init refuses it for datagrams with
// ZURO_IO_SOCKET_INVALID_OPTIONS.
enum zuro_socket_domain { ZURO_SOCKET_IPV4 = 0, ZURO_SOCKET_IPV6 = 1, ZURO_SOCKET_LOCAL = 2, ZURO_SOCKET_VSOCK = 3 };
enum zuro_socket_impl_type {
    ZURO_SOCKET_IMPL_PLATFORM_DEFAULT = 0,
    ZURO_SOCKET_IMPL_POSIX = 1,
    ZURO_SOCKET_IMPL_WINSOCK = 2,
    ZURO_SOCKET_IMPL_APPLE_NETWORK_FRAMEWORK = 3,
};

#define ZURO_NETWORK_INTERFACE_NAME_MAX 16
#define ZURO_ADDRESS_MAX_LEN 256

// Zeroed options are a usable start: they mean an IPv4 stream socket of the platform's default
// implementation, with keep-alive off and no interface name.
struct zuro_socket_options {
    enum zuro_socket_type type;
    enum zuro_socket_domain domain;
    enum zuro_socket_impl_type impl_type;
    uint32_t connect_timeout_ms;
    uint16_t keep_alive_interval_sec;
    // Idle seconds before the first probe (TCP_KEEPIDLE), whereas the interval above is the gap
    // between probes (TCP_KEEPINTVL).
    uint16_t keep_alive_timeout_sec;
    // Applied as TCP_KEEPCNT even while keepalive is false, so that it already holds if keep-alive
    // is turned on later.
    uint16_t keep_alive_max_failed_probes;
    bool keepalive;
    int tcp_no_delay;
    // The 16 bytes include the terminator: a name that fills them all is refused, and so is any
    // name on a local endpoint.
    char network_interface_name[ZURO_NETWORK_INTERFACE_NAME_MAX];
};

struct zuro_socket_endpoint {
    // A numeric IP address, or a path for the local domain. Host names such as "localhost" are
    // refused, not resolved.
    char address[ZURO_ADDRESS_MAX_LEN];
    // Wider than an IP port because VSOCK ports use the full 32 bits. Binding an IP socket to 0
    // lets the system choose a port.
    uint32_t port;
};

// Single bits that can be combined: a connected socket that reads and writes has state 0x004 |
// 0x008 = 0x00C. Test one direction with a mask, not with equality.
enum zuro_socket_state {
    ZURO_SOCKET_INIT = 0x001,
    ZURO_SOCKET_CONNECTING = 0x002,
    ZURO_SOCKET_CONNECTED_READ = 0x004,
    ZURO_SOCKET_CONNECTED_WRITE = 0x008,
    ZURO_SOCKET_WAITING_ON_READABLE = 0x010,
    ZURO_SOCKET_BOUND = 0x020,
    ZURO_SOCKET_LISTENING = 0x040,
    ZURO_SOCKET_TIMEDOUT = 0x080,
    ZURO_SOCKET_CLOSED = 0x100,
    ZURO_SOCKET_ERRORED = 0x200,
};

typedef void(zuro_socket_on_connection_result_fn)(struct zuro_socket* socket, int error_code, void* user_data);
typedef void(zuro_socket_on_readable_fn)(struct zuro_socket* socket, int error_code, void* user_data);
typedef void(zuro_socket_on_write_completed_fn)(struct zuro_socket* socket, int error_code, size_t bytes_written,
                                               void* user_data);
// Carries no socket pointer, so the receiver has to find its own state through user_data.
typedef void(zuro_socket_on_shutdown_complete_fn)(void* user_data);

typedef void(zuro_socket_on_accept_result_fn)(struct zuro_socket* listener, int error_code,
                                              struct zuro_socket* new_socket, void* user_data);
typedef void(zuro_socket_on_accept_started_fn)(struct zuro_socket* listener, int error_code, void* user_data);

struct zuro_socket_listener_options {
    zuro_socket_on_accept_result_fn* on_accept_result;
    void* on_accept_result_user_data;
    zuro_socket_on_accept_started_fn* on_accept_start;
    void* on_accept_start_user_data;
};

struct zuro_socket_connect_options {
    const struct zuro_socket_endpoint* remote_endpoint;
    // Required for stream sockets. A datagram socket may leave it null: it is then connected when
    // the call returns, and on_connection_result is not called.
    struct zuro_event_loop* event_loop;
    zuro_socket_on_connection_result_fn* on_connection_result;
    void* user_data;
};

// One implementation's operations. Sockets point to a const table, so sockets of one
// implementation can share it and keep their own data in the struct below.
struct zuro_socket_vtable {
    void (*socket_cleanup_fn)(struct zuro_socket* socket);
    int (*socket_connect_fn)(struct zuro_socket* socket, const struct zuro_socket_connect_options* options);
    int (*socket_bind_fn)(struct zuro_socket* socket, const struct zuro_socket_endpoint* local_endpoint);
    int (*socket_listen_fn)(struct zuro_socket* socket, int backlog_size);
    int (*socket_start_accept_fn)(struct zuro_socket* socket, struct zuro_event_loop* accept_loop,
                                  const struct zuro_socket_listener_options* listener_options);
    int (*socket_stop_accept_fn)(struct zuro_socket* socket);
    int (*socket_close_fn)(struct zuro_socket* socket);
    int (*socket_shutdown_dir_fn)(struct zuro_socket* socket, enum zuro_channel_direction dir);
    int (*socket_set_options_fn)(struct zuro_socket* socket, const struct zuro_socket_options* options);
    int (*socket_assign_to_event_loop_fn)(struct zuro_socket* socket, struct zuro_event_loop* event_loop);
    int (*socket_subscribe_to_readable_events_fn)(struct zuro_socket* socket, zuro_socket_on_readable_fn* on_readable,
                                                  void* user_data);
    int (*socket_read_fn)(struct zuro_socket* socket, struct zuro_byte_buf* buffer, size_t* amount_read);
    int (*socket_write_fn)(struct zuro_socket* socket, const struct zuro_byte_cursor* cursor,
                           zuro_socket_on_write_completed_fn* written_fn, void* user_data);
    int (*socket_get_error_fn)(struct zuro_socket* socket);
    bool (*socket_is_open_fn)(struct zuro_socket* socket);
    int (*socket_set_close_complete_callback_fn)(struct zuro_socket* socket, zuro_socket_on_shutdown_complete_fn* fn,
                                                 void* user_data);
    int (*socket_set_cleanup_complete_callback_fn)(struct zuro_socket* socket,
                                                   zuro_socket_on_shutdown_complete_fn* fn, void* user_data);
    struct zuro_byte_buf (*socket_get_protocol_fn)(const struct zuro_socket* socket);
    struct zuro_string* (*socket_get_server_name_fn)(const struct zuro_socket* socket);
};

struct zuro_socket {
    const struct zuro_socket_vtable* vtable;
    struct zuro_allocator* allocator;
    // After a bind to port 0 this holds the port the system chose.
    struct zuro_socket_endpoint local_endpoint;
    struct zuro_socket_endpoint remote_endpoint;
    struct zuro_socket_options options;
    struct zuro_io_handle io_handle;
    struct zuro_event_loop* event_loop;
    // Set by zuro_socket_handler_new. Write completions look here for the handler whose byte count
    // they add to, and accept null.
    struct zuro_channel_handler* handler;
    // An int and not the enum, since it holds combinations of zuro_socket_state bits.
    int state;
    zuro_socket_on_readable_fn* readable_fn;
    void* readable_user_data;
    zuro_socket_on_connection_result_fn* connection_result_fn;
    void* connect_accept_user_data;
    void* impl;
};

int zuro_socket_init(struct zuro_socket* socket, struct zuro_allocator* alloc, const struct zuro_socket_options* options);
// Releases what the socket holds but not the struct itself, which may be a member or a local of
// its owner.
void zuro_socket_clean_up(struct zuro_socket* socket);
int zuro_socket_connect(struct zuro_socket* socket, const struct zuro_socket_connect_options* options);
int zuro_socket_bind(struct zuro_socket* socket, const struct zuro_socket_endpoint* local_endpoint);
// Needs a bound stream socket; calling it before bind fails with
// ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE.
int zuro_socket_listen(struct zuro_socket* socket, int backlog_size);
// Accepted sockets reach the callback connected and without a loop: assign one before using them. The
// callback owns them (clean up and free with the listener's allocator).
int zuro_socket_start_accept(struct zuro_socket* socket, struct zuro_event_loop* accept_loop,
                             const struct zuro_socket_listener_options* options);
// Returns the socket to ZURO_SOCKET_LISTENING: the system goes on queueing connections until
// accepting starts again or the socket closes.
int zuro_socket_stop_accept(struct zuro_socket* socket);
// From another thread, a listener is closed by its loop before the call returns, while a connected
// socket refuses and stays open.
int zuro_socket_close(struct zuro_socket* socket);
int zuro_socket_shutdown_dir(struct zuro_socket* socket, enum zuro_channel_direction dir);
// The type is fixed at init; options that name another type are refused and the old ones stay in
// force.
int zuro_socket_set_options(struct zuro_socket* socket, const struct zuro_socket_options* options);
int zuro_socket_assign_to_event_loop(struct zuro_socket* socket, struct zuro_event_loop* event_loop);
struct zuro_event_loop* zuro_socket_get_event_loop(struct zuro_socket* socket);
int zuro_socket_subscribe_to_readable_events(struct zuro_socket* socket, zuro_socket_on_readable_fn* on_readable,
                                             void* user_data);
// On a refusal from the wrong thread, amount_read is set to 0 and no data is taken.
int zuro_socket_read(struct zuro_socket* socket, struct zuro_byte_buf* buffer, size_t* amount_read);
int zuro_socket_write(struct zuro_socket* socket, const struct zuro_byte_cursor* cursor,
                      zuro_socket_on_write_completed_fn* written_fn, void* user_data);
int zuro_socket_get_error(struct zuro_socket* socket);
bool zuro_socket_is_open(struct zuro_socket* socket);
int zuro_socket_set_close_complete_callback(struct zuro_socket* socket, zuro_socket_on_shutdown_complete_fn* fn,
                                            void* user_data);
int zuro_socket_set_cleanup_complete_callback(struct zuro_socket* socket, zuro_socket_on_shutdown_complete_fn* fn,
                                              void* user_data);
// Port rules for binding: IP ports fit 16 bits, local and VSOCK endpoints take any. Connecting also
// refuses IP port 0 and the VSOCK wildcard port. Failures raise ZURO_IO_SOCKET_INVALID_ADDRESS.
int zuro_socket_validate_port_for_bind(uint32_t port, enum zuro_socket_domain domain);
int zuro_socket_validate_port_for_connect(uint32_t port, enum zuro_socket_domain domain);

// The socket channel handler: first handler of client channels, reading at most max_read_size per tick.
struct zuro_channel_handler* zuro_socket_handler_new(struct zuro_allocator* allocator, struct zuro_socket* socket,
                                                     struct zuro_channel_slot* slot, size_t max_read_size);

#ifdef __cplusplus
}
#endif
