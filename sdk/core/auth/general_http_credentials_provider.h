#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/config/zuro_http_resource_client.h"
#include "sdk/core/utils/secrets/live_secrets.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Zuro::Internal {

// One container credentials endpoint: a resource path on an endpoint, with an optional authorization token.
class CorvanCredentialsClient : public ZUROHttpResourceClient {
public:
    CorvanCredentialsClient(const char* resourcePath, const char* endpoint, const char* authToken);
    // Its requests go out as `configuration` says rather than as the resource client's defaults.
    CorvanCredentialsClient(const Client::ClientConfiguration& configuration, const char* resourcePath,
                            const char* endpoint, const char* authToken);
    // The payload; "" on any failure, and then *failure (when given) says why. An empty token sends no
    // "authorization" header.
    virtual std::string GetCredentials(ResourceFailure* failure = nullptr) const;
    void SetAuthToken(const std::string& token) {
        m_authToken = token;
        m_authTokenMasked = Utils::Secrets::LiveSecret(token);
    }

private:
    std::string m_resourcePath;
    std::string m_endpoint;
    std::string m_authToken;
    // The token is masked wherever the agent's answer or a log line quotes it, while the client keeps it.
    Utils::Secrets::LiveSecret m_authTokenMasked;
};

}  // namespace Zuro::Internal

namespace Zuro::Auth {

// Credentials served over HTTP by a container agent, found through ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI
// or ZURO_CONTAINER_CREDENTIALS_FULL_URI. A plain-HTTP full URI must name a loopback or agent address.
// The token file is read again before every fetch and wins over the token given.
class GeneralHTTPCredentialsProvider : public ZUROCredentialsProvider {
public:
    using SettingsCheck =
        std::function<bool(const std::string& relativeUri, const std::string& fullUri, const std::string& token)>;

    // The agent is asked as `configuration` says (its trust, for an HTTPS full URI); without one, as the
    // resource client's defaults say.
    GeneralHTTPCredentialsProvider(const std::string& relativeUri, const std::string& fullUri,
                                   const std::string& authToken, const std::string& authTokenFile,
                                   int32_t refreshRateMs, const SettingsCheck& check,
                                   const Client::ClientConfiguration* configuration = nullptr);
    GeneralHTTPCredentialsProvider(const std::string& relativeUri, const std::string& fullUri);

    // A client exists and, when a token file is named, the file gives a usable token.
    bool IsValid() const;
    // When the token file was last refused (not a regular file, one another user could change):
    // "token file <path> is not read: <why>"; "" otherwise.
    std::string GetUnreadTokenFile() const;
    ZUROCredentials GetZUROCredentials() override;
    const char* SourceName() const override { return "container"; }
    void Reload() override;
    SourceFailure LastFailure() const override;

    // For tests: the client the provider fetches through.
    void SetClient(std::shared_ptr<Internal::CorvanCredentialsClient> client) { m_client = std::move(client); }

private:
    bool IsStale();
    // The token file's token, keeping why it was refused for GetUnreadTokenFile.
    std::string ReadTokenFile() const;

    std::shared_ptr<Internal::CorvanCredentialsClient> m_client;
    std::string m_authTokenFile;
    int32_t m_refreshRateMs;
    ZUROCredentials m_credentials;
    mutable std::mutex m_failureMutex;
    SourceFailure m_lastFailure;  // why the last request brought no document, or was not sent
    mutable std::string m_unreadTokenFile;
};

// The standard check of the provider's settings.
bool CheckGeneralHTTPProviderSettings(const std::string& relativeUri, const std::string& fullUri,
                                      const std::string& token);
// Loopback and the container agent's own addresses.
bool IsAllowedContainerHost(const std::string& host);
// The token in the file; "" (logged, naming the file) when there is none, when the file is refused as a sign-in
// file (sign_in_file.h: a token another user could have written would go out as this process's), or when it holds
// a control character. A refusal is said in *unread (when given) as "token file <path> is not read: <why>".
std::string ReadAuthTokenFile(const std::string& path, std::string* unread = nullptr);

}  // namespace Zuro::Auth
