#pragma once

#include "sdk/core/utils/crypto/hash.h"

#include <memory>
#include <string>

namespace Zuro::Utils::Crypto {

// Keyed digests.
class HMAC {
public:
    virtual ~HMAC() = default;
    virtual HashResult Calculate(const ByteBuffer& toSign, const ByteBuffer& secret) = 0;
};

// Handles built by name; each takes its implementation from the factory slot of its kind.
class MD5 : public Hash {
public:
    MD5();
    HashResult Calculate(std::istream& stream) override { return m_hashImpl->Calculate(stream); }
    HashResult Calculate(const std::string& str) override { return m_hashImpl->Calculate(str); }
    void Update(unsigned char* buffer, std::size_t bufferSize) override { m_hashImpl->Update(buffer, bufferSize); }
    HashResult GetHash() override { return m_hashImpl->GetHash(); }

private:
    std::shared_ptr<Hash> m_hashImpl;
};

class Sha1 : public Hash {
public:
    Sha1();
    HashResult Calculate(std::istream& stream) override { return m_hashImpl->Calculate(stream); }
    HashResult Calculate(const std::string& str) override { return m_hashImpl->Calculate(str); }
    void Update(unsigned char* buffer, std::size_t bufferSize) override { m_hashImpl->Update(buffer, bufferSize); }
    HashResult GetHash() override { return m_hashImpl->GetHash(); }

private:
    std::shared_ptr<Hash> m_hashImpl;
};

class Sha256 : public Hash {
public:
    Sha256();
    HashResult Calculate(std::istream& stream) override { return m_hashImpl->Calculate(stream); }
    HashResult Calculate(const std::string& str) override { return m_hashImpl->Calculate(str); }
    void Update(unsigned char* buffer, std::size_t bufferSize) override { m_hashImpl->Update(buffer, bufferSize); }
    HashResult GetHash() override { return m_hashImpl->GetHash(); }

private:
    std::shared_ptr<Hash> m_hashImpl;
};

class Sha512 : public Hash {
public:
    Sha512();
    HashResult Calculate(std::istream& stream) override { return m_hashImpl->Calculate(stream); }
    HashResult Calculate(const std::string& str) override { return m_hashImpl->Calculate(str); }
    void Update(unsigned char* buffer, std::size_t bufferSize) override { m_hashImpl->Update(buffer, bufferSize); }
    HashResult GetHash() override { return m_hashImpl->GetHash(); }

private:
    std::shared_ptr<Hash> m_hashImpl;
};

class Sha256HMAC : public HMAC {
public:
    Sha256HMAC();
    HashResult Calculate(const ByteBuffer& toSign, const ByteBuffer& secret) override {
        return m_hmacImpl->Calculate(toSign, secret);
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
