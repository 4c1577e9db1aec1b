#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct zuro_allocator;
struct zuro_hash;
struct zuro_symmetric_cipher;

// The runtime wrapper's hashes, HMAC, AES ciphers and random bytes over zuro-c-cal. Each object owns one
// runtime object (or none, when the runtime refused to create it) and keeps the last runtime error one of
// its operations met. Outputs are appended to the caller's vector.
namespace Zuro::Crt::Crypto {

using ByteVector = std::vector<uint8_t>;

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

    explicit operator bool() const { return m_hash != nullptr; }
    // 0 when no runtime hash is held.
    std::size_t DigestSize() const;
    int LastError() const { return m_lastError; }
    // False once the digest was taken or an update failed.
    bool Update(const uint8_t* data, std::size_t length);
    // Appends the digest (its first truncateTo bytes; 0: all); the hash is finished afterwards.
    bool Digest(ByteVector& output, std::size_t truncateTo = 0);
    bool ComputeOneShot(const uint8_t* data, std::size_t length, ByteVector& output, std::size_t truncateTo = 0);

private:
    explicit Hash(zuro_hash* hash);
    zuro_hash* m_hash = nullptr;
    int m_lastError = 0;
};

bool ComputeSHA256HMAC(const uint8_t* secret, std::size_t secretLength, const uint8_t* input, std::size_t inputLength,
                       ByteVector& output, std::size_t truncateTo = 0);

// Appends count bytes from the system's cryptographic generator; false (nothing appended) when it fails.
bool GenerateRandomBytes(ByteVector& output, std::size_t count);

enum class CipherState { Ready = 0, Finalized = 1, Error = 2 };

// A byte range given to a cipher creator; std::nullopt means absent.
struct ByteRange {
    const uint8_t* data = nullptr;
    std::size_t length = 0;
};
using OptionalBytes = std::optional<ByteRange>;

class SymmetricCipher {
public:
    // An absent key or IV is generated here from the system's generator rather than by the runtime, so
    // that a failing generator leaves a cipher-less object with an error instead of ending the process.
    static SymmetricCipher CreateAES_256_CBC_Cipher(const OptionalBytes& key, const OptionalBytes& iv,
                                                    zuro_allocator* allocator);
    static SymmetricCipher CreateAES_256_CTR_Cipher(const OptionalBytes& key, const OptionalBytes& iv,
                                                    zuro_allocator* allocator);
    static SymmetricCipher CreateAES_256_GCM_Cipher(const OptionalBytes& key, const OptionalBytes& iv,
                                                    const OptionalBytes& aad, zuro_allocator* allocator);
    static SymmetricCipher CreateAES_256_KeyWrap_Cipher(const OptionalBytes& key, zuro_allocator* allocator);

    SymmetricCipher(SymmetricCipher&& other) noexcept;
    SymmetricCipher& operator=(SymmetricCipher&& other) noexcept;
    ~SymmetricCipher();
    SymmetricCipher(const SymmetricCipher&) = delete;
    SymmetricCipher& operator=(const SymmetricCipher&) = delete;

    explicit operator bool() const { return m_cipher != nullptr; }
    int LastError() const { return m_lastError; }

    bool Encrypt(const uint8_t* data, std::size_t length, ByteVector& output);
    bool Decrypt(const uint8_t* data, std::size_t length, ByteVector& output);
    bool FinalizeEncryption(ByteVector& output);
    bool FinalizeDecryption(ByteVector& output);
    bool Reset();

    // Copies of the cipher's material; empty without a cipher.
    ByteVector GetKey() const;
    ByteVector GetIV() const;
    ByteVector GetTag() const;
    bool SetTag(const uint8_t* data, std::size_t length);
    bool IsGood() const;
    CipherState GetState() const;

private:
    SymmetricCipher(zuro_symmetric_cipher* cipher, int lastError) : m_cipher(cipher), m_lastError(lastError) {}
    bool Run(bool (*operation)(zuro_symmetric_cipher*, const uint8_t*, std::size_t, ByteVector&), const uint8_t* data,
             std::size_t length, ByteVector& output);

    friend struct CipherBuilder;
    zuro_symmetric_cipher* m_cipher = nullptr;
    int m_lastError = 0;
};

}  // namespace Zuro::Crt::Crypto
