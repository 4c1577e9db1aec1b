#pragma once

#include "sdk/core/utils/array.h"
#include "sdk/core/utils/outcome/outcome.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>

namespace Zuro::Utils::Crypto {

// The result of a digest: the bytes on success; an empty buffer (and the error value false) on failure.
using HashResult = Outcome<ByteBuffer, bool>;

// Every digest and checksum of the SDK goes through this interface: one Calculate, or Updates then GetHash.
class Hash {
public:
    virtual ~Hash() = default;
    virtual HashResult Calculate(std::istream& stream) = 0;
    virtual HashResult Calculate(const std::string& str) = 0;
    virtual void Update(unsigned char* buffer, std::size_t bufferSize) = 0;
    virtual HashResult GetHash() = 0;
};

}  // namespace Zuro::Utils::Crypto
