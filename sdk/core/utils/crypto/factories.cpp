#include "sdk/core/utils/crypto/factories.h"

#include "runtime/wrapper/crypto.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/utils/crypto/crt_hash.h"
#include "sdk/core/utils/crypto/secure_random.h"

namespace Zuro::Utils::Crypto {
namespace {

template <Crt::Crypto::Hash (*Create)(zuro_allocator*)>
class DefaultHashFactory : public HashFactory {
public:
    std::shared_ptr<Hash> CreateImplementation() const override {
        return std::make_shared<CRTHash>(Create(Memory::GetRuntimeAllocator()));
    }
};

class DefaultSHA256HmacFactory : public HMACFactory {
public:
    std::shared_ptr<HMAC> CreateImplementation() const override { return std::make_shared<CRTSha256Hmac>(); }
};

class DefaultSecureRandFactory : public SecureRandomFactory {
public:
    std::shared_ptr<SecureRandomBytes> CreateImplementation() const override {
        return std::make_shared<CRTSecureRandomBytes>();
    }
};

// Written only during SDK start-up and shut-down.
struct Slots {
    std::shared_ptr<HashFactory> md5;
    std::shared_ptr<HashFactory> sha1;
    std::shared_ptr<HashFactory> sha256;
    std::shared_ptr<HashFactory> sha512;
    std::shared_ptr<HMACFactory> sha256Hmac;
    std::shared_ptr<SecureRandomFactory> secureRandom;
};

Slots& FactorySlots() {
    static Slots slots;
    return slots;
}

template <typename Factory, typename Default>
void FillAndInit(std::shared_ptr<Factory>& slot) {
    if (!slot) slot = std::make_shared<Default>();
    slot->InitStaticState();
}

template <typename Factory>
void CleanupSlot(std::shared_ptr<Factory>& slot) {
    if (slot) slot->CleanupStaticState();
    slot.reset();
}

template <typename Factory>
auto CreateFrom(const std::shared_ptr<Factory>& slot) -> decltype(slot->CreateImplementation()) {
    return slot ? slot->CreateImplementation() : nullptr;
}

}  // namespace

void SetMD5Factory(const std::shared_ptr<HashFactory>& factory) {
    FactorySlots().md5 = factory;
}
void SetSha1Factory(const std::shared_ptr<HashFactory>& factory) {
    FactorySlots().sha1 = factory;
}
void SetSha256Factory(const std::shared_ptr<HashFactory>& factory) {
    FactorySlots().sha256 = factory;
}
void SetSha512Factory(const std::shared_ptr<HashFactory>& factory) {
    FactorySlots().sha512 = factory;
}
void SetSha256HMACFactory(const std::shared_ptr<HMACFactory>& factory) {
    FactorySlots().sha256Hmac = factory;
}
void SetSecureRandomFactory(const std::shared_ptr<SecureRandomFactory>& factory) {
    FactorySlots().secureRandom = factory;
}

void InitCrypto() {
    Slots& slots = FactorySlots();
    FillAndInit<HashFactory, DefaultHashFactory<&Crt::Crypto::Hash::CreateMD5>>(slots.md5);
    FillAndInit<HashFactory, DefaultHashFactory<&Crt::Crypto::Hash::CreateSHA1>>(slots.sha1);
    FillAndInit<HashFactory, DefaultHashFactory<&Crt::Crypto::Hash::CreateSHA256>>(slots.sha256);
    FillAndInit<HashFactory, DefaultHashFactory<&Crt::Crypto::Hash::CreateSHA512>>(slots.sha512);
    FillAndInit<HMACFactory, DefaultSHA256HmacFactory>(slots.sha256Hmac);
    FillAndInit<SecureRandomFactory, DefaultSecureRandFactory>(slots.secureRandom);
}

void CleanupCrypto() {
    Slots& slots = FactorySlots();
    CleanupSlot(slots.md5);
    CleanupSlot(slots.sha1);
    CleanupSlot(slots.sha256);
    CleanupSlot(slots.sha512);
    CleanupSlot(slots.sha256Hmac);
    CleanupSlot(slots.secureRandom);
}

std::shared_ptr<Hash> CreateMD5Implementation() {
    return CreateFrom(FactorySlots().md5);
}
std::shared_ptr<Hash> CreateSha1Implementation() {
    return CreateFrom(FactorySlots().sha1);
}
std::shared_ptr<Hash> CreateSha256Implementation() {
    return CreateFrom(FactorySlots().sha256);
}
std::shared_ptr<Hash> CreateSha512Implementation() {
    return CreateFrom(FactorySlots().sha512);
}
std::shared_ptr<HMAC> CreateSha256HMACImplementation() {
    return CreateFrom(FactorySlots().sha256Hmac);
}
std::shared_ptr<SecureRandomBytes> CreateSecureRandomBytesImplementation() {
    return CreateFrom(FactorySlots().secureRandom);
}

}  // namespace Zuro::Utils::Crypto
