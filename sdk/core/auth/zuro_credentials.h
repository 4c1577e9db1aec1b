#pragma once

#include "sdk/core/client/user_agent_feature.h"
#include "sdk/core/utils/date/date_time.h"

#include <chrono>
#include <string>

namespace Zuro::Auth {

// The SDK's credentials value. The secret key and the session token are overwritten with zero bytes
// before their storage is released, also when a value is moved from or reassigned.
//
// Whichever source gave them (static keys, the environment, the shared files, a process, a container agent,
// the instance metadata, a token service or portal, a runtime source), the secret key and the session token
// of a value are live secrets (sdk/core/utils/secrets/live_secrets.h) for as long as the value holds them:
// masked in every log line and every diagnostic, in every form a service could quote them back, while a
// provider, a cache or a request keeps a copy (each copy counts as a holder). The access key id names the
// keys and is no secret: the log names it, so that one can tell which identity signed.
class ZUROCredentials {
public:
    ZUROCredentials();
    ZUROCredentials(std::string accessKeyId, std::string secretKey, std::string sessionToken = {});
    ZUROCredentials(const ZUROCredentials& other);
    ZUROCredentials(ZUROCredentials&& other) noexcept;
    ZUROCredentials& operator=(const ZUROCredentials& other);
    ZUROCredentials& operator=(ZUROCredentials&& other) noexcept;
    ~ZUROCredentials();

    const std::string& GetZUROAccessKeyId() const { return m_accessKeyId; }
    const std::string& GetZUROSecretKey() const { return m_secretKey; }
    const std::string& GetSessionToken() const { return m_sessionToken; }
    const std::string& GetAccountId() const { return m_accountId; }
    const Utils::DateTime& GetExpiration() const { return m_expiration; }
    const Client::UserAgentFeatureSet& GetUserAgentFeatures() const { return m_features; }

    void SetZUROAccessKeyId(const std::string& value) { m_accessKeyId = value; }
    void SetZUROSecretKey(const std::string& value);
    void SetSessionToken(const std::string& value);
    void SetAccountId(const std::string& value) { m_accountId = value; }
    void SetExpiration(const Utils::DateTime& value) { m_expiration = value; }
    void AddUserAgentFeature(Client::UserAgentFeature feature) { m_features.insert(feature); }

    // Empty access key id or secret key: the signers send such a request unsigned.
    bool IsEmpty() const { return m_accessKeyId.empty() || m_secretKey.empty(); }
    // Either half of the key pair is present: what a source found, even when it cannot sign with it.
    bool HasAnyKey() const { return !m_accessKeyId.empty() || !m_secretKey.empty(); }
    // Both halves are present: what a provider chain accepts.
    bool IsUsable() const { return !IsEmpty(); }
    // Less than the margin is left before the expiration (or it has passed).
    bool ExpiresWithin(std::chrono::milliseconds margin) const;
    // Zeroes the secret key and the session token in place and empties them (they are no longer held).
    void Scrub();

private:
    // Adds a holder of the secret key and of the session token as live secrets (for this value, or for the
    // value a copy of it is about to become).
    void HoldSecrets() const;

    std::string m_accessKeyId;
    std::string m_secretKey;
    std::string m_sessionToken;
    std::string m_accountId;
    Utils::DateTime m_expiration;
    Client::UserAgentFeatureSet m_features;
};

// Zeroes the bytes of a text before it is emptied.
void ScrubString(std::string& secret);

}  // namespace Zuro::Auth
