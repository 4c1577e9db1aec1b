#pragma once

#include "sdk/core/utils/array.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>

namespace Zuro::Utils::Crypto {

// The result of a digest: the bytes on success; an empty buffer on failure.
class HashResult {
public:
    HashResult() = default;
    HashResult(ByteBuffer&& digest) : m_digest(std::move(digest)), m_success(true) {}  // NOLINT: outcome-style
    bool IsSuccess() const { return m_success; }
    const ByteBuffer& GetResult() const { return m_digest; }
    ByteBuffer& GetResult() { return m_digest; }

private:
    ByteBuffer m_digest;
    bool m_success = false;
};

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
