/*
 * Holds one factory slot per algorithm and makes hashes, an HMAC and random sources from them.
 * Callers may put their own factories in first; InitCrypto then fills what is still empty with
 * defaults over the runtime wrapper, and CleanupCrypto empties the slots again. Outside those two
 * calls, a slot that was not set yields null. For ciphers the factory itself is handed out,
 * because making a cipher needs a key. The slots have no lock, so changes to them must not overlap
 * with their use.
 */
#include "sdk/core/utils/crypto/factories.h"

#include "runtime/wrapper/checksum.h"
#include "runtime/wrapper/crypto.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/utils/crypto/crc_checksum.h"
#include "sdk/core/utils/crypto/crt_hash.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/crypto/symmetric_cipher.h"

namespace Zuro::Utils::Crypto {
namespace {

using Crt::Crypto::ByteRange;
using Crt::Crypto::OptionalBytes;
using WrapperCipher = Crt::Crypto::SymmetricCipher;

// The wrapper function is a template argument, so each algorithm gets its own factory type without
// a stored pointer. A new CRTHash is made per call because a digest can be taken only once.
template <Crt::Crypto::Hash (*Create)(zuro_allocator*)>
class DefaultHashFactory : public HashFactory {
public:
    std::shared_ptr<Hash> CreateImplementation() const override {
        return std::make_shared<CRTHash>(Create(Memory::GetRuntimeAllocator()));
    }
};

template <typename T, T (*Compute)(const uint8_t*, std::size_t, T)>
class DefaultCRCFactory : public HashFactory {
public:
    // Each object starts with its own running value of 0, so two handles do not share a checksum.
    std::shared_ptr<Hash> CreateImplementation() const override { return std::make_shared<CRCChecksum<T, Compute>>(); }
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

ByteRange RangeOf(const CryptoBuffer& buffer) {
    // Only a pointer and a length: the buffer has to outlive the range.
    return ByteRange{buffer.GetUnderlyingData(), buffer.GetLength()};
}

// Present only when the buffer holds bytes: an empty buffer counts as absent, so the material is generated.
OptionalBytes NonEmpty(const CryptoBuffer& buffer) {
    return buffer.GetLength() > 0 ? OptionalBytes(RangeOf(buffer)) : std::nullopt;
}

std::shared_ptr<SymmetricCipher> Wrap(WrapperCipher&& cipher) {
    return std::make_shared<CRTSymmetricCipher>(std::move(cipher));
}

// CBC and CTR: the four-buffer forms pass key and IV as given, even when empty (which the runtime refuses).
template <WrapperCipher (*Create)(const OptionalBytes&, const OptionalBytes&, zuro_allocator*)>
class DefaultBlockCipherFactory : public SymmetricCipherFactory {
public:
    using SymmetricCipherFactory::CreateImplementation;
    // The tag and additional data have no use in these modes and are ignored.
    std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key, const CryptoBuffer& iv,
                                                          const CryptoBuffer&, const CryptoBuffer&) const override {
        return Wrap(Create(RangeOf(key), RangeOf(iv), Memory::GetRuntimeAllocator()));
    }
    std::shared_ptr<SymmetricCipher> CreateImplementation(CryptoBuffer&& key, CryptoBuffer&& iv, CryptoBuffer&& tag,
                                                          CryptoBuffer&& aad) const override {
        // The casts pass the buffers on by const reference, so the const overload does the work
        // and nothing is moved out of the caller's objects.
        return CreateImplementation(static_cast<const CryptoBuffer&>(key), static_cast<const CryptoBuffer&>(iv),
                                    static_cast<const CryptoBuffer&>(tag), static_cast<const CryptoBuffer&>(aad));
    }
    std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key) const override {
        // No IV is not the same as an empty one: std::nullopt asks for a generated IV, while an
        // empty buffer in the four-buffer form is refused.
        return Wrap(Create(RangeOf(key), std::nullopt, Memory::GetRuntimeAllocator()));
    }
};

using DefaultAES_CBCFactory = DefaultBlockCipherFactory<&WrapperCipher::CreateAES_256_CBC_Cipher>;
using DefaultAES_CTRFactory = DefaultBlockCipherFactory<&WrapperCipher::CreateAES_256_CTR_Cipher>;

class DefaultAES_GCMFactory : public SymmetricCipherFactory {
public:
    std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key, const CryptoBuffer& iv,
                                                          const CryptoBuffer& tag,
                                                          const CryptoBuffer& aad) const override {
        // Unlike in the CBC and CTR factory, an empty key or IV is treated here as missing instead
        // of being refused.
        WrapperCipher cipher = WrapperCipher::CreateAES_256_GCM_Cipher(NonEmpty(key), NonEmpty(iv), NonEmpty(aad),
                                                                       Memory::GetRuntimeAllocator());
        // The tag has to be set before the cipher is moved into its wrapper object. An empty tag
        // is skipped, as when encrypting, where the tag is an output.
        if (cipher.IsGood() && tag.GetLength() > 0) cipher.SetTag(tag.GetUnderlyingData(), tag.GetLength());
        return Wrap(std::move(cipher));
    }
    std::shared_ptr<SymmetricCipher> CreateImplementation(CryptoBuffer&& key, CryptoBuffer&& iv, CryptoBuffer&& tag,
                                                          CryptoBuffer&& aad) const override {
        return CreateImplementation(static_cast<const CryptoBuffer&>(key), static_cast<const CryptoBuffer&>(iv),
                                    static_cast<const CryptoBuffer&>(tag), static_cast<const CryptoBuffer&>(aad));
    }
    std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key,
                                                          const CryptoBuffer* aad) const override {
        // A null pointer means no additional data; a pointer to an empty buffer is passed as
        // present with length 0, which NonEmpty would turn into absent.
        const OptionalBytes additional = aad != nullptr ? OptionalBytes(RangeOf(*aad)) : std::nullopt;
        return Wrap(WrapperCipher::CreateAES_256_GCM_Cipher(RangeOf(key), std::nullopt, additional,
                                                            Memory::GetRuntimeAllocator()));
    }
    std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key) const override {
        return Wrap(WrapperCipher::CreateAES_256_GCM_Cipher(RangeOf(key), std::nullopt, std::nullopt,
                                                            Memory::GetRuntimeAllocator()));
    }
};

// Key wrap takes a key alone: the four-buffer forms make no cipher.
class DefaultAES_KeyWrapFactory : public SymmetricCipherFactory {
public:
    using SymmetricCipherFactory::CreateImplementation;
    std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer&, const CryptoBuffer&, const CryptoBuffer&,
                                                          const CryptoBuffer&) const override {
        return nullptr;
    }
    std::shared_ptr<SymmetricCipher> CreateImplementation(CryptoBuffer&&, CryptoBuffer&&, CryptoBuffer&&,
                                                          CryptoBuffer&&) const override {
        return nullptr;
    }
    std::shared_ptr<SymmetricCipher> CreateImplementation(const CryptoBuffer& key) const override {
        return Wrap(WrapperCipher::CreateAES_256_KeyWrap_Cipher(RangeOf(key), Memory::GetRuntimeAllocator()));
    }
};

// Written only during SDK start-up and shut-down.
struct Slots {
    std::shared_ptr<HashFactory> md5;
    // The three CRC slots have no setter, so they hold either the defaults or null.
    std::shared_ptr<HashFactory> crc32;
    std::shared_ptr<HashFactory> crc32c;
    std::shared_ptr<HashFactory> crc64;
    std::shared_ptr<HashFactory> sha1;
    std::shared_ptr<HashFactory> sha256;
    std::shared_ptr<HMACFactory> sha256Hmac;
    std::shared_ptr<HashFactory> sha512;
    std::shared_ptr<SymmetricCipherFactory> aesCbc;
    std::shared_ptr<SymmetricCipherFactory> aesCtr;
    std::shared_ptr<SymmetricCipherFactory> aesGcm;
    std::shared_ptr<SymmetricCipherFactory> aesKeyWrap;
    std::shared_ptr<SecureRandomFactory> secureRandom;
    std::shared_ptr<SecureRandomBytes> sharedSecureRandom;
    bool reservedFlag = true;
};

// Never destroyed: a request still signing on another thread when the process exits takes its hashes from
// the slots while the exit runs the static destructors.
Slots& FactorySlots() {
    static auto* const slots = new Slots();
    return *slots;
}

template <typename Default, typename Factory>
void Fill(std::shared_ptr<Factory>& slot) {
    // A factory the caller set earlier wins; only a null slot gets the default.
    if (!slot) slot = std::make_shared<Default>();
}

template <typename Default, typename Factory>
void FillAndInit(std::shared_ptr<Factory>& slot) {
    // The slot is non-null after Fill, so the call below needs no check. It also runs for a
    // factory set by the caller.
    Fill<Default>(slot);
    slot->InitStaticState();
}

template <typename Factory>
void CleanupSlot(std::shared_ptr<Factory>& slot) {
    // The reset that follows means a repeated clean-up finds null and does not call
    // CleanupStaticState again.
    if (slot) slot->CleanupStaticState();
    slot.reset();
}

template <typename Factory>
auto CreateFrom(const std::shared_ptr<Factory>& slot) -> decltype(slot->CreateImplementation()) {
    return slot ? slot->CreateImplementation() : nullptr;
}

}  // namespace

// The setters only replace the pointer, so they belong before InitCrypto: it runs InitStaticState
// on whatever the slot holds at that time. Null set before InitCrypto selects the default; null
// set after it leaves the slot empty.
void SetMD5Factory(const std::shared_ptr<HashFactory>& factory) {
    FactorySlots().md5 = factory;
}
void SetSha1Factory(const std::shared_ptr<HashFactory>& factory) {
    FactorySlots().sha1 = factory;
}
void SetSha256Factory(const std::shared_ptr<HashFactory>& factory) {
    FactorySlots().sha256 = factory;
}
void SetSha256HMACFactory(const std::shared_ptr<HMACFactory>& factory) {
    FactorySlots().sha256Hmac = factory;
}
void SetAES_CBCFactory(const std::shared_ptr<SymmetricCipherFactory>& factory) {
    FactorySlots().aesCbc = factory;
}
void SetAES_CTRFactory(const std::shared_ptr<SymmetricCipherFactory>& factory) {
    FactorySlots().aesCtr = factory;
}
void SetAES_GCMFactory(const std::shared_ptr<SymmetricCipherFactory>& factory) {
    FactorySlots().aesGcm = factory;
}
void SetAES_KeyWrapFactory(const std::shared_ptr<SymmetricCipherFactory>& factory) {
    FactorySlots().aesKeyWrap = factory;
}
// The shared random source is made in InitCrypto, so a factory set later does not change it.
void SetSecureRandomFactory(const std::shared_ptr<SecureRandomFactory>& factory) {
    FactorySlots().secureRandom = factory;
}
void SetCryptoReservedFlag(bool value) {
    FactorySlots().reservedFlag = value;
}

// Calling it again keeps the factories in place but runs their InitStaticState once more.
void InitCrypto() {
    Slots& slots = FactorySlots();
    FillAndInit<DefaultHashFactory<&Crt::Crypto::Hash::CreateMD5>>(slots.md5);
    // The CRC slots are filled without InitStaticState, and CleanupCrypto resets them without
    // CleanupStaticState to match.
    Fill<DefaultCRCFactory<uint32_t, &Crt::Checksum::ComputeCRC32>>(slots.crc32);
    Fill<DefaultCRCFactory<uint32_t, &Crt::Checksum::ComputeCRC32C>>(slots.crc32c);
    Fill<DefaultCRCFactory<uint64_t, &Crt::Checksum::ComputeCRC64NVME>>(slots.crc64);
    FillAndInit<DefaultHashFactory<&Crt::Crypto::Hash::CreateSHA1>>(slots.sha1);
    FillAndInit<DefaultHashFactory<&Crt::Crypto::Hash::CreateSHA256>>(slots.sha256);
    FillAndInit<DefaultSHA256HmacFactory>(slots.sha256Hmac);
    FillAndInit<DefaultHashFactory<&Crt::Crypto::Hash::CreateSHA512>>(slots.sha512);
    FillAndInit<DefaultAES_CBCFactory>(slots.aesCbc);
    FillAndInit<DefaultAES_CTRFactory>(slots.aesCtr);
    FillAndInit<DefaultAES_GCMFactory>(slots.aesGcm);
    FillAndInit<DefaultAES_KeyWrapFactory>(slots.aesKeyWrap);
    FillAndInit<DefaultSecureRandFactory>(slots.secureRandom);
    // Needs the slot filled by the line above, as it is dereferenced without a check.
    slots.sharedSecureRandom = slots.secureRandom->CreateImplementation();
}

// Factories set by the caller are dropped as well, so a later InitCrypto uses defaults unless they
// are set again. Objects already handed out are held by shared pointers and live on.
void CleanupCrypto() {
    Slots& slots = FactorySlots();
    CleanupSlot(slots.md5);
    slots.crc32.reset();
    slots.crc32c.reset();
    slots.crc64.reset();
    CleanupSlot(slots.sha1);
    CleanupSlot(slots.sha256);
    CleanupSlot(slots.sha256Hmac);
    CleanupSlot(slots.sha512);
    CleanupSlot(slots.aesCbc);
    CleanupSlot(slots.aesCtr);
    CleanupSlot(slots.aesGcm);
    CleanupSlot(slots.aesKeyWrap);
    // The shared source is released before its factory's static state is torn down, so this
    // reference does not outlast that state.
    if (slots.secureRandom) slots.sharedSecureRandom.reset();
    CleanupSlot(slots.secureRandom);
}

// Null when the slot is empty; callers have to expect it.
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
std::shared_ptr<Hash> CreateCRC32Implementation() {
    return CreateFrom(FactorySlots().crc32);
}
std::shared_ptr<Hash> CreateCRC32CImplementation() {
    return CreateFrom(FactorySlots().crc32c);
}
std::shared_ptr<Hash> CreateCRC64Implementation() {
    return CreateFrom(FactorySlots().crc64);
}
std::shared_ptr<HMAC> CreateSha256HMACImplementation() {
    return CreateFrom(FactorySlots().sha256Hmac);
}
std::shared_ptr<SecureRandomBytes> CreateSecureRandomBytesImplementation() {
    // Asks the factory for a source instead of returning the shared one held in the slots.
    return CreateFrom(FactorySlots().secureRandom);
}

// Returns a shared pointer, so the factory outlives CleanupCrypto for whoever holds it, though its
// CleanupStaticState has run by then. Null before start-up unless one was set.
std::shared_ptr<SymmetricCipherFactory> GetAES_CBCFactory() {
    return FactorySlots().aesCbc;
}
std::shared_ptr<SymmetricCipherFactory> GetAES_CTRFactory() {
    return FactorySlots().aesCtr;
}
std::shared_ptr<SymmetricCipherFactory> GetAES_GCMFactory() {
    return FactorySlots().aesGcm;
}
std::shared_ptr<SymmetricCipherFactory> GetAES_KeyWrapFactory() {
    return FactorySlots().aesKeyWrap;
}

}  // namespace Zuro::Utils::Crypto
