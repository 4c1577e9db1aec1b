#include "sdk/core/net/simple_udp.h"

#include "sdk/core/utils/logging/log_macros.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Zuro::Net {
namespace {

constexpr char kLogTag[] = "SimpleUDP";

struct ResolvedAddress {
    int family = AF_INET;
    std::string text;
};

ResolvedAddress Resolve(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return {AF_INET, host};
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return {AF_INET6, host};

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    ResolvedAddress resolved;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) == 0 && results != nullptr) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (results->ai_family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
        } else if (results->ai_family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6*>(results->ai_addr)->sin6_addr;
        }
        if (address != nullptr && inet_ntop(results->ai_family, address, text, sizeof text) != nullptr) {
            resolved = {results->ai_family, text};
        }
    }
    if (results != nullptr) freeaddrinfo(results);
    if (resolved.text.empty()) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Can't retrieve a valid ip address based on provided host: " << host);
    }
    return resolved;
}

void SetBufferSize(int socket, int option, std::size_t size, const char* what) {
    if (size == 0) return;
    const int value = static_cast<int>(size);
    if (setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) != 0) {
        ZURO_LOGSTREAM_WARN(kLogTag, "Failed to set UDP " << what << " buffer size to " << size << " for socket "
                                                          << socket << " error code: " << errno);
    }
}

}  // namespace

SimpleUDP::SimpleUDP(const std::string& host, uint16_t port, std::size_t sendBufferSize, std::size_t receiveBufferSize,
                     bool nonBlocking)
    : m_port(port) {
    ResolvedAddress resolved = Resolve(host);
    m_addressFamily = resolved.family;
    m_address = std::move(resolved.text);

    m_socket = socket(m_addressFamily, SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), IPPROTO_UDP);
    if (m_socket < 0) return;
    SetBufferSize(m_socket, SO_SNDBUF, sendBufferSize, "send");
    SetBufferSize(m_socket, SO_RCVBUF, receiveBufferSize, "receive");
}

SimpleUDP::~SimpleUDP() {
    if (m_socket >= 0) close(m_socket);
}

void SimpleUDP::ConnectOnce() const {
    // Threads that find the socket unconnected meet here; only the first connects, the rest see its result.
    std::lock_guard<std::mutex> lock(m_connectMutex);
    if (m_connected.load(std::memory_order_relaxed) || m_address.empty()) return;
    int result = -1;
    if (m_addressFamily == AF_INET6) {
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_port = htons(m_port);
        if (inet_pton(AF_INET6, m_address.c_str(), &target.sin6_addr) == 1) {
            result = connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
    } else {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(m_port);
        if (inet_pton(AF_INET, m_address.c_str(), &target.sin_addr) == 1) {
            result = connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
    }
    if (result == 0) m_connected.store(true, std::memory_order_release);
}

void SimpleUDP::SendData(const uint8_t* data, std::size_t length) const {
    if (m_socket < 0) return;
    if (!m_connected.load(std::memory_order_acquire)) ConnectOnce();
    if (!m_connected.load(std::memory_order_acquire)) return;
    // Reports are best effort: a refused or dropped datagram is not the caller's concern.
    (void)send(m_socket, data, length, MSG_NOSIGNAL);
}

}  // namespace Zuro::Net
