#pragma once

#include "sdk/core/auth/signing_key_cache.h"
#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/array.h"

#include <memory>
#include <set>
#include <string>

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Client {

inline constexpr char SIGV4_SIGNER[] = "SignatureV4";
inline constexpr char ASYMMETRIC_SIGV4_SIGNER[] = "AsymmetricSignatureV4";

enum class ZUROSigningAlgorithm : int { SIGV4 = 0, ASYMMETRIC_SIGV4 = 1 };

// Kept for the constructor's callers; no signing step reads it.
enum class PayloadSigningPolicy : int { RequestDependent = 0, Always = 1, Never = 2 };

// Signature Version 4 in the "authorization" header or in presigned query parameters; the asymmetric
// variant goes through the runtime's signer.
class ZUROAuthV4Signer : public ZUROAuthSigner {
public:
    ZUROAuthV4Signer(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider, const char* serviceName,
                     const std::string& region,
                     PayloadSigningPolicy signingPolicy = PayloadSigningPolicy::RequestDependent,
                     bool urlEscapePath = true, ZUROSigningAlgorithm signingAlgorithm = ZUROSigningAlgorithm::SIGV4);
    ~ZUROAuthV4Signer() override;

    bool SignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                     bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request, const char* region, bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request, bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request) const override;

    bool PresignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                        long long expirationInSeconds) const override;
    bool PresignRequest(Http::HttpRequest& request, const char* region, long long expirationInSeconds) const override;
    bool PresignRequest(Http::HttpRequest& request, long long expirationInSeconds) const override;

    const char* GetName() const override;

    virtual Auth::ZUROCredentials GetCredentials(
        const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters) const;
    virtual bool ServiceRequireUnsignedPayload(const std::string& serviceName) const;

    void SetIncludeContentHashHeader(bool include) { m_includeSha256HashHeader = include; }
    bool ShouldSignHeader(const std::string& headerName) const;

    const std::string& GetServiceName() const { return m_serviceName; }
    const std::string& GetRegion() const { return m_region; }

    // Lower-case hex SHA-256 of the body (the empty-payload hash without one); empty on failure.
    static std::string ComputePayloadHash(Http::HttpRequest& request);
    // Lower-case hex HMAC-SHA256 of the string to sign; empty on failure.
    static std::string GenerateSignature(const std::string& stringToSign, const Utils::ByteBuffer& key);

    // Sign with the given credentials instead of the provider's; the Forgel signers resolve their own.
    bool SignRequestWithCredentials(Http::HttpRequest& request, const Auth::ZUROCredentials& credentials,
                                    const char* region, const char* serviceName, bool signBody) const;
    bool PresignRequestWithCredentials(Http::HttpRequest& request, const Auth::ZUROCredentials& credentials,
                                       const char* region, const char* serviceName,
                                       long long expirationInSeconds) const;

private:
    bool SignWithRuntime(Http::HttpRequest& request, const Auth::ZUROCredentials& credentials,
                         const std::string& region, const std::string& serviceName, bool signBody,
                         long long expirationInSeconds, int signatureType) const;
    bool AddChecksumHeader(Http::HttpRequest& request, const std::string& payloadHash) const;
    // The HMAC-SHA256 signature (lower-case hex) of stringToSign under the key of this scope.
    std::string SignatureFor(const std::string& stringToSign, const Auth::ZUROCredentials& credentials,
                             const std::string& date, const std::string& region, const std::string& service) const;

    bool m_includeSha256HashHeader = true;
    ZUROSigningAlgorithm m_signingAlgorithm;
    std::shared_ptr<Auth::ZUROCredentialsProvider> m_credentialsProvider;
    std::string m_serviceName;
    std::string m_region;
    std::set<std::string> m_unsignedHeaders;
    // Kept as the client configured it; every request is signed with its payload hash whatever it says.
    [[maybe_unused]] PayloadSigningPolicy m_payloadSigningPolicy;
    bool m_urlEscapePath;
    mutable SigV4::SigningKeyCache m_signingKeys;
};

}  // namespace Zuro::Client
