/*
 * Wraps the runtime's checksum functions. The CRC functions are stateless, and the caller carries
 * the value from one block to the next. XXHash owns a runtime state that is created by a factory,
 * fed by Update, read by Digest and destroyed with the object. A failed creation still returns an
 * object, which tests false and keeps the error code.
 */
#include "runtime/wrapper/checksum.h"

#include "runtime/checksums/crc.h"
#include "runtime/checksums/xxhash.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

#include <utility>

namespace Zuro::Crt::Checksum {
namespace {

zuro_allocator* OrDefault(zuro_allocator* allocator) {
    return allocator != nullptr ? allocator : zuro_default_allocator();
}

// XXH3's 128-bit digest takes 16 bytes and the 64-bit ones take 8, so one stack buffer serves each
// variant.
constexpr std::size_t kLargestDigest = 16;

}  // namespace

uint32_t ComputeCRC32(const uint8_t* data, std::size_t length, uint32_t previous) {
    // Null data leaves the running value as it was, whatever the length says, so a chain of blocks
    // can continue past it.
    return data != nullptr ? zuro_checksums_crc32_ex(data, length, previous) : previous;
}

uint32_t ComputeCRC32C(const uint8_t* data, std::size_t length, uint32_t previous) {
    return data != nullptr ? zuro_checksums_crc32c_ex(data, length, previous) : previous;
}

uint64_t ComputeCRC64NVME(const uint8_t* data, std::size_t length, uint64_t previous) {
    return data != nullptr ? zuro_checksums_crc64nvme_ex(data, length, previous) : previous;
}

XXHash::XXHash(zuro_xxhash* hash) : m_hash(hash) {
    // The runtime's last error is read at once, before another runtime call can replace it.
    if (hash == nullptr) m_lastError = zuro_last_error_or_unknown();
}

XXHash XXHash::CreateXXHash64(uint64_t seed, zuro_allocator* allocator) {
    return XXHash(zuro_xxhash64_new(OrDefault(allocator), seed));
}
XXHash XXHash::CreateXXHash3_64(uint64_t seed, zuro_allocator* allocator) {
    return XXHash(zuro_xxhash3_64_new(OrDefault(allocator), seed));
}
XXHash XXHash::CreateXXHash3_128(uint64_t seed, zuro_allocator* allocator) {
    return XXHash(zuro_xxhash3_128_new(OrDefault(allocator), seed));
}

// The source is left with no state and no error. A later Update or Digest on it fails with
// ZURO_ERROR_INVALID_STATE.
XXHash::XXHash(XXHash&& other) noexcept
    : m_hash(std::exchange(other.m_hash, nullptr)), m_lastError(std::exchange(other.m_lastError, 0)) {}

XXHash& XXHash::operator=(XXHash&& other) noexcept {
    if (this != &other) {
        // The old state goes first, as overwriting the pointer would leak it. The self-assignment
        // test keeps this from destroying the state about to be kept.
        zuro_xxhash_destroy(m_hash);
        m_hash = std::exchange(other.m_hash, nullptr);
        m_lastError = std::exchange(other.m_lastError, 0);
    }
    return *this;
}

XXHash::~XXHash() {
    zuro_xxhash_destroy(m_hash);
}

bool XXHash::Update(const uint8_t* data, std::size_t length) {
    if (m_hash == nullptr) {
        // This replaces the error stored at creation, so LastError has to be read before the first
        // Update if the reason for a failed creation matters.
        m_lastError = ZURO_ERROR_INVALID_STATE;
        return false;
    }
    if (zuro_xxhash_update(m_hash, zuro_byte_cursor_from_array(data, data != nullptr ? length : 0)) !=
        ZURO_OP_SUCCESS) {
        m_lastError = zuro_last_error_or_unknown();
        return false;
    }
    return true;
}

bool XXHash::Digest(std::vector<uint8_t>& output) {
    if (m_hash == nullptr) {
        m_lastError = ZURO_ERROR_INVALID_STATE;
        return false;
    }
    uint8_t storage[kLargestDigest] = {};
    zuro_byte_buf digest = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    if (zuro_xxhash_finalize(m_hash, &digest) != ZURO_OP_SUCCESS) {
        m_lastError = zuro_last_error_or_unknown();
        return false;
    }
    // Just the digest.len bytes written are appended, and what the caller already had in output
    // stays in front of them.
    output.insert(output.end(), storage, storage + digest.len);
    return true;
}

}  // namespace Zuro::Crt::Checksum
