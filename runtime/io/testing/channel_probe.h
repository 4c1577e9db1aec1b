#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/io/channel.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/testing/client_stack.h"

// Drives client channels in tests: connects through a bootstrap, puts a handler in the channel's last
// slot that collects everything read, writes bytes from the loop thread, and lets the test wait for the
// setup, for data and for the shutdown.
namespace runtime_testing {

class ChannelProbe {
public:
    ChannelProbe();
    ~ChannelProbe();
    ChannelProbe(const ChannelProbe&) = delete;
    ChannelProbe& operator=(const ChannelProbe&) = delete;

    zuro_client_bootstrap* Bootstrap() const { return stack_.Bootstrap(); }

    // Connections started afterwards go through this layer-4 proxy (the caller keeps its reference).
    void UseL4Proxy(zuro_l4_proxy_options* proxy) { l4_proxy_ = proxy; }
    // Connections started afterwards are started by this function instead of the bootstrap itself (for
    // channels through an HTTP proxy); it returns 0 or -1 as the bootstrap does.
    void UseChannelStarter(std::function<int(zuro_socket_channel_bootstrap_options*)> starter) {
        starter_ = std::move(starter);
    }
    // Starts a connection; false when the bootstrap refused at once (its error is in zuro_last_error).
    bool Connect(const std::string& host, uint16_t port, const zuro_tls_connection_options* tls,
                 zuro_socket_domain domain = ZURO_SOCKET_IPV4);
    // Waits for the setup callback; its error code (0 on success), or -1 on time-out.
    int WaitForSetup();
    // How often the setup callback ran (once, whatever happened, is the bootstrap's promise), and on which thread.
    int SetupCount();
    std::thread::id SetupThread();
    // Sends the bytes down the channel from its loop thread.
    void Write(const std::string& bytes);
    // Waits until the data read contains the text or the channel shut down; returns the data read.
    std::string WaitForData(const std::string& contains);
    // Waits for the shutdown callback; its error code, or -1 on time-out.
    int WaitForShutdown();
    // The protocol the TLS handler negotiated, as it was when the setup completed (empty without TLS).
    std::string Protocol();

private:
    static void OnSetup(zuro_client_bootstrap*, int error, zuro_channel* channel, void* user_data);
    static void OnShutdown(zuro_client_bootstrap*, int error, zuro_channel* channel, void* user_data);

    ClientStack stack_;
    zuro_channel* channel_ = nullptr;
    bool held_ = false;
    zuro_channel_slot* slot_ = nullptr;
    zuro_l4_proxy_options* l4_proxy_ = nullptr;
    std::function<int(zuro_socket_channel_bootstrap_options*)> starter_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool setup_done_ = false;
    int setup_count_ = 0;
    std::thread::id setup_thread_;
    int setup_error_ = 0;
    bool shutdown_done_ = false;
    int shutdown_error_ = 0;
    std::string data_;
    std::string protocol_;

    friend struct ProbeHandler;
};

}  // namespace runtime_testing
