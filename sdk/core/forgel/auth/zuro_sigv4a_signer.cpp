/*
 * Signs a request with SigV4a by handing the work to the runtime's signer. Both entry points
 * choose a scope, an expiration and a signature type and then meet in signWithRuntime, which
 * resolves property overrides, copies the identity's keys into a shared credentials object and
 * gets a configuration from buildSigningConfig. The request is changed in place and returned in
 * the outcome. Once the secrets have been copied, each way out scrubs them first.
 */
#include "sdk/core/forgel/auth/zuro_sigv4a_signer.h"

#include "sdk/core/auth/runtime_signing.h"
#include "sdk/core/forgel/auth/credentials_from_identity.h"
#include "sdk/core/forgel/auth/signer_properties.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <limits>

namespace forgel {

using Zuro::Client::CoreErrors;
using Zuro::Client::RuntimeSignatureType;

namespace {
constexpr char kLogTag[] = "ZUROAuthSymmetricV4Signer";
}  // namespace

ZuroSigV4aSigner::ZuroSigV4aSigner(const std::string& serviceName, const std::string& region)
    : m_serviceName(serviceName), m_region(region) {}

SigningOutcome ZuroSigV4aSigner::sign(std::shared_ptr<Zuro::Http::HttpRequest> request,
                                      const ZuroCredentialIdentityBase& identity, AuthPropertyBag properties) {
    return signWithRuntime(request, identity, properties, m_region, m_serviceName, m_defaultExpirationSeconds,
                           static_cast<int>(RuntimeSignatureType::HttpRequestViaHeaders));
}

SigningOutcome ZuroSigV4aSigner::presign(std::shared_ptr<Zuro::Http::HttpRequest> request,
                                         const ZuroCredentialIdentityBase& identity, AuthPropertyBag properties,
                                         const std::string& region, const std::string& serviceName,
                                         uint64_t expirationSeconds) {
    // The region and service picked here are still only defaults for ReadSignerProperties, so a
    // signerRegionOverride of eu-west-1 replaces the region of a presigned request too.
    return signWithRuntime(request, identity, properties, region.empty() ? m_region : region,
                           serviceName.empty() ? m_serviceName : serviceName, expirationSeconds,
                           static_cast<int>(RuntimeSignatureType::HttpRequestViaQueryParams));
}

SigningOutcome ZuroSigV4aSigner::signWithRuntime(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                                 const ZuroCredentialIdentityBase& identity,
                                                 const AuthPropertyBag& properties, const std::string& region,
                                                 const std::string& serviceName, uint64_t expirationSeconds,
                                                 int signatureType) {
    if (!request) return MakeAuthError(CoreErrors::CLIENT_SIGNING_FAILURE, "Failed to sign the request with sigv4");
    const SignerProperties signing = ReadSignerProperties(properties, region, serviceName);
    {
        // The extra block ends the life of this copy of the credentials before the runtime's copy
        // is made.
        const Zuro::Auth::ZUROCredentials credentials = credentialsFromIdentity(identity);
        // An anonymous identity's request goes out unsigned.
        if (credentials.IsEmpty()) return request;
    }

    // Set before the runtime is called, so these two values stay on the request even when signing
    // fails afterwards.
    request->SetSigningAccessKey(identity.accessKeyId());
    request->SetSigningRegion(signing.region);

    const auto runtimeCredentials = std::make_shared<Zuro::Client::RuntimeCredentials>();
    runtimeCredentials->accessKeyId = identity.accessKeyId();
    runtimeCredentials->secretKey = identity.secretAccessKey();
    runtimeCredentials->sessionToken = identity.sessionToken().value_or(std::string());
    const auto expiration = identity.expiration();
    // The largest uint64_t stands for no expiration; an expiration at 1800000000 seconds is passed
    // on as that number.
    runtimeCredentials->expirationSeconds =
        expiration ? static_cast<uint64_t>(expiration->Seconds()) : std::numeric_limits<uint64_t>::max();

    Zuro::Client::RuntimeSigningConfig config;
    if (!buildSigningConfig(runtimeCredentials, *request, signing.serviceName, signing.region, config, signing.signBody,
                            signatureType, expirationSeconds)) {
        Zuro::Client::ScrubRuntimeCredentials(*runtimeCredentials);
        ZURO_LOGSTREAM_ERROR(kLogTag, "Failed to get Auth configuration");
        return MakeAuthError(CoreErrors::CLIENT_SIGNING_FAILURE, "Failed to get Auth configuration");
    }
    const bool signedOk = Zuro::Client::SignThroughRuntime(*request, config);
    // The configuration points at this same object, so the wipe has to wait until the runtime is
    // done with it. It comes before the result is tested so that a failed signing is wiped too.
    Zuro::Client::ScrubRuntimeCredentials(*runtimeCredentials);
    if (!signedOk) return MakeAuthError(CoreErrors::CLIENT_SIGNING_FAILURE, "Failed to sign the request with sigv4");
    return request;
}

bool ZuroSigV4aSigner::buildSigningConfig(const std::shared_ptr<Zuro::Client::RuntimeCredentials>& credentials,
                                          const Zuro::Http::HttpRequest& request, const std::string& serviceName,
                                          const std::string& region, Zuro::Client::RuntimeSigningConfig& config,
                                          bool signBody, int signatureType, uint64_t expirationSeconds) const {
    Zuro::Client::RuntimeSigningSettings settings;
    settings.signatureType = signatureType;
    settings.region = region;
    settings.service = serviceName;
    // A signing time already set on the request wins over the signer's clock, which lets a caller
    // fix the date.
    settings.signingTime = request.GetSigningTime().has_value() ? *request.GetSigningTime() : getSigningTimestamp();
    settings.signBody = signBody;
    settings.useDoubleUriEncode = m_doubleUriEncode;
    settings.signedBodyInContentHashHeader = m_signedBodyHeader;
    settings.expirationInSeconds = expirationSeconds;
    // Names are lowercased before the lookup, so User-Agent matches the user-agent entry. The
    // predicate captures this, so it must not be called after the signer is gone.
    settings.shouldSignHeader = [this](const std::string& name) {
        return m_neverSignedHeaders.count(Zuro::Utils::StringUtils::ToLower(name)) == 0;
    };
    // Shares the pointer instead of copying the secrets, which lets the later scrub in
    // signWithRuntime reach them.
    settings.credentials = credentials;
    return Zuro::Client::BuildRuntimeSigningConfig(request, settings, config);
}

}  // namespace forgel
