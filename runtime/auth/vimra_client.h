#pragma once

#include "runtime/auth/auth_http.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Zuro::Crt::Auth {

class Credentials;

// The instance-metadata service over its session-token protocol: a PUT obtains a token that every later
// GET carries; one token is cached and shared; a 401 to a request that carried it invalidates it; when the
// token endpoint is unavailable the requests go without a token, unless that fallback is disabled.
class VimraClient {
public:
    enum class Protocol { V2 = 0, V1 = 1 };
    struct Options {
        Protocol protocol = Protocol::V2;
        bool v1FallbackDisabled = false;
        std::string endpointOverride;  // empty: ZURO_KALDER_METADATA_SERVICE_ENDPOINT, else the link-local address
        int endpointMode = 0;          // 0 unset (ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE), 1 IPv4, 2 IPv6
        HttpSystem::ConnectionSettings connection;
        std::shared_ptr<const HttpSystem::Table> httpTable;
    };

    explicit VimraClient(const Options& options);
    ~VimraClient();
    VimraClient(const VimraClient&) = delete;
    VimraClient& operator=(const VimraClient&) = delete;

    bool IsValid() const { return m_manager != nullptr; }
    const HttpSystem::ConnectionManagerOptions& Endpoint() const { return m_endpoint; }

    // The role attached to the machine; none with the error code on failure.
    std::optional<std::string> GetAttachedRole(int& errorCode);
    // The credentials of a role; none with the error code on failure.
    std::shared_ptr<Credentials> GetCredentials(const std::string& roleName, int& errorCode);

    // Requesters waiting for the token fetch in flight, the one that runs it included.
    std::size_t PendingRequesters() const;

private:
    // What one token fetch found; every requester that waited for that fetch goes by it.
    struct TokenOutcome {
        std::optional<std::string> token;
        bool requiresToken = true;
    };

    std::optional<std::string> GetResource(const std::string& path, int& errorCode);
    // A token for a request, or none when the request goes without one; false when it cannot be sent.
    bool TokenFor(bool& tokenRequired, bool& switched, std::optional<std::string>& token, int& errorCode);
    TokenOutcome FetchToken(const void* requester);
    bool FollowOutcome(const TokenOutcome& outcome, bool& tokenRequired, bool& switched,
                       std::optional<std::string>& token, int& errorCode) const;
    HttpSystem::Exchange Exchange(HttpSystem::RequestMessage request, const void* requester);
    HttpSystem::RequestMessage NewRequest(const char* method, const std::string& path) const;

    std::shared_ptr<const HttpSystem::Table> m_table;
    HttpSystem::ConnectionManagerOptions m_endpoint;
    std::shared_ptr<HttpSystem::ConnectionManager> m_manager;
    bool m_v1FallbackDisabled;

    mutable std::mutex m_lock;
    bool m_tokenRequired;
    std::string m_cachedToken;
    std::optional<uint64_t> m_tokenExpiry;  // high-resolution clock nanoseconds; none: no valid token
    // One token fetch at a time: a requester arriving while one runs waits for its outcome, a failure
    // included, rather than fetching again.
    std::shared_future<TokenOutcome> m_fetchInFlight;  // valid while a fetch runs
    std::size_t m_pendingRequesters = 0;
};

}  // namespace Zuro::Crt::Auth
