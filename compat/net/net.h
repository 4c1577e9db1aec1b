#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Non-blocking stream and datagram sockets and name resolution over the POSIX calls: the stand-in for the platform's
// socket and resolver interfaces. Failures return -1 and leave the reason in errno (resolution returns the
// getaddrinfo code); the runtime's socket layer maps them to its own errors.

#ifdef __cplusplus
extern "C" {
#endif

enum compat_net_domain { COMPAT_NET_IPV4 = 0, COMPAT_NET_IPV6 = 1, COMPAT_NET_LOCAL = 2 };

// A close-on-exec, non-blocking stream socket of the domain.
int compat_net_open_stream(enum compat_net_domain domain);
// A close-on-exec, non-blocking datagram socket of an IP domain.
int compat_net_open_datagram(enum compat_net_domain domain);
// Starts the connection; 0 when connected at once, -1 with errno EINPROGRESS while under way. LOCAL takes a
// file-system path as the address and ignores the port.
int compat_net_connect(int fd, enum compat_net_domain domain, const char* address, uint32_t port);
// Binds to the address and port (LOCAL: the path) and, for listen, starts accepting with the backlog.
int compat_net_bind(int fd, enum compat_net_domain domain, const char* address, uint32_t port);
int compat_net_listen(int fd, int backlog);
// Lets a TCP socket bind a port whose earlier connections still wait in TIME-WAIT (SO_REUSEADDR); a port
// another socket listens on stays refused.
int compat_net_allow_address_reuse(int fd);
// A close-on-exec, non-blocking connection from the listener, with the peer's address text and port
// (empty and 0 for local endpoints); -1 with errno EAGAIN when none is waiting.
int compat_net_accept(int listener_fd, char* peer_address, size_t peer_address_size, uint32_t* peer_port);
// Pending error of the socket (0 when connected), the value of SO_ERROR.
int compat_net_pending_error(int fd);
// Local or peer address text and port; false when unavailable.
bool compat_net_local_endpoint(int fd, char* address, size_t address_size, uint32_t* port);
ssize_t compat_net_read(int fd, uint8_t* buffer, size_t length);
// Never raises SIGPIPE.
ssize_t compat_net_write(int fd, const uint8_t* buffer, size_t length);
// TCP options, each -1 with errno on failure. Keep-alive on, with its idle time and probe interval when given
// (both non-zero); the number of unanswered probes that drops the connection; no-delay on or off.
int compat_net_set_keep_alive(int fd, uint16_t keep_alive_idle_s, uint16_t keep_alive_interval_s);
int compat_net_set_keep_alive_probes(int fd, uint16_t probes);
int compat_net_set_no_delay(int fd, bool no_delay);
// Confines the socket's traffic to the named interface (SO_BINDTODEVICE); a socket already bound to it is
// left as it is, since binding again may need privilege. errno ENODEV when no interface has the name.
int compat_net_bind_to_interface(int fd, const char* name);
int compat_net_shutdown(int fd, bool read_direction);
void compat_net_close(int fd);
// Whether the text is a numeric IPv4 or IPv6 address.
bool compat_net_is_ipv4_literal(const char* text);
bool compat_net_is_ipv6_literal(const char* text);
// The address's bytes in network order; false when the text is not such a literal.
bool compat_net_parse_ipv4(const char* text, uint8_t bytes[4]);
bool compat_net_parse_ipv6(const char* text, uint8_t bytes[16]);

struct compat_net_address {
    bool is_ipv6;
    char text[65];
};

// Resolves the host to stream addresses (IPv4-mapped forms included); the caller frees *addresses with
// compat_net_free_addresses. Returns 0 or the getaddrinfo error code.
int compat_net_resolve(const char* host, struct compat_net_address** addresses, size_t* count);
void compat_net_free_addresses(struct compat_net_address* addresses);

enum compat_net_resolve_error {
    COMPAT_NET_RESOLVE_OK = 0,
    COMPAT_NET_RESOLVE_OUT_OF_MEMORY,
    COMPAT_NET_RESOLVE_INVALID_NAME,
    COMPAT_NET_RESOLVE_TRY_AGAIN,
    COMPAT_NET_RESOLVE_FAILED,
    COMPAT_NET_RESOLVE_SYSTEM,
};
// Classifies a getaddrinfo error code.
enum compat_net_resolve_error compat_net_classify_resolve_error(int code);

#ifdef __cplusplus
}
#endif
