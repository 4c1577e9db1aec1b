/*
 * Signs the request that opens an event stream and then the messages sent on it. The shorter
 * SignRequest overloads fill in the signer's region and service and end in one overload that
 * fetches credentials, signs and scrubs its copy; SignEventMessage wraps its own worker the same
 * way. The request is signed over its canonical form with a fixed marker where a body hash would
 * stand. A message is signed over its time, its payload and the signature before it. The caller
 * carries that prior signature from call to call, so messages must be signed in the order they are
 * sent.
 */
#include "sdk/core/auth/zuro_auth_event_stream_v4_signer.h"

#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/event/event_message.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>

namespace Zuro::Client {
namespace {

using Utils::ByteBuffer;
using Utils::HashingUtils;
using Utils::Event::EventHeaderValue;

constexpr char kLogTag[] = "ZUROAuthEventStreamV4Signer";
// Used twice for the opening request, as the content hash header and as the last line of the
// canonical request. Both must hold the same text, or the signature no longer fits the header.
constexpr char kStreamingPayload[] = "STREAMING-ZURO4-HMAC-SHA256-EVENTS";
constexpr char kEventAlgorithm[] = "ZURO4-HMAC-SHA256-PAYLOAD";
constexpr char kDateHeader[] = ":date";
constexpr char kChunkSignatureHeader[] = ":chunk-signature";

// Only a null pointer selects the fallback, since a std::string cannot be built from null. An
// empty string counts as given and is kept.
std::string OrDefault(const char* given, const std::string& fallback) {
    return given != nullptr ? std::string(given) : fallback;
}

// An empty buffer means failure. That is unambiguous, as a SHA-256 result has 32 bytes even for
// input of length zero.
ByteBuffer Sha256Of(const unsigned char* bytes, std::size_t length) {
    Utils::Crypto::Sha256 hash;
    hash.Update(const_cast<unsigned char*>(bytes), length);
    auto result = hash.GetHash();
    if (!result.IsSuccess()) return ByteBuffer();
    return std::move(result.GetResult());
}

// The event-stream encoding of the one time-stamp header that event signatures cover.
std::vector<unsigned char> EncodeDateHeader(int64_t millis) {
    // The layout is a length byte, the name, a type byte and the time as eight bytes. For ":date"
    // that is 5, the five characters, the type and the value, 15 bytes in all.
    std::vector<unsigned char> bytes;
    bytes.push_back(static_cast<unsigned char>(std::char_traits<char>::length(kDateHeader)));
    bytes.insert(bytes.end(), kDateHeader, kDateHeader + std::char_traits<char>::length(kDateHeader));
    bytes.push_back(static_cast<unsigned char>(EventHeaderValue::EventHeaderType::TIMESTAMP));
    const auto value = static_cast<uint64_t>(millis);
    // Writes the highest byte first; the cast keeps the low eight bits of each shifted value. A
    // time of 258 ends in the bytes 1 and 2.
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
    return bytes;
}

// The raw HMAC of the string under the key; empty on failure.
ByteBuffer GenerateSignature(const std::string& stringToSign, const ByteBuffer& key) {
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Final String to sign: " << stringToSign);
    Utils::Crypto::Sha256HMAC hmac;
    auto result = hmac.Calculate(
        ByteBuffer(reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size()), key);
    // An HMAC can be computed under an empty key too, so the key length is checked as well as the
    // result. Otherwise a missing key would give a signature that looks well formed but is wrong.
    if (key.GetLength() == 0 || !result.IsSuccess() || result.GetResult().GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Unable to hmac (sha256) final string");
        ZURO_LOGSTREAM_DEBUG(kLogTag, "The final string is: \"" << stringToSign << "\"");
        return ByteBuffer();
    }
    return std::move(result.GetResult());
}

}  // namespace

// A null service name becomes an empty string. The names of unsigned headers must be in lower case
// here, because the signing code lowers a header's name before it looks it up in this list.
ZUROAuthEventStreamV4Signer::ZUROAuthEventStreamV4Signer(
    const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider, const char* serviceName,
    const std::string& region)
    : m_serviceName(serviceName != nullptr ? serviceName : ""),
      m_region(region),
      m_unsignedHeaders{"x-vlrn-trace-id", "user-agent"},
      m_credentialsProvider(credentialsProvider) {}

ZUROAuthEventStreamV4Signer::~ZUROAuthEventStreamV4Signer() = default;

bool ZUROAuthEventStreamV4Signer::SignRequest(Http::HttpRequest& request) const {
    return SignRequest(request, m_region.c_str(), m_serviceName.c_str(), true);
}

bool ZUROAuthEventStreamV4Signer::SignRequest(Http::HttpRequest& request, bool signBody) const {
    return SignRequest(request, m_region.c_str(), m_serviceName.c_str(), signBody);
}

bool ZUROAuthEventStreamV4Signer::SignRequest(Http::HttpRequest& request, const char* region, bool signBody) const {
    return SignRequest(request, region != nullptr ? region : m_region.c_str(), m_serviceName.c_str(), signBody);
}

// All SignRequest overloads end here. signBody has no effect, since the payload line is a constant
// and the body is not hashed. Without a provider, default-constructed credentials are used.
bool ZUROAuthEventStreamV4Signer::SignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                                              bool signBody) const {
    (void)signBody;
    Auth::ZUROCredentials credentials =
        m_credentialsProvider ? m_credentialsProvider->GetZUROCredentials() : Auth::ZUROCredentials();
    const bool signedOk = SignRequestWithCredentials(request, credentials, region, serviceName);
    // The result is held in a variable so that the credentials are scrubbed after a failed signing
    // as well as a successful one.
    credentials.Scrub();
    return signedOk;
}

bool ZUROAuthEventStreamV4Signer::SignEventMessage(Utils::Event::EventMessage& message,
                                                   std::string& priorSignature) const {
    Auth::ZUROCredentials credentials =
        m_credentialsProvider ? m_credentialsProvider->GetZUROCredentials() : Auth::ZUROCredentials();
    const bool signedOk = SignEventMessageWithCredentials(message, priorSignature, credentials);
    credentials.Scrub();
    return signedOk;
}

bool ZUROAuthEventStreamV4Signer::SignRequestWithCredentials(Http::HttpRequest& request,
                                                             const Auth::ZUROCredentials& credentials,
                                                             const char* regionName, const char* serviceName) const {
    // Empty credentials count as success: the request goes out with no header added and no
    // authorization.
    if (credentials.IsEmpty()) return true;
    if (!credentials.GetSessionToken().empty()) {
        request.SetHeaderValue(Http::ZURO_SECURITY_TOKEN, credentials.GetSessionToken());
    }
    // The token, content hash and date headers must all be set before the canonical headers are
    // built below. A header added later would be sent without being covered by the signature.
    request.SetHeaderValue(SigV4::kContentSha256Header, kStreamingPayload);

    // A signing time set on the request wins over the clock. Both date texts come from this one
    // value, so the short date in the scope cannot fall on another day than the long date around
    // midnight.
    const Utils::DateTime signingTime =
        request.GetSigningTime().has_value() ? *request.GetSigningTime() : GetSigningTimestamp();
    const std::string longDate = signingTime.ToGmtString(SigV4::kLongDateFormat);
    request.SetHeaderValue(Http::ZURO_DATE_HEADER, longDate);

    const SigV4::CanonicalHeaders headers =
        SigV4::BuildCanonicalHeaders(request.GetHeaders(), [this](const std::string& name) {
            const std::string lower = Utils::StringUtils::ToLower(name);
            return std::find(m_unsignedHeaders.begin(), m_unsignedHeaders.end(), lower) == m_unsignedHeaders.end();
        });
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Canonical Header String: " << SigV4::MaskSigningTextForLog(headers.block));
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Signed Headers value:" << headers.signedHeaders);

    // The first part sorts the query inside the request and ends in a line feed, as does each
    // header line. The extra line feed after the block therefore makes the blank line that
    // separates headers from the list of signed names.
    const std::string canonicalRequest = SigV4::CanonicalizeRequestSigningString(request, true) + headers.block + "\n" +
                                         headers.signedHeaders + "\n" + kStreamingPayload;
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Canonical Request String: " << SigV4::MaskSigningTextForLog(canonicalRequest));
    const ByteBuffer canonicalHash = HashingUtils::CalculateSHA256(canonicalRequest);
    if (canonicalHash.GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Failed to hash (sha256) request string");
        ZURO_LOGSTREAM_DEBUG(kLogTag,
                             "The request string is: \"" << SigV4::MaskSigningTextForLog(canonicalRequest) << "\"");
        return false;
    }

    const std::string region = OrDefault(regionName, m_region);
    const std::string service = OrDefault(serviceName, m_serviceName);
    const std::string date = signingTime.ToGmtString(SigV4::kShortDateFormat);
    const std::string scope = SigV4::CredentialScope(date, region, service);
    const std::string stringToSign = SigV4::StringToSign(longDate, scope, HashingUtils::HexEncode(canonicalHash));
    // Despite its name the call returns the finished signature of the string, not the key.
    const ByteBuffer signature = GetSigningKey(credentials, stringToSign, date, region, service);
    // Without a signature the stream would open with an authorization the service refuses.
    if (signature.GetLength() == 0) return false;

    const std::string authorization = SigV4::AuthorizationValue(
        credentials.GetZUROAccessKeyId(), scope, headers.signedHeaders, HashingUtils::HexEncode(signature));
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Signing request with: " << SigV4::MaskAuthorizationForLog(authorization));
    // Set last, as its value contains the signature and the list of signed headers. The region
    // recorded below is the one really used, including an override given by the caller.
    request.SetHeaderValue(Http::AUTHORIZATION_HEADER, authorization);
    request.SetSigningAccessKey(credentials.GetZUROAccessKeyId());
    request.SetSigningRegion(region);
    return true;
}

// Neither the message nor priorSignature is changed until the signature exists, so a false return
// leaves the chain where it was.
bool ZUROAuthEventStreamV4Signer::SignEventMessageWithCredentials(Utils::Event::EventMessage& message,
                                                                  std::string& priorSignature,
                                                                  const Auth::ZUROCredentials& credentials) const {
    // One reading of the clock serves the scope date, the hashed date header, the string to sign
    // and the header inserted at the end.
    const Utils::DateTime time = GetSigningTimestamp();
    const std::string date = time.ToGmtString(SigV4::kShortDateFormat);

    const std::vector<unsigned char> dateHeader = EncodeDateHeader(time.Millis());
    const ByteBuffer headersHash = Sha256Of(dateHeader.data(), dateHeader.size());
    if (headersHash.GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Failed to hash (sha256) non-signature headers.");
        return false;
    }

    const std::vector<unsigned char>& payload = message.GetEventPayload();
    if (payload.empty()) ZURO_LOGSTREAM_INFO(kLogTag, "Signing an event with an empty payload");
    const ByteBuffer payloadHash = Sha256Of(payload.data(), payload.size());
    if (payloadHash.GetLength() == 0) return false;
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Payload hash  - " << HashingUtils::HexEncode(payloadHash));

    // Six lines: algorithm, time, scope, prior signature in hex, hash of the date header, hash of
    // the payload. The scope uses the signer's own region and service; an override passed to
    // SignRequest does not carry over to messages.
    const std::string stringToSign = std::string(kEventAlgorithm) + "\n" + time.ToGmtString(SigV4::kLongDateFormat) +
                                     "\n" + SigV4::CredentialScope(date, m_region, m_serviceName) + "\n" +
                                     priorSignature + "\n" + HashingUtils::HexEncode(headersHash) + "\n" +
                                     HashingUtils::HexEncode(payloadHash);
    ZURO_LOGSTREAM_TRACE(kLogTag, "EventStream Event Canonical Request String: " << stringToSign);

    // Unlike the opening request, a message with empty credentials is not let through unsigned;
    // this is only traced and signing goes on.
    if (credentials.GetZUROAccessKeyId().empty() && credentials.GetZUROSecretKey().empty()) {
        ZURO_LOGSTREAM_TRACE(kLogTag, "EventStream Event Signing Event With Empty Credentials");
    }
    ByteBuffer signature = GetSigningKey(credentials, stringToSign, date, m_region, m_serviceName);
    if (signature.GetLength() == 0) return false;
    // The hex form must be taken before the buffer is moved into the header below. The message
    // carries the raw bytes, while the caller gets the hex text that goes into the next string to
    // sign.
    priorSignature = HashingUtils::HexEncode(signature);
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Final computed signing hash: " << priorSignature);

    message.InsertEventHeader(kDateHeader, EventHeaderValue::FromTimestamp(time.Millis()));
    message.InsertEventHeader(kChunkSignatureHeader, EventHeaderValue::FromBytes(std::move(signature)));
    for (const auto& header : message.GetEventHeaders()) {
        ZURO_LOG_TRACE(kLogTag, "ZUROAuthEventStreamV4Signer::SignEventMessageWithCreds - Header: %s",
                       header.first.c_str());
    }
    ZURO_LOGSTREAM_INFO(kLogTag, "Event chunk final signature - " << priorSignature);
    return true;
}

// Only the secret key, date, region and service are handed to the cache. A new session token or
// access key id with the same secret does not by itself ask for another key.
ByteBuffer ZUROAuthEventStreamV4Signer::GetSigningKey(const Auth::ZUROCredentials& credentials,
                                                      const std::string& stringToSign, const std::string& date,
                                                      const std::string& region, const std::string& serviceName) const {
    return GenerateSignature(stringToSign,
                             m_signingKeys.KeyFor(credentials.GetZUROSecretKey(), date, region, serviceName, kLogTag));
}

}  // namespace Zuro::Client
