#include "sdk/core/auth/sigv4_signing.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/secret_masking.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Client::SigV4 {
namespace {

using Utils::ByteBuffer;
using Utils::CryptoBuffer;
using Utils::StringUtils;

constexpr char kNewLine = '\n';

ByteBuffer BytesOf(const std::string& text) {
    return ByteBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

CryptoBuffer Hmac(const ByteBuffer& key, const std::string& data) {
    Utils::Crypto::Sha256HMAC hmac;
    auto result = hmac.Calculate(BytesOf(data), key);
    if (!result.IsSuccess()) return CryptoBuffer();
    return CryptoBuffer(std::move(result.GetResult()));
}

void CollapseBlanks(std::string& text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += c;
    }
    text.swap(collapsed);
}

// "name:value" with a header name before the colon (no '=' ahead of it, which a query line would have).
bool IsHeaderLine(const std::string& line, std::size_t& colon) {
    colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::size_t equals = line.find('=');
    return equals == std::string::npos || equals > colon;
}

std::string MaskLine(const std::string& line) {
    std::size_t colon = 0;
    if (IsHeaderLine(line, colon)) {
        if (Http::IsSecretHeader(StringUtils::ToLower(line.substr(0, colon)))) {
            return line.substr(0, colon + 1) + Http::kSecretMask;
        }
        return line;
    }
    if (line.find('=') == std::string::npos) return line;
    return Http::MaskUriForLog("?" + line).substr(1);
}

}  // namespace

std::string CanonicalizeRequestSigningString(Http::HttpRequest& request, bool urlEscapePath) {
    request.GetUri().CanonicalizeQueryString();
    std::string text = Http::HttpMethodMapper::GetNameForHttpMethod(request.GetMethod());
    text += kNewLine;

    if (urlEscapePath) {
        Http::URI copy = request.GetUri();
        copy.SetPath(copy.GetURLEncodedPathRFC3986());
        text += copy.GetURLEncodedPath();
    } else {
        text += request.GetUri().GetURLEncodedPath();
    }
    text += kNewLine;

    const std::string& query = request.GetUri().GetQueryString();
    if (query.find('=') != std::string::npos) {
        text += query.substr(1);
    } else if (query.size() >= 2) {
        text += query.substr(1) + "=";
    }
    text += kNewLine;
    return text;
}

Http::HeaderValueCollection CanonicalizeHeaders(const Http::HeaderValueCollection& headers) {
    Http::HeaderValueCollection canonical;
    for (const auto& [rawName, rawValue] : headers) {
        const std::string name = StringUtils::Trim(rawName);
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
        canonical.emplace(name, std::move(value));
    }
    return canonical;
}

CanonicalHeaders BuildCanonicalHeaders(const Http::HeaderValueCollection& headers,
                                       const std::function<bool(const std::string& name)>& shouldSign) {
    CanonicalHeaders result;
    for (const auto& [name, value] : CanonicalizeHeaders(headers)) {
        if (!shouldSign(name)) continue;
        result.block += name + ":" + value + kNewLine;
        result.signedHeaders += name + ";";
    }
    if (!result.signedHeaders.empty()) result.signedHeaders.pop_back();
    return result;
}

CryptoBuffer ComputeLongLivedHash(const std::string& secretKey, const std::string& date, const std::string& region,
                                  const std::string& service, const char* logTag) {
    std::string keyText = std::string(kKeyPrefix) + secretKey;
    const CryptoBuffer key(BytesOf(keyText));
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

std::string CredentialScope(const std::string& date, const std::string& region, const std::string& service) {
    return date + "/" + region + "/" + service + "/" + kScopeTerminator;
}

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
    static const std::string kSignatureLabel = "Signature=";
    const std::size_t at = authorization.rfind(kSignatureLabel);
    if (at == std::string::npos) return authorization;
    return authorization.substr(0, at + kSignatureLabel.size()) + Http::kSecretMask;
}

}  // namespace Zuro::Client::SigV4
