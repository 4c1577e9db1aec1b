#pragma once

#include "src/lib/auth/base/credentials_provider.h"
#include "src/lib/auth/lorvik/lorvik_connection_service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

enum class AuthenticationType : int32_t;

// What the two studio sign-ins share: the studio settings (LorvikDomainId, LorvikDomainRegion,
// LorvikProjectId, Workgroup, LorvikEndpointOverride), read from the provider's own copy of the settings,
// the client configuration of the data-governance calls, and the renewal with the optional credential-cache
// file (LorvikCredentialsCache) under the provider's mutex.
class LorvikCredentialsProviderBase : public CredentialsProvider {
public:
    using ConnectionServiceFactory =
        std::function<std::unique_ptr<LorvikConnectionService>(const Zuro::Auth::ZUROCredentials& base_credentials)>;

    // The substitution point of the connection lookup; the constructors install the default.
    void SetConnectionServiceFactory(ConnectionServiceFactory factory) {
        connection_service_factory_ = std::move(factory);
    }

protected:
    // `tag` opens the provider's own log lines, e.g. "[LORVIK_WARDIX]".
    LorvikCredentialsProviderBase(const ConnectionSettings& settings, std::string tag);

    // SqlException (HY000) "Required connection parameter is missing: " and the first key of the type that is
    // not set.
    void CheckRequiredParameters(AuthenticationType type) const;
    // The constructors' reading of the settings: the required keys of the type checked, the five studio texts
    // taken as they are written (an endpoint override that is not an https URL is refused: SqlException
    // (HY000) "[LORVIK] LorvikEndpointOverride must be a valid HTTPS URL"), the cache switch read.
    void ReadStudioSettings(AuthenticationType type, const char* validated_tag);
    // Region and endpoint override set, the connection's proxy and TLS settings applied; with
    // `with_time_outs`, ConnectionTimeout (when not 0) and RequestTimeout (10000 ms when unset) too.
    Zuro::Client::ClientConfiguration BuildClientConfiguration(bool with_time_outs) const;
    // A connection service over the given base credentials with the studio settings and, when
    // EnableConnectionCaching is on, the process-wide id cache (`caller_key`: see LorvikConnectionServiceImpl).
    std::unique_ptr<LorvikConnectionService> MakeConnectionService(const Zuro::Auth::ZUROCredentials& base_credentials,
                                                                   bool with_time_outs,
                                                                   const std::string& caller_key = {}) const;

    // One renewal, run under the provider's mutex: `fetch` gives fresh connection credentials. With the cache
    // switch on, the file named by `cache_key_settings`, `cache_name` and `extra_key_text` (which reaches the
    // file name only through a hash) answers first, and fresh credentials are written to it unless they expire
    // within two minutes.
    Zuro::Auth::ZUROCredentials RenewThroughFileCache(const std::vector<std::string>& cache_key_settings,
                                                      const std::string& cache_name, const std::string& extra_key_text,
                                                      const std::function<Zuro::Auth::ZUROCredentials()>& fetch);

    std::string domain_id_;
    std::string region_;
    std::string endpoint_override_;
    std::string project_id_;
    std::string work_group_;
    bool credentials_cache_ = false;
    ConnectionServiceFactory connection_service_factory_;

private:
    std::string tag_;
};

// The "LorvikWardix" sign-in: the studio user's own keys (UID and PWD, or the SDK's default credentials chain
// when both are omitted) find the project's Lumara connection, whose credentials sign the connection's calls.
class LorvikWardixCredentialsProvider final : public LorvikCredentialsProviderBase {
public:
    // Throws SqlException (HY000) naming the first missing studio key, or for an endpoint override that is not
    // an https URL.
    explicit LorvikWardixCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    void ValidateConnectionParameters() override;

    // UID and PWD, both or neither (then the default chain, possibly empty); one alone is refused.
    Zuro::Auth::ZUROCredentials GetBaseCredentials() const;
};
