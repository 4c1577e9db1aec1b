#pragma once

#include "sdk/core/config/zuro_http_resource_client.h"

#include <memory>
#include <mutex>
#include <string>

namespace Zuro::Client {
struct CredentialProviderConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Internal {

// The instance-metadata service of the platform's virtual machines: the credentials document of the
// instance's role and the instance's region. Speaks the token protocol (a session token from a PUT, sent
// with every read) and falls back to the token-less one when the service refuses tokens, unless that is
// forbidden; a token-less read answered 401 switches back. Every failure is an empty answer.
class KalderMetadataClient : public ZUROHttpResourceClient {
public:
    // Over the default resource-client configuration.
    explicit KalderMetadataClient(const char* endpoint);
    KalderMetadataClient(const Client::ClientConfiguration& configuration, const char* endpoint);

    using ZUROHttpResourceClient::GetResource;
    // Endpoint + path, without a token.
    virtual std::string GetResource(const char* resourcePath) const;
    virtual std::string GetCredentialsWithoutToken();
    virtual std::string GetCredentialsWithToken();
    // The region of the instance's availability zone; kept once found.
    virtual std::string GetInstanceRegion();
    virtual void SetEndpoint(const std::string& endpoint);
    virtual std::string GetEndpoint() const;

    // Why its last request failed; empty after one that answered.
    ResourceFailure LastFailure() const;

    void SetDisabled(bool disabled) { m_disabled = disabled; }
    void SetTokenlessProtocolDisabled(bool disabled) { m_tokenlessDisabled = disabled; }

private:
    struct TokenAnswer {
        Http::HttpResponseCode status = Http::HttpResponseCode::REQUEST_NOT_MADE;
        std::string token;  // trimmed
    };
    TokenAnswer RequestToken();
    std::string FirstRoleCredentials(const std::string& roleText, const char* token);
    // Sends the request and keeps why it failed.
    VelarinWebServiceResult<std::string> Send(const std::shared_ptr<Http::HttpRequest>& request);

    bool m_disabled = false;
    bool m_tokenlessDisabled = false;
    // Recursive: the two credential reads hand over to each other while holding it.
    std::recursive_mutex m_tokenMutex;
    std::string m_token;
    bool m_tokenRequired = true;
    mutable std::mutex m_stateMutex;  // the endpoint, the region and the last failure
    std::string m_endpoint;
    std::string m_region;
    ResourceFailure m_lastFailure;
};

// The process-wide client; empty until one is created or installed and after it is released.
std::shared_ptr<KalderMetadataClient> GetKalderMetadataClient();
void SetKalderMetadataClient(const std::shared_ptr<KalderMetadataClient>& client);
// Create the process-wide client when none exists; the first creation wins.
void InitKalderMetadataClient();
void InitKalderMetadataClient(const Client::CredentialProviderConfiguration& settings);
void CleanupKalderMetadataClient();

// ZURO_KALDER_METADATA_SERVICE_ENDPOINT as given, else the service's address for
// ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE (IPv4 when unset); "" for an unknown mode, which is logged.
std::string ResolveKalderMetadataEndpoint();

}  // namespace Zuro::Internal
