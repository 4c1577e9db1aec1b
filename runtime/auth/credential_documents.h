#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zuro_allocator;
struct zuro_json_value;
struct zuro_profile;
struct zuro_profile_collection;

namespace Zuro::Crt::Auth {

class Credentials;

// How a source names the members of its JSON credentials document.
struct JsonCredentialsOptions {
    enum class ExpirationFormat { Iso8601 = 0, EpochSeconds = 1, EpochMilliseconds = 2 };
    const char* accessKeyIdName = "AccessKeyId";
    const char* secretAccessKeyName = "SecretAccessKey";
    const char* tokenName = nullptr;
    const char* expirationName = nullptr;
    const char* accountIdName = nullptr;
    const char* rootObjectName = nullptr;  // read from document text only
    ExpirationFormat expirationFormat = ExpirationFormat::Iso8601;
    bool tokenRequired = false;
    bool expirationRequired = false;
};

// Credentials from a JSON object, or none (the thread's last error then says why). Credentials without an
// expiration member never expire.
std::shared_ptr<Credentials> CredentialsFromJsonObject(const zuro_json_value* object,
                                                       const JsonCredentialsOptions& options);
std::shared_ptr<Credentials> CredentialsFromJsonDocument(zuro_allocator* allocator, std::string_view document,
                                                         const JsonCredentialsOptions& options);
// Whole seconds since the epoch, or none.
std::optional<uint64_t> ParseExpirationMember(const zuro_json_value* member,
                                              JsonCredentialsOptions::ExpirationFormat format);

// The account field of a resource name ("scheme:partition:service:region:account:..."); empty when the
// name has fewer fields.
std::string AccountIdFromResourceName(std::string_view resourceName);

// ZURO_REGION, else ZURO_DEFAULT_REGION; empty when neither is set.
std::string RegionFromEnvironment();

// Where a regional service is reached.
struct ServiceEndpoint {
    std::string host;
    uint32_t port = 443;
    bool useTls = true;
};

// The Host header of an endpoint: the host (an IPv6 address in brackets), with the port when it is not the
// scheme's own.
std::string HostHeader(const ServiceEndpoint& endpoint);

// The endpoint of a regional service: the service's own endpoint variable, ZURO_ENDPOINT_URL, the
// profile's services section or endpoint_url, else "<prefix>.<region>.<suffix>". An override is parsed as
// a URL (a bare host is one too), so only its host becomes the Host header and TLS name. None when
// nothing gives an endpoint or an override is no usable URL. `fromOverride` tells which it was.
std::optional<ServiceEndpoint> ResolveServiceEndpoint(zuro_allocator* allocator, std::string_view region,
                                                      std::string_view servicePrefix, std::string_view serviceId,
                                                      const char* profileServiceKey,
                                                      const zuro_profile_collection* collection,
                                                      const zuro_profile* profile, bool regionFirst,
                                                      bool* fromOverride = nullptr);

// The DNS suffix of a region's partition.
std::string_view DomainSuffixForRegion(std::string_view region);

// Parses "scheme://host[:port][/path]" or a bare "host[:port]"; none when it holds no host or a scheme
// other than http or https.
std::optional<ServiceEndpoint> ParseEndpointUrl(zuro_allocator* allocator, std::string_view url);

}  // namespace Zuro::Crt::Auth
