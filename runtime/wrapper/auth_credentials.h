#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zuro_allocator;
struct zuro_ecc_key_pair;

namespace Zuro::Crt::Io {
class ClientBootstrap;
class TlsConnectionOptions;
}  // namespace Zuro::Crt::Io

// The runtime wrapper's credentials and the interface of its credential sources. The SDK reaches any
// source only through ICredentialsProvider, so a source (or a test double) plugs in behind it unchanged.
namespace Zuro::Crt::Auth {

// What a credentials record holds: an access key pair (with a session token and an account id when
// given), a bearer token, nothing (anonymous), or an access key id with the elliptic-curve key pair of
// asymmetric signing derived from its secret.
enum class CredentialsKind : int { Keys = 0, Token = 1, Anonymous = 2, KeyPair = 3 };

// One runtime credentials record, or none: a failed fetch is delivered as credentials without a record.
// A record is immutable once made, so one may be read from several threads.
class Credentials {
public:
    // Without a record.
    Credentials() = default;
    // Keys, the expiration in whole seconds since the epoch. Without an access key id or a secret access
    // key there is no record (and the runtime's invalid-argument error is raised); an empty session token
    // or account id is absent.
    Credentials(std::string_view accessKeyId, std::string_view secretAccessKey, std::string_view sessionToken,
                uint64_t expirationSeconds, std::string_view accountId = {});
    // Anonymous credentials: a record without keys, which signers pass over unsigned.
    static std::shared_ptr<Credentials> Anonymous();
    // A bearer token; none (with the invalid-argument error) for an empty token.
    static std::shared_ptr<Credentials> FromToken(std::string_view token, uint64_t expirationSeconds);
    // The key-pair form of credentials for asymmetric signing: the source's access key id, session token
    // and expiration, with the key pair derived from its access key id and secret (or the source's own key
    // pair when it has one). None, with the error raised, when the source has no access key id or no key
    // can be derived.
    static std::shared_ptr<Credentials> NewEccFromCredentials(const Credentials& source);
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials();

    bool HasRecord() const { return m_record.has_value(); }
    // Keys when there is no record.
    CredentialsKind GetKind() const { return m_record ? m_record->kind : CredentialsKind::Keys; }
    bool IsAnonymous() const { return m_record && m_record->kind == CredentialsKind::Anonymous; }
    // Empty when there is no record or the record holds no value of that kind: the access key id and
    // session token for keys and key pairs, the secret and account id for keys, the token for a token.
    std::string_view GetAccessKeyId() const;
    std::string_view GetSecretAccessKey() const;
    std::string_view GetSessionToken() const;
    std::string_view GetAccountId() const;
    std::string_view GetToken() const;
    // The key pair of key-pair credentials, owned by them; null for any other kind.
    zuro_ecc_key_pair* GetEccKeyPair() const { return m_record ? m_record->eccKeyPair : nullptr; }
    // 0 without a record.
    uint64_t GetExpirationTimepointInSeconds() const;

private:
    struct Record {
        CredentialsKind kind = CredentialsKind::Keys;
        std::string accessKeyId;
        std::string secretAccessKey;
        std::string sessionToken;
        uint64_t expirationSeconds = 0;
        std::string accountId;
        std::string token;
        zuro_ecc_key_pair* eccKeyPair = nullptr;  // one reference, released with the record
    };
    // Holds the secret access key, the session token and the bearer token as live secrets
    // (runtime/common/secret_registry.h) for the record's life, so that a line or a message quoting them is
    // masked while any source, cache or request keeps the record; a record that cannot be held is dropped.
    void HoldSecrets();

    std::optional<Record> m_record;
};

// Called once per fetch with the credentials (empty only when the runtime could not even make a
// record-less object) and an error code, 0 on success. It may run on another thread, or before
// GetCredentials returns.
using OnCredentialsResolved = std::function<void(std::shared_ptr<Credentials>, int errorCode)>;

class ICredentialsProvider {
public:
    virtual ~ICredentialsProvider() = default;
    // Starts a fetch; false when it could not be started (the completion is then never called).
    virtual bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const = 0;
    // False when the runtime could not create the source behind it.
    virtual bool IsValid() const { return true; }
};

// Proxy settings taken from the environment variables for a source's own connections.
struct ProxyEnvironmentSettings {
    int32_t settingKind = 1;  // 1: take them from the environment
    int32_t connectionType = 0;
    std::shared_ptr<Io::TlsConnectionOptions> proxyTlsOptions;
};

// Empty overrides leave the runtime's own resolution (environment variables, home folder).
struct ProfileProviderOptions {
    std::string profileNameOverride;
    std::string configFileNameOverride;
    std::string credentialsFileNameOverride;
    std::shared_ptr<Io::ClientBootstrap> bootstrap;
    std::shared_ptr<Io::TlsConnectionOptions> tlsOptions;
    std::optional<ProxyEnvironmentSettings> proxy;
};

struct WebIdentityProviderOptions {
    std::shared_ptr<Io::ClientBootstrap> bootstrap;
    std::shared_ptr<Io::TlsConnectionOptions> tlsOptions;
    std::string region;
    std::string tokenFilePath;
    std::string roleQrid;
    std::string roleSessionName;
    std::optional<ProxyEnvironmentSettings> proxy;
};

struct LoginProviderOptions {
    std::shared_ptr<Io::ClientBootstrap> bootstrap;
    std::shared_ptr<Io::TlsConnectionOptions> tlsOptions;
    std::string loginSession;
    std::string cacheDirectory;
    std::string region;
};

// The runtime's credential sources; an empty pointer when the source cannot be created.
std::shared_ptr<ICredentialsProvider> MakeProfileProvider(const ProfileProviderOptions& options,
                                                          zuro_allocator* allocator = nullptr);
std::shared_ptr<ICredentialsProvider> MakeWebIdentityProvider(const WebIdentityProviderOptions& options,
                                                              zuro_allocator* allocator = nullptr);
std::shared_ptr<ICredentialsProvider> MakeLoginProvider(const LoginProviderOptions& options,
                                                        zuro_allocator* allocator = nullptr);

}  // namespace Zuro::Crt::Auth
