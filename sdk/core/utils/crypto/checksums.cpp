/*
 * Builds the checksum handles by giving each ForwardingHash base an implementation: the CRC
 * handles ask the factory slots, which InitCrypto fills, and the xxHash handles make their own
 * object here.
 */
#include "sdk/core/utils/crypto/checksums.h"

#include "runtime/wrapper/checksum.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/crypto/crt_xxhash.h"
#include "sdk/core/utils/crypto/factories.h"

namespace Zuro::Utils::Crypto {

// The slot is read once, at construction, so a handle made while it is empty is given a null
// implementation.
CRC32::CRC32() : ForwardingHash(CreateCRC32Implementation()) {}
CRC32C::CRC32C() : ForwardingHash(CreateCRC32CImplementation()) {}
CRC64::CRC64() : ForwardingHash(CreateCRC64Implementation()) {}

}  // namespace Zuro::Utils::Crypto

namespace Zuro::Utils::Checksum {
namespace {

template <std::size_t DigestSize, Crt::Checksum::XXHash (*Create)(uint64_t, zuro_allocator*)>
std::shared_ptr<Crypto::Hash> MakeXXHash(const char* allocationTag) {
    auto* impl = Zuro::New<Crypto::CrtXXHashImpl<DigestSize>>(allocationTag,
                                                              [] { return Create(0, Memory::GetRuntimeAllocator()); });
    // The object came from Zuro::New, so the pointer needs Zuro::Delete in place of the default
    // delete.
    return std::shared_ptr<Crypto::Hash>(impl, [](Crypto::Hash* hash) { Zuro::Delete(hash); });
}

}  // namespace

XXHash64::XXHash64() : ForwardingHash(MakeXXHash<8, &Crt::Checksum::XXHash::CreateXXHash64>("XXHASH64")) {}
XXHash3::XXHash3() : ForwardingHash(MakeXXHash<8, &Crt::Checksum::XXHash::CreateXXHash3_64>("XXHASH3")) {}
XXHash128::XXHash128() : ForwardingHash(MakeXXHash<16, &Crt::Checksum::XXHash::CreateXXHash3_128>("XXHASH128")) {}

}  // namespace Zuro::Utils::Checksum
