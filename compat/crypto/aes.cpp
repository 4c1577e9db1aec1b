/*
 * Runs AES-256 in CBC, ECB and GCM over OpenSSL contexts, and AES key wrap as a separate one-shot
 * operation. A new object only copies its key, IV and additional data; the context gets them in
 * Start, on the first call that processes data, because only then is the direction known. Data
 * then passes through Chain, and the finish calls add Final, where CBC padding and the GCM tag are
 * settled. The context carries chaining state between calls, so chunks must arrive in message
 * order.
 */
#include "compat/crypto/aes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <new>
#include <vector>

namespace {

// The library's update call takes an int length: longer inputs go through in chunks of whole blocks.
constexpr size_t kMaxChunk =
    (static_cast<size_t>(INT_MAX) / COMPAT_CRYPTO_AES_BLOCK_SIZE) * COMPAT_CRYPTO_AES_BLOCK_SIZE;

EVP_CIPHER* FetchedCipher(compat_crypto_aes_mode mode) {
    // Indexed by the enum's value, so the entries must stay in the enum's order. The static is
    // filled once, on the first call, and a failed fetch stays null for the life of the process.
    static const std::array<EVP_CIPHER*, 3> ciphers = {
        EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr),
    };
    return ciphers[static_cast<size_t>(mode)];
}

EVP_CIPHER* FetchedKeyWrap() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-WRAP", nullptr);
    return cipher;
}

}  // namespace

struct compat_crypto_aes {
    compat_crypto_aes_mode mode;
    std::array<uint8_t, COMPAT_CRYPTO_AES_256_KEY_SIZE> key{};
    // Empty for ECB; Start then hands the library a null IV.
    std::vector<uint8_t> iv;
    std::vector<uint8_t> aad;
    EVP_CIPHER_CTX* ctx = nullptr;
    bool started = false;
    // Meaningful only once `started` is true.
    bool encrypting = false;

    ~compat_crypto_aes() {
        OPENSSL_cleanse(key.data(), key.size());
        if (!aad.empty()) OPENSSL_cleanse(aad.data(), aad.size());
        EVP_CIPHER_CTX_free(ctx);
    }
};

namespace {

// The key object of the platform serves both directions; the library's context is bound to one, chosen
// by the first call that processes data.
bool Start(compat_crypto_aes* aes, bool encrypt) {
    // Once started, a call in the other direction fails and leaves the context as it was.
    if (aes->started) return aes->encrypting == encrypt;
    const int enc = encrypt ? 1 : 0;
    // The cipher is set first without key or IV: the GCM nonce length has to be known before the
    // nonce is read, or the library would take its default of 12 bytes.
    if (EVP_CipherInit_ex2(aes->ctx, FetchedCipher(aes->mode), nullptr, nullptr, enc, nullptr) != 1) return false;
    if (aes->mode == COMPAT_CRYPTO_AES_256_GCM) {
        int iv_len = static_cast<int>(aes->iv.size());
        if (EVP_CIPHER_CTX_ctrl(aes->ctx, EVP_CTRL_AEAD_SET_IVLEN, iv_len, nullptr) != 1) return false;
    }
    const uint8_t* iv = aes->iv.empty() ? nullptr : aes->iv.data();
    if (EVP_CipherInit_ex2(aes->ctx, nullptr, aes->key.data(), iv, enc, nullptr) != 1) return false;
    // The library pads by default; decryption would then hold back the last block of every update
    // instead of returning it.
    if (aes->mode != COMPAT_CRYPTO_AES_256_GCM) EVP_CIPHER_CTX_set_padding(aes->ctx, 0);
    // A null output marks the input as additional data, which GCM needs before any message byte.
    // Other modes have an empty `aad` and skip the loop.
    for (size_t done = 0; done < aes->aad.size();) {
        const size_t chunk = std::min(aes->aad.size() - done, kMaxChunk);
        int ignored = 0;
        if (EVP_CipherUpdate(aes->ctx, nullptr, &ignored, aes->aad.data() + done, static_cast<int>(chunk)) != 1) {
            return false;
        }
        done += chunk;
    }
    aes->started = true;
    aes->encrypting = encrypt;
    return true;
}

// Appends at `out + *written`, so the caller must zero the count first. With kMaxChunk at
// 2147483632, an input of 5000000000 bytes takes three updates, the last of 705032736 bytes.
bool Chain(compat_crypto_aes* aes, const uint8_t* in, size_t len, uint8_t* out, size_t* written) {
    for (size_t done = 0; done < len;) {
        const size_t chunk = std::min(len - done, kMaxChunk);
        int produced = 0;
        if (EVP_CipherUpdate(aes->ctx, out + *written, &produced, in + done, static_cast<int>(chunk)) != 1) {
            return false;
        }
        *written += static_cast<size_t>(produced);
        done += chunk;
    }
    return true;
}

// For padded CBC encryption this emits the last block: 20 bytes in give 16 from Chain and 16 here.
// For GCM it yields no bytes but computes the tag or, when decrypting, compares it.
bool Final(compat_crypto_aes* aes, uint8_t* out, size_t* written) {
    int produced = 0;
    if (EVP_CipherFinal_ex(aes->ctx, out + *written, &produced) != 1) return false;
    *written += static_cast<size_t>(produced);
    return true;
}

bool KeyWrapOperation(bool wrap, const uint8_t* kek, const uint8_t* in, size_t in_len, uint8_t* out) {
    // Key wrap covers its input as one unit and can't be chained over several updates, so a longer
    // input is refused rather than split.
    if (FetchedKeyWrap() == nullptr || in_len > kMaxChunk) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return false;
    // Contexts have to opt in to wrap-mode ciphers, so the flag is set before the init.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    int produced = 0;
    int tail = 0;
    const bool ok = EVP_CipherInit_ex2(ctx, FetchedKeyWrap(), kek, nullptr, wrap ? 1 : 0, nullptr) == 1 &&
                    EVP_CipherUpdate(ctx, out, &produced, in, static_cast<int>(in_len)) == 1 &&
                    EVP_CipherFinal_ex(ctx, out + produced, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

extern "C" {

compat_crypto_aes* compat_crypto_aes_new(compat_crypto_aes_mode mode, const uint8_t* key, const uint8_t* iv,
                                         size_t iv_len, const uint8_t* aad, size_t aad_len) {
    // The range check must come first, since FetchedCipher indexes its array without checking.
    if (static_cast<size_t>(mode) > COMPAT_CRYPTO_AES_256_GCM || FetchedCipher(mode) == nullptr) return nullptr;
    if (mode == COMPAT_CRYPTO_AES_256_CBC && iv_len != COMPAT_CRYPTO_AES_BLOCK_SIZE) return nullptr;
    // The upper limit keeps Start's narrowing of the length to int exact.
    if (mode == COMPAT_CRYPTO_AES_256_GCM && (iv_len == 0 || iv_len > INT_MAX)) return nullptr;
    auto* aes = new (std::nothrow) compat_crypto_aes;
    if (aes == nullptr) return nullptr;
    aes->mode = mode;
    std::copy(key, key + COMPAT_CRYPTO_AES_256_KEY_SIZE, aes->key.begin());
    if (mode != COMPAT_CRYPTO_AES_256_ECB) aes->iv.assign(iv, iv + iv_len);
    if (mode == COMPAT_CRYPTO_AES_256_GCM && aad_len > 0) aes->aad.assign(aad, aad + aad_len);
    aes->ctx = EVP_CIPHER_CTX_new();
    if (aes->ctx == nullptr) {
        // The destructor also wipes the key copied above.
        delete aes;
        return nullptr;
    }
    return aes;
}

bool compat_crypto_aes_update(compat_crypto_aes* aes, bool encrypt, const uint8_t* in, size_t len, uint8_t* out,
                              size_t* written) {
    *written = 0;
    // Even a zero-length call runs Start and so fixes the direction.
    return Start(aes, encrypt) && Chain(aes, in, len, out, written);
}

bool compat_crypto_aes_cbc_finish_padded(compat_crypto_aes* aes, bool encrypt, const uint8_t* in, size_t len,
                                         uint8_t* out, size_t* written) {
    *written = 0;
    if (aes->mode != COMPAT_CRYPTO_AES_256_CBC || !Start(aes, encrypt)) return false;
    // Start turned padding off for the earlier chunks; only the last one needs it. When
    // decrypting, that chunk must hold at least the final block, because padding takes up at least
    // one byte and an empty chunk therefore fails.
    EVP_CIPHER_CTX_set_padding(aes->ctx, 1);
    return Chain(aes, in, len, out, written) && Final(aes, out, written);
}

bool compat_crypto_aes_gcm_finish_encryption(compat_crypto_aes* aes, const uint8_t* in, size_t len, uint8_t* out,
                                             size_t* written, uint8_t tag[16]) {
    *written = 0;
    // The tag exists only after Final, so it is read last.
    return aes->mode == COMPAT_CRYPTO_AES_256_GCM && Start(aes, true) && Chain(aes, in, len, out, written) &&
           Final(aes, out, written) && EVP_CIPHER_CTX_ctrl(aes->ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
}

bool compat_crypto_aes_gcm_finish_decryption(compat_crypto_aes* aes, const uint8_t* in, size_t len, uint8_t* out,
                                             size_t* written, const uint8_t* tag, size_t tag_len) {
    *written = 0;
    if (aes->mode != COMPAT_CRYPTO_AES_256_GCM || tag_len < 4 || tag_len > 16) return false;
    // The expected tag must be set before Final, which does the comparison.
    return Start(aes, false) && Chain(aes, in, len, out, written) &&
           EVP_CIPHER_CTX_ctrl(aes->ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_len), const_cast<uint8_t*>(tag)) ==
               1 &&
           Final(aes, out, written);
}

void compat_crypto_aes_free(compat_crypto_aes* aes) {
    delete aes;
}

bool compat_crypto_aes_key_wrap(const uint8_t* kek, const uint8_t* in, size_t in_len, uint8_t* out) {
    return in_len >= 16 && in_len % 8 == 0 && KeyWrapOperation(true, kek, in, in_len, out);
}

bool compat_crypto_aes_key_unwrap(const uint8_t* kek, const uint8_t* in, size_t in_len, uint8_t* out) {
    // The smallest wrapped input is the 16-byte minimum plus the 8-byte integrity block.
    return in_len >= 24 && in_len % 8 == 0 && KeyWrapOperation(false, kek, in, in_len, out);
}

}  // extern "C"
