#pragma once

#include <cstddef>

namespace Zuro::Utils::Crypto {

// Fills memory from the system's secure random generator.
class SecureRandomBytes {
public:
    virtual ~SecureRandomBytes() = default;
    // False (after an Error line) when the generator fails: a driver must not end its host process, and
    // the caller must not use the buffer.
    virtual bool GetBytes(unsigned char* buffer, std::size_t bufferSize) = 0;
};

class CRTSecureRandomBytes : public SecureRandomBytes {
public:
    bool GetBytes(unsigned char* buffer, std::size_t bufferSize) override;
};

}  // namespace Zuro::Utils::Crypto
