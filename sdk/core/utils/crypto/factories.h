#pragma once

#include <memory>

namespace Zuro::Utils {
class CryptoBuffer;
}  // namespace Zuro::Utils

namespace Zuro::Utils::Crypto {

class Hash;
class HMAC;
class SecureRandomBytes;
class SymmetricCipher;

class HashFactory {
public:
    virtual ~HashFactory() = default;
    virtual std::shared_ptr<Hash> CreateImplementation() const = 0;
    virtual void InitStaticState() {}
    virtual void CleanupStaticState() {}
};

class HMACFactory {
public:
    virtual ~HMACFactory() = default;
    virtual std::shared_ptr<HMAC> CreateImplementation() const = 0;
    virtual void InitStaticState() {}
    virtual void CleanupStaticState() {}
};

class SecureRandomFactory {
public:
    virtual ~SecureRandomFactory() = default;
    virtual std::shared_ptr<SecureRandomBytes> CreateImplementation() const = 0;
    virtual void InitStaticState() {}
    virtual void CleanupStaticState() {}
};

class SymmetricCipherFactory {
public:
    virtual ~SymmetricCipherFactory() = default;
    virtual std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key, const CryptoBuffer& iv,
                                                                  const CryptoBuffer& tag,
                                                                  const CryptoBuffer& aad) const = 0;
    virtual std::shared_ptr<SymmetricCipher> CreateImplementation(CryptoBuffer&& key, CryptoBuffer&& iv,
                                                                  CryptoBuffer&& tag, CryptoBuffer&& aad) const = 0;
    // Only the GCM factory uses the additional authenticated data; the others make a cipher from the key.
    virtual std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key,
                                                                  const CryptoBuffer* aad) const {
        (void)aad;
        return CreateImplementation(key);
    }
    virtual std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key) const = 0;
    virtual void InitStaticState() {}
    virtual void CleanupStaticState() {}
};

// One process-wide slot per kind, filled at start-up (a caller's factory first, then the defaults) and
// emptied at shut-down. SHA-512 and the CRC kinds always use their defaults.
void SetMD5Factory(const std::shared_ptr<HashFactory>& factory);
void SetSha1Factory(const std::shared_ptr<HashFactory>& factory);
void SetSha256Factory(const std::shared_ptr<HashFactory>& factory);
void SetSha256HMACFactory(const std::shared_ptr<HMACFactory>& factory);
void SetAES_CBCFactory(const std::shared_ptr<SymmetricCipherFactory>& factory);
void SetAES_CTRFactory(const std::shared_ptr<SymmetricCipherFactory>& factory);
void SetAES_GCMFactory(const std::shared_ptr<SymmetricCipherFactory>& factory);
void SetAES_KeyWrapFactory(const std::shared_ptr<SymmetricCipherFactory>& factory);
void SetSecureRandomFactory(const std::shared_ptr<SecureRandomFactory>& factory);
// Stored at start-up; nothing reads it.
void SetCryptoReservedFlag(bool value);

void InitCrypto();
void CleanupCrypto();

// Null while the slot is empty (before start-up or after shut-down).
std::shared_ptr<Hash> CreateMD5Implementation();
std::shared_ptr<Hash> CreateSha1Implementation();
std::shared_ptr<Hash> CreateSha256Implementation();
std::shared_ptr<Hash> CreateSha512Implementation();
std::shared_ptr<Hash> CreateCRC32Implementation();
std::shared_ptr<Hash> CreateCRC32CImplementation();
std::shared_ptr<Hash> CreateCRC64Implementation();
std::shared_ptr<HMAC> CreateSha256HMACImplementation();
std::shared_ptr<SecureRandomBytes> CreateSecureRandomBytesImplementation();

// The cipher factories have no creation functions: callers reach them through their slots.
std::shared_ptr<SymmetricCipherFactory> GetAES_CBCFactory();
std::shared_ptr<SymmetricCipherFactory> GetAES_CTRFactory();
std::shared_ptr<SymmetricCipherFactory> GetAES_GCMFactory();
std::shared_ptr<SymmetricCipherFactory> GetAES_KeyWrapFactory();

}  // namespace Zuro::Utils::Crypto
