#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CallbackRequestParser;

// The loopback HTTP server of one browser sign-in: it listens on 127.0.0.1 at the listen_port setting (0:
// a port the system chooses), and on ::1 at the same port when this system has IPv6 loopback (a browser
// sent to "localhost" may try that first). It serves its connections side by side on its own thread, and
// ends when a request brings the expected state with an authorization code ("code"/"state") or a SAML
// response ("SAMLResponse"/"RelayState"), or when the time-out passes, whatever is still being read. The
// browser is told whether the sign-in went through: a request whose state does not match gets the failure
// page, and the server waits on.
//
// A connection has a few seconds for its request: one that sends slowly, or nothing, is dropped then and
// never holds up the others. Connections are taken faster than another local program can open them and
// many are kept open at once (a quarter of the process's descriptors, at most 4096); beyond that the one
// whose request has come the least way yields its place, the longest there first (an idle one before one
// that sent a byte, that one before a callback's head whose body is still to come), so a flood of
// connections that send nothing or a byte each cannot push out the browser's. The server does not start
// when another program holds the port on either
// loopback address: a browser sent to "localhost" could hand that program the sign-in's answer. Nor does it
// start on a port whose previous server waited out its time-out without a connection a moment ago: the
// application's immediate repeat of the failed connect would wait (and open the browser) all over again.
class WEBServer {
public:
    // Throws std::invalid_argument or std::out_of_range when the time-out text is not a number of seconds.
    // `login_timeout_refusal`: the connect's login time-out refusal (HYT00) when that time-out is what the
    // time-out stands for, so that an immediate repeat is refused with the same state and words.
    WEBServer(std::string expected_state, std::string port, const std::string& timeout_seconds,
              std::string login_timeout_refusal = {});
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
    // What the server waited for when its time-out passed without any connection (IsTimeout), for the flow's
    // message: "No answer from the browser reached http://localhost:<port>/ (...) within <n> s."; valid after
    // Join, "" otherwise.
    const std::string& WaitSummary() const { return wait_summary_; }
    std::string GetSamlResponse();
    bool IsListening() const;
    // The server could not listen and never will; StartFailure says why. Set instead of listening.
    bool HasFailedToStart() const { return failed_.load(); }
    // Valid once HasFailedToStart is true, with its SQLSTATE.
    const std::string& StartFailure() const { return start_failure_; }
    const std::string& StartFailureState() const { return start_failure_state_; }
    // The port bound, valid once IsListening is true.
    uint16_t GetListenPort() const;

    // The two answers the browser can get, whole (status line, headers and page).
    static const std::string& SuccessAnswer();
    static const std::string& FailureAnswer();

private:
    void ListenerThread();
    bool WEBServerInit();
    // Takes the callback's result when the request brought the expected state; false otherwise.
    bool TakeResult(const CallbackRequestParser& parser);

    std::string expected_state_;
    std::string port_;
    int timeout_seconds_;
    std::string login_timeout_refusal_;
    std::string code_;
    std::string saml_response_;
    std::string wait_summary_;
    std::thread listener_;
    int listen_socket_ = -1;
    int listen_socket6_ = -1;
    uint16_t listen_port_ = 0;
    int accepted_ = 0;
    std::atomic<bool> listening_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::string start_failure_;
    std::string start_failure_state_ = "HY000";
};
