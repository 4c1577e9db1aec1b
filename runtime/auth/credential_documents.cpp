/*
 * Turns what credential sources receive into usable values: JSON into Credentials, and settings,
 * regions and URLs into service endpoints. On the JSON side, text is parsed, the object to read is
 * picked, and its members are copied out and checked, with the expiry going through its own
 * parser. On the endpoint side, the first non-empty override is parsed as a URL; without one, the
 * host is put together from prefix, region and partition suffix. The functions share only constant
 * tables, but they read the process environment, and several failures are reported through the
 * thread's last error.
 */
#include "runtime/auth/credential_documents.h"

#include "runtime/auth/auth.h"
#include "runtime/auth/expiry_seconds.h"
#include "runtime/auth/profile_files.h"
#include "runtime/common/date_time.h"
#include "runtime/common/error.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/uri.h"
#include "runtime/wrapper/auth_credentials.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;

// The prefix keeps its final dash, so "us-iso-" does not match "us-isob-east-1", whose seventh
// character is "b".
struct RegionSuffix {
    std::string_view prefix;
    std::string_view suffix;
};
// Tested in this order; every other region uses the default suffix.
constexpr RegionSuffix kRegionSuffixes[] = {
    {"cn-", "zurocloud.com.cn"},      {"eusc-", "zurocloud.eu"},       {"us-iso-", "c2s.zurocloud.ic.gov"},
    {"us-isob-", "sc2s.zurocloud.sgov"}, {"eu-isoe-", "cloud.zuro-eusc.eu"}, {"us-isof-", "csp.zurocloud.hci.ic.gov"},
};
constexpr std::string_view kDefaultSuffix = "zurocloud.com";

// None means that the member is missing or is not a string; an empty string comes back as a value,
// so callers must test for it themselves. The text is copied because the cursor refers to memory
// of the parsed document, which is destroyed later.
std::optional<std::string> JsonText(const zuro_json_value* object, const char* name) {
    const zuro_json_value* member = zuro_json_value_get_from_object_c_str(object, name);
    zuro_byte_cursor text{};
    if (member == nullptr || zuro_json_value_get_string(member, &text) != 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text.ptr), text.len);
}

// Overwrites the characters in place and keeps the length, so a wiped string still does not count
// as empty. Checks on the content must therefore come before the wipe.
void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
}

// An unset variable and one set to nothing both give an empty string, which is why callers can
// fall through to the next setting with a plain empty() test.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Gives the form used in variable names: "sso-oidc" becomes "SSO_OIDC". Only ASCII letters are
// changed, so the result does not depend on the locale.
std::string UpperServiceId(std::string_view serviceId) {
    std::string name(serviceId);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == ' ' || c == '-') c = '_';
    }
    return name;
}

}  // namespace

// None covers a missing member as well as an unreadable one; the caller decides whether that is an
// error. Zero is a real result, not a sign of failure.
std::optional<uint64_t> ParseExpirationMember(const zuro_json_value* member,
                                              JsonCredentialsOptions::ExpirationFormat format) {
    if (member == nullptr) {
        ZURO_LOGF_INFO(kSubject, "No credentials Expiration field in Json document.");
        return std::nullopt;
    }
    using Format = JsonCredentialsOptions::ExpirationFormat;
    if (format == Format::Iso8601) {
        zuro_byte_cursor text{};
        if (zuro_json_value_get_string(member, &text) != 0) {
            ZURO_LOGF_INFO(kSubject, "Unable to extract credentials Expiration field from Json document.");
            return std::nullopt;
        }
        if (text.len == 0) {
            ZURO_LOGF_INFO(kSubject, "Parsed a credentials json document with empty expiration.");
            return std::nullopt;
        }
        zuro_date_time date{};
        if (zuro_date_time_init_from_str_cursor(&date, &text, ZURO_DATE_FORMAT_ISO_8601) != 0) {
            ZURO_LOGF_INFO(kSubject, "credentials Expiration in Json document is not a valid ISO_8601 date string.");
            return std::nullopt;
        }
        const double seconds = zuro_date_time_as_epoch_secs(&date);
        // A date at or before the epoch becomes 0, an expiry long past. Returning none instead
        // would let a caller with an optional expiry treat the credentials as lasting forever.
        return seconds > 0 ? HeldExpirySeconds(seconds) : 0;
    }
    double number = 0;
    // NaN, infinities and negative numbers are turned away before the value is converted to
    // unsigned seconds.
    if (zuro_json_value_get_number(member, &number) != 0 || !std::isfinite(number) || number < 0) return std::nullopt;
    if (format == Format::EpochSeconds) return HeldExpirySeconds(number);
    // For example, 1893456000000 milliseconds are passed on as 1893456000 seconds.
    if (format == Format::EpochMilliseconds) return HeldExpirySeconds(number / 1000);
    return std::nullopt;
}

// Reads the members under the names in the options; a null token, account or expiration name means
// that the member is not looked for. The key id and secret must be present as strings and must not
// be empty, while the others fail only when the options require them. Every exit after the secret
// has been read wipes the local copies of secret and token held by then.
std::shared_ptr<Credentials> CredentialsFromJsonObject(const zuro_json_value* object,
                                                       const JsonCredentialsOptions& options) {
    // Each failure leaves through here, so the log gets its own message while the thread's last
    // error is the same code for all of them.
    const auto fail = [](const char* message) -> std::shared_ptr<Credentials> {
        ZURO_LOGF_ERROR(kSubject, "%s", message);
        zuro_raise_error(ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE);
        return nullptr;
    };
    std::optional<std::string> accessKeyId = JsonText(object, options.accessKeyIdName);
    if (!accessKeyId) return fail("Failed to parse AccessKeyId from Json document.");
    std::optional<std::string> secret = JsonText(object, options.secretAccessKeyName);
    if (!secret) return fail("Failed to parse SecretAccessKey from Json document.");
    std::string token;
    if (options.tokenName != nullptr) {
        // A missing token and an empty one are treated alike: both fail when a token is required,
        // and otherwise the credentials carry an empty token.
        token = JsonText(object, options.tokenName).value_or(std::string());
        if (token.empty() && options.tokenRequired) {
            Wipe(*secret);
            return fail("Failed to parse Token from Json document.");
        }
    }
    std::string accountId;
    if (options.accountIdName != nullptr) {
        if (auto text = JsonText(object, options.accountIdName)) {
            accountId = std::move(*text);
        } else {
            ZURO_LOGF_DEBUG(kSubject, "Failed to parse account_id from Json document.");
        }
    }
    // The largest value stands for no expiry. It stays when no expiration name is given, and also
    // when an optional expiration cannot be read.
    uint64_t expiration = UINT64_MAX;
    if (options.expirationName != nullptr) {
        const auto parsed = ParseExpirationMember(zuro_json_value_get_from_object_c_str(object, options.expirationName),
                                                  options.expirationFormat);
        if (parsed) {
            expiration = *parsed;
        } else if (options.expirationRequired) {
            Wipe(*secret);
            Wipe(token);
            return fail("Failed to parse Expiration from Json document.");
        }
    }
    std::shared_ptr<Credentials> credentials;
    // JsonText accepts "" as a string, so empty keys get this far and are caught here. The test
    // has to precede the wipes below, which leave the length unchanged.
    if (!accessKeyId->empty() && !secret->empty()) {
        credentials = std::make_shared<Credentials>(*accessKeyId, *secret, token, expiration, accountId);
    }
    Wipe(*secret);
    Wipe(token);
    if (!credentials) return fail("Parsed an unexpected credentials json document, either access key, secret key is empty.");
    return credentials;
}

// Parses the text and reads either the top-level value or the member named by rootObjectName. When
// the text cannot be parsed, no error is raised here, so the thread's last error is whatever the
// JSON call left.
std::shared_ptr<Credentials> CredentialsFromJsonDocument(zuro_allocator* allocator, std::string_view document,
                                                         const JsonCredentialsOptions& options) {
    const zuro_byte_cursor cursor = zuro_byte_cursor_from_array(document.data(), document.size());
    zuro_json_value* root = zuro_json_value_new_from_string(ProfileFiles::AllocatorOrDefault(allocator), cursor);
    if (root == nullptr) {
        ZURO_LOGF_ERROR(kSubject, "Failed to parse document as Json document.");
        return nullptr;
    }
    std::shared_ptr<Credentials> credentials;
    const zuro_json_value* object = root;
    if (options.rootObjectName != nullptr) object = zuro_json_value_get_from_object_c_str(root, options.rootObjectName);
    // A named root member that is missing gives null, which is tested before its type is. A
    // document that is an array or a bare value ends here too.
    if (object == nullptr || !zuro_json_value_is_object(object)) {
        ZURO_LOGF_ERROR(kSubject, "failed to parse top level object in json document.");
        zuro_raise_error(ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE);
    } else {
        credentials = CredentialsFromJsonObject(object, options);
    }
    // `object` is the root or a part of it, so the tree can be released only after the members
    // have been read.
    zuro_json_value_destroy(root);
    return credentials;
}

// Splits at each colon and keeps empty fields, since the account is found by position: in
// "crn:zuro:iam::123456789012:role/x" the region is empty and the account is still field 4. Colons
// later in the name only add fields after it.
std::string AccountIdFromResourceName(std::string_view resourceName) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = resourceName.find(':', start);
        fields.push_back(resourceName.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // Guards the access to fields[4]. "a:b:c:d" has four fields and gives an empty result, as does
    // "a:b:c:d:", whose fifth field is empty.
    if (fields.size() < 5) {
        ZURO_LOGF_ERROR(kSubject, "Failed to parse account_id string from TOKARA xml response: %s",
                        zuro_error_str(zuro_last_error()));
        return {};
    }
    return std::string(fields[4]);
}

std::string RegionFromEnvironment() {
    std::string region = Environment("ZURO_REGION");
    if (region.empty()) region = Environment("ZURO_DEFAULT_REGION");
    return region;
}

// The first matching prefix wins: "cn-north-1" gives "zurocloud.com.cn". A region shorter than a
// prefix cannot equal it, so an empty region gets the default. The returned view refers to a
// string literal and stays valid.
std::string_view DomainSuffixForRegion(std::string_view region) {
    for (const RegionSuffix& entry : kRegionSuffixes) {
        if (region.substr(0, entry.prefix.size()) == entry.prefix) return entry.suffix;
    }
    return kDefaultSuffix;
}

std::string HostHeader(const ServiceEndpoint& endpoint) {
    // An IPv6 address is bracketed, so that its colons cannot be read as the port's.
    const bool ipv6 = endpoint.host.find(':') != std::string::npos && endpoint.host.front() != '[';
    const std::string host = ipv6 ? "[" + endpoint.host + "]" : endpoint.host;
    // The port is dropped only when it fits the scheme: port 443 without TLS is still written out.
    // Host "::1" with port 8080 gives "[::1]:8080".
    const bool defaultPort = endpoint.port == (endpoint.useTls ? 443U : 80U);
    return defaultPort ? host : host + ":" + std::to_string(endpoint.port);
}

std::optional<ServiceEndpoint> ParseEndpointUrl(zuro_allocator* allocator, std::string_view url) {
    std::string text(url);
    if (text.find("://") == std::string::npos) text = "https://" + text;
    const zuro_byte_cursor cursor = zuro_byte_cursor_from_array(text.data(), text.size());
    zuro_uri uri{};
    if (zuro_uri_init_parse(&uri, ProfileFiles::AllocatorOrDefault(allocator), &cursor) != 0) return std::nullopt;
    const zuro_byte_cursor* scheme = zuro_uri_scheme(&uri);
    const zuro_byte_cursor* host = zuro_uri_host_name(&uri);
    std::optional<ServiceEndpoint> endpoint;
    const bool https = zuro_byte_cursor_eq_c_str_ignore_case(scheme, "https");
    if (host->len > 0 && (https || zuro_byte_cursor_eq_c_str_ignore_case(scheme, "http"))) {
        // A parsed port of 0 is taken as not given and replaced by the scheme's own. The host is
        // copied before the URI is cleaned up, and a path in the URL is not kept.
        endpoint = ServiceEndpoint{std::string(reinterpret_cast<const char*>(host->ptr), host->len),
                                   zuro_uri_port(&uri) != 0 ? zuro_uri_port(&uri) : (https ? 443U : 80U), https};
    }
    zuro_uri_clean_up(&uri);
    return endpoint;
}

// Region and prefix matter only when no override is found, so a caller with an override may leave
// them empty.
std::optional<ServiceEndpoint> ResolveServiceEndpoint(zuro_allocator* allocator, std::string_view region,
                                                      std::string_view servicePrefix, std::string_view serviceId,
                                                      const char* profileServiceKey,
                                                      const zuro_profile_collection* collection,
                                                      const zuro_profile* profile, bool regionFirst,
                                                      bool* fromOverride) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    std::string configured = Environment(("ZURO_ENDPOINT_URL_" + UpperServiceId(serviceId)).c_str());
    if (configured.empty()) configured = Environment("ZURO_ENDPOINT_URL");
    if (configured.empty() && collection != nullptr && profile != nullptr) {
        // A profile that names a services section is read through that section alone. If the
        // section has no endpoint for this service, the profile's own endpoint_url is not tried
        // and the regional host is used.
        if (ProfileFiles::HasProperty(allocator, profile, "services")) {
            configured = ProfileFiles::ServicesProperty(allocator, collection,
                                                        ProfileFiles::Property(allocator, profile, "services"),
                                                        profileServiceKey, "endpoint_url");
        } else {
            configured = ProfileFiles::Property(allocator, profile, "endpoint_url");
        }
    }
    // Set before the override is parsed, so that a caller who gets none can tell an unusable
    // override from a missing region or prefix.
    if (fromOverride != nullptr) *fromOverride = !configured.empty();
    // An override that cannot be parsed gives none; it does not fall back to the regional host.
    if (!configured.empty()) return ParseEndpointUrl(allocator, configured);
    if (region.empty() || servicePrefix.empty()) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return std::nullopt;
    }
    // With prefix "portal" and region "us-east-1" the host is "portal.us-east-1.zurocloud.com", or
    // "us-east-1.portal.zurocloud.com" when the region goes first.
    const std::string first(regionFirst ? region : servicePrefix);
    const std::string second(regionFirst ? servicePrefix : region);
    return ServiceEndpoint{first + "." + second + "." + std::string(DomainSuffixForRegion(region)), 443, true};
}

}  // namespace Zuro::Crt::Auth
