#include "src/lib/connection_settings/endpoint_overrides.h"

#include "sdk/core/http/endpoint_authority.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <string>
#include <string_view>

namespace {

// An override key missing from this list is neither checked nor given its scheme.
constexpr const char* kEndpointOverrideKeys[] = {
    "EndpointOverride",         "StreamingEndpointOverride",  "TokaraEndpointOverride",
    "LochmereEndpointOverride", "LedraEndpointOverride",      "StrovaEndpointOverride",
    "AvenorEndpointOverride",   "AvenorOIDCEndpointOverride", "AvenorAdminEndpointOverride",
    "LorvikEndpointOverride"};

bool IsRfc3986Character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool EqualsHttpsIgnoringCase(std::string_view scheme) {
    constexpr std::string_view kHttps = "https";
    if (scheme.size() != kHttps.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = scheme[i] >= 'A' && scheme[i] <= 'Z' ? static_cast<char>(scheme[i] - 'A' + 'a') : scheme[i];
        if (c != kHttps[i]) return false;
    }
    return true;
}

std::size_t EndOfAuthority(const std::string& text, std::size_t from) {
    const std::size_t end = text.find_first_of("/?#", from);
    return end == std::string::npos ? text.size() : end;
}

void NormalizeEndpointOverride(ConnectionSettings& settings, const char* key) {
    if (settings.IsUnset(key)) return;
    const std::string value = settings.GetAsString(key);
    const std::size_t separator = value.find("://");
    const std::size_t first_delimiter = value.find_first_of("/?#");
    const bool has_scheme = value.size() >= 3 && separator != std::string::npos && separator <= first_delimiter;
    bool valid = false;
    std::string authority;
    std::string normal_form;
    if (has_scheme) {
        valid = value.find(':') == separator && IsValidHttpsURL(value);
        const std::size_t start = separator + 3;
        authority = value.substr(start, EndOfAuthority(value, start) - start);
        normal_form = "https" + value.substr(separator);
    } else {
        // The prefix goes on before the check, as the port's colon in "host:8443" would otherwise
        // be read as the end of a scheme.
        normal_form = "https://" + value;
        valid = IsValidHttpsURL(normal_form);
        authority = value.substr(0, EndOfAuthority(value, 0));
    }
    if (!valid || !IsValidAuthority(authority)) {
        ThrowSqlException(std::string(key) + " must be a valid https endpoint.", "HY000");
    }
    settings.Set(key, normal_form);
}

}  // namespace

// Running this again changes nothing, because a normalized value comes out the same.
void ValidateAndNormalizeEndpointOverrides(ConnectionSettings& settings) {
    for (const char* key : kEndpointOverrideKeys) NormalizeEndpointOverride(settings, key);
}

bool IsValidAuthority(const std::string& authority) {
    // The SDK and the transport read the endpoint the same way; a ':' must be followed by the port.
    return Zuro::Http::ReadEndpointAuthority(authority) && authority.back() != ':';
}

// Looks at the characters and the scheme, not the host: "https:" passes here, so callers need
// IsValidAuthority too.
bool IsValidHttpsURL(const std::string& url) {
    if (url.empty()) {
        LOG_ERROR("IsValidHttpsURL", "Empty URL");
        return false;
    }
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (!IsRfc3986Character(url[i])) {
            LOG_ERROR("IsValidHttpsURL", "Invalid character in URL at index " + std::to_string(i) + ": " + url);
            return false;
        }
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) {
        LOG_ERROR("IsValidHttpsURL", "Invalid scheme in URL: " + url);
        return false;
    }
    if (!EqualsHttpsIgnoringCase(std::string_view(url).substr(0, colon))) {
        LOG_ERROR("IsValidHttpsURL", "Invalid scheme in URI: " + url);
        return false;
    }
    return true;
}
