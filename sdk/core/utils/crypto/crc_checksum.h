#pragma once

#include "sdk/core/utils/crypto/hash.h"

#include <cstdint>

namespace Zuro::Utils::Crypto {

// The value most significant byte first: 4 bytes for a 32-bit value, 8 for a 64-bit one.
template <typename T>
ByteBuffer ConvertToBuffer(T value);

// CRC32, CRC32C and CRC64/NVME over the runtime's checksum functions. The running value is the finished
// checksum of everything fed so far and is never reset: every call continues from it.
template <typename T, T (*Compute)(const uint8_t* data, std::size_t length, T previous)>
class CRCChecksum : public Hash {
public:
    // Hashes the whole stream and leaves it where it was. A stream that fails while it is read gives a
    // failed result: a checksum of part of the data must not pass for the checksum of the data.
    HashResult Calculate(std::istream& stream) override;
    HashResult Calculate(const std::string& str) override;
    void Update(unsigned char* buffer, std::size_t bufferSize) override;
    HashResult GetHash() override { return ConvertToBuffer(m_runningValue); }

private:
    T m_runningValue = 0;
};

}  // namespace Zuro::Utils::Crypto
