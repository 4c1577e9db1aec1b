#include "src/lib/auth/idp_http/integrated_auth_client.h"

#include "compat/http/negotiate_exchange.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace {

constexpr const char* kFunction = "MakeRequestWithWia";
constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; WOW64; Trident/6.0)";
constexpr const char* kSignOnPath = "/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices";
constexpr int kMaxAttempts = 4;
constexpr long kTimeoutMs = 60000;
constexpr std::size_t kMaxBodyBytes = 204800;

[[noreturn]] void LogAndThrowOnError(const std::string& message) {
    LOG_TRACE("LogAndThrowOnError", message);
    ThrowSqlException(message, "HY000");
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect keeps the user's logon on the host it was meant for.
bool IsSameOrigin(const std::string& from, const std::string& to) {
    std::string from_host, to_host;
    long from_port = 0, to_port = 0;
    return compat::http::HostAndPortOf(from, from_host, from_port) &&
           compat::http::HostAndPortOf(to, to_host, to_port) && from_host == to_host && from_port == to_port &&
           from.compare(0, from.find(':'), to, 0, to.find(':')) == 0;
}

}  // namespace

std::string IntegratedSignOnUrl(const ConnectionSettings& settings) {
    const std::string port = settings.GetAsString("idp_port");
    return "https://" + settings.GetAsString("idp_host") + (port.empty() || port == "0" ? "" : ":" + port) +
           kSignOnPath;
}

std::string MakeRequestWithWia(const ConnectionSettings& settings) {
    return MakeRequestWithWia(IntegratedSignOnUrl(settings), !settings.IsUnset("ProxyHost"));
}

std::string MakeRequestWithWia(const std::string& url, bool use_system_proxy) {
    if (!compat::http::IsNegotiateSupported()) {
        LogAndThrowOnError(
            "Integrated authentication is not supported: this system's libcurl offers no Negotiate (SPNEGO) "
            "authentication.");
    }
    compat::http::NegotiateOptions options;
    options.userAgent = kUserAgent;
    options.useSystemProxy = use_system_proxy;
    options.timeoutMs = kTimeoutMs;
    options.maxBodyBytes = kMaxBodyBytes;
    std::string target = url;
    std::string body;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const compat::http::NegotiateReply reply = compat::http::GetWithNegotiate(target, options);
        if (reply.bodyTooLarge) ThrowSqlException("SAML assertion size exceeded maximum limit", "HY000");
        if (reply.transportFailed) LogAndThrowOnError("Sending the integrated sign-on request failed: " + reply.error);
        if (reply.status == 200) {
            body = reply.body;
            break;
        }
        if (reply.status == 401 || reply.status == 407) {
            const bool proxy = reply.status == 407;
            if (((proxy ? reply.proxySchemes : reply.serverSchemes) & compat::http::kAuthNegotiate) == 0) {
                LogAndThrowOnError("Negotiate auth scheme is not supported.");
            }
            // Only the user's own ticket answers: the sign-in password is never handed to the server or a proxy.
            (proxy ? options.proxyNegotiate : options.serverNegotiate) = true;
            continue;
        }
        if (IsRedirect(reply.status) && !reply.redirectUrl.empty()) {
            if (!IsSameOrigin(target, reply.redirectUrl)) {
                LOG_ERROR(kFunction,
                          lumara::log_part::Concat("Refusing a redirect of the integrated sign-on to another host: ",
                                                   reply.redirectUrl));
                break;
            }
            target = reply.redirectUrl;
            continue;
        }
        LOG_TRACE(kFunction, "Received unexpected code:", reply.status);
        break;
    }
    LOG_TRACE(kFunction, "Successfully executed HTTP request and received the response");
    return body;
}
