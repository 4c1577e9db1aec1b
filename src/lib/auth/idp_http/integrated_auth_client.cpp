#include "src/lib/auth/idp_http/integrated_auth_client.h"

#include "sdk/core/client/client_configuration.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/idp_http/identity_provider_address.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/client_options.h"

namespace {

using compat::http::UserLogon;

constexpr const char* kFunction = "MakeRequestWithWia";
constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; WOW64; Trident/6.0)";
constexpr const char* kSignOnPath = "/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices";
constexpr int kMaxAttempts = 4;
constexpr long kTimeoutMs = 60000;
constexpr std::size_t kMaxBodyBytes = 204800;
constexpr const char* kOtherRoutes =
    "Where the server offers Negotiate, a Kerberos ticket of the signed-in user (kinit) signs in instead; or set "
    "UID and PWD to sign in with the ADFS form.";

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

std::string SchemeNames(uint32_t schemes) {
    std::string names;
    const auto add = [&](uint32_t bit, const char* name) {
        if ((schemes & bit) != 0) names += (names.empty() ? "" : ", ") + std::string(name);
    };
    add(compat::http::kAuthNtlm, "NTLM");
    add(compat::http::kAuthNegotiate, "Negotiate");
    add(compat::http::kAuthBasic, "Basic");
    add(compat::http::kAuthDigest, "Digest");
    return names.empty() ? "none" : names;
}

[[noreturn]] void ThrowNtlmHelperMissing() {
    const std::string why = compat::http::IsNtlmHelperSupported()
                                ? std::string("winbind's ntlm_auth helper, which is not installed (") +
                                      compat::http::kNtlmHelperPath + "; install winbind, joined to the domain)"
                                : "winbind's ntlm_auth helper, which this system's libcurl cannot run (no NTLM_WB)";
    LogAndThrowOnError("The identity provider asks for NTLM, which the integrated sign-on answers through " + why +
                       ". " + kOtherRoutes);
}

// How the signed-in user answers a server's 401: NTLM through the helper, the server's NTLM being the scheme
// chosen, unless that was tried and a Negotiate it also offers was not; else the Kerberos ticket.
UserLogon ServerLogonFor(uint32_t offered, UserLogon tried) {
    const bool ntlm = (offered & compat::http::kAuthNtlm) != 0;
    const bool negotiate = (offered & compat::http::kAuthNegotiate) != 0 && compat::http::IsNegotiateSupported();
    const bool helper = ntlm && compat::http::IsNtlmHelperSupported() && compat::http::IsNtlmHelperInstalled();
    if (helper && !(tried == UserLogon::kNtlmHelper && negotiate)) return UserLogon::kNtlmHelper;
    if (negotiate) return UserLogon::kNegotiate;
    if (ntlm) ThrowNtlmHelperMissing();
    LogAndThrowOnError("NTLM auth scheme is not supported.");
}

// The logons a server's 401 turned down, as bits.
enum RefusedLogon : uint32_t { kNtlmRefused = 1u << 0, kNegotiateRefused = 1u << 1 };

uint32_t RefusalOf(UserLogon logon) {
    switch (logon) {
        case UserLogon::kNtlmHelper: return kNtlmRefused;
        case UserLogon::kNegotiate: return kNegotiateRefused;
        case UserLogon::kNone: return 0;
    }
    return 0;
}

// Names the answers the server turned down in its attempts, and a Negotiate it offers that was never sent.
std::string RefusedAnswers(uint32_t offered, uint32_t refused) {
    constexpr const char* kNtlm = "the signed-in user's NTLM answer (winbind's cached credentials)";
    constexpr const char* kNegotiate = "Negotiate answer (none without a Kerberos ticket)";
    const std::string attempts = " after " + std::to_string(kMaxAttempts) + " attempts";
    if ((refused & kNtlmRefused) != 0 && (refused & kNegotiateRefused) != 0) {
        return std::string("HTTP 401 to ") + kNtlm + " and to its " + kNegotiate + attempts;
    }
    if ((refused & kNegotiateRefused) != 0) {
        return std::string("HTTP 401 to the signed-in user's ") + kNegotiate + attempts;
    }
    if ((refused & kNtlmRefused) == 0) {
        return "HTTP 401" + attempts + ", in which the signed-in user's answer was never sent";
    }
    if ((offered & compat::http::kAuthNegotiate) == 0) return std::string("HTTP 401 to ") + kNtlm + attempts;
    return std::string("HTTP 401 to ") + kNtlm + attempts + "; its Negotiate answer was not tried" +
           (compat::http::IsNegotiateSupported() ? "" : " (this system's libcurl cannot give one)");
}

// What the user can do: a Kerberos ticket only where the server offers Negotiate and this system can answer it.
std::string WhatToDoAfterRefusal(uint32_t offered, uint32_t refused) {
    if ((offered & compat::http::kAuthNegotiate) != 0 && compat::http::IsNegotiateSupported()) {
        return "Get a Kerberos ticket with kinit, or set UID and PWD to sign in with the ADFS form.";
    }
    if ((refused & kNtlmRefused) != 0) {
        return "Check that winbind holds the signed-in user's logon, or set UID and PWD to sign in with the ADFS "
               "form.";
    }
    return "Connect again, or set UID and PWD to sign in with the ADFS form.";
}

[[noreturn]] void ThrowRefused(uint32_t offered, uint32_t refused) {
    LogAndThrowOnError("The identity provider refused the integrated sign-on: " + RefusedAnswers(offered, refused) +
                       " (it offers " + SchemeNames(offered) + "). " + WhatToDoAfterRefusal(offered, refused));
}

[[noreturn]] void ThrowProxyRefused(const std::string& proxy, uint32_t offered) {
    LogAndThrowOnError("The proxy" + (proxy.empty() ? std::string() : " at " + proxy) + " demands " +
                       SchemeNames(offered) + " sign-in (HTTP 407 after " + std::to_string(kMaxAttempts) +
                       " attempts), and the integrated sign-on gives a proxy no credentials but a Kerberos ticket "
                       "where it offers Negotiate. Let the identity provider bypass the proxy (no_proxy), or set "
                       "UID and PWD to sign in with the ADFS form.");
}

}  // namespace

std::string IntegratedSignOnUrl(const ConnectionSettings& settings) {
    const std::string port = settings.GetAsString("idp_port");
    return IdentityProviderOrigin(settings.GetAsString("idp_host"), port == "0" ? "" : port) + kSignOnPath;
}

std::string MakeRequestWithWia(const ConnectionSettings& settings) {
    // The connection's trust towards identity providers, as the form sign-in takes it.
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    InitializeClientCertificateForIdP(configuration, settings);
    compat::http::NegotiateOptions transport;
    transport.useSystemProxy = !settings.IsUnset("ProxyHost");
    transport.caFile = configuration.caFile;
    transport.caPath = configuration.caPath;
    transport.verifyPeer = configuration.verifySSL;
    return MakeRequestWithWia(IntegratedSignOnUrl(settings), std::move(transport));
}

std::string MakeRequestWithWia(const std::string& url, compat::http::NegotiateOptions options) {
    options.userAgent = kUserAgent;
    options.timeoutMs = kTimeoutMs;
    // However steadily the page comes, the exchange ends with the connect's login time-out.
    if (const LoginTimeoutScope::Bound* login = LoginTimeoutScope::Current()) options.deadline = login->end;
    options.maxBodyBytes = kMaxBodyBytes;
    options.serverLogon = UserLogon::kNone;
    std::string target = url;
    compat::http::NegotiateReply reply;
    std::string body;
    bool answered = false;
    // What the server's 401 answers offer, and which of the signed-in user's answers they turned down.
    uint32_t offered = 0;
    uint32_t refused = 0;
    for (int attempt = 1; attempt <= kMaxAttempts && !answered; ++attempt) {
        reply = compat::http::GetWithNegotiate(target, options);
        if (reply.bodyTooLarge) ThrowSqlException("SAML assertion size exceeded maximum limit", "HY000");
        if (reply.emptyReply) {
            LOG_TRACE(kFunction, "Got an empty reply from server, sending again:", attempt);
            continue;
        }
        if (reply.helperFailed) {
            LogAndThrowOnError(std::string("winbind's ntlm_auth helper (") + compat::http::kNtlmHelperPath +
                               ") gave no NTLM answer for the signed-in user: is winbind running, with the user's "
                               "credentials cached? " + kOtherRoutes);
        }
        if (reply.transportFailed) LogAndThrowOnError("Sending the integrated sign-on request failed: " + reply.error);
        if (reply.status == 200) {
            body = std::move(reply.body);
            answered = true;
            continue;
        }
        if (reply.status == 401) {
            // libcurl drops the offers of a 401 that ended its own handshake in failure (a helper that answered
            // with no NTLM message): the server's earlier offers hold.
            if (reply.serverSchemes != 0 || options.serverLogon == UserLogon::kNone) offered = reply.serverSchemes;
            refused |= RefusalOf(options.serverLogon);
            options.serverLogon = ServerLogonFor(offered, options.serverLogon);
            continue;
        }
        if (reply.status == 407) {
            if ((reply.proxySchemes & compat::http::kAuthNegotiate) != 0 && compat::http::IsNegotiateSupported()) {
                // Only the user's own ticket answers: the sign-in password is never handed to a proxy.
                options.proxyNegotiate = true;
            } else if ((reply.proxySchemes & compat::http::kAuthNtlm) == 0) {
                LogAndThrowOnError("NTLM auth scheme is not supported.");
            }
            // An NTLM proxy: with no user name (this road is taken only without UID and PWD), the next attempt
            // goes without proxy credentials.
            continue;
        }
        if (IsRedirect(reply.status) && !reply.redirectUrl.empty()) {
            if (!IsSameOrigin(target, reply.redirectUrl)) {
                LOG_ERROR(kFunction,
                          lumara::log_part::Concat("Refusing a redirect of the integrated sign-on to another host: ",
                                                   reply.redirectUrl));
                answered = true;
                continue;
            }
            target = reply.redirectUrl;
            continue;
        }
        LOG_TRACE(kFunction, "Received unexpected code:", reply.status);
        answered = true;
    }
    if (!answered) {
        if (reply.status == 401) ThrowRefused(offered, refused);
        if (reply.status == 407) ThrowProxyRefused(reply.proxyAddress, reply.proxySchemes);
        if (reply.emptyReply) {
            LogAndThrowOnError("The identity provider closed the connection without an answer to each of " +
                               std::to_string(kMaxAttempts) + " attempts of the integrated sign-on.");
        }
    }
    LOG_TRACE(kFunction, "Successfully executed HTTP request and received the response");
    return body;
}
