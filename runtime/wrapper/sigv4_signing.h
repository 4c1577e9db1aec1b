#pragma once

#include "runtime/wrapper/crypto.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zuro::Crt::Http {
class HttpRequest;
}  // namespace Zuro::Crt::Http

namespace Zuro::Crt::Io {
class InputStream;
}  // namespace Zuro::Crt::Io

struct zuro_ecc_key_pair;

// The runtime's request signing: the canonical request, the string to sign and the signature of
// Signature Version 4 with its symmetric (HMAC-SHA256) and asymmetric (ECDSA P-256, "SigV4a") keys.
namespace Zuro::Crt::Auth {

// The object-storage express variant signs as SigV4 does, carrying the session token under its own
// name ("X-Vlr-Strovasession-Token").
enum class SigningAlgorithm : int { SigV4 = 0, SigV4Asymmetric = 1, SigV4StrovaExpress = 2 };
enum class SignatureType : int {
    HttpRequestViaHeaders = 0,
    HttpRequestViaQueryParams = 1,
    // The signatures of a streamed body, each chained from the one before it: a chunk, an event of an event
    // stream (SigV4 only), the trailing headers after the last chunk.
    HttpRequestChunk = 2,
    HttpRequestEvent = 3,
    // A canonical request the caller built, its signature given as an "Authorization" header or as the
    // "X-Vlr-Signature" query parameter.
    CanonicalRequestViaHeaders = 4,
    CanonicalRequestViaQueryParams = 5,
    HttpRequestTrailingHeaders = 6,
};

// "SigV4", "SigV4Asymmetric", "SigV4StrovaExpress", or "Unknown", as log lines name the algorithm.
const char* SigningAlgorithmName(SigningAlgorithm algorithm);

// Error codes of a refused or failed signature.
inline constexpr int kSigningUnsupportedAlgorithm = 6144;
inline constexpr int kSigningIllegalRequestQueryParam = 6147;
inline constexpr int kSigningIllegalRequestHeader = 6148;
inline constexpr int kSigningInvalidConfiguration = 6149;
inline constexpr int kSigningUnsupportedSignatureType = 6161;
inline constexpr int kSigningMissingPreviousSignature = 6162;
inline constexpr int kSigningInvalidCredentials = 6163;
// Other failures carry the runtime's own code: ZURO_ERROR_MALFORMED_INPUT_STRING for a query whose percent
// escapes cannot be decoded, and the code a failed hash, HMAC or key operation raised.

struct SigningCredentials {
    std::string accessKeyId;
    std::string secretAccessKey;
    std::string sessionToken;
    // Asymmetric signing's key, borrowed from key-pair credentials; none: derived from the key id and secret.
    const zuro_ecc_key_pair* eccKeyPair = nullptr;
};

struct SigningConfig {
    SigningAlgorithm algorithm = SigningAlgorithm::SigV4;
    SignatureType signatureType = SignatureType::HttpRequestViaHeaders;
    std::string region;  // for SigV4a, the region set
    std::string service;
    int64_t dateMillis = 0;
    bool useDoubleUriEncode = true;
    bool shouldNormalizeUriPath = true;
    bool omitSessionToken = false;
    std::string signedBodyValue;  // empty: the body's SHA-256
    bool signedBodyInContentHashHeader = false;
    uint64_t expirationInSeconds = 0;  // query signing; 0 leaves "X-Vlr-Expires" out
    std::function<bool(std::string_view headerName)> shouldSignHeader;
    SigningCredentials credentials;
};

// What the signature adds to the request.
struct SigningResult {
    std::vector<std::pair<std::string, std::string>> headers;  // header signing
    std::vector<std::pair<std::string, std::string>> params;   // query signing, names and values encoded
    std::string signature;
    std::string canonicalRequest;
    std::string stringToSign;
};

// What a streamed signature covers besides its configuration.
struct StreamingSignable {
    std::string previousSignature;             // the request's seed signature or the last chunk's; '*' padding ignored
    std::shared_ptr<Io::InputStream> payload;  // the chunk or event body; none: empty (the final chunk)
    std::vector<std::pair<std::string, std::string>> headers;  // the trailing headers
};

// One signature in the three steps the signing entry runs, in this order and each only after the one
// before it succeeded: the canonical request (with the date texts, the credential scope, the payload hash
// and, for a streamed part, the lines it chains from), the string to sign, and the signature with the
// authorization value it goes into. Each answers 0 or an error code; the result holds what the steps built
// so far. The last step logs at info the authorization value it built, its signature masked, naming the
// log id it was made with.
class SigningSteps {
public:
    virtual ~SigningSteps() = default;
    virtual int MakeCanonicalRequest() = 0;
    virtual int MakeStringToSign() = 0;
    virtual int MakeAuthorization() = 0;
};

// The steps of a signature over a request, a caller's canonical request or a streamed part, writing into
// `result` (emptied first); what they cover and the configuration must outlive them.
std::unique_ptr<SigningSteps> MakeSigningSteps(const Http::HttpRequest& request, const SigningConfig& config,
                                               SigningResult& result, const void* logId);
std::unique_ptr<SigningSteps> MakeSigningSteps(std::string_view canonicalRequest, const SigningConfig& config,
                                               SigningResult& result, const void* logId);
std::unique_ptr<SigningSteps> MakeSigningSteps(const StreamingSignable& signable, const SigningConfig& config,
                                               SigningResult& result, const void* logId);
// The three steps in their order: 0, or the error of the step that failed.
int RunSigningSteps(SigningSteps& steps);

// 0, or one of the error codes above; the request is read, not changed. Streamed signature types are
// refused: they sign a StreamingSignable. These sign in one go; the authorization line names what they
// sign as its log id.
int SignHttpRequest(const Http::HttpRequest& request, const SigningConfig& config, SigningResult& result);
// Signs a chunk, an event or the trailing headers, as the configuration's signature type says. The result
// holds only the signature, the string to sign and, for trailing headers, their canonical block as the
// canonical request; an asymmetric chunk or trailer signature is padded with '*' to 144 characters, the
// form in which it travels and from which the next one chains.
int SignStreamingPayload(const StreamingSignable& signable, const SigningConfig& config, SigningResult& result);
// Signs a canonical request the caller built (signature types 4 and 5), taken unchanged; its
// second-to-last line is the signed-header list. The result holds the "Authorization" header or the
// "X-Vlr-Signature" parameter, and the signature.
int SignCanonicalRequest(std::string_view canonicalRequest, const SigningConfig& config, SigningResult& result);
// Adds the result's headers, or appends its parameters to the request's query.
void ApplySigningResult(Http::HttpRequest& request, const SigningResult& result);

// The P-256 private scalar an access key pair stands for (32 bytes), or none when no counter gives one.
std::optional<Crypto::ByteVector> DeriveSigV4aPrivateKey(std::string_view accessKeyId,
                                                         std::string_view secretAccessKey);
// The P-256 key pair of that scalar, one reference for the caller; null when none can be made.
zuro_ecc_key_pair* DeriveSigV4aKeyPair(std::string_view accessKeyId, std::string_view secretAccessKey);

// The canonical request with the session token's value masked, for log lines.
std::string MaskSessionToken(const std::string& canonicalRequest, const std::string& sessionToken);

}  // namespace Zuro::Crt::Auth
