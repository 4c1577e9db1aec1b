#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Zuro::Utils {

// 16 raw bytes with the 36-character upper-case text form.
class UUID {
public:
    explicit UUID(const std::array<uint8_t, 16>& bytes) : m_uuid(bytes) {}
    const std::array<uint8_t, 16>& Bytes() const { return m_uuid; }
    std::string ToString() const;
    operator std::string() const { return ToString(); }  // NOLINT: reads as its text

    // A version-4 UUID from the secure random source; none when the SDK is down or the generator fails.
    static std::optional<UUID> RandomUUID();
    // A version-4 UUID from the calling thread's non-cryptographic generator: ids, never secrets.
    static UUID PseudoRandomUUID();

private:
    std::array<uint8_t, 16> m_uuid;
};

}  // namespace Zuro::Utils
