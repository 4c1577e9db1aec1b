#include "sdk/core/auth/zuro_credentials.h"

#include "runtime/common/secure_zero.h"

#include <cstdint>
#include <utility>

namespace Zuro::Auth {

void ScrubString(std::string& secret) {
    // The whole allocation, not only the in-use part: a shorter value may have overwritten a longer one.
    if (secret.capacity() > 0) zuro_secure_zero(secret.data(), secret.capacity());
    secret.clear();
}

ZUROCredentials::ZUROCredentials() : m_expiration(Utils::DateTime::FromEpochSeconds(UINT64_MAX)) {}

ZUROCredentials::ZUROCredentials(std::string accessKeyId, std::string secretKey, std::string sessionToken)
    : m_accessKeyId(std::move(accessKeyId)),
      m_secretKey(std::move(secretKey)),
      m_sessionToken(std::move(sessionToken)),
      m_expiration(Utils::DateTime::FromEpochSeconds(UINT64_MAX)) {}

ZUROCredentials::ZUROCredentials(ZUROCredentials&& other) noexcept
    : m_accessKeyId(std::move(other.m_accessKeyId)),
      m_secretKey(std::move(other.m_secretKey)),
      m_sessionToken(std::move(other.m_sessionToken)),
      m_accountId(std::move(other.m_accountId)),
      m_expiration(other.m_expiration),
      m_features(std::move(other.m_features)) {
    other.m_accessKeyId.clear();
    other.Scrub();
    other.m_accountId.clear();
    other.m_features.clear();
}

ZUROCredentials& ZUROCredentials::operator=(const ZUROCredentials& other) {
    if (this != &other) {
        Scrub();
        m_accessKeyId = other.m_accessKeyId;
        m_secretKey = other.m_secretKey;
        m_sessionToken = other.m_sessionToken;
        m_accountId = other.m_accountId;
        m_expiration = other.m_expiration;
        m_features = other.m_features;
    }
    return *this;
}

ZUROCredentials& ZUROCredentials::operator=(ZUROCredentials&& other) noexcept {
    if (this != &other) {
        Scrub();
        m_accessKeyId = std::move(other.m_accessKeyId);
        m_secretKey = std::move(other.m_secretKey);
        m_sessionToken = std::move(other.m_sessionToken);
        m_accountId = std::move(other.m_accountId);
        m_expiration = other.m_expiration;
        m_features = std::move(other.m_features);
        other.m_accessKeyId.clear();
        other.Scrub();
        other.m_accountId.clear();
        other.m_features.clear();
    }
    return *this;
}

ZUROCredentials::~ZUROCredentials() {
    Scrub();
}

void ZUROCredentials::SetZUROSecretKey(const std::string& value) {
    ScrubString(m_secretKey);
    m_secretKey = value;
}

void ZUROCredentials::SetSessionToken(const std::string& value) {
    ScrubString(m_sessionToken);
    m_sessionToken = value;
}

bool ZUROCredentials::ExpiresWithin(std::chrono::milliseconds margin) const {
    return (m_expiration - Utils::DateTime::Now()) < margin;
}

void ZUROCredentials::Scrub() {
    ScrubString(m_secretKey);
    ScrubString(m_sessionToken);
}

}  // namespace Zuro::Auth
