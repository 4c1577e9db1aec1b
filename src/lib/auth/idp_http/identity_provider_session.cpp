#include "src/lib/auth/idp_http/identity_provider_session.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/service_clients/client_options.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"


namespace {

std::string Origin(const Zuro::Http::URI& uri) {
    return uri.GetAuthority() + ":" + std::to_string(uri.GetPort());
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

[[noreturn]] void RefuseRedirect(const std::string& why) {
    LOG_ERROR("IdentityProviderSession::Send", lumara::log_part::Concat("[AUTH] Redirect not followed: ", why));
    ThrowSqlException("Request failed. Please check connection settings.", "HY000");
}

}  // namespace

IdentityProviderSession::IdentityProviderSession(const ConnectionSettings& settings) : secrets_(settings) {
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    InitializeProxyOptionsForIdP(configuration, settings);
    InitializeClientCertificateForIdP(configuration, settings);
    configuration.followRedirects = Zuro::Client::FollowRedirectsPolicy::NEVER;
    client_ = Zuro::Http::CreateHttpClient(configuration);
    if (!client_) ThrowSqlException("Failed to create HTTP client", "HY000");
}

IdentityProviderSession::~IdentityProviderSession() = default;

std::shared_ptr<Zuro::Http::HttpResponse> IdentityProviderSession::SendOnce(
    const std::shared_ptr<Zuro::Http::HttpRequest>& request) {
    const auto jar = cookies_.find(Origin(request->GetUri()));
    if (jar != cookies_.end() && !jar->second.empty()) {
        std::string header;
        for (const auto& [name, value] : jar->second) header += (header.empty() ? "" : "; ") + name + "=" + value;
        request->SetHeaderValue("cookie", header);
    }
    std::shared_ptr<Zuro::Http::HttpResponse> response = MakeIdentityProviderRequest(*client_, request);
    if (response->HasHeader("set-cookie")) {
        const std::string cookie = response->GetHeader("set-cookie");
        const std::string pair = cookie.substr(0, cookie.find(';'));
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos && equals > 0) {
            cookies_[Origin(request->GetUri())][Zuro::Utils::StringUtils::Trim(pair.substr(0, equals))] =
                Zuro::Utils::StringUtils::Trim(pair.substr(equals + 1));
        }
    }
    return response;
}

std::shared_ptr<Zuro::Http::HttpResponse> IdentityProviderSession::Send(
    const std::shared_ptr<Zuro::Http::HttpRequest>& request, const RefusedKeys& refused_keys) {
    std::shared_ptr<Zuro::Http::HttpRequest> current = request;
    for (int redirects = 0;; ++redirects) {
        std::shared_ptr<Zuro::Http::HttpResponse> response = SendOnce(current);
        const int status = static_cast<int>(response->GetResponseCode());
        if (!IsRedirect(status) || !response->HasHeader("location")) {
            return CheckIdentityProviderStatus(std::move(response), secrets_, refused_keys);
        }
        if (redirects == kMaxRedirects) RefuseRedirect("too many redirects");
        const Zuro::Http::URI target(response->GetHeader("location"));
        if (target.GetScheme() != Zuro::Http::Scheme::HTTPS ||
            response->GetHeader("location").rfind("https://", 0) != 0) {
            RefuseRedirect("not an https address");
        }
        const bool repeat = status == 307 || status == 308;
        if (repeat && current->GetMethod() == Zuro::Http::HttpMethod::HTTP_POST &&
            Origin(target) != Origin(current->GetUri())) {
            RefuseRedirect("a form post may not go on to another host");
        }
        LOG_DEBUG("IdentityProviderSession::Send", lumara::log_part::Concat("[AUTH] Following redirect ", status));
        if (repeat) {
            // The same request again, its body read from the start; the cookies are those of the target.
            current->SetUri(target);
            if (const auto& body = current->GetContentBody()) {
                body->clear();
                body->seekg(0);
            }
            current->DeleteHeader("cookie");
        } else {
            current = BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_GET, target.GetURIString(), {}, "");
        }
    }
}

std::string IdentityProviderSession::SendForText(const std::shared_ptr<Zuro::Http::HttpRequest>& request) {
    return ReadStreamToString(Send(request)->GetResponseBody());
}
