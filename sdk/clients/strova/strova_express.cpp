#include "sdk/clients/strova/strova_express.h"

#include "sdk/clients/strova/strova_client_base.h"
#include "sdk/clients/strova/strova_requests.h"
#include "sdk/clients/strova/strova_results.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/uuid.h"

#include <limits>

namespace Zuro::Strova {
namespace {

constexpr char kProviderTag[] = "StrovaExpressIdentityProvider";
constexpr char kSignerTag[] = "StrovaExpressSigner";
constexpr char kSessionTokenHeader[] = "x-vlr-strovasession-token";
// A presigned address names the token in its query as the service reads it there.
constexpr char kSessionTokenParameter[] = "X-Vlr-Strovasession-Token";

std::string PropertyText(const StrovaExpressIdentityProvider::PropertyValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    return {};
}

std::string Parameter(const std::shared_ptr<Http::ServiceSpecificParameters>& parameters, const char* name,
                      bool& found) {
    found = false;
    if (!parameters) return {};
    const auto it = parameters->parameterMap.find(name);
    if (it == parameters->parameterMap.end()) return {};
    found = true;
    return it->second;
}

}  // namespace

StrovaExpressIdentity::StrovaExpressIdentity(std::string accessKeyId, std::string secretAccessKey,
                                             std::string sessionToken, const Utils::DateTime& expiration)
    : m_accessKeyId(std::move(accessKeyId)),
      m_secretAccessKey(std::move(secretAccessKey)),
      m_sessionToken(std::move(sessionToken)),
      m_expiration(expiration) {}

StrovaExpressIdentity StrovaExpressIdentityProvider::ResolveIdentity(const Properties& identityProperties,
                                                                     const Properties& additional) {
    auto parameters = std::make_shared<Http::ServiceSpecificParameters>();
    for (const Properties* source : {&identityProperties, &additional}) {
        for (const auto& [name, value] : *source) parameters->parameterMap.emplace(name, PropertyText(value));
    }
    return GetIdentity(parameters);
}

std::shared_ptr<std::mutex> StrovaExpressIdentityProvider::BucketMutex(const std::string& bucket) {
    std::lock_guard<std::mutex> lock(m_bucketMapLock);
    std::shared_ptr<std::mutex>& mutex = m_bucketMutexes[bucket];
    if (!mutex) mutex = std::make_shared<std::mutex>();
    return mutex;
}

StrovaExpressIdentity DefaultStrovaExpressIdentityProvider::GetIdentity(
    const std::shared_ptr<Http::ServiceSpecificParameters>& parameters) {
    bool named = false;
    const std::string bucket = Parameter(parameters, "bucketName", named);
    if (!named) {
        ZURO_LOGSTREAM_ERROR(kProviderTag, "property bucketName Required to make call");
        return {};
    }
    const std::shared_ptr<std::mutex> bucketMutex = BucketMutex(bucket);
    std::lock_guard<std::mutex> lock(*bucketMutex);
    StrovaExpressIdentity identity;
    if (Cached(bucket, identity) && identity.Expiration() - kRefreshMargin >= Utils::DateTime::Now()) return identity;
    identity = FetchSessionForBucket(bucket);
    Store(bucket, identity);
    return identity;
}

StrovaExpressIdentity DefaultStrovaExpressIdentityProvider::FetchSessionForBucket(const std::string& bucket) {
    Model::CreateSessionRequest request;
    request.SetBucket(bucket);
    const Model::CreateSessionOutcome outcome = m_client.CreateSession(request);
    if (!outcome.IsSuccess()) {
        ZURO_LOGSTREAM_ERROR(kProviderTag, "Failed to make StrovaExpress Connect Call");
        return {};
    }
    const Model::SessionCredentials& credentials = outcome.GetResult().GetCredentials();
    const Utils::DateTime expiration = credentials.ExpirationHasBeenSet()
                                           ? credentials.GetExpiration()
                                           : Utils::DateTime::Now() + kLifetimeWithoutExpiration;
    return StrovaExpressIdentity(credentials.GetAccessKeyId(), credentials.GetSecretAccessKey(),
                                 credentials.GetSessionToken(), expiration);
}

bool DefaultStrovaExpressIdentityProvider::Cached(const std::string& bucket, StrovaExpressIdentity& identity) const {
    std::shared_lock<std::shared_mutex> lock(m_cacheLock);
    const auto found = m_cache.find(bucket);
    if (found == m_cache.end() || Utils::DateTime::Now() > found->second.expiry) return false;
    identity = found->second.identity;
    return true;
}

// An entry lives as long as its session. A failed session is stored too: it expires at the epoch, so the next
// request tries again.
void DefaultStrovaExpressIdentityProvider::Store(const std::string& bucket, const StrovaExpressIdentity& identity) {
    const Utils::DateTime now = Utils::DateTime::Now();
    const Utils::DateTime& expiry = identity.Expiration();
    std::unique_lock<std::shared_mutex> lock(m_cacheLock);
    if (const auto found = m_cache.find(bucket); found != m_cache.end()) {
        found->second = {expiry, identity};
        return;
    }
    if (m_cache.size() >= kCapacity) {
        std::erase_if(m_cache, [&](const auto& entry) { return entry.second.expiry < now; });
    }
    if (m_cache.size() >= kCapacity) {
        auto earliest = m_cache.begin();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            if (it->second.expiry < earliest->second.expiry) earliest = it;
        }
        m_cache.erase(earliest);
    }
    m_cache.emplace(bucket, Entry{expiry, identity});
}

StrovaExpressSigner::StrovaExpressSigner(std::shared_ptr<StrovaExpressIdentityProvider> identityProvider,
                                         const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                                         const char* serviceName, const std::string& region,
                                         Client::PayloadSigningPolicy signingPolicy, bool urlEscapePath)
    : ZUROAuthV4Signer(credentialsProvider, serviceName, region, signingPolicy, urlEscapePath),
      m_identityProvider(std::move(identityProvider)) {}

bool StrovaExpressSigner::IsRequestInFlight(const std::string& requestId) const {
    std::lock_guard<std::mutex> lock(m_requestsLock);
    return m_requestsInFlight.count(requestId) != 0;
}

bool StrovaExpressSigner::BeginSigning(const Http::HttpRequest& request, std::string& requestId,
                                       StrovaExpressIdentity& identity) const {
    bool named = false;
    requestId = Parameter(request.GetServiceSpecificParameters(), "dedupeId", named);
    if (!named) requestId = Utils::UUID::PseudoRandomUUID().ToString();
    {
        std::lock_guard<std::mutex> lock(m_requestsLock);
        if (!m_requestsInFlight.insert(requestId).second) {
            ZURO_LOGSTREAM_ERROR(kSignerTag, "Refusing to sign request more than once");
            return false;
        }
    }
    // The key pair and the token come from one identity, so they always belong to the same session.
    identity = m_identityProvider->GetIdentity(request.GetServiceSpecificParameters());
    if (identity.IsEmpty()) {
        ZURO_LOGSTREAM_ERROR(kSignerTag, "No session for the request's bucket; the request is not sent");
        EndSigning(requestId);
        return false;
    }
    return true;
}

void StrovaExpressSigner::EndSigning(const std::string& requestId) const {
    std::lock_guard<std::mutex> lock(m_requestsLock);
    m_requestsInFlight.erase(requestId);
}

bool StrovaExpressSigner::SignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                                      bool signBody) const {
    std::string requestId;
    StrovaExpressIdentity identity;
    if (!BeginSigning(request, requestId, identity)) return false;
    request.SetHeaderValue(kSessionTokenHeader, identity.SessionToken());
    const bool signedRequest = SignRequestWithCredentials(
        request, Auth::ZUROCredentials(identity.AccessKeyId(), identity.SecretAccessKey()), region, serviceName,
        signBody);
    EndSigning(requestId);
    return signedRequest;
}

bool StrovaExpressSigner::SignRequest(Http::HttpRequest& request, const char* region, bool signBody) const {
    return SignRequest(request, region, nullptr, signBody);
}

bool StrovaExpressSigner::SignRequest(Http::HttpRequest& request, bool signBody) const {
    return SignRequest(request, nullptr, nullptr, signBody);
}

bool StrovaExpressSigner::SignRequest(Http::HttpRequest& request) const {
    return SignRequest(request, nullptr, nullptr, true);
}

bool StrovaExpressSigner::PresignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                                         long long expirationInSeconds) const {
    std::string requestId;
    StrovaExpressIdentity identity;
    if (!BeginSigning(request, requestId, identity)) return false;
    request.GetUri().AddQueryStringParameter(kSessionTokenParameter, identity.SessionToken());
    const bool signedRequest = PresignRequestWithCredentials(
        request, Auth::ZUROCredentials(identity.AccessKeyId(), identity.SecretAccessKey()), region, serviceName,
        expirationInSeconds);
    EndSigning(requestId);
    return signedRequest;
}

bool StrovaExpressSigner::PresignRequest(Http::HttpRequest& request, const char* region,
                                         long long expirationInSeconds) const {
    return PresignRequest(request, region, nullptr, expirationInSeconds);
}

bool StrovaExpressSigner::PresignRequest(Http::HttpRequest& request, long long expirationInSeconds) const {
    return PresignRequest(request, nullptr, nullptr, expirationInSeconds);
}

bool StrovaExpressSigner::ServiceRequireUnsignedPayload(const std::string& serviceName) const {
    return serviceName == "strovaexpress" || ZUROAuthV4Signer::ServiceRequireUnsignedPayload(serviceName);
}

Auth::ZUROCredentials StrovaExpressSigner::GetCredentials(
    const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters) const {
    const StrovaExpressIdentity identity = m_identityProvider->GetIdentity(serviceSpecificParameters);
    Auth::ZUROCredentials credentials(identity.AccessKeyId(), identity.SecretAccessKey());
    credentials.SetExpiration(Utils::DateTime(std::numeric_limits<int64_t>::max() / 10000));
    return credentials;
}

StrovaExpressSignerProvider::StrovaExpressSignerProvider(
    const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
    const std::shared_ptr<StrovaExpressIdentityProvider>& identityProvider, const std::string& serviceName,
    const std::string& region, Client::PayloadSigningPolicy signingPolicy, bool urlEscapePath)
    : DefaultAuthSignerProvider(credentialsProvider, serviceName, region, signingPolicy, urlEscapePath) {
    AddSigner(std::make_shared<StrovaExpressSigner>(identityProvider, credentialsProvider, serviceName.c_str(), region,
                                                    signingPolicy, urlEscapePath));
}

}  // namespace Zuro::Strova
