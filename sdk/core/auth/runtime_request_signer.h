#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Zuro::Crt::Http {
class HttpRequest;
}  // namespace Zuro::Crt::Http

namespace Zuro::Client {

// The runtime's signer of the asymmetric variant (SigV4a), seen from the SDK's request signer. The runtime
// wrapper installs its implementation; until then asymmetric signing fails.
enum class RuntimeSignatureType : int { HttpRequestViaHeaders = 0, HttpRequestViaQueryParams = 1 };

struct RuntimeCredentials {
    std::string accessKeyId;
    std::string secretKey;
    std::string sessionToken;
    uint64_t expirationSeconds = 0;
};

struct RuntimeSigningConfig {
    RuntimeSignatureType signatureType = RuntimeSignatureType::HttpRequestViaHeaders;
    std::string region;
    std::string service;
    int64_t signingTimeMillis = 0;
    bool useDoubleUriEncode = true;
    bool shouldNormalizeUriPath = true;
    bool omitSessionToken = false;
    std::function<bool(const std::string& headerName)> shouldSignHeader;
    std::string signedBodyValue;  // empty: the runtime hashes the body itself
    bool signedBodyInContentHashHeader = false;
    uint64_t expirationInSeconds = 0;
    std::shared_ptr<RuntimeCredentials> credentials;
};

class RuntimeRequestSigner {
public:
    // Receives the signed request and an error code, 0 on success.
    using Completion = std::function<void(const std::shared_ptr<Crt::Http::HttpRequest>& signedRequest, int errorCode)>;

    virtual ~RuntimeRequestSigner() = default;
    // True when signing started; the completion then runs exactly once, before this returns when the
    // credentials are given in the configuration.
    virtual bool SignRequest(const std::shared_ptr<Crt::Http::HttpRequest>& request, const RuntimeSigningConfig& config,
                             const Completion& onComplete) = 0;
    virtual std::string ErrorText(int errorCode) const = 0;
};

// The process-wide runtime signer; null until the runtime wrapper installs one.
void SetRuntimeRequestSigner(const std::shared_ptr<RuntimeRequestSigner>& signer);
std::shared_ptr<RuntimeRequestSigner> GetRuntimeRequestSigner();

}  // namespace Zuro::Client
