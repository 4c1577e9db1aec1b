#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace Zuro::Monitoring::Testing {

// The local monitoring agent of a test: a UDP socket on the loopback address that monitors are pointed at.
class UdpAgent {
public:
    UdpAgent() {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Only so that a missing datagram fails the test instead of hanging it.
        timeval patience{30, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        int bufferSize = 1 << 20;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    }
    ~UdpAgent() { close(m_socket); }
    UdpAgent(const UdpAgent&) = delete;
    UdpAgent& operator=(const UdpAgent&) = delete;

    uint16_t Port() const { return m_port; }

    // The next datagram's text; empty when none came.
    std::string Receive() {
        char buffer[65536];
        const ssize_t received = recv(m_socket, buffer, sizeof buffer, 0);
        return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
    }

    // True when a datagram is already waiting.
    bool HasMore() {
        char byte;
        return recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
    }

private:
    int m_socket;
    uint16_t m_port;
};

}  // namespace Zuro::Monitoring::Testing
