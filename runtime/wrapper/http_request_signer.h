#pragma once

#include "runtime/wrapper/signing_config.h"
#include "runtime/wrapper/sigv4_signing.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>

struct zuro_allocator;

namespace Zuro::Crt::Http {
class HttpRequest;
}  // namespace Zuro::Crt::Http

// Signing a request with credentials that may first have to be fetched: the configuration is checked
// before anything is fetched, the provider (when no explicit credentials are set) is asked once, and the
// completion learns the outcome exactly once, on the caller's thread when the credentials were at hand or
// on the provider's thread otherwise.
namespace Zuro::Crt::Auth {

// A configuration of a kind the signer does not know.
inline constexpr int kSigningMismatchedConfiguration = 6145;
// The provider gave no credentials; its own code goes to the log only.
inline constexpr int kSigningNoCredentials = 6146;

// The result (null on failure: nothing to add to the request) and 0 or the error code.
using OnSigningComplete = std::function<void(const SigningResult* result, int errorCode)>;

// A canonical request its caller built, signed unchanged.
struct CanonicalRequestSignable {
    std::string canonicalRequest;
};

// What one signing covers, read as the configuration's signature type says: a request (header or query
// signing), a caller's canonical request (its signature as a header or a query parameter), or a chunk,
// an event or the trailing headers of a streamed body. A signable of another form than its signature
// type reads fails the signing with the unsupported-signature-type error.
using Signable = std::variant<std::shared_ptr<const Http::HttpRequest>, CanonicalRequestSignable, StreamingSignable>;

// 0 when the signing started or finished; -1 with the runtime error raised when it was refused (the
// completion then never runs). Anonymous credentials complete at once with an empty result. Asymmetric
// signing derives its key pair from explicit credentials before it starts, and is refused when that fails.
int StartSigning(Signable signable, const ISigningConfig& config, OnSigningComplete onComplete);

// The signing entry's run of a signature's steps (sigv4_signing.h): each step's product at info, or the
// step that failed at error, under the log subject "AuthSigning", naming the signable and the algorithm.
// 0, or the failed step's error.
int RunLoggedSigningSteps(SigningSteps& steps, const SigningResult& result, const void* signableId,
                          SigningAlgorithm algorithm);

using OnHttpRequestSigningComplete =
    std::function<void(const std::shared_ptr<Http::HttpRequest>& request, int errorCode)>;

class IHttpRequestSigner {
public:
    virtual ~IHttpRequestSigner() = default;
    // True when the signing started; the completion then runs exactly once.
    virtual bool SignRequest(const std::shared_ptr<Http::HttpRequest>& request, const ISigningConfig& config,
                             const OnHttpRequestSigningComplete& onComplete) = 0;
    virtual bool IsValid() const = 0;
};

// Signs with SigV4 and, on success, adds the signature's headers or query parameters to the request
// before the completion sees it; a failed signing leaves the request untouched.
class Sigv4HttpRequestSigner : public IHttpRequestSigner {
public:
    explicit Sigv4HttpRequestSigner(zuro_allocator* allocator = nullptr) : m_allocator(allocator) {}

    // False, with the runtime's invalid-argument error, for an unknown configuration kind, a
    // configuration with neither credentials nor provider, or no request.
    bool SignRequest(const std::shared_ptr<Http::HttpRequest>& request, const ISigningConfig& config,
                     const OnHttpRequestSigningComplete& onComplete) override;
    bool IsValid() const override { return true; }
    zuro_allocator* GetAllocator() const { return m_allocator; }

private:
    zuro_allocator* m_allocator;
};

}  // namespace Zuro::Crt::Auth
