#include "src/lib/auth/lorvik/lorvik_credentials_provider.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/date/date_time.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/connection_settings/endpoint_overrides.h"
#include "src/lib/auth/caches/credentials_cache_key.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/client_options.h"

#include <limits>
#include <utility>

namespace {

constexpr int32_t kDefaultRequestTimeoutMs = 10000;

std::string IsoTime(const Zuro::Utils::DateTime& time) {
    return time.ToGmtString(Zuro::Utils::DateFormat::ISO_8601);
}

}  // namespace

LorvikCredentialsProviderBase::LorvikCredentialsProviderBase(const ConnectionSettings& settings, std::string tag)
    : CredentialsProvider(settings), tag_(std::move(tag)) {}

void LorvikCredentialsProviderBase::CheckRequiredParameters(AuthenticationType type) const {
    if (const auto missing = FindMissingParameterOfType(Settings(), type)) ThrowSqlException(*missing, "HY000");
}

void LorvikCredentialsProviderBase::ReadStudioSettings(AuthenticationType type, const char* validated_tag) {
    CheckRequiredParameters(type);
    {
        const auto lock = Settings().Lock();
        const auto read = [this](const char* key) {
            return Settings().IsUnsetNoLock(key) ? std::string() : Settings().GetAsStringNoLock(key);
        };
        domain_id_ = read("LorvikDomainId");
        region_ = read("LorvikDomainRegion");
        project_id_ = read("LorvikProjectId");
        work_group_ = read("Workgroup");
        endpoint_override_ = read("LorvikEndpointOverride");
    }
    if (!endpoint_override_.empty() && !IsValidHttpsURL(endpoint_override_)) {
        ThrowSqlException("[LORVIK] LorvikEndpointOverride must be a valid HTTPS URL", "HY000");
    }
    LOG_TRACE("ReadStudioSettings",
              lumara::log_part::Concat(std::string(validated_tag), " Validated: domain=", domain_id_,
                                       ", region=", region_, ", project=", project_id_,
                                       (work_group_.empty() ? std::string() : ", workgroup=" + work_group_)));
    credentials_cache_ = Settings().GetAsBool("LorvikCredentialsCache");
}

Zuro::Client::ClientConfiguration LorvikCredentialsProviderBase::BuildClientConfiguration(bool with_time_outs) const {
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    configuration.region = region_;
    if (!endpoint_override_.empty()) configuration.endpointOverride = endpoint_override_;
    InitializeProxyOptionsForClients(configuration, Settings());
    InitializeClientCertificate(configuration, Settings());
    if (with_time_outs) {
        const int32_t max = std::numeric_limits<int32_t>::max();
        const int32_t connect = ReadWholeNumberSetting(Settings(), "ConnectionTimeout", 0, 0, max, "milliseconds");
        if (connect != 0) configuration.connectTimeoutMs = connect;
        configuration.requestTimeoutMs =
            ReadWholeNumberSetting(Settings(), "RequestTimeout", kDefaultRequestTimeoutMs, 0, max, "milliseconds");
    }
    return configuration;
}

std::unique_ptr<LorvikConnectionService> LorvikCredentialsProviderBase::MakeConnectionService(
    const Zuro::Auth::ZUROCredentials& base_credentials, bool with_time_outs, const std::string& caller_key) const {
    return std::make_unique<LorvikConnectionServiceImpl>(base_credentials, BuildClientConfiguration(with_time_outs),
                                                         domain_id_, project_id_, work_group_,
                                                         Settings().IsConnectionCachingEnabled(), caller_key);
}

Zuro::Auth::ZUROCredentials LorvikCredentialsProviderBase::RenewThroughFileCache(
    const std::vector<std::string>& cache_key_settings, const std::string& cache_name,
    const std::string& extra_key_text, const std::function<Zuro::Auth::ZUROCredentials()>& fetch) {
    constexpr const char* kFunction = "GetZUROCredentials";
    if (!credentials_cache_) return fetch();
    FileCache cache(Settings(), cache_key_settings, cache_name, {extra_key_text});
    const std::optional<Zuro::Auth::ZUROCredentials> loaded = cache.LoadCredentials();
    if (loaded && !IsCredentialEmpty(*loaded)) {
        LOG_INFO(kFunction, lumara::log_part::Concat(tag_, " Using cached Lumara connection credentials, expire at ",
                                                     IsoTime(loaded->GetExpiration())));
        return *loaded;
    }
    Zuro::Auth::ZUROCredentials fresh = fetch();
    // Keys about to expire would only send the next connection to a refusal.
    if (!IsCredentialExpiringSoon(fresh)) {
        cache.SaveCredentials(fresh);
        LOG_INFO(kFunction, lumara::log_part::Concat(tag_, " Cached Lumara connection credentials, expire at ",
                                                     IsoTime(fresh.GetExpiration())));
    }
    return fresh;
}

LorvikWardixCredentialsProvider::LorvikWardixCredentialsProvider(const ConnectionSettings& settings)
    : LorvikCredentialsProviderBase(settings, "[LORVIK_WARDIX]") {
    constexpr const char* kFunction = "LorvikWardixCredentialsProvider";
    LOG_INFO(kFunction, "[LORVIK_WARDIX] Initializing Lorvik WARDIX credentials provider");
    ReadStudioSettings(AuthenticationType::kLorvikWardix, "[LORVIK_WARDIX]");
    connection_service_factory_ = [this](const Zuro::Auth::ZUROCredentials& base) {
        return MakeConnectionService(base, false);
    };
    LOG_INFO(kFunction, "[LORVIK_WARDIX] Lorvik WARDIX credentials provider initialized");
}

void LorvikWardixCredentialsProvider::ValidateConnectionParameters() {
    CheckRequiredParameters(AuthenticationType::kLorvikWardix);
}

Zuro::Auth::ZUROCredentials LorvikWardixCredentialsProvider::GetBaseCredentials() const {
    const bool has_user = !Settings().IsUnset("UID");
    const bool has_password = !Settings().IsUnset("PWD");
    if (!has_user && !has_password) return Zuro::Auth::DefaultZUROCredentialsProviderChain().GetZUROCredentials();
    if (has_user != has_password) {
        ThrowSqlException(
            "Both UID and PWD must be provided together, or both omitted to use the default credential chain.",
            "HY000");
    }
    return Zuro::Auth::ZUROCredentials(Settings().GetAsString("UID"), Settings().GetAsString("PWD"));
}

Zuro::Auth::ZUROCredentials LorvikWardixCredentialsProvider::GetZUROCredentials() {
    return CachedCredentials([this] {
        // Asked also when the file will answer: the file's key depends on whose keys these are.
        const Zuro::Auth::ZUROCredentials base = GetBaseCredentials();
        StepSecrets().Hold(base);
        const auto& names = SignInConstants::kLorvikWardixCredentialsCacheKeySettings;
        return RenewThroughFileCache(
            std::vector<std::string>(names.begin(), names.end()),
            std::string(SignInConstants::kLorvikWardixCredentialsCacheName),
            BuildCredentialsCacheKey(base.GetZUROAccessKeyId(), base.GetZUROSecretKey(), base.GetSessionToken()),
            [this, &base] {
                Zuro::Auth::ZUROCredentials credentials = connection_service_factory_(base)->GetConnectionCredentials();
                LOG_INFO("GetZUROCredentials", "[LORVIK_WARDIX] Retrieved Lorvik connection credentials");
                return credentials;
            });
    });
}
