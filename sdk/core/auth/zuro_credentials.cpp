/*
 * Keeps the secret key and session token registered as live secrets while a credentials value
 * holds them, and wipes their bytes before the storage is reused or freed. Registrations are
 * counted, so holds and releases have to balance: construction and copying add a hold, a move
 * passes it on, and Scrub, which the destructor and both assignments call, gives it up.
 */
#include "sdk/core/auth/zuro_credentials.h"

#include "runtime/common/secret_registry.h"
#include "runtime/common/secure_zero.h"

#include <cstdint>
#include <new>
#include <utility>

namespace Zuro::Auth {
namespace {

void HoldText(const std::string& text) {
    // A text that cannot be registered must not be kept, so the failure is thrown to the caller.
    if (zuro_secret_register(text.data(), text.size()) != 0) throw std::bad_alloc();
}

void ReleaseText(const std::string& text) noexcept {
    zuro_secret_release(text.data(), text.size());
}

// Holds the new value, then lets go of the old one and wipes it.
void Replace(std::string& field, const std::string& value) {
    // A caller may pass the getter's reference to this very field; going on would wipe the value
    // before it is copied.
    if (&field == &value) return;
    HoldText(value);
    ReleaseText(field);
    ScrubString(field);
    field = value;
}

}  // namespace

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
      m_expiration(Utils::DateTime::FromEpochSeconds(UINT64_MAX)) {
    HoldSecrets();
}

ZUROCredentials::ZUROCredentials(const ZUROCredentials& other)
    : m_accessKeyId(other.m_accessKeyId),
      m_secretKey(other.m_secretKey),
      m_sessionToken(other.m_sessionToken),
      m_accountId(other.m_accountId),
      m_expiration(other.m_expiration),
      m_features(other.m_features) {
    HoldSecrets();
}

// A move hands the holds over with the texts.
ZUROCredentials::ZUROCredentials(ZUROCredentials&& other) noexcept
    : m_accessKeyId(std::move(other.m_accessKeyId)),
      m_secretKey(std::move(other.m_secretKey)),
      m_sessionToken(std::move(other.m_sessionToken)),
      m_accountId(std::move(other.m_accountId)),
      m_expiration(other.m_expiration),
      m_features(std::move(other.m_features)) {
    other.m_accessKeyId.clear();
    // Moving a short string can leave its bytes in the source's inline buffer, which this
    // overwrites.
    other.Scrub();
    other.m_accountId.clear();
    other.m_features.clear();
}

ZUROCredentials& ZUROCredentials::operator=(const ZUROCredentials& other) {
    if (this != &other) {
        // The new texts are held before the old ones go, and copied into the old allocations, wiped first.
        other.HoldSecrets();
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
        // The old holds end here and the moved texts bring their own, so nothing has to be
        // registered in a noexcept function.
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
    Replace(m_secretKey, value);
}

void ZUROCredentials::SetSessionToken(const std::string& value) {
    Replace(m_sessionToken, value);
}

bool ZUROCredentials::ExpiresWithin(std::chrono::milliseconds margin) const {
    // Past expirations give a negative difference, so they count even with a zero margin. Exactly
    // the margin left does not count.
    return (m_expiration - Utils::DateTime::Now()) < margin;
}

void ZUROCredentials::Scrub() {
    // The release passes the text itself, so it has to come before the wipe.
    ReleaseText(m_secretKey);
    ReleaseText(m_sessionToken);
    ScrubString(m_secretKey);
    ScrubString(m_sessionToken);
}

void ZUROCredentials::HoldSecrets() const {
    HoldText(m_secretKey);
    try {
        HoldText(m_sessionToken);
    } catch (...) {
        // A constructor that throws runs no destructor, so the first hold has to be undone here.
        ReleaseText(m_secretKey);
        throw;
    }
}

}  // namespace Zuro::Auth
