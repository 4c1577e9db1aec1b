#pragma once

#include <memory>

namespace Zuro::Utils::Crypto {

class Hash;
class HMAC;
class SecureRandomBytes;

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

// One process-wide slot per kind, filled at start-up (a caller's factory first, then the defaults) and
// emptied at shut-down.
void SetMD5Factory(const std::shared_ptr<HashFactory>& factory);
void SetSha1Factory(const std::shared_ptr<HashFactory>& factory);
void SetSha256Factory(const std::shared_ptr<HashFactory>& factory);
void SetSha512Factory(const std::shared_ptr<HashFactory>& factory);
void SetSha256HMACFactory(const std::shared_ptr<HMACFactory>& factory);
void SetSecureRandomFactory(const std::shared_ptr<SecureRandomFactory>& factory);

void InitCrypto();
void CleanupCrypto();

// Null while the slot is empty (before start-up or after shut-down).
std::shared_ptr<Hash> CreateMD5Implementation();
std::shared_ptr<Hash> CreateSha1Implementation();
std::shared_ptr<Hash> CreateSha256Implementation();
std::shared_ptr<Hash> CreateSha512Implementation();
std::shared_ptr<HMAC> CreateSha256HMACImplementation();
std::shared_ptr<SecureRandomBytes> CreateSecureRandomBytesImplementation();

}  // namespace Zuro::Utils::Crypto
