#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The loopback HTTP server of one browser sign-in: it listens on 127.0.0.1 at the listen_port setting (0:
// a port the system chooses), and on ::1 at the same port when this system has IPv6 loopback (a browser
// sent to "localhost" may try that first), serves one connection at a time on its own thread, and ends when a request
// brings the expected state with an authorization code ("code"/"state") or a SAML response
// ("SAMLResponse"/"RelayState"), or when the time-out passes. The browser is told whether the sign-in went
// through: a request whose state does not match gets the failure page, and the server waits on.
class WEBServer {
public:
    // Throws std::invalid_argument or std::out_of_range when the time-out text is not a number of seconds.
    WEBServer(std::string expected_state, std::string port, const std::string& timeout_seconds);
    // Stops the listener (at its next one-second wait) and closes the socket.
    virtual ~WEBServer();
    WEBServer(const WEBServer&) = delete;
    WEBServer& operator=(const WEBServer&) = delete;

    virtual void LaunchServer();
    virtual void Join();
    // The authorization code, valid after Join; "" when none came with the expected state.
    virtual std::string GetCode();
    // No connection at all reached the server; valid after Join.
    virtual bool IsTimeout();
    std::string GetSamlResponse();
    bool IsListening() const { return listening_.load(); }
    // The port bound, valid once IsListening is true.
    uint16_t GetListenPort() const { return listen_port_; }

    // The two answers the browser can get, whole (status line, headers and page).
    static const std::string& SuccessAnswer();
    static const std::string& FailureAnswer();

private:
    void ListenerThread();
    bool WEBServerInit();
    // Serves the next connection, if one arrives within a second; true when it completed the sign-in.
    bool HandleConnection();

    std::string expected_state_;
    std::string port_;
    int timeout_seconds_;
    std::string code_;
    std::string saml_response_;
    std::thread listener_;
    int listen_socket_ = -1;
    int listen_socket6_ = -1;
    uint16_t listen_port_ = 0;
    int accepted_ = 0;
    std::atomic<bool> listening_{false};
    std::atomic<bool> stop_{false};
};
