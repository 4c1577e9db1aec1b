#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One GET over libcurl that can authenticate as the signed-in user: with Negotiate (SPNEGO over GSS-API, the
// user's own Kerberos ticket), or with NTLM answered by winbind's ntlm_auth helper from the user's cached
// credentials: the stand-in for a Windows HTTP request with automatic logon. It never carries a user name or
// password, follows no redirect itself and keeps no connection between calls.
namespace compat::http {

// Authentication schemes a server or proxy offers.
enum AuthScheme : uint32_t {
    kAuthBasic = 1u << 0,
    kAuthNtlm = 1u << 1,
    kAuthNegotiate = 1u << 2,
    kAuthDigest = 1u << 3,
};

// Where libcurl runs winbind's helper from: the path is built into libcurl.
inline constexpr const char* kNtlmHelperPath = "/usr/bin/ntlm_auth";

// Whether this system's libcurl can answer a Negotiate challenge.
bool IsNegotiateSupported();
// Whether this system's libcurl can answer NTLM through the helper (NTLM_WB), and whether the helper is
// installed where libcurl runs it from.
bool IsNtlmHelperSupported();
bool IsNtlmHelperInstalled();

// How the signed-in user answers the server's challenge.
enum class UserLogon { kNone, kNegotiate, kNtlmHelper };

struct NegotiateOptions {
    std::string userAgent;
    UserLogon serverLogon = UserLogon::kNone;
    // Answer the proxy's Negotiate challenge with the signed-in user's ticket.
    bool proxyNegotiate = false;
    // The http_proxy/https_proxy/no_proxy environment (the system proxy); otherwise no proxy at all.
    bool useSystemProxy = false;
    // For connecting, and the longest wait for the next bytes of the answer.
    long timeoutMs = 60000;
    // The end of the whole exchange, however steadily the answer comes (the caller's own deadline); none: the
    // time-out alone bounds it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // A larger body stops the exchange (bodyTooLarge).
    std::size_t maxBodyBytes = 0;
    // The certificates the server's is checked against instead of the system's: a file, or a folder named by
    // subject hash; neither set: the system's.
    std::string caFile;
    std::string caPath;
    bool verifyPeer = true;
};

struct NegotiateReply {
    // No HTTP answer (resolution, connection, TLS, time-out); `error` says why.
    bool transportFailed = false;
    std::string error;
    // The server closed the connection without answering: the request may be sent again.
    bool emptyReply = false;
    // The NTLM helper could not be run or gave no answer.
    bool helperFailed = false;
    // The final answer's status: the proxy's when it refused the tunnel.
    int status = 0;
    bool bodyTooLarge = false;
    std::string body;
    // AuthScheme bits the final answer offered in its challenges.
    uint32_t serverSchemes = 0;
    uint32_t proxySchemes = 0;
    // Where a redirect answer points, empty otherwise.
    std::string redirectUrl;
    // "address:port" of the proxy that answered 407, empty otherwise.
    std::string proxyAddress;
};

NegotiateReply GetWithNegotiate(const std::string& url, const NegotiateOptions& options);

// The host of a URL in lower case and its port (the scheme's default when it names none); false when the
// URL does not parse.
bool HostAndPortOf(const std::string& url, std::string& host, long& port);

}  // namespace compat::http
