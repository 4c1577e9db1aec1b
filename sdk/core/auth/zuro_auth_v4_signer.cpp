#include "sdk/core/auth/zuro_auth_v4_signer.h"

#include "sdk/core/auth/runtime_request_signer.h"
#include "sdk/core/auth/runtime_signing.h"
#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/business_metrics.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/payload_copying_stream.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <istream>

namespace Zuro::Client {
namespace {

using Utils::HashingUtils;
using Utils::StringUtils;

constexpr char kLogTag[] = "ZUROAuthV4Signer";

std::string OrDefault(const char* given, const std::string& fallback) {
    return given != nullptr ? std::string(given) : fallback;
}

// The hex SHA-256 of the canonical request both signing forms sign; empty (and logged) when hashing fails.
std::string HashCanonicalRequest(Http::HttpRequest& request, bool urlEscapePath, const SigV4::CanonicalHeaders& headers,
                                 const std::string& payloadValue) {
    const std::string canonicalRequest = SigV4::CanonicalizeRequestSigningString(request, urlEscapePath) +
                                         headers.block + "\n" + headers.signedHeaders + "\n" + payloadValue;
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Canonical Request String: " << SigV4::MaskSigningTextForLog(canonicalRequest));

    const Utils::ByteBuffer canonicalHash = HashingUtils::CalculateSHA256(canonicalRequest);
    if (canonicalHash.GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Failed to hash (sha256) request string");
        ZURO_LOGSTREAM_DEBUG(kLogTag,
                             "The request string is: \"" << SigV4::MaskSigningTextForLog(canonicalRequest) << "\"");
        return {};
    }
    return HashingUtils::HexEncode(canonicalHash);
}

// The credentials of one signature, their secrets zeroed when the signature is done.
Auth::ZUROCredentials TakeCredentials(const ZUROAuthV4Signer& signer, Http::HttpRequest& request) {
    Auth::ZUROCredentials credentials = signer.GetCredentials(request.GetServiceSpecificParameters());
    UpdateUserAgentWithCredentialFeatures(request, credentials.GetUserAgentFeatures());
    return credentials;
}

}  // namespace

ZUROAuthV4Signer::ZUROAuthV4Signer(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                                   const char* serviceName, const std::string& region,
                                   PayloadSigningPolicy signingPolicy, bool urlEscapePath,
                                   ZUROSigningAlgorithm signingAlgorithm)
    : m_signingAlgorithm(signingAlgorithm),
      m_credentialsProvider(credentialsProvider),
      m_serviceName(serviceName != nullptr ? serviceName : ""),
      m_region(region),
      m_unsignedHeaders{"user-agent", "x-vlrn-trace-id", "transfer-encoding", "expect"},
      m_payloadSigningPolicy(signingPolicy),
      m_urlEscapePath(urlEscapePath) {
    // Warms the provider and derives today's key before the first request needs them.
    if (m_credentialsProvider) {
        Auth::ZUROCredentials credentials = m_credentialsProvider->GetZUROCredentials();
        if (!credentials.IsEmpty()) {
            m_signingKeys.KeyFor(credentials.GetZUROSecretKey(),
                                 Utils::DateTime::CalculateGmtTimestampAsString(SigV4::kShortDateFormat), m_region,
                                 m_serviceName, kLogTag);
        }
        credentials.Scrub();
    }
}

ZUROAuthV4Signer::~ZUROAuthV4Signer() = default;

const char* ZUROAuthV4Signer::GetName() const {
    return m_signingAlgorithm == ZUROSigningAlgorithm::ASYMMETRIC_SIGV4 ? ASYMMETRIC_SIGV4_SIGNER : SIGV4_SIGNER;
}

Auth::ZUROCredentials ZUROAuthV4Signer::GetCredentials(
    const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters) const {
    (void)serviceSpecificParameters;
    if (!m_credentialsProvider) return {};
    return m_credentialsProvider->GetZUROCredentials();
}

bool ZUROAuthV4Signer::ServiceRequireUnsignedPayload(const std::string& serviceName) const {
    return ServiceRequiresUnsignedPayload(serviceName);
}

bool ZUROAuthV4Signer::ShouldSignHeader(const std::string& headerName) const {
    return m_unsignedHeaders.find(StringUtils::ToLower(headerName)) == m_unsignedHeaders.end();
}

bool ZUROAuthV4Signer::SignRequest(Http::HttpRequest& request) const {
    return SignRequest(request, m_region.c_str(), m_serviceName.c_str(), true);
}

bool ZUROAuthV4Signer::SignRequest(Http::HttpRequest& request, bool signBody) const {
    return SignRequest(request, m_region.c_str(), m_serviceName.c_str(), signBody);
}

bool ZUROAuthV4Signer::SignRequest(Http::HttpRequest& request, const char* region, bool signBody) const {
    return SignRequest(request, region != nullptr ? region : m_region.c_str(), m_serviceName.c_str(), signBody);
}

bool ZUROAuthV4Signer::SignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                                   bool signBody) const {
    Auth::ZUROCredentials credentials = TakeCredentials(*this, request);
    const bool signedOk = SignRequestWithCredentials(request, credentials, region, serviceName, signBody);
    credentials.Scrub();
    return signedOk;
}

bool ZUROAuthV4Signer::PresignRequest(Http::HttpRequest& request, long long expirationInSeconds) const {
    return PresignRequest(request, m_region.c_str(), expirationInSeconds);
}

bool ZUROAuthV4Signer::PresignRequest(Http::HttpRequest& request, const char* region,
                                      long long expirationInSeconds) const {
    return PresignRequest(request, region, m_serviceName.c_str(), expirationInSeconds);
}

bool ZUROAuthV4Signer::PresignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                                      long long expirationInSeconds) const {
    Auth::ZUROCredentials credentials = TakeCredentials(*this, request);
    const bool signedOk = PresignRequestWithCredentials(request, credentials, region, serviceName, expirationInSeconds);
    credentials.Scrub();
    return signedOk;
}

std::string ZUROAuthV4Signer::ComputePayloadHash(Http::HttpRequest& request) {
    if (!Http::MakeBodyRereadable(request)) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Unable to hash (sha256) request body: it could not be read to its end");
        return {};
    }
    const std::shared_ptr<std::iostream>& body = request.GetContentBody();
    if (!body) {
        ZURO_LOGSTREAM_DEBUG(
            kLogTag, "Using cached empty string sha256 " << SigV4::kEmptyPayloadHash << " because payload is empty.");
        return SigV4::kEmptyPayloadHash;
    }
    Utils::Crypto::Sha256 hash;
    const Utils::Crypto::HashResult result = hash.Calculate(*body);
    body->clear();
    body->seekg(0);
    if (!result.IsSuccess()) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Unable to hash (sha256) request body");
        return {};
    }
    const std::string hex = HashingUtils::HexEncode(result.GetResult());
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Calculated sha256 " << hex << " for payload.");
    return hex;
}

std::string ZUROAuthV4Signer::GenerateSignature(const std::string& stringToSign, const Utils::ByteBuffer& key) {
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Final String to sign: " << stringToSign);
    Utils::Crypto::Sha256HMAC hmac;
    const Utils::Crypto::HashResult result = hmac.Calculate(
        Utils::ByteBuffer(reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size()), key);
    // A key that failed to derive is empty: no signature can come of it.
    if (key.GetLength() == 0 || !result.IsSuccess() || result.GetResult().GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Unable to hmac (sha256) final string");
        ZURO_LOGSTREAM_DEBUG(kLogTag, "The final string is: \"" << stringToSign << "\"");
        return {};
    }
    const std::string hex = HashingUtils::HexEncode(result.GetResult());
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Final computed signing hash: " << Http::kSecretMask);
    return hex;
}

std::string ZUROAuthV4Signer::SignatureFor(const std::string& stringToSign, const Auth::ZUROCredentials& credentials,
                                           const std::string& date, const std::string& region,
                                           const std::string& service) const {
    return GenerateSignature(stringToSign,
                             m_signingKeys.KeyFor(credentials.GetZUROSecretKey(), date, region, service, kLogTag));
}

bool ZUROAuthV4Signer::AddChecksumHeader(Http::HttpRequest& request, const std::string& payloadHash) const {
    const std::string& algorithm = request.GetRequestHashName();
    const std::string headerName = SigV4::kChecksumHeaderPrefix + algorithm;
    if (!request.GetRequestHash() || request.HasHeader(headerName.c_str())) return true;

    std::string checksum;
    if (algorithm == "sha256") {
        checksum = HashingUtils::Base64Encode(HashingUtils::HexDecode(payloadHash));
    } else {
        const std::shared_ptr<std::iostream>& body = request.GetContentBody();
        const Utils::Crypto::HashResult digest =
            body ? request.GetRequestHash()->Calculate(*body) : request.GetRequestHash()->Calculate(std::string());
        if (body) {
            body->clear();
            body->seekg(0);
        }
        // A checksum that could not be computed would be sent as an empty one and refused by the service
        // only after the whole body went out.
        if (!digest.IsSuccess()) {
            ZURO_LOGSTREAM_ERROR(kLogTag, "Unable to compute the " << algorithm << " checksum of the request body");
            return false;
        }
        checksum = HashingUtils::Base64Encode(digest.GetResult());
    }
    request.SetHeaderValue(headerName, checksum);
    request.SetRequestHash("", nullptr);
    return true;
}

bool ZUROAuthV4Signer::SignRequestWithCredentials(Http::HttpRequest& request, const Auth::ZUROCredentials& credentials,
                                                  const char* regionName, const char* serviceName,
                                                  bool signBody) const {
    const std::string region = OrDefault(regionName, m_region);
    const std::string service = OrDefault(serviceName, m_serviceName);
    if (credentials.IsEmpty()) return true;

    request.SetSigningAccessKey(credentials.GetZUROAccessKeyId());
    request.SetSigningRegion(region);

    if (m_signingAlgorithm == ZUROSigningAlgorithm::ASYMMETRIC_SIGV4) {
        // The runtime hashes the body from its start, which a body that cannot seek back has no way to give.
        if (!Http::MakeBodyRereadable(request)) return false;
        return SignWithRuntime(request, credentials, region, service, signBody, 0,
                               static_cast<int>(RuntimeSignatureType::HttpRequestViaHeaders));
    }

    if (!credentials.GetSessionToken().empty()) {
        request.SetHeaderValue(Http::ZURO_SECURITY_TOKEN, credentials.GetSessionToken());
    }

    std::string payloadValue;
    if (!request.GetRequestHashName().empty() && request.GetRequestHash() && request.GetContentBody() &&
        request.HasHeader(SigV4::kTrailerHeader)) {
        payloadValue = SigV4::kStreamingUnsignedPayloadTrailer;
    } else {
        payloadValue = ComputePayloadHash(request);
        if (payloadValue.empty()) return false;
        if (!AddChecksumHeader(request, payloadValue)) return false;
    }

    if (m_includeSha256HashHeader) request.SetHeaderValue(SigV4::kContentSha256Header, payloadValue);

    const Utils::DateTime signingTime =
        request.GetSigningTime().has_value() ? *request.GetSigningTime() : GetSigningTimestamp();
    const std::string longDate = signingTime.ToGmtString(SigV4::kLongDateFormat);
    request.SetHeaderValue(Http::ZURO_DATE_HEADER, longDate);

    const SigV4::CanonicalHeaders headers = SigV4::BuildCanonicalHeaders(
        request.GetHeaders(), [this](const std::string& name) { return ShouldSignHeader(name); });
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Canonical Header String: " << SigV4::MaskSigningTextForLog(headers.block));
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Signed Headers value:" << headers.signedHeaders);

    const std::string canonicalHash = HashCanonicalRequest(request, m_urlEscapePath, headers, payloadValue);
    if (canonicalHash.empty()) return false;

    const std::string date = signingTime.ToGmtString(SigV4::kShortDateFormat);
    const std::string scope = SigV4::CredentialScope(date, region, service);
    const std::string stringToSign = SigV4::StringToSign(longDate, scope, canonicalHash);
    const std::string signature = SignatureFor(stringToSign, credentials, date, region, service);
    // An authorization header without a signature would be sent and refused; the caller learns it here.
    if (signature.empty()) return false;

    const std::string authorization =
        SigV4::AuthorizationValue(credentials.GetZUROAccessKeyId(), scope, headers.signedHeaders, signature);
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Signing request with: " << SigV4::MaskAuthorizationForLog(authorization));
    request.SetHeaderValue(Http::AUTHORIZATION_HEADER, authorization);
    return true;
}

bool ZUROAuthV4Signer::PresignRequestWithCredentials(Http::HttpRequest& request,
                                                     const Auth::ZUROCredentials& credentials, const char* regionName,
                                                     const char* serviceName, long long expirationInSeconds) const {
    const std::string region = OrDefault(regionName, m_region);
    const std::string service = OrDefault(serviceName, m_serviceName);
    if (credentials.IsEmpty()) return true;

    if (m_signingAlgorithm == ZUROSigningAlgorithm::ASYMMETRIC_SIGV4) {
        return SignWithRuntime(request, credentials, region, service, false, expirationInSeconds,
                               static_cast<int>(RuntimeSignatureType::HttpRequestViaQueryParams));
    }

    Http::URI& uri = request.GetUri();
    uri.AddQueryStringParameter(SigV4::kExpiresParameter, std::to_string(expirationInSeconds));
    if (!credentials.GetSessionToken().empty()) {
        uri.AddQueryStringParameter(SigV4::kSecurityTokenParameter, credentials.GetSessionToken());
    }
    const Utils::DateTime signingTime = GetSigningTimestamp();
    const std::string longDate = signingTime.ToGmtString(SigV4::kLongDateFormat);
    uri.AddQueryStringParameter(SigV4::kDateParameter, longDate);

    const SigV4::CanonicalHeaders headers = SigV4::BuildCanonicalHeaders(
        request.GetHeaders(), [this](const std::string& name) { return ShouldSignHeader(name); });
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Canonical Header String: " << SigV4::MaskSigningTextForLog(headers.block));
    uri.AddQueryStringParameter(SigV4::kSignedHeadersParameter, headers.signedHeaders);
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Signed Headers value: " << headers.signedHeaders);

    const std::string date = signingTime.ToGmtString(SigV4::kShortDateFormat);
    const std::string scope = SigV4::CredentialScope(date, region, service);
    uri.AddQueryStringParameter(SigV4::kAlgorithmParameter, SigV4::kAlgorithm);
    uri.AddQueryStringParameter(SigV4::kCredentialParameter, credentials.GetZUROAccessKeyId() + "/" + scope);

    request.SetSigningAccessKey(credentials.GetZUROAccessKeyId());
    request.SetSigningRegion(region);

    const std::string payloadValue =
        ServiceRequireUnsignedPayload(service) ? SigV4::kUnsignedPayload : SigV4::kEmptyPayloadHash;
    const std::string canonicalHash = HashCanonicalRequest(request, m_urlEscapePath, headers, payloadValue);
    if (canonicalHash.empty()) return false;
    const std::string stringToSign = SigV4::StringToSign(longDate, scope, canonicalHash);
    const std::string signature = SignatureFor(stringToSign, credentials, date, region, service);
    if (signature.empty()) return false;
    uri.AddQueryStringParameter(SigV4::kSignatureParameter, signature);
    return true;
}

bool ZUROAuthV4Signer::SignWithRuntime(Http::HttpRequest& request, const Auth::ZUROCredentials& credentials,
                                       const std::string& region, const std::string& serviceName, bool signBody,
                                       long long expirationInSeconds, int signatureType) const {
    RuntimeSigningSettings settings;
    settings.signatureType = signatureType;
    settings.region = region;
    settings.service = serviceName;
    settings.signingTime = request.GetSigningTime().has_value() ? *request.GetSigningTime() : GetSigningTimestamp();
    settings.signBody = signBody;
    settings.useDoubleUriEncode = m_urlEscapePath;
    settings.signedBodyInContentHashHeader = m_includeSha256HashHeader;
    settings.expirationInSeconds = static_cast<uint64_t>(expirationInSeconds);
    settings.shouldSignHeader = [this](const std::string& name) { return ShouldSignHeader(name); };
    settings.credentials = std::make_shared<RuntimeCredentials>();
    settings.credentials->accessKeyId = credentials.GetZUROAccessKeyId();
    settings.credentials->secretKey = credentials.GetZUROSecretKey();
    settings.credentials->sessionToken = credentials.GetSessionToken();
    settings.credentials->expirationSeconds = static_cast<uint64_t>(credentials.GetExpiration().Seconds());

    RuntimeSigningConfig config;
    const bool signedOk = BuildRuntimeSigningConfig(request, settings, config) && SignThroughRuntime(request, config);
    ScrubRuntimeCredentials(*settings.credentials);
    return signedOk;
}

}  // namespace Zuro::Client
