#include "compat/crypto/digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <new>

// One handle per algorithm object, fetched once per process: fetching is a lock-taking provider lookup
// that the hot signing paths should not pay for every hash.
namespace {

struct Algorithm {
    const char* name;
    size_t size;
};

constexpr std::array<Algorithm, 4> kAlgorithms = {{
    {"MD5", 16},
    {"SHA1", 20},
    {"SHA256", 32},
    {"SHA512", 64},
}};

bool IsKnown(compat_crypto_digest_algorithm algorithm) {
    return static_cast<size_t>(algorithm) < kAlgorithms.size();
}

EVP_MD* FetchedDigest(compat_crypto_digest_algorithm algorithm) {
    static const std::array<EVP_MD*, kAlgorithms.size()> digests = [] {
        std::array<EVP_MD*, kAlgorithms.size()> fetched{};
        for (size_t i = 0; i < kAlgorithms.size(); ++i) {
            fetched[i] = EVP_MD_fetch(nullptr, kAlgorithms[i].name, nullptr);
        }
        return fetched;
    }();
    return digests[static_cast<size_t>(algorithm)];
}

EVP_MAC* FetchedHmac() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

}  // namespace

struct compat_crypto_digest {
    EVP_MD_CTX* md = nullptr;
    EVP_MAC_CTX* mac = nullptr;
};

extern "C" {

size_t compat_crypto_digest_size(compat_crypto_digest_algorithm algorithm) {
    return IsKnown(algorithm) ? kAlgorithms[static_cast<size_t>(algorithm)].size : 0;
}

compat_crypto_digest* compat_crypto_digest_new(compat_crypto_digest_algorithm algorithm) {
    if (!IsKnown(algorithm) || FetchedDigest(algorithm) == nullptr) return nullptr;
    auto* digest = new (std::nothrow) compat_crypto_digest;
    if (digest == nullptr) return nullptr;
    digest->md = EVP_MD_CTX_new();
    if (digest->md == nullptr || EVP_DigestInit_ex2(digest->md, FetchedDigest(algorithm), nullptr) != 1) {
        compat_crypto_digest_free(digest);
        return nullptr;
    }
    return digest;
}

compat_crypto_digest* compat_crypto_hmac_new(compat_crypto_digest_algorithm algorithm, const uint8_t* secret,
                                             size_t secret_len) {
    if (!IsKnown(algorithm) || FetchedHmac() == nullptr) return nullptr;
    auto* digest = new (std::nothrow) compat_crypto_digest;
    if (digest == nullptr) return nullptr;
    digest->mac = EVP_MAC_CTX_new(FetchedHmac());
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                         const_cast<char*>(kAlgorithms[static_cast<size_t>(algorithm)].name), 0),
        OSSL_PARAM_construct_end(),
    };
    // A null key would mean "keep the previous key"; an empty secret is a valid HMAC key.
    static const uint8_t kEmptyKey[1] = {0};
    const uint8_t* key = secret_len == 0 ? kEmptyKey : secret;
    if (digest->mac == nullptr || EVP_MAC_init(digest->mac, key, secret_len, params) != 1) {
        compat_crypto_digest_free(digest);
        return nullptr;
    }
    return digest;
}

bool compat_crypto_digest_update(compat_crypto_digest* digest, const uint8_t* data, size_t len) {
    if (len == 0) return true;
    if (digest->md != nullptr) return EVP_DigestUpdate(digest->md, data, len) == 1;
    return EVP_MAC_update(digest->mac, data, len) == 1;
}

bool compat_crypto_digest_finish(compat_crypto_digest* digest, uint8_t* out) {
    if (digest->md != nullptr) {
        unsigned int written = 0;
        return EVP_DigestFinal_ex(digest->md, out, &written) == 1;
    }
    size_t written = 0;
    return EVP_MAC_final(digest->mac, out, &written, static_cast<size_t>(EVP_MAX_MD_SIZE)) == 1;
}

void compat_crypto_digest_free(compat_crypto_digest* digest) {
    if (digest == nullptr) return;
    EVP_MD_CTX_free(digest->md);
    EVP_MAC_CTX_free(digest->mac);
    delete digest;
}

}  // extern "C"
