#include "src/lib/auth/lorvik/lorvik_browser_hubra_credentials_provider.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/browser/avenor_token_refused.h"
#include "src/lib/auth/browser/browser_avenor_oidc_credentials_provider.h"
#include "src/lib/auth/caches/credentials_cache_key.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/core/logger.h"

#include <vector>

namespace {

constexpr const char* kDomainAccessScope = "meridel:domain:access";

}  // namespace

LorvikBrowserHubraCredentialsProvider::LorvikBrowserHubraCredentialsProvider(const ConnectionSettings& settings)
    : LorvikCredentialsProviderBase(settings, "[LORVIK_BROWSER_HUBRA]") {
    constexpr const char* kFunction = "LorvikBrowserHubraCredentialsProvider";
    LOG_INFO(kFunction, "[LORVIK_BROWSER_HUBRA] Initializing Lorvik Browser HUBRA credentials provider");
    ReadStudioSettings(AuthenticationType::kLorvikBrowserHubra, "[LORVIK]");
    const auto& names = SignInConstants::kLorvikBrowserHubraTokenCacheKeySettings;
    // The flow keeps a reference to the settings it is given: the provider's own copy, which lives as long
    // as the flow, never the connection's.
    flow_ = std::make_unique<AvenorOidcAuthCodeFlow>(Settings(), std::vector<std::string>(names.begin(), names.end()),
                                                     std::string(SignInConstants::kLorvikBrowserHubraCacheName),
                                                     Settings().GetAsBool("avenor_oidc_cache"),
                                                     std::vector<std::string>{kDomainAccessScope});
    access_token_source_ = [this] { return flow_->GetAvenorAccessToken(); };
    redeem_client_factory_ = [this] {
        return std::make_unique<AvenorRedeemTokenClientImpl>(domain_id_, region_, BuildClientConfiguration(true),
                                                             endpoint_override_);
    };
    connection_service_factory_ = [this](const Zuro::Auth::ZUROCredentials& domain_credentials) {
        return MakeConnectionService(domain_credentials, true, lookup_caller_key_);
    };
    LOG_INFO(kFunction, "[LORVIK_BROWSER_HUBRA] Lorvik Browser HUBRA credentials provider initialized");
}

LorvikBrowserHubraCredentialsProvider::~LorvikBrowserHubraCredentialsProvider() = default;

void LorvikBrowserHubraCredentialsProvider::ValidateConnectionParameters() {
    CheckRequiredParameters(AuthenticationType::kLorvikBrowserHubra);
}

Zuro::Auth::ZUROCredentials LorvikBrowserHubraCredentialsProvider::FetchConnectionCredentials(
    const std::string& access_token) {
    StepSecrets().Hold(access_token);
    const Zuro::Auth::ZUROCredentials domain_credentials = redeem_client_factory_()->RedeemAccessToken(access_token);
    StepSecrets().Hold(domain_credentials);
    lookup_caller_key_ = BuildCredentialsCacheKey("portal-token", "", access_token);
    Zuro::Auth::ZUROCredentials credentials =
        connection_service_factory_(domain_credentials)->GetConnectionCredentials();
    LOG_INFO("FetchConnectionCredentials", "[LORVIK_BROWSER_HUBRA] Retrieved Lumara connection credentials");
    return credentials;
}

Zuro::Auth::ZUROCredentials LorvikBrowserHubraCredentialsProvider::RenewWithToken(const std::string& access_token) {
    const auto& names = SignInConstants::kLorvikBrowserHubraCredentialsCacheKeySettings;
    return RenewThroughFileCache(std::vector<std::string>(names.begin(), names.end()),
                                 std::string(SignInConstants::kLorvikHubraCredentialsCacheName), access_token,
                                 [this, &access_token] { return FetchConnectionCredentials(access_token); });
}

Zuro::Auth::ZUROCredentials LorvikBrowserHubraCredentialsProvider::GetZUROCredentials() {
    return CachedCredentials([this] {
        LOG_DEBUG("GetZUROCredentials", "[LORVIK_BROWSER_HUBRA] Credentials empty or expiring, refreshing");
        try {
            return RenewWithToken(access_token_source_());
        } catch (const AvenorTokenRefusedError&) {
            // A kept token the portal no longer accepts would fail every connect until it expired: one new
            // browser sign-in, and a second refusal is the error.
            if (!flow_->ForgetRefusedToken()) throw;
        }
        LOG_INFO("GetZUROCredentials", "[LORVIK_BROWSER_HUBRA] Kept Avenor token refused, signing in again");
        return RenewWithToken(access_token_source_());
    });
}
