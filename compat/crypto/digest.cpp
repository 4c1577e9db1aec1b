#include "compat/crypto/digest.h"

#include "compat/crypto/openssl_exit_gate.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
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

// The longest block of the algorithms above (SHA-512's).
constexpr size_t kMaxBlockSize = 128;

// A digest state started on the given bytes, or null.
EVP_MD_CTX* StartedDigest(const EVP_MD* md, const uint8_t* data, size_t len) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex2(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, data, len) != 1) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

// A plain hash runs in `md` alone. An HMAC runs its inner hash in `md` and keeps `outer`, already fed the
// outer padded key, for the finish.
struct compat_crypto_digest {
    EVP_MD_CTX* md = nullptr;
    EVP_MD_CTX* outer = nullptr;
};

extern "C" {

size_t compat_crypto_digest_size(compat_crypto_digest_algorithm algorithm) {
    return IsKnown(algorithm) ? kAlgorithms[static_cast<size_t>(algorithm)].size : 0;
}

compat_crypto_digest* compat_crypto_digest_new(compat_crypto_digest_algorithm algorithm) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return nullptr;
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

// HMAC (RFC 2104) over the digest fetched once per process. OpenSSL's MAC interface would fetch its HMAC
// algorithm (the first fetch builds the provider's whole table of MACs) and then the digest again by name
// for every key, several times the cost of the hashing itself on a connection's few short signing inputs.
compat_crypto_digest* compat_crypto_hmac_new(compat_crypto_digest_algorithm algorithm, const uint8_t* secret,
                                             size_t secret_len) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return nullptr;
    if (!IsKnown(algorithm) || FetchedDigest(algorithm) == nullptr) return nullptr;
    const EVP_MD* md = FetchedDigest(algorithm);
    const int block_size = EVP_MD_get_block_size(md);
    if (block_size <= 0 || static_cast<size_t>(block_size) > kMaxBlockSize) return nullptr;
    const size_t block = static_cast<size_t>(block_size);

    // The key padded with zeros to one block; a key longer than a block is hashed first.
    uint8_t key[kMaxBlockSize] = {};
    bool keyed = true;
    if (secret_len > block) {
        keyed = EVP_Digest(secret, secret_len, key, nullptr, md, nullptr) == 1;
    } else if (secret_len > 0) {
        std::memcpy(key, secret, secret_len);
    }
    uint8_t inner_pad[kMaxBlockSize];
    uint8_t outer_pad[kMaxBlockSize];
    for (size_t i = 0; i < block; ++i) {
        inner_pad[i] = key[i] ^ 0x36;
        outer_pad[i] = key[i] ^ 0x5c;
    }
    auto* digest = keyed ? new (std::nothrow) compat_crypto_digest : nullptr;
    if (digest != nullptr) {
        digest->md = StartedDigest(md, inner_pad, block);
        digest->outer = StartedDigest(md, outer_pad, block);
    }
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(inner_pad, sizeof(inner_pad));
    OPENSSL_cleanse(outer_pad, sizeof(outer_pad));
    if (digest != nullptr && (digest->md == nullptr || digest->outer == nullptr)) {
        compat_crypto_digest_free(digest);
        return nullptr;
    }
    return digest;
}

bool compat_crypto_digest_update(compat_crypto_digest* digest, const uint8_t* data, size_t len) {
    if (len == 0) return true;
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return false;
    return EVP_DigestUpdate(digest->md, data, len) == 1;
}

bool compat_crypto_digest_finish(compat_crypto_digest* digest, uint8_t* out) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return false;
    unsigned int written = 0;
    if (digest->outer == nullptr) return EVP_DigestFinal_ex(digest->md, out, &written) == 1;
    uint8_t inner[EVP_MAX_MD_SIZE];
    const bool done = EVP_DigestFinal_ex(digest->md, inner, &written) == 1 &&
                      EVP_DigestUpdate(digest->outer, inner, written) == 1 &&
                      EVP_DigestFinal_ex(digest->outer, out, &written) == 1;
    OPENSSL_cleanse(inner, sizeof(inner));
    return done;
}

void compat_crypto_digest_free(compat_crypto_digest* digest) {
    const compat::crypto::OpenSslEntry entry;
    // Once the process is exiting, the contexts are left to its end.
    if (digest == nullptr || !entry.Admitted()) return;
    EVP_MD_CTX_free(digest->md);
    EVP_MD_CTX_free(digest->outer);
    delete digest;
}

}  // extern "C"
