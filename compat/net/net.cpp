/*
 * Wraps the system's socket calls and getaddrinfo in a C interface that takes addresses as text.
 * Sockets are opened and accepted non-blocking, so connect, accept, read and write can fail with
 * EINPROGRESS or EAGAIN in errno, which the caller must treat as not ready yet. Socket calls
 * mostly pass the system's result through with errno, while the resolver returns a getaddrinfo
 * code that has a classifier of its own. Connect and bind take only numeric addresses or a local
 * path, so a host name goes through the resolver first.
 */
#include "compat/net/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every value other than the IPv6 and local ones counts as IPv4, here as in MakeAddress, so the
// socket's family and its address agree.
int FamilyOf(compat_net_domain domain) {
    switch (domain) {
        case COMPAT_NET_IPV6:
            return AF_INET6;
        case COMPAT_NET_LOCAL:
            return AF_UNIX;
        default:
            return AF_INET;
    }
}


// Fills the socket address of the domain; false with errno set when the text is no such address.
bool MakeAddress(compat_net_domain domain, const char* address, uint32_t port, sockaddr_storage& storage,
                 socklen_t& length) {
    if (domain == COMPAT_NET_LOCAL) {
        auto* local = reinterpret_cast<sockaddr_un*>(&storage);
        size_t path_length = strlen(address);
        // The terminating zero must fit as well: with Linux's 108-byte sun_path, a path of 107
        // characters passes and one of 108 is refused. The port plays no part for a local address.
        if (path_length >= sizeof(local->sun_path)) {
            errno = ENAMETOOLONG;
            return false;
        }
        local->sun_family = AF_UNIX;
        memcpy(local->sun_path, address, path_length + 1);
        length = sizeof(sockaddr_un);
    } else if (domain == COMPAT_NET_IPV6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        // inet_pton takes no zone suffix, so "fe80::1%eth0" ends in EINVAL. The scope id keeps the
        // zero of the caller's cleared storage.
        if (inet_pton(AF_INET6, address, &v6->sin6_addr) != 1) {
            errno = EINVAL;
            return false;
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, address, &v4->sin_addr) != 1) {
            // inet_pton reports malformed text by returning 0 without touching errno, so it is set
            // here; otherwise the caller would read a stale error.
            errno = EINVAL;
            return false;
        }
        length = sizeof(sockaddr_in);
    }
    return true;
}

}  // namespace

extern "C" int compat_net_open_stream(enum compat_net_domain domain) {
    // Passing the flags at creation leaves no moment in which another thread's fork and exec could
    // inherit the descriptor.
    return socket(FamilyOf(domain), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

extern "C" int compat_net_open_datagram(enum compat_net_domain domain) {
    return socket(FamilyOf(domain), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

extern "C" int compat_net_connect(int fd, enum compat_net_domain domain, const char* address, uint32_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    // A bad address looks to the caller like a failed system call: -1 with errno set by
    // MakeAddress.
    if (!MakeAddress(domain, address, port, storage, length)) return -1;
    int result;
    do {
        // On a non-blocking socket this usually returns -1 with EINPROGRESS. Once the socket turns
        // writable, compat_net_pending_error tells how the connection ended.
        result = connect(fd, reinterpret_cast<sockaddr*>(&storage), length);
    } while (result != 0 && errno == EINTR);
    return result;
}

extern "C" int compat_net_bind(int fd, enum compat_net_domain domain, const char* address, uint32_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!MakeAddress(domain, address, port, storage, length)) return -1;
    return bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
}

// Has to come before the bind it is meant for; it lets a listener take a port that still has old
// connections in TIME_WAIT.
extern "C" int compat_net_allow_address_reuse(int fd) {
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

extern "C" int compat_net_listen(int fd, int backlog) {
    return listen(fd, backlog);
}

extern "C" int compat_net_accept(int listener_fd, char* peer_address, size_t peer_address_size, uint32_t* peer_port) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    int fd;
    do {
        // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both
        // flags are given again.
        fd = accept4(listener_fd, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    *peer_port = 0;
    // A peer that is neither IPv4 nor IPv6, such as a local one, keeps this empty text and port 0.
    // The same text remains when the buffer is too small for the address, and the connection is
    // still returned.
    if (peer_address_size > 0) peer_address[0] = '\0';
    if (storage.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        *peer_port = ntohs(v4->sin_port);
        inet_ntop(AF_INET, &v4->sin_addr, peer_address, static_cast<socklen_t>(peer_address_size));
    } else if (storage.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        *peer_port = ntohs(v6->sin6_port);
        inet_ntop(AF_INET6, &v6->sin6_addr, peer_address, static_cast<socklen_t>(peer_address_size));
    }
    return fd;
}

// Reading SO_ERROR also clears it, so a second call can answer 0 after a first one reported
// ECONNREFUSED: keep the first answer. When the query itself fails, its own errno is returned in
// the same way.
extern "C" int compat_net_pending_error(int fd) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// After a bind to port 0 this gives the port the system chose. A local socket answers false and
// leaves the outputs untouched; a buffer too small for the text also answers false, but with the
// port already written.
extern "C" bool compat_net_local_endpoint(int fd, char* address, size_t address_size, uint32_t* port) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return false;
    if (storage.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        *port = ntohs(v4->sin_port);
        return inet_ntop(AF_INET, &v4->sin_addr, address, static_cast<socklen_t>(address_size)) != nullptr;
    }
    if (storage.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        *port = ntohs(v6->sin6_port);
        return inet_ntop(AF_INET6, &v6->sin6_addr, address, static_cast<socklen_t>(address_size)) != nullptr;
    }
    return false;
}

extern "C" ssize_t compat_net_read(int fd, uint8_t* buffer, size_t length) {
    ssize_t result;
    do {
        // 0 means the peer ended its stream, while -1 with EAGAIN means that nothing has arrived
        // yet.
        result = read(fd, buffer, length);
    } while (result < 0 && errno == EINTR);
    return result;
}

extern "C" ssize_t compat_net_write(int fd, const uint8_t* buffer, size_t length) {
    ssize_t result;
    do {
        // With send and MSG_NOSIGNAL, a connection the peer has closed gives EPIPE instead of a
        // SIGPIPE that could end the process. Fewer bytes than asked may be taken, and the caller
        // sends the rest.
        result = send(fd, buffer, length, MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    return result;
}

extern "C" int compat_net_set_keep_alive(int fd, uint16_t keep_alive_idle_s, uint16_t keep_alive_interval_s) {
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) return -1;
    // Keep-alive is on by now; a zero in either value leaves both timings at the system's
    // defaults.
    if (keep_alive_idle_s == 0 || keep_alive_interval_s == 0) return 0;
    int idle = keep_alive_idle_s;
    int interval = keep_alive_interval_s;
    // With idle 60, interval 10 and a probe count of 5, a silent peer is given up after about 60 +
    // 5 * 10 = 110 seconds.
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0) return -1;
    return setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
}

extern "C" int compat_net_set_keep_alive_probes(int fd, uint16_t probes) {
    int count = probes;
    return setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
}

extern "C" int compat_net_set_no_delay(int fd, bool no_delay) {
    int value = no_delay ? 1 : 0;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value));
}

extern "C" int compat_net_bind_to_interface(int fd, const char* name) {
    // One byte more than the kernel may fill, so the name is terminated for strcmp whatever comes
    // back.
    char bound[IFNAMSIZ + 1] = {0};
    socklen_t length = IFNAMSIZ;
    // A socket already bound to this interface is left alone, since Linux can refuse an
    // unprivileged process that sets the device of a bound socket again.
    if (getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, bound, &length) == 0 && std::strcmp(bound, name) == 0) return 0;
    return setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(std::strlen(name)));
}

extern "C" int compat_net_shutdown(int fd, bool read_direction) {
    // Ends one direction only; the descriptor stays open until compat_net_close.
    return shutdown(fd, read_direction ? SHUT_RD : SHUT_WR);
}

extern "C" void compat_net_close(int fd) {
    // Not repeated on EINTR, unlike the calls above: Linux has released the descriptor by then,
    // and a second close could hit one that another thread just opened.
    close(fd);
}

extern "C" bool compat_net_is_ipv4_literal(const char* text) {
    in_addr unused{};
    return inet_pton(AF_INET, text, &unused) == 1;
}

extern "C" bool compat_net_is_ipv6_literal(const char* text) {
    in6_addr unused{};
    return inet_pton(AF_INET6, text, &unused) == 1;
}

extern "C" bool compat_net_parse_ipv4(const char* text, uint8_t bytes[4]) {
    return inet_pton(AF_INET, text, bytes) == 1;
}

extern "C" bool compat_net_parse_ipv6(const char* text, uint8_t bytes[16]) {
    return inet_pton(AF_INET6, text, bytes) == 1;
}

extern "C" int compat_net_resolve(const char* host, struct compat_net_address** addresses, size_t* count) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_V4MAPPED | AI_ALL;
    addrinfo* results = nullptr;
    int code = getaddrinfo(host, nullptr, &hints, &results);
    *addresses = nullptr;
    *count = 0;
    // A failed getaddrinfo leaves no list to free, and the outputs are already null and 0.
    if (code != 0) return code;
    std::vector<compat_net_address> found;
    for (addrinfo* it = results; it != nullptr; it = it->ai_next) {
        compat_net_address address{};
        const void* raw = nullptr;
        if (it->ai_family == AF_INET6) {
            address.is_ipv6 = true;
            raw = &reinterpret_cast<sockaddr_in6*>(it->ai_addr)->sin6_addr;
        } else if (it->ai_family == AF_INET) {
            raw = &reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr;
        } else {
            continue;
        }
        if (inet_ntop(it->ai_family, raw, address.text, sizeof(address.text)) == nullptr) continue;
        found.push_back(address);
    }
    freeaddrinfo(results);
    // Success can come with no address at all, so callers must check the count as well as the
    // code.
    if (found.empty()) return 0;
    // The array outlives the vector and is released with free, so it comes from calloc; the caller
    // hands it to compat_net_free_addresses.
    auto* copy = static_cast<compat_net_address*>(calloc(found.size(), sizeof(compat_net_address)));
    if (copy == nullptr) return EAI_MEMORY;
    memcpy(copy, found.data(), found.size() * sizeof(compat_net_address));
    *addresses = copy;
    *count = found.size();
    return 0;
}

extern "C" void compat_net_free_addresses(struct compat_net_address* addresses) {
    free(addresses);
}

extern "C" enum compat_net_resolve_error compat_net_classify_resolve_error(int code) {
    switch (code) {
        case 0:
            return COMPAT_NET_RESOLVE_OK;
        case EAI_MEMORY:
            return COMPAT_NET_RESOLVE_OUT_OF_MEMORY;
        case EAI_NONAME:
        case EAI_SERVICE:
            return COMPAT_NET_RESOLVE_INVALID_NAME;
        case EAI_AGAIN:
            return COMPAT_NET_RESOLVE_TRY_AGAIN;
        case EAI_FAIL:
        case EAI_NODATA:
            return COMPAT_NET_RESOLVE_FAILED;
        // Takes EAI_SYSTEM and any code not listed, COMPAT_NET_LOOKUP_ABANDONED among them, so a
        // caller that waits on a look-up tests for abandonment before classifying.
        default:
            return COMPAT_NET_RESOLVE_SYSTEM;
    }
}
