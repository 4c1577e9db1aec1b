#include "src/lib/auth/browser/oidc_configuration_service.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "src/lib/auth/base/epoch_seconds.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/connection_settings/endpoint_overrides.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/client_options.h"
#include "src/lib/service_clients/user_agent.h"

#include <chrono>
#include <optional>
#include <sstream>

namespace {

constexpr const char* kFunction = "OidcConfigurationService::FetchEndpointsFromIdPConfig";
constexpr int64_t kCacheSeconds = 86400;

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The cached endpoints while their entry is whole, readable and not yet expired; nothing otherwise. The
// file may have been damaged since the driver wrote it: such an entry is fetched again and replaced, never a
// sign-in that fails for good, nor one that sends its code to an address the document check would refuse.
std::optional<std::pair<std::string, std::string>> CachedEndpoints(const FileCache& cache) {
    if (!cache.HasKey("authorization_endpoint") || !cache.HasKey("token_endpoint") || !cache.HasKey("expiration")) {
        return std::nullopt;
    }
    const EpochSeconds expires_at = ReadWholeEpochSeconds(cache.GetValue("expiration"));
    std::pair<std::string, std::string> endpoints{cache.GetValue("authorization_endpoint"),
                                                  cache.GetValue("token_endpoint")};
    if (expires_at.fault != EpochSecondsFault::kNone || !IsValidHttpsURL(endpoints.first) ||
        !IsValidHttpsURL(endpoints.second)) {
        LOG_ERROR(kFunction, "Failed to parse IdP configuration response: the cached entry is damaged");
        return std::nullopt;
    }
    if (NowSeconds() >= expires_at.seconds) return std::nullopt;
    return endpoints;
}

[[noreturn]] void Fail(const std::string& message) {
    LOG_ERROR(kFunction, message);
    ThrowSqlException(message, "HY000");
}

}  // namespace

OidcConfigurationService::OidcConfigurationService(std::string discovery_url, const ConnectionSettings& settings)
    : discovery_url_(std::move(discovery_url)), settings_(settings) {
    if (!IsValidHttpsURL(discovery_url_)) {
        LOG_DEBUG("OidcConfigurationService",
                  lumara::log_part::Concat("Invalid IdP configuration URL: ", discovery_url_));
        ThrowSqlException("Invalid IdP configuration URL: " + discovery_url_, "HY000");
    }
}

std::string OidcConfigurationService::GetAuthorizationEndpoint() {
    if (authorization_endpoint_.empty()) FetchEndpoints();
    return authorization_endpoint_;
}

std::string OidcConfigurationService::GetTokenEndpoint() {
    if (token_endpoint_.empty()) FetchEndpoints();
    return token_endpoint_;
}

void OidcConfigurationService::FetchEndpoints() {
    std::tie(authorization_endpoint_, token_endpoint_) =
        RunIdentityProviderStep(StepAt("OIDC discovery", discovery_url_),
                                [this] { return FetchEndpointsFromIdPConfig(); });
}

std::pair<std::string, std::string> OidcConfigurationService::FetchEndpointsFromIdPConfig() {
    LOG_DEBUG(kFunction, lumara::log_part::Concat("Fetching endpoints from idp configuration: ", discovery_url_));
    FileCache cache(settings_, {"IdpWellKnownConfigurationUrl"}, "_oidc_config");
    cache.Load();
    if (const auto cached = CachedEndpoints(cache)) {
        LOG_DEBUG(kFunction, "Using cached endpoints from idp configuration");
        LOG_DEBUG(kFunction, lumara::log_part::Concat("Authorization endpoint: ", cached->first));
        LOG_DEBUG(kFunction, lumara::log_part::Concat("Token endpoint: ", cached->second));
        return *cached;
    }

    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    InitializeProxyOptionsForIdP(configuration, settings_);
    InitializeClientCertificateForIdP(configuration, settings_);
    const std::shared_ptr<Zuro::Http::HttpClient> client = Zuro::Http::CreateHttpClient(configuration);
    if (!client) Fail("Failed to create HTTP client for fetching idp configuration");
    const auto request = Zuro::Http::CreateHttpRequestFromString(
        discovery_url_, Zuro::Http::HttpMethod::HTTP_GET,
        Zuro::Utils::Stream::DefaultResponseStreamFactory("OidcConfigurationService"));
    request->SetHeaderValue("user-agent", BuildUserAgent(settings_));
    const std::shared_ptr<Zuro::Http::HttpResponse> response = client->MakeRequest(request);
    if (!response || response->HasClientError()) Fail("No response received when fetching idp configuration");
    const int status = static_cast<int>(response->GetResponseCode());
    if (status != 200) Fail("HTTP request failed when fetching idp configuration: " + std::to_string(status));
    std::ostringstream body;
    body << response->GetResponseBody().rdbuf();
    const Zuro::Utils::Json::JsonValue document(body.str());
    if (!document.WasParseSuccessful()) Fail("Failed to parse idp configuration JSON");
    const Zuro::Utils::Json::JsonView view = document.View();
    if (!view.ValueExists("authorization_endpoint") || !view.ValueExists("token_endpoint")) {
        Fail("Missing required endpoints in IdP configuration");
    }
    std::pair<std::string, std::string> endpoints{view.GetString("authorization_endpoint"),
                                                  view.GetString("token_endpoint")};
    if (!IsValidHttpsURL(endpoints.first)) Fail("Invalid authorization endpoint in IdP configuration");
    if (!IsValidHttpsURL(endpoints.second)) Fail("Invalid token endpoint in IdP configuration");

    cache.SetValue("authorization_endpoint", endpoints.first);
    cache.SetValue("token_endpoint", endpoints.second);
    cache.SetValue("expiration", std::to_string(NowSeconds() + kCacheSeconds));
    cache.Save();
    LOG_DEBUG(kFunction, "Successfully fetched and cached endpoints from idp configuration");
    LOG_DEBUG(kFunction, lumara::log_part::Concat("Authorization endpoint: ", endpoints.first));
    LOG_DEBUG(kFunction, lumara::log_part::Concat("Token endpoint: ", endpoints.second));
    return endpoints;
}
