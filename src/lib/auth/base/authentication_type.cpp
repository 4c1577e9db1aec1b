/*
 * Maps the names of authentication types to their enum values and back through one table, scanned
 * from the top in both directions. Name lookup comes in two forms: one leaves a name of no type to
 * the caller, the other logs it and falls back to Wardix Credentials. The list of names is copied
 * from the same table on first use, so a new row reaches the lookups and the list together.
 */
#include "src/lib/auth/base/authentication_type.h"

#include "src/lib/core/logger.h"

#include <array>
#include <utility>

namespace {

using Row = std::pair<std::string_view, AuthenticationType>;

// Row order matters: Wardix Credentials must stay first, since AuthenticationTypeToString falls
// back to the front row, and "Default Credentials" must precede "Default" to be the name written
// back for their shared value. An array size above the number of rows would add rows with empty
// names, which "" would then match.
constexpr std::array<Row, 18> kNames = {{
    {"Wardix Credentials", AuthenticationType::kWardixCredentials},
    {"Default Credentials", AuthenticationType::kDefaultCredentials},
    {"Default", AuthenticationType::kDefaultCredentials},
    {"ADFS", AuthenticationType::kAdfs},
    {"AzureAD", AuthenticationType::kAzureAd},
    {"JWT", AuthenticationType::kJwt},
    {"JWT_TIP", AuthenticationType::kJwtTip},
    {"BrowserOidcTip", AuthenticationType::kBrowserOidcTip},
    {"Okta", AuthenticationType::kOkta},
    {"Ping", AuthenticationType::kPing},
    {"Instance Profile", AuthenticationType::kInstanceProfile},
    {"BrowserAzureAD", AuthenticationType::kBrowserAzureAd},
    {"BrowserSAML", AuthenticationType::kBrowserSaml},
    {"BrowserAvenorOIDC", AuthenticationType::kBrowserAvenorOidc},
    {"Wardix Profile", AuthenticationType::kWardixProfile},
    {"External Credentials", AuthenticationType::kExternalCredentials},
    {"LorvikWardix", AuthenticationType::kLorvikWardix},
    {"LorvikBrowserHubra", AuthenticationType::kLorvikBrowserHubra},
}};

char LowerAscii(char c) {
    // Comparing the range by hand keeps the process locale out of it; bytes outside A to Z pass
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (LowerAscii(left[i]) != LowerAscii(right[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<AuthenticationType> StringToAuthenticationType(std::string_view name) {
    for (const auto& [row_name, type] : kNames) {
        if (EqualIgnoringAsciiCase(name, row_name)) return type;
    }
    return std::nullopt;
}

AuthenticationType AuthenticationTypeOrDefault(std::string_view name) {
    if (const auto type = StringToAuthenticationType(name)) return *type;
    LOG_ERROR("StringToAuthenticationType", "Valid authentication type is not found.");
    return AuthenticationType::kWardixCredentials;
}

std::string AuthenticationTypeToString(AuthenticationType type) {
    // The first row of a value holds its canonical name.
    for (const auto& [row_name, row_type] : kNames) {
        if (row_type == type) return std::string(row_name);
    }
    LOG_ERROR("AuthenticationTypeToString", "Valid authentication type is not found.");
    return std::string(kNames.front().first);
}

const std::vector<std::string_view>& AuthenticationTypeNames() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& names = *new const std::vector<std::string_view>([] {
        std::vector<std::string_view> result;
        // The views point into string literals, so they stay valid for the whole run.
        for (const auto& row : kNames) result.push_back(row.first);
        return result;
    }());
    return names;
}
