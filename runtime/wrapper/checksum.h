#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct zuro_allocator;
struct zuro_xxhash;

// The runtime wrapper's checksums over zuro-checksums: the CRCs continue from a previous finished value
// (0 starts a new one); an xxHash object accumulates until destroyed.
namespace Zuro::Crt::Checksum {

uint32_t ComputeCRC32(const uint8_t* data, std::size_t length, uint32_t previous = 0);
uint32_t ComputeCRC32C(const uint8_t* data, std::size_t length, uint32_t previous = 0);
uint64_t ComputeCRC64NVME(const uint8_t* data, std::size_t length, uint64_t previous = 0);

class XXHash {
public:
    static XXHash CreateXXHash64(uint64_t seed, zuro_allocator* allocator);
    static XXHash CreateXXHash3_64(uint64_t seed, zuro_allocator* allocator);
    static XXHash CreateXXHash3_128(uint64_t seed, zuro_allocator* allocator);

    XXHash(XXHash&& other) noexcept;
    XXHash& operator=(XXHash&& other) noexcept;
    ~XXHash();
    XXHash(const XXHash&) = delete;
    XXHash& operator=(const XXHash&) = delete;

    explicit operator bool() const { return m_hash != nullptr; }
    int LastError() const { return m_lastError; }
    bool Update(const uint8_t* data, std::size_t length);
    // Appends the digest, most significant byte first; the state goes on accumulating afterwards.
    bool Digest(std::vector<uint8_t>& output);

private:
    explicit XXHash(zuro_xxhash* hash);
    zuro_xxhash* m_hash = nullptr;
    int m_lastError = 0;
};

}  // namespace Zuro::Crt::Checksum
