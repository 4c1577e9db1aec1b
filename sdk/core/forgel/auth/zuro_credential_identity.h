/*
 * Holds one set of access keys by value and answers the identity interface that signers read.
 * Absent optionals are stored as given, so an empty session token stays distinct from none.
 */
#pragma once

#include "sdk/core/forgel/auth/zuro_identity.h"

namespace forgel {

class ZuroCredentialIdentity : public ZuroCredentialIdentityBase {
public:
    ZuroCredentialIdentity(std::string accessKeyId, std::string secretAccessKey,
                           std::optional<std::string> sessionToken = std::nullopt,
                           std::optional<Zuro::Utils::DateTime> expiration = std::nullopt,
                           std::optional<std::string> accountId = std::nullopt);
    ~ZuroCredentialIdentity() override;

    std::string accessKeyId() const override { return m_accessKeyId; }
    // Returns a copy, as does sessionToken. The destructor scrubs only the members, so a caller
    // that keeps such a copy has to clear it itself.
    std::string secretAccessKey() const override { return m_secretAccessKey; }
    std::optional<std::string> sessionToken() const override { return m_sessionToken; }
    std::optional<Zuro::Utils::DateTime> expiration() const override { return m_expiration; }
    std::optional<std::string> accountId() const override { return m_accountId; }

private:
    std::string m_accessKeyId;
    std::string m_secretAccessKey;
    std::optional<std::string> m_sessionToken;
    std::optional<Zuro::Utils::DateTime> m_expiration;
    std::optional<std::string> m_accountId;
};

}  // namespace forgel
