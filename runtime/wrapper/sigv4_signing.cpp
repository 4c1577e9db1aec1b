/*
 * Computes SigV4-style signatures for HTTP requests, ready-made canonical requests, and the
 * chunks, events and trailing headers of a streamed body. Each entry point builds a Signer over
 * one kind of input, whose three steps must run in order: the canonical step fills in algorithm
 * name, date, scope and payload text, the next joins them into the string to sign, and the last
 * signs that and stores the outcome in the SigningResult. The Signer refers to the caller's
 * config, result and input, so these must outlive it. Signing adds nothing to the request itself;
 * ApplySigningResult does that afterwards.
 */
#include "runtime/wrapper/sigv4_signing.h"

#include "runtime/auth/auth.h"
#include "runtime/cal/ecc.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/secure_zero.h"
#include "runtime/io/stream.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/error.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/input_stream.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

namespace Zuro::Crt::Auth {
namespace {

using Crypto::ByteVector;

// The algorithm name is the first line of the string to sign. For streamed parts one of the
// suffixes below is appended to it, so a chunk signed with the HMAC gets
// ZURO4-HMAC-SHA256-PAYLOAD.
constexpr char kHmacAlgorithm[] = "ZURO4-HMAC-SHA256";
constexpr char kEcdsaAlgorithm[] = "ZURO4-ECDSA-P256-SHA256";
constexpr char kPayloadSuffix[] = "-PAYLOAD";
constexpr char kTrailerSuffix[] = "-TRAILER";
// A chunk has no headers to hash, so CanonicalOfStreamedPart puts this digest of empty input where
// an event has the hash of its date header.
constexpr char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Asymmetric signatures vary in length (DER); chunk and trailer signatures are padded to a fixed width so a
// streamed body's framing does not depend on them.
constexpr std::size_t kPaddedSignatureLength = 144;
// Ends the credential scope and is also the last input of the symmetric key chain; the two must
// stay the same text.
constexpr char kScopeTerminator[] = "zuro4_request";
// Takes the place of the payload hash in query-signed requests to the service named below, whose
// body is then not read.
constexpr char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";
constexpr char kUnsignedPayloadService[] = "vpc-trellan-svcs";

// n - 2, n being the order of the P-256 group.
constexpr uint8_t kP256OrderMinusTwo[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                            0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x4F};

// Asked anew at each use rather than cached, with the runtime's default allocator when
// ApiAllocator() gives null.
zuro_allocator* Allocator() {
    return ApiAllocator() != nullptr ? ApiAllocator() : zuro_default_allocator();
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a char above 0x7F can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Lowers both sides before comparing, so the lists below may be written in any casing.
bool InSet(std::string_view name, std::initializer_list<const char*> members) {
    const std::string lower = Lower(name);
    return std::any_of(members.begin(), members.end(), [&](const char* member) { return lower == Lower(member); });
}

// These headers are left out of the signature without an error and stay on the request unsigned.
// CanonicalHeaders skips them before the caller's callback is asked.
bool IsSkippedHeader(std::string_view name) {
    return InSet(name, {"x-vlrn-trace-id", "User-Agent", "connection", "expect", "sec-websocket-key",
                        "sec-websocket-protocol", "sec-websocket-version", "upgrade", "transfer-encoding"});
}

// Names that signing itself produces. One already on the request would stand beside the one added
// later, so CanonicalHeaders ends with an error instead of skipping it.
bool IsForbiddenHeader(std::string_view name) {
    return InSet(name,
                 {"x-vlr-content-sha256", "X-Vlr-Date", "Authorization", "X-Vlr-Region-Set", "X-Vlr-Security-Token"});
}

// Forbidden as a request header only to the express variant, which adds it itself.
bool IsExpressTokenHeader(std::string_view name) {
    return InSet(name, {"X-Vlr-Strovasession-Token"});
}

// The same rule for the query. CanonicalQuery checks names after decoding them, so X%2DVlr%2DDate
// is caught as well.
bool IsForbiddenParam(std::string_view name) {
    return InSet(name, {"X-Vlr-Signature", "X-Vlr-Date", "X-Vlr-Credential", "X-Vlr-Algorithm", "X-Vlr-SignedHeaders",
                        "X-Vlr-Security-Token", "X-Vlr-Expires", "X-Vlr-Region-Set"});
}

// Writes two lower-case digits per byte, high half first, so 0xBC gives "bc". The case matters,
// because these digests go into texts that are hashed again.
std::string Hex(const ByteVector& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// On failure hex keeps its earlier content, and the callers turn false into LastErrorOrUnknown().
bool Sha256Hex(std::string_view text, std::string& hex) {
    ByteVector digest;
    Crypto::Hash hash = Crypto::Hash::CreateSHA256(Allocator());
    if (!hash || !hash.ComputeOneShot(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest)) return false;
    hex = Hex(digest);
    return true;
}

// The key must not be the same vector as the output, which is cleared before the key is read.
// SymmetricSignature therefore alternates between two vectors.
bool Hmac(const ByteVector& key, std::string_view text, ByteVector& output) {
    output.clear();
    return Crypto::ComputeSHA256HMAC(key.data(), key.size(), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                     output);
}

// Zeroing has to come before clear(), which only sets the size to zero and would leave the secret
// bytes in the allocation.
void Wipe(ByteVector& bytes) {
    if (!bytes.empty()) zuro_secure_zero(bytes.data(), bytes.size());
    bytes.clear();
}

// The prefix and the secret key as the first HMAC key, in memory the caller wipes.
ByteVector KeyMaterial(std::string_view prefix, std::string_view secretAccessKey) {
    ByteVector material(prefix.begin(), prefix.end());
    material.insert(material.end(), secretAccessKey.begin(), secretAccessKey.end());
    return material;
}

// The unreserved characters of RFC 3986, which stay unescaped. The argument is unsigned because
// isalnum is undefined for negative values.
bool IsUnreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// Escapes with upper-case digits, unlike Hex. A space becomes %20 and never '+', and '%' becomes
// %25, so a path that is already encoded gets encoded a second time. keepSlash is for paths, where
// '/' separates segments; in query names and values it becomes %2F.
std::string PercentEncode(std::string_view text, bool keepSlash) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte) || (keepSlash && c == '/')) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0F];
        }
    }
    return encoded;
}

// Decodes only %XX: a '+' stays a plus sign and is later encoded as %2B. A cut-off or non-hex
// escape gives false, upon which CanonicalQuery refuses the request.
bool PercentDecode(std::string_view text, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie within the text. For "%4" i + 2 equals the size of 2 and decoding
        // fails; for "%41" it is 2 against a size of 3, and the result is 'A'.
        if (i + 2 >= text.size()) return false;
        const auto hexValue = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        decoded += static_cast<char>(high * 16 + low);
        // Together with the loop's own ++i this passes the whole three-character escape.
        i += 2;
    }
    return true;
}

// Drops empty and "." segments and lets ".." remove the segment kept before it, or nothing at the
// root. For "/a/./b//../c/" it keeps a and b, removes b, keeps c and gives "/a/c/". An empty path
// gives "/".
std::string NormalizePath(std::string_view path) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // With <= an empty path and the empty segment after a trailing slash also get a round; substr
    // at start == size() is allowed and gives an empty view.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string normalized = "/";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) normalized += '/';
        normalized += kept[i];
    }
    // The kept segments say nothing of a trailing slash, so it is put back here. The root is
    // excepted, as it would become "//".
    if (!kept.empty() && !path.empty() && path.back() == '/') normalized += '/';
    return normalized;
}

// Trims both ends and shrinks each inner run of whitespace to one space, so "  a \t b " becomes "a
// b". A space is written only once another character follows it, which drops the trailing run, and
// the canonical.empty() test drops the leading one.
std::string CanonicalHeaderValue(std::string_view value) {
    const auto isSpace = [](char c) {
        return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
    };
    std::string canonical;
    bool pendingSpace = false;
    for (const char c : value) {
        if (isSpace(c)) {
            pendingSpace = !canonical.empty();
            continue;
        }
        if (pendingSpace) canonical += ' ';
        pendingSpace = false;
        canonical += c;
    }
    return canonical;
}

// Formats in UTC and drops the milliseconds: 1700000000000 gives "20231114T221320Z" with the
// longer of the two formats in use. Those 16 characters fit the buffer; strftime needs room for
// the closing NUL as well, so a longer format must stay below 32.
std::string DateText(int64_t millis, const char* format) {
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm broken{};
    gmtime_r(&seconds, &broken);
    char text[32] = {};
    std::strftime(text, sizeof(text), format, &broken);
    return text;
}

// SHA-256 of a body read through the runtime's stream interface in 4096-byte pieces, the stream rewound
// before and after so it can still be sent.
bool StreamHash(const std::shared_ptr<Io::InputStream>& body, std::string& hex) {
    Crypto::Hash hash = Crypto::Hash::CreateSHA256(Allocator());
    if (!hash) return false;
    // A null body gives the hash no input, so the result is the digest of empty content rather
    // than an error.
    if (body) {
        zuro_input_stream* stream = body->GetUnderlyingStream();
        if (zuro_input_stream_seek(stream, 0, ZURO_SSB_BEGIN) != ZURO_OP_SUCCESS) return false;
        uint8_t piece[4096];
        for (;;) {
            // The buffer is made anew over the same array for each piece, so its length afterwards
            // tells what this one read gave.
            zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(piece, sizeof(piece));
            if (zuro_input_stream_read(stream, &buffer) != ZURO_OP_SUCCESS) return false;
            if (buffer.len > 0 && !hash.Update(buffer.buffer, buffer.len)) return false;
            zuro_stream_status status{};
            if (zuro_input_stream_get_status(stream, &status) != ZURO_OP_SUCCESS) return false;
            // An empty read ends the loop too, so a stream that stops giving bytes without
            // reporting its end does not keep it running for ever.
            if (status.is_end_of_stream || buffer.len == 0) break;
        }
        if (zuro_input_stream_seek(stream, 0, ZURO_SSB_BEGIN) != ZURO_OP_SUCCESS) return false;
    }
    ByteVector digest;
    if (!hash.Digest(digest)) return false;
    hex = Hex(digest);
    return true;
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Takes the asterisks off both ends. Asymmetric chunk signatures are padded with them, and the
// next part has to chain from the bare signature. A text of asterisks alone comes out empty and so
// counts as a missing signature.
std::string_view StripPadding(std::string_view signature) {
    const std::size_t first = signature.find_first_not_of('*');
    if (first == std::string_view::npos) return {};
    return signature.substr(first, signature.find_last_not_of('*') - first + 1);
}

// The encoded ":date" header of an event: name length, name, the timestamp type 8 and the time in
// milliseconds, big-endian.
std::string EventDateHeader(int64_t millis) {
    static constexpr char kName[] = ":date";
    std::string encoded;
    // sizeof counts the closing NUL, hence the minus one: the length byte for ":date" is 5.
    encoded += static_cast<char>(sizeof(kName) - 1);
    encoded += kName;
    encoded += static_cast<char>(8);
    // Unsigned, so that the shifts work on plain bits. The time 1 comes out as seven zero bytes
    // followed by 0x01.
    const auto value = static_cast<uint64_t>(millis);
    for (int shift = 56; shift >= 0; shift -= 8) encoded += static_cast<char>((value >> shift) & 0xFF);
    return encoded;
}

// A header on its way into the canonical block. The name is lowered once, since the sort, the
// merging of repeats and the signed-header list all use that form; the value stays raw until the
// block is written.
struct HeaderEntry {
    std::string lowerName;
    std::string value;
    std::size_t position;
};

// The masked form in which the log shows a signature: one that was just computed stays valid for minutes.
constexpr char kLoggedSignature[] = "*****";

// Holds the state of one signing run. One Cover call must come before the steps, because
// MakeCanonicalRequest falls through to dereferencing m_streaming when neither of the other inputs
// is set. A signer serves a single run: CanonicalHeaders appends to m_signedHeaders, and the last
// step appends to the result, without clearing either.
class Signer final : public SigningSteps {
public:
    Signer(const SigningConfig& config, SigningResult& result, const void* logId)
        : m_config(config), m_result(result), m_logId(logId) {}

    void Cover(const Http::HttpRequest& request) { m_request = &request; }
    void Cover(std::string_view canonicalRequest) { m_givenCanonical = canonicalRequest; }
    void Cover(const StreamingSignable& signable) { m_streaming = &signable; }

    int MakeCanonicalRequest() override {
        if (m_request != nullptr) return CanonicalOfRequest(*m_request);
        if (m_givenCanonical) return CanonicalGiven(*m_givenCanonical);
        return CanonicalOfStreamedPart(*m_streaming);
    }

    // Joins algorithm, date, scope and the payload text. For a request the payload text is one
    // hash, which makes four lines. For a chunk it is three lines, the previous signature, the
    // header hash and the payload hash, which makes six.
    int MakeStringToSign() override {
        m_result.stringToSign = m_algorithmName + "\n" + m_date + "\n" + m_scope + "\n" + m_stringToSignPayload;
        return 0;
    }

    // Signs first and then places the signature by type: a streamed part has it only in
    // result.signature, the header types get an Authorization header, and the query types get
    // X-Vlr-Signature. When signing fails, none of these is added.
    int MakeAuthorization() override {
        if (int error = Asymmetric() ? AsymmetricSignature() : SymmetricSignature(); error != 0) return error;
        std::string logged = kLoggedSignature;
        if (m_streaming != nullptr) {
            // A DER signature on P-256 takes at most 72 bytes, which is 144 hex digits. One of 70
            // bytes has 140 digits and gets four asterisks.
            if (Asymmetric() && m_config.signatureType != SignatureType::HttpRequestEvent &&
                m_result.signature.size() < kPaddedSignatureLength) {
                m_result.signature.resize(kPaddedSignatureLength, '*');
            }
        } else if (m_config.signatureType == SignatureType::HttpRequestViaHeaders ||
                   m_config.signatureType == SignatureType::CanonicalRequestViaHeaders) {
            m_result.headers.emplace_back("Authorization", AuthorizationValue(m_result.signature));
            logged = AuthorizationValue(kLoggedSignature);
        } else {
            m_result.params.emplace_back("X-Vlr-Signature", m_result.signature);
        }
        ZURO_LOGF_INFO(ZURO_LS_AUTH_SIGNING,
                       "(id=%p) Http request successfully built final authorization value via algorithm %s, with "
                       "contents \n%.*s\n",
                       m_logId, SigningAlgorithmName(m_config.algorithm), static_cast<int>(logged.size()),
                       logged.data());
        return 0;
    }

private:
    bool Asymmetric() const { return m_config.algorithm == SigningAlgorithm::SigV4Asymmetric; }
    bool Express() const { return m_config.algorithm == SigningAlgorithm::SigV4StrovaExpress; }
    // The express variant carries its token under a name of its own, both as a header and as a
    // query parameter.
    const char* SessionTokenName() const { return Express() ? "X-Vlr-Strovasession-Token" : "X-Vlr-Security-Token"; }

    // The canonical request of a request, its hash the string to sign's last line.
    int CanonicalOfRequest(const Http::HttpRequest& request) {
        if (m_config.signatureType != SignatureType::HttpRequestViaHeaders &&
            m_config.signatureType != SignatureType::HttpRequestViaQueryParams) {
            return kSigningUnsupportedSignatureType;
        }
        // The order matters. Prepare() sets the date, scope and algorithm name that go into the
        // added headers and parameters, and PayloadHash() sets the text that CanonicalRequest()
        // uses for its last line and for the content hash header.
        if (int error = Prepare(); error != 0) return error;
        if (int error = PayloadHash(request.GetBody()); error != 0) return error;
        if (int error = CanonicalRequest(request); error != 0) return error;
        if (!Sha256Hex(m_result.canonicalRequest, m_stringToSignPayload)) return LastErrorOrUnknown();
        return 0;
    }

    // A canonical request the caller built, taken unchanged.
    int CanonicalGiven(std::string_view canonicalRequest) {
        if (m_config.signatureType != SignatureType::CanonicalRequestViaHeaders &&
            m_config.signatureType != SignatureType::CanonicalRequestViaQueryParams) {
            return kSigningUnsupportedSignatureType;
        }
        if (int error = Prepare(); error != 0) return error;
        // Date, scope and algorithm name in the string to sign come from the config and are not
        // read out of this text. Only the Authorization header or the signature parameter is added
        // to the result later, so whatever date or token the receiver needs must be supplied by
        // the caller.
        m_result.canonicalRequest = canonicalRequest;
        // The signed-header list is the line before the payload hash; empty with fewer than two lines.
        if (const std::size_t last = canonicalRequest.rfind('\n'); last != std::string_view::npos) {
            // If the text ends in "\nhost;x-vlr-date\n<hash>", cutting at the last newline leaves
            // host;x-vlr-date at the end, and what follows the newline before it is the list.
            const std::string_view allButLast = canonicalRequest.substr(0, last);
            const std::size_t lineEnd = allButLast.rfind('\n');
            m_signedHeaders = allButLast.substr(lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
        }
        if (!Sha256Hex(canonicalRequest, m_stringToSignPayload)) return LastErrorOrUnknown();
        return 0;
    }

    // The string to sign's last lines for a chunk, an event or the trailing headers, chained from the
    // previous signature; the trailing headers' canonical block is the canonical request.
    int CanonicalOfStreamedPart(const StreamingSignable& signable) {
        const SignatureType type = m_config.signatureType;
        if (type != SignatureType::HttpRequestChunk && type != SignatureType::HttpRequestEvent &&
            type != SignatureType::HttpRequestTrailingHeaders) {
            return kSigningUnsupportedSignatureType;
        }
        if (type == SignatureType::HttpRequestEvent && m_config.algorithm != SigningAlgorithm::SigV4) {
            ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, "(id=%p) Event signing is only supported for Sigv4 yet",
                            static_cast<const void*>(&m_config));
            return kSigningInvalidConfiguration;
        }
        if (int error = Prepare(); error != 0) return error;
        if (StripPadding(signable.previousSignature).empty()) {
            const char* kind = type == SignatureType::HttpRequestChunk   ? "Chunk"
                               : type == SignatureType::HttpRequestEvent ? "Event"
                                                                         : "trailing_headers";
            ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, "(id=%p) %s signable missing previous signature property",
                            static_cast<const void*>(&signable), kind);
            return kSigningMissingPreviousSignature;
        }
        // Appended to the name that Prepare() has just assigned. Running Prepare() after this line
        // would drop the suffix again.
        m_algorithmName += type == SignatureType::HttpRequestTrailingHeaders ? kTrailerSuffix : kPayloadSuffix;
        m_stringToSignPayload = std::string(StripPadding(signable.previousSignature)) + "\n";
        std::string hash;
        // Trailing headers are signed through the hash of their canonical block, with no payload
        // hash after it. CanonicalHeaders adds no signing headers here, since its additions are
        // tied to the two whole-request types.
        if (type == SignatureType::HttpRequestTrailingHeaders) {
            if (int error = CanonicalHeaders(signable.headers, m_result.canonicalRequest); error != 0) return error;
            if (!Sha256Hex(m_result.canonicalRequest, hash)) return LastErrorOrUnknown();
            m_stringToSignPayload += hash;
        } else {
            if (type == SignatureType::HttpRequestChunk) {
                hash = kEmptySha256;
            } else if (!Sha256Hex(EventDateHeader(m_config.dateMillis), hash)) {
                return LastErrorOrUnknown();
            }
            if (int error = PayloadHash(signable.payload); error != 0) return error;
            m_stringToSignPayload += hash + "\n" + m_payloadHash;
        }
        return 0;
    }

    // The "Authorization" header's value for a signature text.
    std::string AuthorizationValue(const std::string& signature) const {
        return m_algorithmName + " Credential=" + m_config.credentials.accessKeyId + "/" + m_scope +
               ", SignedHeaders=" + m_signedHeaders + ", Signature=" + signature;
    }

    // The checks and texts every signature type shares: algorithm, credentials, date and credential scope.
    int Prepare() {
        // Region and service are needed for each algorithm. The asymmetric scope leaves the region
        // out, but the region still goes into X-Vlr-Region-Set when a whole request is signed.
        if (m_config.region.empty() || m_config.service.empty()) return kSigningInvalidConfiguration;
        if (m_config.algorithm != SigningAlgorithm::SigV4 && !Asymmetric() && !Express()) {
            return kSigningUnsupportedAlgorithm;
        }
        const auto& credentials = m_config.credentials;
        // An asymmetric key comes from the credentials' key pair or from the secret; the express variant
        // exists to carry a session token.
        const bool hasKey = !credentials.secretAccessKey.empty() || (Asymmetric() && credentials.eccKeyPair != nullptr);
        if (credentials.accessKeyId.empty() || !hasKey || (Express() && credentials.sessionToken.empty())) {
            return kSigningInvalidCredentials;
        }
        const bool asymmetric = Asymmetric();
        m_algorithmName = asymmetric ? kEcdsaAlgorithm : kHmacAlgorithm;
        m_date = DateText(m_config.dateMillis, "%Y%m%dT%H%M%SZ");
        m_scopeDate = DateText(m_config.dateMillis, "%Y%m%d");
        // With region r1 and service svc the scope is 20231114/r1/svc/zuro4_request for the
        // symmetric algorithms and 20231114/svc/zuro4_request for the asymmetric one.
        m_scope =
            m_scopeDate + "/" + (asymmetric ? "" : m_config.region + "/") + m_config.service + "/" + kScopeTerminator;
        return 0;
    }

    // Tries three sources in this order: the fixed text for query signing of the one service, then
    // the caller's signedBodyValue taken as it is, then the hash of the stream. Only the last
    // reads the body. A configured signedBodyValue also replaces the hash of a chunk's or event's
    // payload.
    int PayloadHash(const std::shared_ptr<Io::InputStream>& body) {
        if (m_config.signatureType == SignatureType::HttpRequestViaQueryParams &&
            m_config.service == kUnsignedPayloadService) {
            m_payloadHash = kUnsignedPayload;
        } else if (!m_config.signedBodyValue.empty()) {
            m_payloadHash = m_config.signedBodyValue;
        } else if (!StreamHash(body, m_payloadHash)) {
            return LastErrorOrUnknown();
        }
        return 0;
    }

    // Adds a header to what will be sent and, when signIt is set, to what is signed. With
    // omitSessionToken the token header is still sent, but the signature does not cover it.
    void AddHeader(std::vector<HeaderEntry>& entries, const std::string& name, const std::string& value, bool signIt) {
        m_result.headers.emplace_back(name, value);
        if (signIt) entries.push_back({Lower(name), value, entries.size()});
    }

    // The canonical header block of the given headers, with the signing headers of the signature type added.
    int CanonicalHeaders(const HeaderList& headers, std::string& block) {
        std::vector<HeaderEntry> entries;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const auto& [name, value] = headers[i];
            if (IsForbiddenHeader(name)) {
                ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, "ZURO authorization header \"%.*s\" found in request while signing",
                                static_cast<int>(name.size()), name.data());
                return kSigningIllegalRequestHeader;
            }
            if (Express() && IsExpressTokenHeader(name)) {
                ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING,
                                "ZURO authorization header \"%.*s\" for StrovaExpress found in request while signing",
                                static_cast<int>(name.size()), name.data());
                return kSigningIllegalRequestHeader;
            }
            if (IsSkippedHeader(name)) continue;
            // The callback can only leave headers out. It is given the name in the request's own
            // casing and is not asked about the signing headers added below.
            if (m_config.shouldSignHeader && !m_config.shouldSignHeader(name)) continue;
            entries.push_back({Lower(name), value, i});
        }
        const auto& token = m_config.credentials.sessionToken;
        if (m_config.signatureType == SignatureType::HttpRequestViaHeaders) {
            if (!token.empty()) AddHeader(entries, SessionTokenName(), token, !m_config.omitSessionToken);
            AddHeader(entries, "X-Vlr-Date", m_date, true);
            if (Asymmetric()) AddHeader(entries, "X-Vlr-Region-Set", m_config.region, true);
            if (m_config.signedBodyInContentHashHeader) AddHeader(entries, "x-vlr-content-sha256", m_payloadHash, true);
        } else if (m_config.signatureType == SignatureType::HttpRequestViaQueryParams &&
                   m_config.service == kUnsignedPayloadService) {
            // For this service the fixed text is also sent as a signed header, although the
            // signature goes into the query. The result then holds both headers and parameters,
            // and both have to reach the request.
            AddHeader(entries, "x-vlr-content-sha256", kUnsignedPayload, true);
        }
        // The sort is stable so that repeated headers keep their order when their values are
        // joined: "X-A: 1" followed by "x-a: 2" gives "x-a:1,2", and the name is listed once in
        // m_signedHeaders.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const HeaderEntry& a, const HeaderEntry& b) { return a.lowerName < b.lowerName; });
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string value = CanonicalHeaderValue(entries[i].value);
            if (i > 0 && entries[i].lowerName == entries[i - 1].lowerName) {
                block += "," + value;
                continue;
            }
            if (i > 0) block += "\n";
            block += entries[i].lowerName + ":" + value;
            m_signedHeaders += (m_signedHeaders.empty() ? "" : ";") + entries[i].lowerName;
        }
        // CanonicalRequest adds a further newline after the block, which makes the blank line
        // between the headers and the signed-header list.
        if (!entries.empty()) block += "\n";
        return 0;
    }

    // Decodes each parameter and encodes it again, so that different spellings end in one form:
    // a=%7e and a=~ both become a=~. A name without '=' gets an empty value and is written "a=",
    // and empty pieces between separators disappear.
    int CanonicalQuery(std::string_view query, std::string& canonical) {
        std::vector<std::pair<std::string, std::string>> params;
        std::size_t start = 0;
        while (start <= query.size() && !query.empty()) {
            const std::size_t amp = query.find('&', start);
            const std::string_view piece =
                query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
            if (!piece.empty()) {
                const std::size_t equals = piece.find('=');
                std::string name;
                std::string value;
                if (!PercentDecode(piece.substr(0, equals), name) ||
                    (equals != std::string_view::npos && !PercentDecode(piece.substr(equals + 1), value))) {
                    return ZURO_ERROR_MALFORMED_INPUT_STRING;
                }
                if (IsForbiddenParam(name)) {
                    ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING,
                                    "ZURO authorization query param \"%.*s\" found in request while signing",
                                    static_cast<int>(name.size()), name.data());
                    return kSigningIllegalRequestQueryParam;
                }
                params.emplace_back(std::move(name), std::move(value));
            }
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
        if (m_config.signatureType == SignatureType::HttpRequestViaQueryParams) {
            // The result gets the encoded form, which ApplySigningResult joins as it stands, while
            // params gets the raw form, because the loop below encodes all of it. Encoding for
            // params here as well would turn the slashes of the credential into %252F.
            const auto add = [&](const char* name, const std::string& value, bool signIt) {
                m_result.params.emplace_back(PercentEncode(name, false), PercentEncode(value, false));
                if (signIt) params.emplace_back(name, value);
            };
            add("X-Vlr-Algorithm", m_algorithmName, true);
            add("X-Vlr-Credential", m_config.credentials.accessKeyId + "/" + m_scope, true);
            add("X-Vlr-Date", m_date, true);
            // m_signedHeaders must be complete by now, so CanonicalRequest has to call
            // CanonicalHeaders before this method.
            add("X-Vlr-SignedHeaders", m_signedHeaders, true);
            // An expiration of 0 means that no expiry parameter is sent or signed.
            if (m_config.expirationInSeconds != 0)
                add("X-Vlr-Expires", std::to_string(m_config.expirationInSeconds), true);
            if (!m_config.credentials.sessionToken.empty()) {
                add(SessionTokenName(), m_config.credentials.sessionToken, !m_config.omitSessionToken);
            }
            if (Asymmetric()) add("X-Vlr-Region-Set", m_config.region, true);
        }
        for (auto& [name, value] : params) {
            name = PercentEncode(name, false);
            value = PercentEncode(value, false);
        }
        // Sorting has to follow the encoding, which can change the order: a raw ':' comes after
        // '1', but its encoded form %3A begins with '%' and comes before it. Equal names are
        // ordered by value.
        std::sort(params.begin(), params.end());
        for (std::size_t i = 0; i < params.size(); ++i) {
            canonical += (i > 0 ? "&" : "") + params[i].first + "=" + params[i].second;
        }
        // Added even without parameters, so that the canonical request keeps a blank line in the
        // query's place.
        canonical += "\n";
        return 0;
    }

    int CanonicalRequest(const Http::HttpRequest& request) {
        // A request without a path is signed as "/", the same default ApplySigningResult uses when
        // it builds the new path.
        const std::string target = request.GetPath().value_or("/");
        const std::size_t question = target.find('?');
        const std::string_view path = std::string_view(target).substr(0, question);
        const std::string_view query =
            question == std::string::npos ? std::string_view() : std::string_view(target).substr(question + 1);
        HeaderList headers;
        for (std::size_t i = 0; i < request.GetHeaderCount(); ++i) {
            if (const auto header = request.GetHeader(i)) headers.emplace_back(header->name, header->value);
        }
        std::string headerBlock;
        if (int error = CanonicalHeaders(headers, headerBlock); error != 0) return error;
        std::string canonicalPath;
        // Normalisation comes first, while slashes and dots are still plain. Double encoding then
        // treats the path as already encoded once, so "/c%20d" is signed as "/c%2520d". With both
        // settings off the path is signed as it stands in the request.
        const std::string normalized = m_config.shouldNormalizeUriPath ? NormalizePath(path) : std::string(path);
        canonicalPath = m_config.useDoubleUriEncode ? PercentEncode(normalized, true) : normalized;
        std::string canonicalQuery;
        if (int error = CanonicalQuery(query, canonicalQuery); error != 0) return error;
        // canonicalQuery brings its own closing newline, so none is added between it and the
        // header block.
        m_result.canonicalRequest = request.GetMethod().value_or("") + "\n" + canonicalPath + "\n" + canonicalQuery +
                                    headerBlock + "\n" + m_signedHeaders + "\n" + m_payloadHash;
        return 0;
    }

    // Derives the signing key through a chain of HMACs, each output being the key of the next:
    // first the prefix with the secret, then date, region, service and terminator. These are the
    // parts of the credential scope in the same order, so a change to one has to be made to the
    // other.
    int SymmetricSignature() {
        ByteVector key = KeyMaterial("ZURO4", m_config.credentials.secretAccessKey);
        ByteVector next;
        bool ok = true;
        for (const std::string& part :
             {m_scopeDate, m_config.region, m_config.service, std::string(kScopeTerminator)}) {
            // After a failure no further HMAC is computed, but the loop still wipes and swaps.
            // Whatever key bytes next held become key and are wiped in the following round or
            // after the loop.
            ok = ok && Hmac(key, part, next);
            Wipe(key);
            key.swap(next);
        }
        ByteVector signature;
        ok = ok && Hmac(key, m_result.stringToSign, signature);
        Wipe(key);
        if (!ok) return LastErrorOrUnknown();
        m_result.signature = Hex(signature);
        return 0;
    }

    int AsymmetricSignature() {
        const auto& credentials = m_config.credentials;
        // A key pair in the credentials wins, and only without one is a pair derived from the
        // secret. derived holds nothing but a pair made here, so the release at the end leaves the
        // credentials' pair alone.
        zuro_ecc_key_pair* derived = credentials.eccKeyPair != nullptr
                                         ? nullptr
                                         : DeriveSigV4aKeyPair(credentials.accessKeyId, credentials.secretAccessKey);
        const zuro_ecc_key_pair* keyPair = derived != nullptr ? derived : credentials.eccKeyPair;
        if (keyPair == nullptr) return kSigningInvalidCredentials;
        ByteVector digest;
        Crypto::Hash hash = Crypto::Hash::CreateSHA256(Allocator());
        const bool hashed = hash && hash.ComputeOneShot(reinterpret_cast<const uint8_t*>(m_result.stringToSign.data()),
                                                        m_result.stringToSign.size(), digest);
        zuro_byte_buf signature{};
        // From here on errors are collected rather than returned at once, so that each path
        // reaches the release of the derived pair.
        int error = hashed ? 0 : LastErrorOrUnknown();
        if (error == 0 &&
            zuro_byte_buf_init(&signature, Allocator(), zuro_ecc_key_pair_signature_length(keyPair)) != 0) {
            error = LastErrorOrUnknown();
        }
        if (error == 0) {
            const zuro_byte_cursor message = zuro_byte_cursor_from_array(digest.data(), digest.size());
            if (zuro_ecc_key_pair_sign_message(keyPair, &message, &signature) != 0) {
                error = LastErrorOrUnknown();
            } else {
                // Takes just the signature.len bytes that signing wrote, since DER signatures vary
                // in length and may not fill the buffer.
                m_result.signature = Hex(ByteVector(signature.buffer, signature.buffer + signature.len));
            }
            zuro_byte_buf_clean_up(&signature);
        }
        zuro_ecc_key_pair_release(derived);
        return error;
    }

    const SigningConfig& m_config;
    SigningResult& m_result;
    // Only printed in log lines to tell signings apart; it is not dereferenced.
    const void* m_logId;
    const Http::HttpRequest* m_request = nullptr;
    // Optional rather than a bare view, so that an empty canonical request still counts as given.
    std::optional<std::string_view> m_givenCanonical;
    const StreamingSignable* m_streaming = nullptr;
    std::string m_stringToSignPayload;
    std::string m_algorithmName;
    std::string m_date;
    // The day alone, kept beside m_date because both the scope and the first round of the key
    // chain need it.
    std::string m_scopeDate;
    std::string m_scope;
    std::string m_payloadHash;
    std::string m_signedHeaders;
};

}  // namespace

const char* SigningAlgorithmName(SigningAlgorithm algorithm) {
    switch (algorithm) {
    case SigningAlgorithm::SigV4:
        return "SigV4";
    case SigningAlgorithm::SigV4Asymmetric:
        return "SigV4Asymmetric";
    case SigningAlgorithm::SigV4StrovaExpress:
        return "SigV4StrovaExpress";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new enumerator is not handled.
    return "Unknown";
}

// Stops at the first error, so no step works on texts that an earlier one left unfinished. Callers
// that drive the steps themselves have to keep this order.
int RunSigningSteps(SigningSteps& steps) {
    if (int error = steps.MakeCanonicalRequest(); error != 0) return error;
    if (int error = steps.MakeStringToSign(); error != 0) return error;
    return steps.MakeAuthorization();
}

namespace {

template <typename Covered>
std::unique_ptr<SigningSteps> StepsOver(const Covered& covered, const SigningConfig& config, SigningResult& result,
                                        const void* logId) {
    // Cleared before the steps run, because they append headers, parameters and trailing header
    // text to what the result already holds.
    result = SigningResult();
    auto signer = std::make_unique<Signer>(config, result, logId);
    signer->Cover(covered);
    return signer;
}

// The three steps run in one go; a failure leaves the result empty.
template <typename Covered>
int SignInOneGo(const Covered& covered, const SigningConfig& config, SigningResult& result, const void* logId) {
    // The steps object is a temporary that lives to the end of this statement, long enough for all
    // three steps.
    const int error = RunSigningSteps(*StepsOver(covered, config, result, logId));
    if (error != 0) result = SigningResult();
    return error;
}

}  // namespace

std::unique_ptr<SigningSteps> MakeSigningSteps(const Http::HttpRequest& request, const SigningConfig& config,
                                               SigningResult& result, const void* logId) {
    return StepsOver(request, config, result, logId);
}

std::unique_ptr<SigningSteps> MakeSigningSteps(std::string_view canonicalRequest, const SigningConfig& config,
                                               SigningResult& result, const void* logId) {
    // The signer copies the view, so this parameter may go out of scope, but the characters it
    // points to must last until the steps have run.
    return StepsOver(canonicalRequest, config, result, logId);
}

std::unique_ptr<SigningSteps> MakeSigningSteps(const StreamingSignable& signable, const SigningConfig& config,
                                               SigningResult& result, const void* logId) {
    return StepsOver(signable, config, result, logId);
}

int SignHttpRequest(const Http::HttpRequest& request, const SigningConfig& config, SigningResult& result) {
    return SignInOneGo(request, config, result, &request);
}

int SignStreamingPayload(const StreamingSignable& signable, const SigningConfig& config, SigningResult& result) {
    return SignInOneGo(signable, config, result, &signable);
}

int SignCanonicalRequest(std::string_view canonicalRequest, const SigningConfig& config, SigningResult& result) {
    return SignInOneGo(canonicalRequest, config, result, canonicalRequest.data());
}

void ApplySigningResult(Http::HttpRequest& request, const SigningResult& result) {
    for (const auto& [name, value] : result.headers) request.AddHeader(name, value);
    // A result of header signing has no parameters, and the request's path is then left exactly as
    // it was.
    if (result.params.empty()) return;
    // The query the path has keeps its parameters first; an empty one ("/p?") or empty pieces between
    // separators add none.
    const std::string target = request.GetPath().value_or("/");
    // For "/p?a=1&&b=2" the path is "/p" and the rebuilt query starts "a=1&b=2", followed by the
    // signing parameters. These are already percent-encoded and must not be encoded again. A
    // second call with the same result would append them again.
    const std::size_t question = target.find('?');
    std::string path = target.substr(0, question);
    std::string query;
    if (question != std::string::npos) {
        std::string_view rest = std::string_view(target).substr(question + 1);
        while (!rest.empty()) {
            const std::size_t amp = rest.find('&');
            const std::string_view piece = rest.substr(0, amp);
            if (!piece.empty()) query.append(query.empty() ? "" : "&").append(piece);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        }
    }
    for (const auto& [name, value] : result.params) query.append(query.empty() ? "" : "&").append(name + "=" + value);
    request.SetPath(path + "?" + query);
}

// Derives a private key that depends only on the two credential texts, so the same credentials
// give the same key each time. Candidates come from an HMAC over a block with a counter, and the
// first one in range is taken. The result is empty when an HMAC fails or counters 1 to 254 give no
// usable candidate.
std::optional<ByteVector> DeriveSigV4aPrivateKey(std::string_view accessKeyId, std::string_view secretAccessKey) {
    ByteVector material = KeyMaterial("ZURO4A", secretAccessKey);
    static constexpr char kLabel[] = "ZURO4-ECDSA-P256-SHA256";
    std::optional<ByteVector> scalar;
    ByteVector input;
    ByteVector k0;
    // A second round is very rare: the limit begins FF FF FF FF 00 00 00 00, so a candidate must
    // itself begin with four FF bytes to exceed it.
    for (int counter = 1; counter <= 254 && !scalar; ++counter) {
        Wipe(input);
        // The whole block is rebuilt for each round, though only the counter byte differs between
        // rounds.
        input = {0x00, 0x00, 0x00, 0x01};
        input.insert(input.end(), kLabel, kLabel + sizeof(kLabel) - 1);
        input.push_back(0x00);
        input.insert(input.end(), accessKeyId.begin(), accessKeyId.end());
        input.push_back(static_cast<uint8_t>(counter));
        input.insert(input.end(), {0x00, 0x00, 0x01, 0x00});
        k0.clear();
        // The length check protects the loops below, which index 32 bytes without looking at the
        // size.
        if (!Crypto::ComputeSHA256HMAC(material.data(), material.size(), input.data(), input.size(), k0) ||
            k0.size() != 32) {
            break;
        }
        // k0 > n - 2, compared without an early exit.
        int comparison = 0;
        // The first differing byte decides, as a nonzero comparison multiplies later differences
        // by zero. If k0 begins FF FF FF FE, the difference at i = 3 is -1 and the comparison
        // stays -1, so the candidate is accepted.
        for (std::size_t i = 0; i < 32; ++i) {
            const int difference =
                static_cast<int>(k0[i] > kP256OrderMinusTwo[i]) - static_cast<int>(k0[i] < kP256OrderMinusTwo[i]);
            comparison += static_cast<int>(comparison == 0) * difference;
        }
        if (comparison > 0) continue;
        // Adds one to the big-endian number, which moves the range 0 to n - 2 to 1 to n - 1, the
        // valid private keys. A last byte of FF becomes 00 and carries 1 to the byte before it. No
        // carry leaves the first byte, because the sum is below n.
        unsigned carry = 1;
        // Counts from 31 down to 0. With an unsigned index a test of i >= 0 would always hold and
        // the loop would not end.
        for (std::size_t i = 32; i-- > 0;) {
            const unsigned sum = k0[i] + carry;
            k0[i] = static_cast<uint8_t>(sum & 0xFF);
            carry = sum >> 8;
        }
        scalar = k0;
    }
    // Success, exhaustion and the break on a failed HMAC all pass through these wipes. The
    // returned scalar is a separate copy, which the caller has to wipe.
    Wipe(k0);
    Wipe(input);
    Wipe(material);
    return scalar;
}

// The caller owns the returned pair and must release it, as AsymmetricSignature does. Null means
// that no private key could be derived or no pair could be made from it.
zuro_ecc_key_pair* DeriveSigV4aKeyPair(std::string_view accessKeyId, std::string_view secretAccessKey) {
    std::optional<ByteVector> privateKey = DeriveSigV4aPrivateKey(accessKeyId, secretAccessKey);
    if (!privateKey) return nullptr;
    const zuro_byte_cursor keyCursor = zuro_byte_cursor_from_array(privateKey->data(), privateKey->size());
    zuro_ecc_key_pair* keyPair = zuro_ecc_key_pair_new_from_private_key(Allocator(), ZURO_CAL_ECDSA_P256, &keyCursor);
    // The cursor only points into privateKey, so the wipe must wait until the pair has been made.
    Wipe(*privateKey);
    return keyPair;
}

// Masks the token in a copy of the text, in its raw form as headers carry it and in its
// percent-encoded form as the query does: a/b= is also looked for as a%2Fb%3D.
std::string MaskSessionToken(const std::string& canonicalRequest, const std::string& sessionToken) {
    // An empty token has to leave here, because find() matches an empty string at each position
    // and the loop below would insert asterisks without end.
    if (sessionToken.empty()) return canonicalRequest;
    std::string masked = canonicalRequest;
    for (const std::string& form : {sessionToken, PercentEncode(sessionToken, false)}) {
        // The search resumes after the five asterisks just written, so a token that itself
        // consists of asterisks is not found again inside its own mask.
        for (std::size_t at = masked.find(form); at != std::string::npos; at = masked.find(form, at + 5)) {
            masked.replace(at, form.size(), "*****");
        }
    }
    return masked;
}

}  // namespace Zuro::Crt::Auth
