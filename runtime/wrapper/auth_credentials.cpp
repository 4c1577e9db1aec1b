#include "runtime/wrapper/auth_credentials.h"

#include "runtime/common/secure_zero.h"

namespace Zuro::Crt::Auth {

namespace {

void ZeroText(std::string& text) {
    if (text.capacity() > 0) zuro_secure_zero(text.data(), text.capacity());
}

}  // namespace

Credentials::Credentials(std::string_view accessKeyId, std::string_view secretAccessKey, std::string_view sessionToken,
                         uint64_t expirationSeconds, std::string_view accountId)
    : m_record(Record{std::string(accessKeyId), std::string(secretAccessKey), std::string(sessionToken),
                      expirationSeconds, std::string(accountId)}) {}

std::shared_ptr<Credentials> Credentials::Anonymous() {
    auto credentials = std::make_shared<Credentials>();
    // Assigned, not emplaced: clang decides whether the nested record is default-constructible before the
    // record is complete, and refuses emplace() with no arguments.
    credentials->m_record = Record{};
    credentials->m_record->expirationSeconds = UINT64_MAX;
    credentials->m_record->anonymous = true;
    return credentials;
}

Credentials::~Credentials() {
    if (!m_record) return;
    // All four, as the runtime's own credentials are: a key id and an account id name whose secret it is.
    ZeroText(m_record->accessKeyId);
    ZeroText(m_record->secretAccessKey);
    ZeroText(m_record->sessionToken);
    ZeroText(m_record->accountId);
}

std::string_view Credentials::GetAccessKeyId() const {
    return m_record ? std::string_view(m_record->accessKeyId) : std::string_view();
}

std::string_view Credentials::GetSecretAccessKey() const {
    return m_record ? std::string_view(m_record->secretAccessKey) : std::string_view();
}

std::string_view Credentials::GetSessionToken() const {
    return m_record ? std::string_view(m_record->sessionToken) : std::string_view();
}

std::string_view Credentials::GetAccountId() const {
    return m_record ? std::string_view(m_record->accountId) : std::string_view();
}

uint64_t Credentials::GetExpirationTimepointInSeconds() const {
    return m_record ? m_record->expirationSeconds : 0;
}

}  // namespace Zuro::Crt::Auth
