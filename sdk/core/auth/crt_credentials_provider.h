#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Zuro::Client {
struct CredentialProviderConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Crt::Auth {
class ICredentialsProvider;
}  // namespace Zuro::Crt::Auth

namespace Zuro::Crt::Io {
class TlsConnectionOptions;
}  // namespace Zuro::Crt::Io

namespace Zuro::Auth {

// An SDK provider over one of the runtime's credential sources: keeps the last credentials the source
// delivered and asks again when they are missing or expire within five minutes, waiting at most the wait
// limit for the source's answer. A source that could not be created makes the provider answer empty
// credentials without ever calling it.
class CrtCredentialsProvider : public ZUROCredentialsProvider {
public:
    using SourceFactory = std::function<std::shared_ptr<Crt::Auth::ICredentialsProvider>()>;

    CrtCredentialsProvider(const SourceFactory& makeSource, std::chrono::milliseconds waitLimit,
                           Client::UserAgentFeature feature);
    ZUROCredentials GetZUROCredentials() override;
    void Reload() override;
    SourceFailure LastFailure() const override;

private:
    std::shared_ptr<Crt::Auth::ICredentialsProvider> m_source;
    ZUROCredentials m_credentials;
    mutable std::mutex m_failureMutex;
    SourceFailure m_lastFailure;
    std::chrono::milliseconds m_waitLimit;
    Client::UserAgentFeature m_feature;
    bool m_unusable;
};

// Role credentials for a web-identity token file, exchanged at the token service. Its requests trust what
// `trust` trusts; without it, what the process-wide TLS options trust (the system's certificates).
class TokaraAssumeRoleWebIdentityCredentialsProvider : public CrtCredentialsProvider {
public:
    explicit TokaraAssumeRoleWebIdentityCredentialsProvider(const Client::CredentialProviderConfiguration& settings,
                                                            std::shared_ptr<Crt::Io::TlsConnectionOptions> trust = nullptr);
    const char* SourceName() const override { return "web identity"; }
    void Reload() override;
    // When the last fetch failed on a token file that is not read as a sign-in file (a link, not a regular file,
    // one another user could change): "token file <path> is not read: <why>"; "" otherwise.
    std::string GetUnreadTokenFile();

private:
    std::string m_tokenFile;
    std::string m_unreadTokenFile;
};

// Credentials of a login session cached by the platform's sign-in tool.
class LoginCredentialsProvider : public CrtCredentialsProvider {
public:
    explicit LoginCredentialsProvider(const Client::CredentialProviderConfiguration& settings);
    const char* SourceName() const override { return "login"; }
};

// The runtime's profile source: static keys, role assumption and processes named by the shared files.
class ProfileCredentialsProvider : public ZUROCredentialsProvider {
public:
    ProfileCredentialsProvider();
    // The same default options, the requests of the profile's sources (a role assumed, a container agent)
    // trusting what `trust` trusts; null: as the default options.
    explicit ProfileCredentialsProvider(std::shared_ptr<Crt::Io::TlsConnectionOptions> trust);
    explicit ProfileCredentialsProvider(const Client::CredentialProviderConfiguration& settings);
    ZUROCredentials GetZUROCredentials() override { return m_implementation->GetZUROCredentials(); }
    // The implementation refreshes by its own test.
    void Reload() override {}
    const char* SourceName() const override { return "profile"; }
    SourceFailure LastFailure() const override { return m_implementation->LastFailure(); }

    class ProfileCredentialsProviderImp : public CrtCredentialsProvider {
    public:
        ProfileCredentialsProviderImp();
        explicit ProfileCredentialsProviderImp(std::shared_ptr<Crt::Io::TlsConnectionOptions> trust);
        explicit ProfileCredentialsProviderImp(const Client::CredentialProviderConfiguration& settings);
    };

private:
    std::shared_ptr<ProfileCredentialsProviderImp> m_implementation;
};

}  // namespace Zuro::Auth
