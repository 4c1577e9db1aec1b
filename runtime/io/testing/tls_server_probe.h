#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/io/socket.h"
#include "runtime/io/tls.h"

// A TLS server on 127.0.0.1 built from this runtime's listener socket, channels and server TLS handler. Each
// accepted connection gets a channel of socket handler, TLS server handler and a last handler that keeps
// what it reads, answers each piece with the reply function's bytes and then ends the connection.
namespace runtime_testing {

class TlsServerProbe {
public:
    // What became of one accepted connection.
    struct Report {
        bool negotiated = false;  // the negotiation-result callback ran
        int negotiation_error = 0;
        std::string protocol;
        std::string received;
        bool ended = false;
        int shutdown_error = 0;
    };
    using Reply = std::function<std::string(const std::string& piece)>;

    // The server's ALPN list (its order of preference) may be null; a handshake time-out of 0 keeps the
    // connection options' default.
    TlsServerProbe(zuro_tls_ctx* ctx, const char* alpn_list, Reply reply, uint32_t handshake_timeout_ms = 0);
    ~TlsServerProbe();
    TlsServerProbe(const TlsServerProbe&) = delete;
    TlsServerProbe& operator=(const TlsServerProbe&) = delete;

    uint32_t Port() const { return listener_.local_endpoint.port; }
    // The last handler of connections accepted from now on starts with a read window of 0 and opens it this
    // long after its channel was set up, as a consumer that is not ready when the first bytes come.
    void OpenTheReadWindowAfter(uint32_t milliseconds) { window_delay_ms_ = milliseconds; }
    // Waits (up to ten seconds) until the connection accepted as number `index` (from 0) has ended.
    Report WaitForEnd(size_t index);

private:
    struct Connection;
    struct LastHandler;
    static void OnAccepted(zuro_socket* listener, int error, zuro_socket* accepted, void* user_data);
    static void OnChannelSetUp(zuro_channel* channel, int error, void* user_data);
    static void OnChannelShutdown(zuro_channel* channel, int error, void* user_data);
    static void OnNegotiation(zuro_channel_handler* handler, zuro_channel_slot* slot, int error, void* user_data);

    zuro_tls_ctx* ctx_ = nullptr;
    std::string alpn_list_;
    Reply reply_;
    uint32_t handshake_timeout_ms_ = 0;
    uint32_t window_delay_ms_ = 0;
    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
    zuro_socket listener_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace runtime_testing
