#include "runtime/wrapper/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <utility>

namespace Zuro::Crt::Crypto {
namespace {

// Invalid state, as the runtime numbers it for a hash that can no longer be used.
constexpr int kErrorInvalidState = 1;

struct DigestKind {
    const EVP_MD* md;
    std::size_t size;
};

// Algorithm objects are fetched once for the life of the process.
DigestKind Lookup(int algorithm) {
    static const DigestKind kDigests[] = {
        {EVP_MD_fetch(nullptr, "MD5", nullptr), 16},
        {EVP_MD_fetch(nullptr, "SHA1", nullptr), 20},
        {EVP_MD_fetch(nullptr, "SHA256", nullptr), 32},
        {EVP_MD_fetch(nullptr, "SHA512", nullptr), 64},
    };
    return kDigests[algorithm];
}

}  // namespace

Hash::Hash(Algorithm algorithm) {
    const DigestKind digest = Lookup(static_cast<int>(algorithm));
    m_digestSize = digest.size;
    const EVP_MD* md = digest.md;
    EVP_MD_CTX* context = md != nullptr ? EVP_MD_CTX_new() : nullptr;
    if (context == nullptr || EVP_DigestInit_ex2(context, md, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        m_lastError = static_cast<int>(ERR_get_error());
        return;
    }
    m_context = context;
    m_good = true;
}

Hash Hash::CreateMD5(zuro_allocator*) {
    return Hash(Algorithm::Md5);
}
Hash Hash::CreateSHA1(zuro_allocator*) {
    return Hash(Algorithm::Sha1);
}
Hash Hash::CreateSHA256(zuro_allocator*) {
    return Hash(Algorithm::Sha256);
}
Hash Hash::CreateSHA512(zuro_allocator*) {
    return Hash(Algorithm::Sha512);
}

Hash::Hash(Hash&& other) noexcept
    : m_context(std::exchange(other.m_context, nullptr)),
      m_digestSize(other.m_digestSize),
      m_good(std::exchange(other.m_good, false)),
      m_lastError(other.m_lastError) {}

Hash& Hash::operator=(Hash&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
        m_context = std::exchange(other.m_context, nullptr);
        m_digestSize = other.m_digestSize;
        m_good = std::exchange(other.m_good, false);
        m_lastError = other.m_lastError;
    }
    return *this;
}

Hash::~Hash() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

bool Hash::Update(const uint8_t* data, std::size_t length) {
    if (m_context == nullptr || !m_good) return false;
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, length) != 1) {
        m_good = false;
        m_lastError = static_cast<int>(ERR_get_error());
        return false;
    }
    return true;
}

bool Hash::Digest(std::vector<uint8_t>& output) {
    if (m_context == nullptr || !m_good) {
        m_lastError = kErrorInvalidState;
        return false;
    }
    m_good = false;
    const std::size_t start = output.size();
    output.resize(start + m_digestSize);
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), output.data() + start, &written) != 1) {
        output.resize(start);
        m_lastError = static_cast<int>(ERR_get_error());
        return false;
    }
    output.resize(start + written);
    return true;
}

bool ComputeSHA256HMAC(const uint8_t* secret, std::size_t secretLength, const uint8_t* input, std::size_t inputLength,
                       std::vector<uint8_t>& output) {
    const std::size_t start = output.size();
    output.resize(start + EVP_MAX_MD_SIZE);
    unsigned int written = 0;
    static const uint8_t kEmpty = 0;
    if (HMAC(EVP_sha256(), secret != nullptr ? secret : &kEmpty, static_cast<int>(secretLength),
             input != nullptr ? input : &kEmpty, inputLength, output.data() + start, &written) == nullptr) {
        output.resize(start);
        return false;
    }
    output.resize(start + written);
    return true;
}

bool GenerateRandomBytes(std::vector<uint8_t>& output, std::size_t count) {
    const std::size_t start = output.size();
    output.resize(start + count);
    if (count > 0 && RAND_bytes(output.data() + start, static_cast<int>(count)) != 1) {
        output.resize(start);
        return false;
    }
    return true;
}

}  // namespace Zuro::Crt::Crypto
