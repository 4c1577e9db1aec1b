#pragma once

#include "sdk/core/utils/crypto/hash.h"

#include <memory>
#include <string>
#include <utility>

namespace Zuro::Utils::Crypto {

// Keyed digests.
class HMAC {
public:
    virtual ~HMAC() = default;
    virtual HashResult Calculate(const ByteBuffer& toSign, const ByteBuffer& secret) = 0;
};

// Handles built by name; each takes its implementation from the factory slot of its kind. A handle made
// while its slot is empty (outside SDK start-up and shut-down) gives failed results instead of crashing.
class ForwardingHash : public Hash {
public:
    HashResult Calculate(std::istream& stream) override {
        return m_hashImpl ? m_hashImpl->Calculate(stream) : HashResult();
    }
    HashResult Calculate(const std::string& str) override {
        return m_hashImpl ? m_hashImpl->Calculate(str) : HashResult();
    }
    void Update(unsigned char* buffer, std::size_t bufferSize) override {
        if (m_hashImpl) m_hashImpl->Update(buffer, bufferSize);
    }
    HashResult GetHash() override { return m_hashImpl ? m_hashImpl->GetHash() : HashResult(); }

protected:
    explicit ForwardingHash(std::shared_ptr<Hash> impl) : m_hashImpl(std::move(impl)) {}

private:
    std::shared_ptr<Hash> m_hashImpl;
};

class MD5 : public ForwardingHash {
public:
    MD5();
};

class Sha1 : public ForwardingHash {
public:
    Sha1();
};

class Sha256 : public ForwardingHash {
public:
    Sha256();
};

class Sha512 : public ForwardingHash {
public:
    Sha512();
};

class Sha256HMAC : public HMAC {
public:
    Sha256HMAC();
    HashResult Calculate(const ByteBuffer& toSign, const ByteBuffer& secret) override {
        return m_hmacImpl ? m_hmacImpl->Calculate(toSign, secret) : HashResult();
    }

private:
    std::shared_ptr<HMAC> m_hmacImpl;
};

// A digest known in advance (Base64). A text that does not decode gives a failed result: an empty digest
// would otherwise pass for a computed one.
class PrecalculatedHash : public Hash {
public:
    explicit PrecalculatedHash(const std::string& hash);
    HashResult Calculate(std::istream&) override { return m_decodedHashString; }
    HashResult Calculate(const std::string&) override { return m_decodedHashString; }
    void Update(unsigned char*, std::size_t) override {}
    HashResult GetHash() override { return m_decodedHashString; }

private:
    std::string m_hashString;
    HashResult m_decodedHashString;
};

}  // namespace Zuro::Utils::Crypto
