/*
 * Adapts the runtime cipher's calls, which report success and fill a vector, to an interface that
 * returns buffers. Output passes through Produce and Take, which wipe the vectors it travelled in.
 * A failure comes back as an empty buffer, which can also be a valid result, so callers must ask
 * Good. The tag is read from the runtime at creation and after a successful FinalizeEncryption,
 * and Reset puts it back.
 */
#include "sdk/core/utils/crypto/symmetric_cipher.h"

#include "runtime/wrapper/crypto.h"

#include <vector>

namespace Zuro::Utils::Crypto {
namespace {

using Bytes = Crt::Crypto::ByteVector;

// Plaintext and keys pass through these vectors, so they are cleared before release.
CryptoBuffer Take(Bytes& bytes) {
    CryptoBuffer buffer(bytes.data(), bytes.size());
    SecureMemClear(bytes.data(), bytes.size());
    bytes.clear();
    return buffer;
}

template <typename Operation>
CryptoBuffer Produce(Operation operation) {
    Bytes output;
    if (!operation(output)) {
        // Output written before a failure is wiped and never reaches the caller.
        SecureMemClear(output.data(), output.size());
        return CryptoBuffer();
    }
    return Take(output);
}

}  // namespace

CRTSymmetricCipher::CRTSymmetricCipher(Crt::Crypto::SymmetricCipher&& cipher)
    : m_cipher(std::make_unique<Crt::Crypto::SymmetricCipher>(std::move(cipher))) {
    if (!m_cipher->IsGood()) return;
    Bytes iv = m_cipher->GetIV();
    Bytes key = m_cipher->GetKey();
    Bytes tag = m_cipher->GetTag();
    m_initializationVector = Take(iv);
    m_key = Take(key);
    if (!tag.empty()) m_tag = Take(tag);
}

// Defined here because unique_ptr needs the complete runtime cipher type, which the header only
// declares.
CRTSymmetricCipher::~CRTSymmetricCipher() = default;

CryptoBuffer CRTSymmetricCipher::EncryptBuffer(const CryptoBuffer& unEncryptedData) {
    return Produce([&](Bytes& output) {
        return m_cipher->Encrypt(unEncryptedData.GetUnderlyingData(), unEncryptedData.GetLength(), output);
    });
}

CryptoBuffer CRTSymmetricCipher::DecryptBuffer(const CryptoBuffer& encryptedData) {
    return Produce([&](Bytes& output) {
        return m_cipher->Decrypt(encryptedData.GetUnderlyingData(), encryptedData.GetLength(), output);
    });
}

CryptoBuffer CRTSymmetricCipher::FinalizeEncryption() {
    // Tells success with no output apart from failure, so that a repeated, failing call keeps the
    // earlier tag.
    bool finalized = false;
    CryptoBuffer output = Produce([&](Bytes& bytes) { return finalized = m_cipher->FinalizeEncryption(bytes); });
    if (finalized) {
        Bytes tag = m_cipher->GetTag();
        m_tag = Take(tag);
    }
    return output;
}

CryptoBuffer CRTSymmetricCipher::FinalizeDecryption() {
    return Produce([&](Bytes& output) { return m_cipher->FinalizeDecryption(output); });
}

void CRTSymmetricCipher::Reset() {
    m_lastFetchedTag = m_tag;
    if (!*m_cipher) return;
    m_cipher->Reset();
    // Ciphers without a tag (CBC, CTR, key wrap) have nothing to restore; a GCM cipher keeps the tag it
    // was created with or last produced, ready for a decryption.
    if (m_lastFetchedTag.GetLength() > 0) {
        m_cipher->SetTag(m_lastFetchedTag.GetUnderlyingData(), m_lastFetchedTag.GetLength());
    }
}

bool CRTSymmetricCipher::Good() const {
    // Finalized is accepted beside IsGood, so a cipher that has finished its message still counts
    // as good.
    return m_cipher->GetState() == Crt::Crypto::CipherState::Finalized || m_cipher->IsGood();
}

int CRTSymmetricCipher::LastError() const {
    return m_cipher->LastError();
}

}  // namespace Zuro::Utils::Crypto
