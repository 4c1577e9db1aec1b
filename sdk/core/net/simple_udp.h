#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Zuro::Net {

// A UDP socket that sends whole datagrams to one host and port, for fire-and-forget reports to a local
// agent. Sending never fails its caller: a datagram that cannot go out is dropped.
class SimpleUDP {
public:
    // The host may be a numeric IPv4 or IPv6 address or a name to resolve; a size of 0 leaves that socket
    // buffer at the system's default.
    SimpleUDP(const std::string& host, uint16_t port, std::size_t sendBufferSize = 0, std::size_t receiveBufferSize = 0,
              bool nonBlocking = true);
    ~SimpleUDP();
    SimpleUDP(const SimpleUDP&) = delete;
    SimpleUDP& operator=(const SimpleUDP&) = delete;

    // Safe from any number of threads at once; the socket is connected on the first send (and again on the
    // next one when connecting failed).
    void SendData(const uint8_t* data, std::size_t length) const;

    int GetAddressFamily() const { return m_addressFamily; }
    // The numeric address text; empty when the host could not be resolved.
    const std::string& GetAddress() const { return m_address; }
    uint16_t GetPort() const { return m_port; }
    bool IsConnected() const { return m_connected.load(std::memory_order_acquire); }

private:
    void ConnectOnce() const;

    int m_addressFamily;
    uint16_t m_port;
    std::string m_address;
    int m_socket = -1;
    mutable std::mutex m_connectMutex;
    mutable std::atomic<bool> m_connected{false};
};

}  // namespace Zuro::Net
