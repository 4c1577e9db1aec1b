#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct zuro_allocator;

// The runtime wrapper's hashes, HMAC and random bytes. Until the runtime's own cryptography layer is
// linked here, they run over OpenSSL's EVP interface with algorithm objects fetched once.
namespace Zuro::Crt::Crypto {

class Hash {
public:
    static Hash CreateMD5(zuro_allocator* allocator);
    static Hash CreateSHA1(zuro_allocator* allocator);
    static Hash CreateSHA256(zuro_allocator* allocator);
    static Hash CreateSHA512(zuro_allocator* allocator);

    Hash(Hash&& other) noexcept;
    Hash& operator=(Hash&& other) noexcept;
    ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    explicit operator bool() const { return m_context != nullptr; }
    std::size_t DigestSize() const { return m_digestSize; }
    int LastError() const { return m_lastError; }
    // False once the digest was taken or an update failed.
    bool Update(const uint8_t* data, std::size_t length);
    // Appends the digest to output; the hash is finished afterwards.
    bool Digest(std::vector<uint8_t>& output);

private:
    enum class Algorithm { Md5, Sha1, Sha256, Sha512 };
    explicit Hash(Algorithm algorithm);
    void* m_context = nullptr;
    std::size_t m_digestSize = 0;
    bool m_good = false;
    int m_lastError = 0;
};

bool ComputeSHA256HMAC(const uint8_t* secret, std::size_t secretLength, const uint8_t* input, std::size_t inputLength,
                       std::vector<uint8_t>& output);

// Appends count bytes from the system's cryptographic generator; false when it fails.
bool GenerateRandomBytes(std::vector<uint8_t>& output, std::size_t count);

}  // namespace Zuro::Crt::Crypto
