#pragma once

#include "sdk/core/utils/crypto/hash.h"
#include "sdk/core/utils/crypto/hashes.h"

#include <memory>

namespace Zuro::Crt::Crypto {
class Hash;
}  // namespace Zuro::Crt::Crypto

namespace Zuro::Utils::Crypto {

// MD5 and the SHA family over the runtime wrapper's hashes. A digest is taken once.
class CRTHash : public Hash {
public:
    explicit CRTHash(Crt::Crypto::Hash&& hash);
    ~CRTHash() override;
    HashResult Calculate(std::istream& stream) override;
    HashResult Calculate(const std::string& str) override;
    void Update(unsigned char* buffer, std::size_t bufferSize) override;
    HashResult GetHash() override;

private:
    std::unique_ptr<Crt::Crypto::Hash> m_hash;
};

class CRTSha256Hmac : public HMAC {
public:
    HashResult Calculate(const ByteBuffer& toSign, const ByteBuffer& secret) override;
};

}  // namespace Zuro::Utils::Crypto
