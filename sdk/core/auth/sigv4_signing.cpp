/*
 * Builds the texts and the key that a Signature Version 4 signature is made from. The method, path
 * and query lines and the header block go into the canonical request, whose hash enters
 * StringToSign along with the scope; ComputeLongLivedHash derives the key, and AuthorizationValue
 * joins the finished parts. The helpers above them bring header values into one fixed form,
 * because a different byte gives a different signature. Two further functions mask these texts
 * before they are logged. The functions keep no state between calls, but
 * CanonicalizeRequestSigningString changes the request it is given.
 */
#include "sdk/core/auth/sigv4_signing.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>
#include <string_view>

namespace Zuro::Client::SigV4 {
namespace {

using Utils::ByteBuffer;
using Utils::CryptoBuffer;
using Utils::StringUtils;

constexpr char kNewLine = '\n';

ByteBuffer BytesOf(const std::string& text) {
    return ByteBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// An empty buffer signals failure, which ComputeLongLivedHash recognizes by its zero length.
CryptoBuffer Hmac(const ByteBuffer& key, const std::string& data) {
    Utils::Crypto::Sha256HMAC hmac;
    auto result = hmac.Calculate(BytesOf(data), key);
    if (!result.IsSuccess()) return CryptoBuffer();
    return CryptoBuffer(std::move(result.GetResult()));
}

// Only the space character is collapsed: "a   b" becomes "a b", while tabs inside the text stay.
void CollapseBlanks(std::string& text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += c;
    }
    text.swap(collapsed);
}

bool IsBlank(char c) {
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Text that trimming returns unchanged: no blank at either end and no NUL (trimming reads up to one).
bool IsAlreadyTrimmed(std::string_view text) {
    return text.find('\0') == std::string_view::npos &&
           (text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())));
}

// A value CanonicalHeaderValue returns unchanged: trimmed, on one line, without a run of spaces, and
// without the 0xFF byte that ends the split's last piece. Nearly every value a client sends.
bool IsCanonicalValue(std::string_view value) {
    // This check has to stay in step with CanonicalHeaderValue: accepting a value which that
    // function would change puts the unfolded text into the signature.
    if (!IsAlreadyTrimmed(value)) return false;
    char previous = '\0';
    for (const char c : value) {
        if (c == '\n' || c == '\xFF' || (c == ' ' && previous == ' ')) return false;
        previous = c;
    }
    return true;
}

// Trimmed, continuation lines folded into one, runs of spaces collapsed.
std::string CanonicalHeaderValue(const std::string& rawValue) {
    // For "a \n  b  c" the pieces are "a " and "  b  c". The second is trimmed and joined with a
    // space, giving "a  b  c", and the final collapse leaves "a b c".
    const std::string trimmed = StringUtils::Trim(rawValue);
    std::string value;
    bool first = true;
    for (const std::string& line : StringUtils::Split(trimmed, '\n')) {
        if (first) {
            value = line;
            first = false;
        } else {
            value += ' ';
            value += StringUtils::Trim(line);
        }
    }
    CollapseBlanks(value);
    return value;
}

// "name:value" with a header name before the colon (no '=' ahead of it, which a query line would have).
bool IsHeaderLine(const std::string& line, std::size_t& colon) {
    // "host:x" and "x-token:ab=" are header lines; "a=1:2" is not, because its '=' comes before
    // the colon. A colon in first place leaves no name and is refused.
    colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::size_t equals = line.find('=');
    return equals == std::string::npos || equals > colon;
}

std::string MaskLine(const std::string& line) {
    std::size_t colon = 0;
    if (IsHeaderLine(line, colon)) {
        // The name is lowered before the lookup, and the masked line keeps the name and colon so
        // the log still shows which header was there.
        if (Http::IsSecretHeader(StringUtils::ToLower(line.substr(0, colon)))) {
            return line.substr(0, colon + 1) + Http::kSecretMask;
        }
        return line;
    }
    // Lines with neither a header name nor an '=', such as the method, a path or a hash, pass
    // through as they are.
    if (line.find('=') == std::string::npos) return line;
    // The '?' makes the line look like the query of a URI to the masking function and is cut off
    // again afterwards.
    return Http::MaskUriForLog("?" + line).substr(1);
}

}  // namespace

std::string CanonicalizeRequestSigningString(Http::HttpRequest& request, bool urlEscapePath) {
    // Acts on the request itself, so the query that is sent has the same form as the one signed.
    request.GetUri().CanonicalizeQueryString();
    std::string text = Http::HttpMethodMapper::GetNameForHttpMethod(request.GetMethod());
    text += kNewLine;

    if (urlEscapePath) {
        // The path is encoded once into the copy and again when it is read from it. Working on a
        // copy keeps the request's own path free of the additional encoding.
        Http::URI copy = request.GetUri();
        copy.SetPath(copy.GetURLEncodedPathRFC3986());
        text += copy.GetURLEncodedPath();
    } else {
        text += request.GetUri().GetURLEncodedPath();
    }
    text += kNewLine;

    const std::string& query = request.GetUri().GetQueryString();
    // "?a=1" gives "a=1", and a bare key such as "?acl" gives "acl=". An empty query or a lone "?"
    // adds nothing, but its line is still ended below.
    if (query.find('=') != std::string::npos) {
        text += query.substr(1);
    } else if (query.size() >= 2) {
        text += query.substr(1) + "=";
    }
    text += kNewLine;
    return text;
}

// Trimming can change the order of names or make two of them equal, so the result is a new
// collection instead of an edit in place.
Http::HeaderValueCollection CanonicalizeHeaders(const Http::HeaderValueCollection& headers) {
    Http::HeaderValueCollection canonical;
    for (const auto& [rawName, rawValue] : headers) {
        canonical.emplace(StringUtils::Trim(rawName), CanonicalHeaderValue(rawValue));
    }
    return canonical;
}

// The block and the name list are filled by the same step, so they always name the same headers in
// the same order. Signing "host" with value "a" and "x-vlr-date" with value "d" gives the block
// "host:a\nx-vlr-date:d\n" and the list "host;x-vlr-date".
CanonicalHeaders BuildCanonicalHeaders(const Http::HeaderValueCollection& headers,
                                       const std::function<bool(const std::string& name)>& shouldSign) {
    CanonicalHeaders result;
    const auto add = [&](const std::string& name, const std::string& value) {
        if (!shouldSign(name)) return;
        result.block.append(name).append(1, ':').append(value).append(1, kNewLine);
        result.signedHeaders.append(name).append(1, ';');
    };
    // Names that trimming leaves as they are keep their order and cannot collide: the request's own
    // collection is walked without building a canonical copy of it.
    const bool namesCanonical = std::all_of(headers.begin(), headers.end(), [](const auto& header) {
        return IsAlreadyTrimmed(header.first);
    });
    if (namesCanonical) {
        for (const auto& [name, value] : headers) {
            if (IsCanonicalValue(value)) {
                add(name, value);
            } else {
                add(name, CanonicalHeaderValue(value));
            }
        }
    } else {
        for (const auto& [name, value] : CanonicalizeHeaders(headers)) add(name, value);
    }
    // Drops the ';' after the last name. The check is needed because shouldSign may have refused
    // every header, and pop_back on an empty string is undefined.
    if (!result.signedHeaders.empty()) result.signedHeaders.pop_back();
    return result;
}

// Each HMAC result is the key for the next step, so the order of day, region, service and
// terminator is fixed. The first failure ends the chain with an empty key, which SigningKeyCache
// returns without storing.
CryptoBuffer ComputeLongLivedHash(const std::string& secretKey, const std::string& date, const std::string& region,
                                  const std::string& service, const char* logTag) {
    std::string keyText = std::string(kKeyPrefix) + secretKey;
    const CryptoBuffer key(BytesOf(keyText));
    // The joined text contains the secret, so it is scrubbed as soon as the key buffer has been
    // built from it.
    Auth::ScrubString(keyText);

    CryptoBuffer dateKey = Hmac(key, date);
    if (dateKey.GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(logTag, "Failed to HMAC (SHA256) date string \"" << date << "\"");
        return CryptoBuffer();
    }
    CryptoBuffer regionKey = Hmac(dateKey, region);
    if (regionKey.GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(logTag, "Failed to HMAC (SHA256) region string \"" << region << "\"");
        return CryptoBuffer();
    }
    CryptoBuffer serviceKey = Hmac(regionKey, service);
    if (serviceKey.GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(logTag, "Failed to HMAC (SHA256) service string \"" << service << "\"");
        return CryptoBuffer();
    }
    CryptoBuffer signingKey = Hmac(serviceKey, kScopeTerminator);
    if (signingKey.GetLength() == 0) {
        ZURO_LOGSTREAM_ERROR(logTag, "Unable to HMAC (SHA256) request string");
        ZURO_LOGSTREAM_DEBUG(logTag, "The request string is: \"" << kScopeTerminator << "\"");
        return CryptoBuffer();
    }
    return signingKey;
}

// "20150830", "us-east-1" and "lumara" give "20150830/us-east-1/lumara/" followed by the
// terminator. The parts must be the ones the key was derived from, or key and scope disagree.
std::string CredentialScope(const std::string& date, const std::string& region, const std::string& service) {
    return date + "/" + region + "/" + service + "/" + kScopeTerminator;
}

// Four lines without a newline after the hash; an added one would change the signature.
std::string StringToSign(const std::string& longDate, const std::string& scope, const std::string& canonicalHashHex) {
    return std::string(kAlgorithm) + kNewLine + longDate + kNewLine + scope + kNewLine + canonicalHashHex;
}

std::string AuthorizationValue(const std::string& accessKeyId, const std::string& scope,
                               const std::string& signedHeaders, const std::string& signature) {
    return std::string(kAlgorithm) + " Credential=" + accessKeyId + "/" + scope + ", SignedHeaders=" + signedHeaders +
           ", Signature=" + signature;
}

std::string MaskSigningTextForLog(const std::string& text) {
    std::string masked;
    masked.reserve(text.size());
    std::size_t start = 0;
    // The "<=" lets the empty piece after a final newline through, so "a\n" comes back as "a\n"
    // and an empty text ends after one round.
    while (start <= text.size()) {
        std::size_t end = text.find(kNewLine, start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        masked += MaskLine(text.substr(start, end - start));
        if (last) break;
        masked += kNewLine;
        start = end + 1;
    }
    return masked;
}

std::string MaskAuthorizationForLog(const std::string& authorization) {
    constexpr std::string_view kSignatureLabel = "Signature=";
    // Searches from the end, because AuthorizationValue puts the signature last. Everything after
    // the label is replaced; a text without the label is returned unchanged.
    const std::size_t at = authorization.rfind(kSignatureLabel);
    if (at == std::string::npos) return authorization;
    return authorization.substr(0, at + kSignatureLabel.size()) + Http::kSecretMask;
}

}  // namespace Zuro::Client::SigV4
