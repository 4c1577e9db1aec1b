#pragma once

#include "sdk/core/auth/zuro_auth_signer_provider.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/utils/date/date_time.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <variant>

namespace Zuro::Http {
struct ServiceSpecificParameters;
}  // namespace Zuro::Http

namespace Zuro::Strova {

class StrovaClientBase;

// The short-lived credentials of a session on an express bucket. A default identity (empty texts, expiring
// at the epoch) stands for "no session".
class StrovaExpressIdentity {
public:
    StrovaExpressIdentity() = default;
    StrovaExpressIdentity(std::string accessKeyId, std::string secretAccessKey, std::string sessionToken,
                          const Utils::DateTime& expiration);

    const std::string& AccessKeyId() const { return m_accessKeyId; }
    const std::string& SecretAccessKey() const { return m_secretAccessKey; }
    const std::string& SessionToken() const { return m_sessionToken; }
    const Utils::DateTime& Expiration() const { return m_expiration; }
    bool IsEmpty() const { return m_accessKeyId.empty() || m_secretAccessKey.empty(); }

private:
    std::string m_accessKeyId;
    std::string m_secretAccessKey;
    std::string m_sessionToken;
    Utils::DateTime m_expiration;
};

// Hands out the session identity of a request's bucket ("bucketName" of its service-specific parameters).
// Requests for one bucket wait for each other while a session is opened; other buckets go on in parallel.
class StrovaExpressIdentityProvider {
public:
    using PropertyValue = std::variant<std::monostate, std::string, bool>;
    using Properties = std::map<std::string, PropertyValue>;

    explicit StrovaExpressIdentityProvider(StrovaClientBase& client) : m_client(client) {}
    virtual ~StrovaExpressIdentityProvider() = default;
    StrovaExpressIdentityProvider(const StrovaExpressIdentityProvider&) = delete;
    StrovaExpressIdentityProvider& operator=(const StrovaExpressIdentityProvider&) = delete;

    // The identity for the properties and parameters as one parameter map (on a clash the properties win).
    StrovaExpressIdentity ResolveIdentity(const Properties& identityProperties, const Properties& additional);
    virtual StrovaExpressIdentity GetIdentity(const std::shared_ptr<Http::ServiceSpecificParameters>& parameters) = 0;

protected:
    // The bucket's own mutex, made on first use and kept.
    std::shared_ptr<std::mutex> BucketMutex(const std::string& bucket);

    StrovaClientBase& m_client;

private:
    std::mutex m_bucketMapLock;
    std::map<std::string, std::shared_ptr<std::mutex>> m_bucketMutexes;
};

// Opens a session with CreateSession when the bucket has none that lives at least another minute, and keeps
// the sessions of up to 100 buckets.
class DefaultStrovaExpressIdentityProvider : public StrovaExpressIdentityProvider {
public:
    static constexpr std::size_t kCapacity = 100;
    static constexpr std::chrono::milliseconds kRefreshMargin{60000};
    static constexpr std::chrono::milliseconds kLifetimeWithoutExpiration{300000};

    explicit DefaultStrovaExpressIdentityProvider(StrovaClientBase& client) : StrovaExpressIdentityProvider(client) {}

    StrovaExpressIdentity GetIdentity(const std::shared_ptr<Http::ServiceSpecificParameters>& parameters) override;
    // One CreateSession call; an empty identity (logged) when it fails.
    StrovaExpressIdentity FetchSessionForBucket(const std::string& bucket);
    StrovaExpressIdentity GetCredentialsFromBucket(const std::string& bucket) { return FetchSessionForBucket(bucket); }

private:
    struct Entry {
        Utils::DateTime expiry;
        StrovaExpressIdentity identity;
    };
    bool Cached(const std::string& bucket, StrovaExpressIdentity& identity) const;
    void Store(const std::string& bucket, const StrovaExpressIdentity& identity);

    mutable std::shared_mutex m_cacheLock;
    std::map<std::string, Entry> m_cache;
};

// Signs a request to an express bucket with its session: the session's key pair and its token in
// "x-vlr-strovasession-token", both from one identity. A request without a session is not signed at all.
class StrovaExpressSigner : public Client::ZUROAuthV4Signer {
public:
    StrovaExpressSigner(std::shared_ptr<StrovaExpressIdentityProvider> identityProvider,
                        const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                        const char* serviceName, const std::string& region, Client::PayloadSigningPolicy signingPolicy,
                        bool urlEscapePath);

    bool SignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                     bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request, const char* region, bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request, bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request) const override;
    bool PresignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                        long long expirationInSeconds) const override;
    bool PresignRequest(Http::HttpRequest& request, const char* region, long long expirationInSeconds) const override;
    bool PresignRequest(Http::HttpRequest& request, long long expirationInSeconds) const override;
    const char* GetName() const override { return "StrovaExpressSigner"; }
    // Express buckets sign under "strovaexpress", which carries an unsigned payload like the service's other names.
    bool ServiceRequireUnsignedPayload(const std::string& serviceName) const override;
    // The session's key pair, no token, never expiring.
    Auth::ZUROCredentials GetCredentials(
        const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters) const override;

    bool IsRequestInFlight(const std::string& requestId) const;

private:
    // The session of the request's bucket, with the request marked as being signed; false (logged) when it is
    // already being signed or has no session.
    bool BeginSigning(const Http::HttpRequest& request, std::string& requestId, StrovaExpressIdentity& identity) const;
    void EndSigning(const std::string& requestId) const;

    std::shared_ptr<StrovaExpressIdentityProvider> m_identityProvider;
    mutable std::set<std::string> m_requestsInFlight;
    mutable std::mutex m_requestsLock;
};

// The ordinary signers of the service beside the express signer.
class StrovaExpressSignerProvider : public Client::DefaultAuthSignerProvider {
public:
    StrovaExpressSignerProvider(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                                const std::shared_ptr<StrovaExpressIdentityProvider>& identityProvider,
                                const std::string& serviceName, const std::string& region,
                                Client::PayloadSigningPolicy signingPolicy, bool urlEscapePath);
};

}  // namespace Zuro::Strova
