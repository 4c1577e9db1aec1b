#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/array.h"

#include <functional>
#include <string>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

// The steps of Signature Version 4 that the request signer and the event-stream signer share: the
// canonical request, the derived key and the texts built from them. Every byte here decides whether the
// service computes the same signature.
namespace Zuro::Client::SigV4 {

inline constexpr char kAlgorithm[] = "ZURO4-HMAC-SHA256";
inline constexpr char kScopeTerminator[] = "zuro4_request";
inline constexpr char kKeyPrefix[] = "ZURO4";
inline constexpr char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";
inline constexpr char kStreamingUnsignedPayloadTrailer[] = "STREAMING-UNSIGNED-PAYLOAD-TRAILER";
inline constexpr char kEmptyPayloadHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr char kLongDateFormat[] = "%Y%m%dT%H%M%SZ";
inline constexpr char kShortDateFormat[] = "%Y%m%d";

inline constexpr char kContentSha256Header[] = "x-vlr-content-sha256";
inline constexpr char kTrailerHeader[] = "x-vlr-trailer";
inline constexpr char kChecksumHeaderPrefix[] = "x-vlr-checksum-";

inline constexpr char kExpiresParameter[] = "X-Vlr-Expires";
inline constexpr char kSecurityTokenParameter[] = "X-Vlr-Security-Token";
inline constexpr char kDateParameter[] = "X-Vlr-Date";
inline constexpr char kSignedHeadersParameter[] = "X-Vlr-SignedHeaders";
inline constexpr char kAlgorithmParameter[] = "X-Vlr-Algorithm";
inline constexpr char kCredentialParameter[] = "X-Vlr-Credential";
inline constexpr char kSignatureParameter[] = "X-Vlr-Signature";

// Sorts the request's own query string (it is sent sorted) and returns the method, path and query lines
// of the canonical request, each ending in a line feed. With urlEscapePath the path is encoded twice.
std::string CanonicalizeRequestSigningString(Http::HttpRequest& request, bool urlEscapePath);

// Trimmed names and values, continuation lines folded into one, runs of blanks collapsed; ordered by
// name byte for byte. The first of two equal names wins.
Http::HeaderValueCollection CanonicalizeHeaders(const Http::HeaderValueCollection& headers);

struct CanonicalHeaders {
    std::string block;          // "name:value\n" per signed header
    std::string signedHeaders;  // "name;name"
};
CanonicalHeaders BuildCanonicalHeaders(const Http::HeaderValueCollection& headers,
                                       const std::function<bool(const std::string& name)>& shouldSign);

// The HMAC chain from the secret key over date, region, service and the scope terminator. Empty when
// an HMAC fails (logged under logTag).
Utils::CryptoBuffer ComputeLongLivedHash(const std::string& secretKey, const std::string& date,
                                         const std::string& region, const std::string& service, const char* logTag);

// date/region/service/zuro4_request
std::string CredentialScope(const std::string& date, const std::string& region, const std::string& service);
std::string StringToSign(const std::string& longDate, const std::string& scope, const std::string& canonicalHashHex);
std::string AuthorizationValue(const std::string& accessKeyId, const std::string& scope,
                               const std::string& signedHeaders, const std::string& signature);

// Canonical texts and authorization values as they may be logged: session tokens, signatures and other
// secret header or query values show the mask.
std::string MaskSigningTextForLog(const std::string& text);
std::string MaskAuthorizationForLog(const std::string& authorization);

}  // namespace Zuro::Client::SigV4
