#pragma once

#include "sdk/core/utils/crypto/hash.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace Zuro::Crt::Checksum {
class XXHash;
}  // namespace Zuro::Crt::Checksum

namespace Zuro::Utils::Crypto {

// xxHash over the runtime's state: updates accumulate and taking the digest does not end it. Digests are
// in the canonical form (most significant byte first; the 128-bit one high half first).
template <std::size_t DigestSize>
class CrtXXHashImpl : public Hash {
public:
    explicit CrtXXHashImpl(const std::function<Crt::Checksum::XXHash()>& create);
    ~CrtXXHashImpl() override;
    HashResult Calculate(std::istream& stream) override;
    HashResult Calculate(const std::string& str) override;
    void Update(unsigned char* buffer, std::size_t bufferSize) override;
    HashResult GetHash() override;

private:
    std::unique_ptr<Crt::Checksum::XXHash> m_hash;
};

extern template class CrtXXHashImpl<8>;
extern template class CrtXXHashImpl<16>;

}  // namespace Zuro::Utils::Crypto
