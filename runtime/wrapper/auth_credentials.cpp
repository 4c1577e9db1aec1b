/*
 * Keeps one credentials record per object, and its secrets registered for masking as long as the
 * record lives. The keys constructor and the factories fill the record first and then call
 * HoldSecrets, which either registers its three secret texts or drops the record. The destructor
 * undoes this in order: it releases the registrations, wipes the texts and gives up the key pair
 * reference. Getters return views into the record, so a view must not outlive its Credentials
 * object.
 */
#include "runtime/wrapper/auth_credentials.h"

#include "runtime/auth/auth.h"
#include "runtime/cal/ecc.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/secret_registry.h"
#include "runtime/common/secure_zero.h"
#include "runtime/wrapper/sigv4_signing.h"

#include <iterator>

namespace Zuro::Crt::Auth {

namespace {

void ZeroText(std::string& text) {
    // Wipes the capacity rather than the size, because bytes of an earlier, longer value can
    // remain past the current end.
    if (text.capacity() > 0) zuro_secure_zero(text.data(), text.capacity());
}

void ReleaseText(const std::string& text) {
    zuro_secret_release(text.data(), text.size());
}

}  // namespace

Credentials::Credentials(std::string_view accessKeyId, std::string_view secretAccessKey, std::string_view sessionToken,
                         uint64_t expirationSeconds, std::string_view accountId) {
    // Key material without an id or a secret can sign nothing: holding it would only pass an unusable
    // record on as if it were credentials.
    if (accessKeyId.empty() || secretAccessKey.empty()) {
        // The object still exists after this, only without a record, so callers of the constructor
        // test HasRecord.
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return;
    }
    m_record = Record{};
    m_record->accessKeyId = accessKeyId;
    m_record->secretAccessKey = secretAccessKey;
    m_record->sessionToken = sessionToken;
    m_record->expirationSeconds = expirationSeconds;
    m_record->accountId = accountId;
    HoldSecrets();
}

// All or nothing: if the third registration fails, the second and first are released again before
// the texts are wiped. The texts must not change after this call, because the destructor releases
// them by their current bytes and size. The key pair is not touched here, so a caller that set one
// has to release it when the record is dropped.
void Credentials::HoldSecrets() {
    const std::string* held[] = {&m_record->secretAccessKey, &m_record->sessionToken, &m_record->token};
    for (std::size_t at = 0; at < std::size(held); ++at) {
        // Unused texts are registered as well, such as the token of a keys record, so a nonzero
        // result for an empty text would also drop the record.
        if (zuro_secret_register(held[at]->data(), held[at]->size()) == 0) continue;
        // Out of memory (raised): a record whose secrets could show unmasked is worse than none.
        while (at > 0) ReleaseText(*held[--at]);
        ZeroText(m_record->secretAccessKey);
        ZeroText(m_record->sessionToken);
        ZeroText(m_record->token);
        m_record.reset();
        return;
    }
}

std::shared_ptr<Credentials> Credentials::Anonymous() {
    auto credentials = std::make_shared<Credentials>();
    // Assigned, not emplaced: clang decides whether the nested record is default-constructible before the
    // record is complete, and refuses emplace() with no arguments.
    credentials->m_record = Record{};
    credentials->m_record->kind = CredentialsKind::Anonymous;
    // The largest value, so that a comparison with the current time never finds anonymous
    // credentials expired. There are no secrets to hold, so HoldSecrets is not called.
    credentials->m_record->expirationSeconds = UINT64_MAX;
    return credentials;
}

std::shared_ptr<Credentials> Credentials::FromToken(std::string_view token, uint64_t expirationSeconds) {
    if (token.empty()) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    auto credentials = std::make_shared<Credentials>();
    credentials->m_record = Record{};
    credentials->m_record->kind = CredentialsKind::Token;
    credentials->m_record->token = token;
    credentials->m_record->expirationSeconds = expirationSeconds;
    credentials->HoldSecrets();
    // HoldSecrets reports failure only by dropping the record; here that becomes a null pointer.
    if (!credentials->HasRecord()) return nullptr;
    return credentials;
}

std::shared_ptr<Credentials> Credentials::NewEccFromCredentials(const Credentials& source) {
    // Also turns away sources without a record, anonymous ones and bearer tokens, since their
    // access key id reads as empty.
    if (source.GetAccessKeyId().empty()) {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_GENERAL, "Provided credentials do not have a valid access_key_id or ecc_key");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    zuro_ecc_key_pair* keyPair = source.GetEccKeyPair();
    if (keyPair != nullptr) {
        // A key-pair source carries no secret to derive from, so its pair is shared by taking
        // another reference. After either branch this function owns one reference, which passes to
        // the new record.
        zuro_ecc_key_pair_acquire(keyPair);
    } else {
        keyPair = DeriveSigV4aKeyPair(source.GetAccessKeyId(), source.GetSecretAccessKey());
        if (keyPair == nullptr) return nullptr;
    }
    auto credentials = std::make_shared<Credentials>();
    credentials->m_record = Record{};
    credentials->m_record->kind = CredentialsKind::KeyPair;
    // The secret access key is left out on purpose of the copy: the new record signs with the
    // pair, and its GetSecretAccessKey returns an empty view.
    credentials->m_record->accessKeyId = source.GetAccessKeyId();
    credentials->m_record->sessionToken = source.GetSessionToken();
    credentials->m_record->expirationSeconds = source.GetExpirationTimepointInSeconds();
    credentials->m_record->eccKeyPair = keyPair;
    credentials->HoldSecrets();
    if (!credentials->HasRecord()) {
        // The dropped record took only the pointer with it, so the reference is given back here;
        // the destructor does nothing without a record.
        zuro_ecc_key_pair_release(keyPair);
        return nullptr;
    }
    return credentials;
}

Credentials::~Credentials() {
    if (!m_record) return;
    // Releasing comes before wiping, while the texts still hold the bytes they were registered
    // with.
    ReleaseText(m_record->secretAccessKey);
    ReleaseText(m_record->sessionToken);
    ReleaseText(m_record->token);
    // Every text, as the runtime's own credentials are: a key id and an account id name whose secret it is.
    ZeroText(m_record->accessKeyId);
    ZeroText(m_record->secretAccessKey);
    ZeroText(m_record->sessionToken);
    ZeroText(m_record->accountId);
    ZeroText(m_record->token);
    zuro_ecc_key_pair_release(m_record->eccKeyPair);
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

std::string_view Credentials::GetToken() const {
    return m_record ? std::string_view(m_record->token) : std::string_view();
}

uint64_t Credentials::GetExpirationTimepointInSeconds() const {
    // Without a record the expiration is 0, which reads as long past, unlike the UINT64_MAX of
    // anonymous credentials.
    return m_record ? m_record->expirationSeconds : 0;
}

}  // namespace Zuro::Crt::Auth
