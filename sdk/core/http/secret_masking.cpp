/*
 * Replaces credentials with a fixed mask in three kinds of text bound for a log. Header blocks and
 * addresses are split into pieces and masked by name, while free text is searched for the actual
 * values taken from the request's headers and query. The same name tests serve both approaches, so
 * a name added to one of them takes effect in both. No state is kept between calls.
 */
#include "sdk/core/http/secret_masking.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>
#include <vector>

namespace Zuro::Http {
namespace {

using Utils::StringUtils;

// The name is decoded before the test, so an escaped spelling such as "%74oken" still matches. A
// substring is enough: "X-Session-Token" matches through "token".
bool IsSecretParameter(const std::string& encodedName) {
    const std::string name = StringUtils::ToLower(StringUtils::URLDecode(encodedName));
    for (const char* word : {"signature", "token", "password", "secret", "credential"}) {
        if (name.find(word) != std::string::npos) return true;
    }
    return false;
}

// Values this short could be ordinary words of the text; no credential is this short.
constexpr std::size_t kShortestMaskedValue = 8;

// Also drops the empty string that SignatureOf returns when the marker is missing. ReplaceAll
// relies on this: an empty search string would match at every position and its loop would not end.
void AddSecret(std::vector<std::string>& secrets, std::string value) {
    if (value.size() >= kShortestMaskedValue) secrets.push_back(std::move(value));
}

// The signature inside an authorization header value ("..., Signature=<hex>").
std::string SignatureOf(const std::string& authorization) {
    static constexpr char kMarker[] = "Signature=";
    const std::size_t at = authorization.find(kMarker);
    if (at == std::string::npos) return {};
    // sizeof counts the terminating NUL, hence the minus one: with the marker at 0 the value
    // starts at 10.
    const std::size_t start = at + sizeof(kMarker) - 1;
    const std::size_t end = authorization.find_first_of(", ", start);
    return authorization.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void ReplaceAll(std::string& text, const std::string& secret) {
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), kSecretMask);
        // Continues behind the inserted mask, so the mask's own characters are not searched again.
        at += sizeof(kSecretMask) - 1;
    }
}

}  // namespace

bool IsSecretHeader(const std::string& lowerCaseName) {
    return lowerCaseName == "authorization" || lowerCaseName == "proxy-authorization" ||
           lowerCaseName == "x-vlr-security-token" || lowerCaseName == "cookie" || lowerCaseName == "set-cookie" ||
           lowerCaseName.find("token") != std::string::npos;
}

std::string MaskHeaderBlockForLog(const std::string& headerBlock) {
    std::string masked;
    masked.reserve(headerBlock.size());
    std::size_t start = 0;
    while (start < headerBlock.size()) {
        std::size_t end = headerBlock.find('\n', start);
        // The newline stays part of its line; a last line without one runs to the end of the
        // block.
        end = end == std::string::npos ? headerBlock.size() : end + 1;
        const std::string line = headerBlock.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos &&
            IsSecretHeader(StringUtils::ToLower(StringUtils::Trim(line.substr(0, colon))))) {
            masked += line.substr(0, colon + 1);
            masked += ' ';
            masked += kSecretMask;
            // The line's own ending is put back, so "Cookie: a=1\r\n" becomes "Cookie: *****\r\n"
            // and the next header stays on its own line.
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
                masked += "\r\n";
            } else if (!line.empty() && line.back() == '\n') {
                masked += '\n';
            }
        } else {
            masked += line;
        }
        start = end;
    }
    return masked;
}

std::string MaskUriForLog(const std::string& uri) {
    const std::size_t question = uri.find('?');
    if (question == std::string::npos) return uri;
    std::string masked = uri.substr(0, question + 1);
    std::size_t start = question + 1;
    bool first = true;
    // The bound includes uri.size() so that an empty last piece is still visited: "/p?a=1&" keeps
    // its trailing '&'.
    while (start <= uri.size()) {
        std::size_t end = uri.find('&', start);
        if (end == std::string::npos) end = uri.size();
        const std::string piece = uri.substr(start, end - start);
        if (!first) masked += '&';
        first = false;
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos && IsSecretParameter(piece.substr(0, equals))) {
            masked += piece.substr(0, equals + 1);
            masked += kSecretMask;
        } else {
            masked += piece;
        }
        start = end + 1;
    }
    return masked;
}

std::string MaskRequestSecrets(std::string text, const HttpRequest& request) {
    std::vector<std::string> secrets;
    for (const auto& [name, value] : request.GetHeaders()) {
        const std::string lowerCaseName = StringUtils::ToLower(name);
        if (!IsSecretHeader(lowerCaseName)) continue;
        AddSecret(secrets, value);
        // The text may quote the signature without the rest of the header, where the full value
        // would not match.
        if (lowerCaseName == "authorization") AddSecret(secrets, SignatureOf(value));
    }
    for (const auto& [name, value] : request.GetUri().GetQueryStringParameters(false)) {
        if (!IsSecretParameter(name)) continue;
        AddSecret(secrets, value);
        // The text may hold the value in either form, so the decoded one is searched for too;
        // where both are equal, the second pass finds nothing.
        AddSecret(secrets, StringUtils::URLDecode(value));
    }
    // Longest first: a secret that contains another is masked whole.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets) ReplaceAll(text, secret);
    return text;
}

}  // namespace Zuro::Http
