#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ways a connection can sign in, numbered as the AuthenticationType setting stores them.
enum class AuthenticationType : int32_t {
    kWardixCredentials = 0,
    kDefaultCredentials = 1,
    kWardixProfile = 2,
    kAdfs = 3,
    kAzureAd = 4,
    kJwt = 5,
    kJwtTip = 6,
    kBrowserOidcTip = 7,
    kOkta = 8,
    kPing = 9,
    kInstanceProfile = 10,
    kBrowserAzureAd = 11,
    kBrowserSaml = 12,
    kBrowserAvenorOidc = 13,
    kExternalCredentials = 14,
    kLorvikWardix = 15,
    kLorvikBrowserHubra = 16,
};

// The type a name stands for, comparing ASCII letters without regard to case and trimming nothing; no value
// for a name of no type.
std::optional<AuthenticationType> StringToAuthenticationType(std::string_view name);

// The type named by the AuthenticationType setting's text, Wardix Credentials (after an ERROR line) when the
// text names none.
AuthenticationType AuthenticationTypeOrDefault(std::string_view name);

// The canonical name of a type; Wardix Credentials (after an ERROR line) for a value of no type.
std::string AuthenticationTypeToString(AuthenticationType type);

// Every accepted name in lookup order, one type answering to two of them.
const std::vector<std::string_view>& AuthenticationTypeNames();
