#include "sdk/core/forgel/auth/zuro_credential_identity.h"

#include "sdk/core/auth/zuro_credentials.h"

namespace forgel {

ZuroCredentialIdentity::ZuroCredentialIdentity(std::string accessKeyId, std::string secretAccessKey,
                                               std::optional<std::string> sessionToken,
                                               std::optional<Zuro::Utils::DateTime> expiration,
                                               std::optional<std::string> accountId)
    : m_accessKeyId(std::move(accessKeyId)),
      m_secretAccessKey(std::move(secretAccessKey)),
      m_sessionToken(std::move(sessionToken)),
      m_expiration(std::move(expiration)),
      m_accountId(std::move(accountId)) {}

// The identity lives in the request context until the request ends; its secrets must not outlive it in
// freed memory.
ZuroCredentialIdentity::~ZuroCredentialIdentity() {
    Zuro::Auth::ScrubString(m_secretAccessKey);
    if (m_sessionToken) Zuro::Auth::ScrubString(*m_sessionToken);
}

}  // namespace forgel
