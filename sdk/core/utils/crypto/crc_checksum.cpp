/*
 * Keeps a checksum running across calls by passing the last value back into a runtime function
 * picked at compile time. Strings and byte buffers go in whole, streams in chunks. Results leave
 * through ConvertToBuffer, which fixes the byte order.
 */
#include "sdk/core/utils/crypto/crc_checksum.h"

#include "runtime/wrapper/checksum.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <istream>

namespace Zuro::Utils::Crypto {
namespace {

constexpr std::size_t kStreamChunk = 8192;

}  // namespace

template <typename T>
ByteBuffer ConvertToBuffer(T value) {
    ByteBuffer bytes(sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // For the 32-bit value 0x01020304, i = 0 shifts by 24 and stores 0x01, and i = 3 shifts by
        // 0 and stores 0x04.
        bytes[i] = static_cast<unsigned char>(value >> (8 * (sizeof(T) - 1 - i)));
    }
    return bytes;
}

template <typename T, T (*Compute)(const uint8_t*, std::size_t, T)>
HashResult CRCChecksum<T, Compute>::Calculate(std::istream& stream) {
    std::streampos origin = 0;
    // A stream already at its end is made readable again, and its origin stays 0, so it finishes
    // at the start.
    if (stream.eof()) {
        stream.clear();
    } else if (!stream.bad()) {
        origin = stream.tellg();
    }
    if (!stream.bad()) stream.seekg(0, std::ios_base::beg);
    char buffer[kStreamChunk];
    while (stream.good()) {
        stream.read(buffer, kStreamChunk);
        const auto read = static_cast<std::size_t>(stream.gcount());
        if (read > 0) m_runningValue = Compute(reinterpret_cast<const uint8_t*>(buffer), read, m_runningValue);
    }
    // Only a stream read to its end was checksummed whole; one that could not be rewound was not read at all.
    const bool readFailed = stream.bad() || !stream.eof();
    if (readFailed) ZURO_LOGSTREAM_ERROR("CRCChecksum", "Stream encountered an error while calculating CRC Checksum");
    // Reading to the end sets failbit along with eofbit, and seekg does not move a stream that has
    // failbit set, so the state is cleared first.
    stream.clear();
    if (origin != std::streampos(-1)) stream.seekg(origin, std::ios_base::beg);
    if (readFailed) return HashResult();
    return ConvertToBuffer(m_runningValue);
}

template <typename T, T (*Compute)(const uint8_t*, std::size_t, T)>
HashResult CRCChecksum<T, Compute>::Calculate(const std::string& str) {
    m_runningValue = Compute(reinterpret_cast<const uint8_t*>(str.data()), str.size(), m_runningValue);
    return ConvertToBuffer(m_runningValue);
}

template <typename T, T (*Compute)(const uint8_t*, std::size_t, T)>
void CRCChecksum<T, Compute>::Update(unsigned char* buffer, std::size_t bufferSize) {
    m_runningValue = Compute(buffer, bufferSize, m_runningValue);
}

// The templates are defined in this file, so other files can link only against the instantiations
// listed here.
template ByteBuffer ConvertToBuffer<uint32_t>(uint32_t);
template ByteBuffer ConvertToBuffer<uint64_t>(uint64_t);
template class CRCChecksum<uint32_t, &Crt::Checksum::ComputeCRC32>;
template class CRCChecksum<uint32_t, &Crt::Checksum::ComputeCRC32C>;
template class CRCChecksum<uint64_t, &Crt::Checksum::ComputeCRC64NVME>;

}  // namespace Zuro::Utils::Crypto
