#include "sdk/core/http/secret_masking.h"

#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Http {
namespace {

using Utils::StringUtils;

bool IsSecretParameter(const std::string& encodedName) {
    const std::string name = StringUtils::ToLower(StringUtils::URLDecode(encodedName));
    for (const char* word : {"signature", "token", "password", "secret", "credential"}) {
        if (name.find(word) != std::string::npos) return true;
    }
    return false;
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
        end = end == std::string::npos ? headerBlock.size() : end + 1;
        const std::string line = headerBlock.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos &&
            IsSecretHeader(StringUtils::ToLower(StringUtils::Trim(line.substr(0, colon))))) {
            masked += line.substr(0, colon + 1);
            masked += ' ';
            masked += kSecretMask;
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

}  // namespace Zuro::Http
