#include "src/lib/auth/lorvik/lorvik_redeem_token_client.h"

#include "sdk/clients/meridel/meridel_endpoint_provider.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/browser/avenor_token_refused.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <map>
#include <utility>

namespace {

constexpr const char* kRedeemPath = "/avenor/redeem-token";

const std::map<std::string, std::string>& RedeemHeaders() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& headers = *new const std::map<std::string, std::string>{{"Accept", "application/json"},
                                                                               {"Content-Type", "application/json"}};
    return headers;
}

}  // namespace

AvenorRedeemTokenClientImpl::AvenorRedeemTokenClientImpl(std::string domain_id, std::string region,
                                                         const Zuro::Client::ClientConfiguration& configuration,
                                                         std::string endpoint_override)
    : domain_id_(std::move(domain_id)),
      region_(std::move(region)),
      endpoint_override_(std::move(endpoint_override)),
      configuration_(configuration) {
    // The token in the body would go on to wherever a redirect points.
    configuration_.followRedirects = Zuro::Client::FollowRedirectsPolicy::NEVER;
}

AvenorRedeemTokenClientImpl::~AvenorRedeemTokenClientImpl() = default;

std::string AvenorRedeemTokenClientImpl::BuildEndpointUrl() const {
    if (!endpoint_override_.empty()) return endpoint_override_ + kRedeemPath;
    Zuro::Client::GenericClientConfiguration configuration;
    configuration.region = region_;
    Zuro::Meridel::MeridelEndpointProvider provider;
    provider.InitBuiltInParameters(configuration, "meridel");
    const auto resolved = provider.ResolveEndpoint({});
    if (!resolved.IsSuccess()) {
        ThrowSqlException("[LORVIK_REDEEM] No data-governance endpoint is known for region '" + region_ + "'", "HY000");
    }
    return resolved.GetResult().GetURL() + kRedeemPath;
}

Zuro::Auth::ZUROCredentials AvenorRedeemTokenClientImpl::RedeemAccessToken(const std::string& access_token) {
    constexpr const char* kFunction = "RedeemAccessToken";
    if (access_token.empty()) {
        ThrowSqlException("[LORVIK_REDEEM] RedeemAccessToken called with empty Avenor access token", "HY000");
    }
    const std::string url = BuildEndpointUrl();
    LOG_INFO(kFunction, lumara::log_part::Concat("[LORVIK_REDEEM] Redeeming Avenor access token at ", url,
                                                 ", domain=", domain_id_));

    // Both members are strings whatever they hold: an id of digits or a token holding JSON text must not
    // turn into a number or change the body's shape.
    Zuro::Utils::Json::JsonValue body;
    body.WithString("domainId", domain_id_).WithString("accessToken", access_token);

    if (!http_client_) http_client_ = Zuro::Http::CreateHttpClient(configuration_);
    if (!http_client_) ThrowSqlException("[LORVIK_REDEEM] No HTTP client could be made", "HY000");
    auto response = MakeIdentityProviderRequest(
        *http_client_,
        BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_POST, url, RedeemHeaders(), body.View().WriteCompact()));
    // 401 says the token itself is not accepted, which a new sign-in can mend; 403 (a user without access to
    // the domain) stays an ordinary refusal.
    if (response->GetResponseCode() == Zuro::Http::HttpResponseCode::UNAUTHORIZED) {
        LOG_ERROR(kFunction, "[LORVIK_REDEEM] The access token was refused");
        throw AvenorTokenRefusedError("Could not authenticate the user");
    }
    // The service may quote the token it refused.
    response = CheckIdentityProviderStatus(std::move(response), ConnectionSecrets({access_token}));
    const Zuro::Utils::Json::JsonValue answer = GetResponseBodyAsJsonOrThrow(*response);

    const Zuro::Utils::Json::JsonView view = answer.View();
    if (!view.KeyExists("credentials")) {
        ThrowSqlException("[LORVIK_REDEEM] RedeemAccessToken response missing 'credentials' object", "HY000");
    }
    const Zuro::Utils::Json::JsonView issued = view.GetObject("credentials");
    Zuro::Auth::ZUROCredentials credentials(issued.GetString("accessKeyId"), issued.GetString("secretAccessKey"),
                                            issued.GetString("sessionToken"));
    if (credentials.GetZUROAccessKeyId().empty() || credentials.GetZUROSecretKey().empty()) {
        ThrowSqlException("[LORVIK_REDEEM] RedeemAccessToken response missing access key or secret", "HY000");
    }
    LOG_INFO(kFunction, "[LORVIK_REDEEM] Obtained Domain Execution Role credentials");
    return credentials;
}
