/*
 * Creates version-4 UUIDs from a secure or a per-thread random source and prints them as
 * upper-case hexadecimal. Both sources fill 16 bytes and share MarkVersionFour, which overwrites
 * the version and variant bits.
 */
#include "sdk/core/utils/uuid.h"

#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/thread_random.h"

namespace Zuro::Utils {

std::string UUID::ToString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(47);
    for (std::size_t i = 0; i < m_uuid.size(); ++i) {
        text += kDigits[m_uuid[i] >> 4];
        text += kDigits[m_uuid[i] & 0x0F];
        // Hyphens follow bytes 3, 5, 7 and 9, giving groups of 8, 4, 4, 4 and 12 digits.
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    return text;
}

namespace {

// Version 4, RFC 4122 variant.
UUID MarkVersionFour(std::array<uint8_t, 16>& bytes) {
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF, so this byte's first
    // digit is 8, 9, A or B.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

}  // namespace

std::optional<UUID> UUID::RandomUUID() {
    auto random = Crypto::CreateSecureRandomBytesImplementation();
    std::array<uint8_t, 16> bytes{};
    if (!random || !random->GetBytes(bytes.data(), bytes.size())) return std::nullopt;
    return MarkVersionFour(bytes);
}

UUID UUID::PseudoRandomUUID() {
    std::array<uint8_t, 16> bytes{};
    for (std::size_t word = 0; word < 4; ++word) {
        const uint32_t value = NextThreadRandom();
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        for (std::size_t i = 0; i < 4; ++i) bytes[word * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return MarkVersionFour(bytes);
}

}  // namespace Zuro::Utils
