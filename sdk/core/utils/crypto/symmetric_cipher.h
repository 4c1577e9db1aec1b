#pragma once

#include "sdk/core/utils/array.h"

#include <memory>

namespace Zuro::Crt::Crypto {
class SymmetricCipher;
}  // namespace Zuro::Crt::Crypto

namespace Zuro::Utils::Crypto {

// A symmetric cipher over key material held in self-clearing buffers. Every operation returns what it
// produced; a cipher that is not good returns empty buffers.
class SymmetricCipher {
public:
    virtual ~SymmetricCipher() = default;
    virtual bool IsValid() const { return Good(); }
    virtual CryptoBuffer EncryptBuffer(const CryptoBuffer& unEncryptedData) = 0;
    virtual CryptoBuffer FinalizeEncryption() = 0;
    virtual CryptoBuffer DecryptBuffer(const CryptoBuffer& encryptedData) = 0;
    virtual CryptoBuffer FinalizeDecryption() = 0;
    virtual void Reset() = 0;
    virtual bool Good() const = 0;

    const CryptoBuffer& GetKey() const { return m_key; }
    const CryptoBuffer& GetIV() const { return m_initializationVector; }
    const CryptoBuffer& GetTag() const { return m_tag; }

protected:
    CryptoBuffer m_key;
    CryptoBuffer m_initializationVector;
    CryptoBuffer m_tag;
};

// AES-256 in CBC, CTR, GCM or key-wrap mode over one runtime cipher. A runtime cipher that could not be
// created (wrong key or IV length, failing random generator) leaves an object whose Good is false.
class CRTSymmetricCipher : public SymmetricCipher {
public:
    explicit CRTSymmetricCipher(Crt::Crypto::SymmetricCipher&& cipher);
    ~CRTSymmetricCipher() override;
    CryptoBuffer EncryptBuffer(const CryptoBuffer& unEncryptedData) override;
    CryptoBuffer FinalizeEncryption() override;
    CryptoBuffer DecryptBuffer(const CryptoBuffer& encryptedData) override;
    CryptoBuffer FinalizeDecryption() override;
    void Reset() override;
    bool Good() const override;

    // The wrapper's record of the last runtime error (0 when none).
    int LastError() const;

private:
    std::unique_ptr<Crt::Crypto::SymmetricCipher> m_cipher;
    CryptoBuffer m_lastFetchedTag;
};

}  // namespace Zuro::Utils::Crypto
