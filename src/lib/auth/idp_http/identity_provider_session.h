#pragma once

#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"

#include <map>
#include <memory>
#include <string>

class ConnectionSettings;

namespace Zuro::Http {
class HttpClient;
class HttpRequest;
class HttpResponse;
}  // namespace Zuro::Http

// One sign-in's conversation with an identity provider: one HTTP client, made from the connection's
// identity-provider proxy and TLS settings, and one cookie store for all of the sign-in's requests, so that a
// login form's session cookie goes back with the form's post and never reaches another sign-in.
//
// The client itself follows no redirect. The session follows one only to an https address; it turns a
// redirected POST into a GET of the new address (301, 302, 303) and repeats a POST, body and all, only for
// 307 and 308 and only to the same host and port, so a password never goes on to another host or over plain
// HTTP. At most kMaxRedirects are followed. What a provider says of a failure reaches the message and the
// log with the connection's secrets masked.
class IdentityProviderSession {
public:
    static constexpr int kMaxRedirects = 10;

    explicit IdentityProviderSession(const ConnectionSettings& settings);
    ~IdentityProviderSession();
    IdentityProviderSession(const IdentityProviderSession&) = delete;
    IdentityProviderSession& operator=(const IdentityProviderSession&) = delete;

    // The answer to the request once the redirects are followed, with the rules of SendHttpRequest: the
    // client's message when no answer came, a refused sign-in (28000) on 401 and 403, naming the keys
    // `refused_keys` reads from the refusal, "Request failed. Please check connection settings." on any other
    // status but 200 and 202 (a redirect the session will not follow included).
    std::shared_ptr<Zuro::Http::HttpResponse> Send(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                                   const RefusedKeys& refused_keys = {});
    // The same, the body read whole as text.
    std::string SendForText(const std::shared_ptr<Zuro::Http::HttpRequest>& request);

private:
    std::shared_ptr<Zuro::Http::HttpResponse> SendOnce(const std::shared_ptr<Zuro::Http::HttpRequest>& request);

    std::shared_ptr<Zuro::Http::HttpClient> client_;
    ConnectionSecrets secrets_;
    // Cookie name to value, by the "host:port" that set them.
    std::map<std::string, std::map<std::string, std::string>> cookies_;
};
