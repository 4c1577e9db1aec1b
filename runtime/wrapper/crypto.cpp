/*
 * Wraps the runtime's hashes, HMAC, random bytes and AES-256 ciphers in objects that own their
 * runtime state. Output is written to a scratch buffer by AppendFromRuntime and appended to the
 * caller's vector just when the step succeeds. The cipher factories go through
 * CipherBuilder::Build, which generates a missing key or IV, and the four data operations of a
 * cipher go through Run, which checks the state and records errors. A failed creation returns an
 * object with a null handle and an error code.
 */
#include "runtime/wrapper/crypto.h"

#include "runtime/cal/hash.h"
#include "runtime/cal/symmetric_cipher.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

#include <utility>

namespace Zuro::Crt::Crypto {
namespace {

zuro_allocator* OrDefault(zuro_allocator* allocator) {
    return allocator != nullptr ? allocator : zuro_default_allocator();
}

// Null data becomes an empty cursor whatever length came with it, so the runtime is not given a
// null pointer with a nonzero length.
zuro_byte_cursor Cursor(const uint8_t* data, std::size_t length) {
    return zuro_byte_cursor_from_array(data, data != nullptr ? length : 0);
}

// Runs a runtime step that appends to a scratch buffer, then moves what it wrote to the caller's vector.
// The scratch bytes may be key material or plaintext, so they are wiped before release.
template <typename Step>
bool AppendFromRuntime(std::size_t initialCapacity, ByteVector& output, Step step) {
    zuro_byte_buf scratch{};
    // A failed allocation returns before the step has run, so neither the hash or cipher state nor
    // output has changed.
    if (zuro_byte_buf_init(&scratch, zuro_default_allocator(), initialCapacity) != ZURO_OP_SUCCESS) return false;
    const bool ok = step(&scratch) == ZURO_OP_SUCCESS;
    // On failure, whatever the step had written is dropped, so output holds either the whole
    // result or exactly what it held before.
    if (ok) output.insert(output.end(), scratch.buffer, scratch.buffer + scratch.len);
    // Runs after success and failure alike, since a failed step may have left bytes in the buffer
    // too.
    zuro_byte_buf_clean_up_secure(&scratch);
    return ok;
}

void Destroy(zuro_hash* hash) {
    if (hash != nullptr) zuro_hash_destroy(hash);
}

// The cursor points into memory the cipher owns, so the bytes are copied to outlive it. An empty
// cursor is answered without touching its pointer.
ByteVector CopyOf(zuro_byte_cursor cursor) {
    return cursor.len > 0 ? ByteVector(cursor.ptr, cursor.ptr + cursor.len) : ByteVector();
}

}  // namespace

Hash::Hash(zuro_hash* hash) : m_hash(hash) {
    // Must be read straight after the failed creation, while the runtime's last error still
    // belongs to it.
    if (hash == nullptr) m_lastError = zuro_last_error_or_unknown();
}

Hash Hash::CreateMD5(zuro_allocator* allocator) {
    return Hash(zuro_md5_new(OrDefault(allocator)));
}
Hash Hash::CreateSHA1(zuro_allocator* allocator) {
    return Hash(zuro_sha1_new(OrDefault(allocator)));
}
Hash Hash::CreateSHA256(zuro_allocator* allocator) {
    return Hash(zuro_sha256_new(OrDefault(allocator)));
}
Hash Hash::CreateSHA512(zuro_allocator* allocator) {
    return Hash(zuro_sha512_new(OrDefault(allocator)));
}

// The source ends up without a hash and without an error: its DigestSize is 0, and its Update and
// Digest return false.
Hash::Hash(Hash&& other) noexcept
    : m_hash(std::exchange(other.m_hash, nullptr)), m_lastError(std::exchange(other.m_lastError, 0)) {}

Hash& Hash::operator=(Hash&& other) noexcept {
    if (this != &other) {
        // Releases the hash held so far, which nothing else would point to after the next line.
        // Self-assignment is excluded, as it would destroy the hash being kept.
        Destroy(m_hash);
        m_hash = std::exchange(other.m_hash, nullptr);
        m_lastError = std::exchange(other.m_lastError, 0);
    }
    return *this;
}

Hash::~Hash() {
    Destroy(m_hash);
}

std::size_t Hash::DigestSize() const {
    return m_hash != nullptr ? m_hash->digest_size : 0;
}

bool Hash::Update(const uint8_t* data, std::size_t length) {
    // A missing or no longer good hash is refused without changing m_lastError, which keeps the
    // code of the earlier failure. SymmetricCipher differs here and sets ZURO_ERROR_INVALID_STATE.
    if (m_hash == nullptr || !m_hash->good) return false;
    const zuro_byte_cursor input = Cursor(data, length);
    if (zuro_hash_update(m_hash, &input) != ZURO_OP_SUCCESS) {
        m_lastError = zuro_last_error();
        return false;
    }
    return true;
}

bool Hash::Digest(ByteVector& output, std::size_t truncateTo) {
    if (m_hash == nullptr || !m_hash->good) return false;
    // The full digest size is reserved whatever truncateTo says; the shortening is left to the
    // runtime's finalize call.
    const bool ok = AppendFromRuntime(m_hash->digest_size, output, [this, truncateTo](zuro_byte_buf* scratch) {
        return zuro_hash_finalize(m_hash, scratch, truncateTo);
    });
    // The error may come from allocating the scratch buffer as well as from finalizing.
    if (!ok) m_lastError = zuro_last_error();
    return ok;
}

// The digest covers everything given to this object before, not just this data, so the hash must
// be fresh for a true one-shot result. If Update fails, Digest is not called and output stays
// unchanged.
bool Hash::ComputeOneShot(const uint8_t* data, std::size_t length, ByteVector& output, std::size_t truncateTo) {
    return Update(data, length) && Digest(output, truncateTo);
}

// There is no object to keep an error here, so after a false return the reason is found in the
// runtime's last error. A null secret is used as an empty key.
bool ComputeSHA256HMAC(const uint8_t* secret, std::size_t secretLength, const uint8_t* input, std::size_t inputLength,
                       ByteVector& output, std::size_t truncateTo) {
    const zuro_byte_cursor key = Cursor(secret, secretLength);
    const zuro_byte_cursor data = Cursor(input, inputLength);
    return AppendFromRuntime(ZURO_SHA256_HMAC_LEN, output, [&](zuro_byte_buf* scratch) {
        return zuro_sha256_hmac_compute(zuro_default_allocator(), &key, &data, scratch, truncateTo);
    });
}

bool GenerateRandomBytes(ByteVector& output, std::size_t count) {
    // Asking for nothing succeeds without allocating a scratch buffer or calling the random
    // source.
    if (count == 0) return true;
    return AppendFromRuntime(
        count, output, [count](zuro_byte_buf* scratch) { return zuro_device_random_buffer_append(scratch, count); });
}

// Builds the runtime cipher, generating absent material first.
struct CipherBuilder {
    enum class Mode { Cbc, Ctr, Gcm, KeyWrap };

    // Settles the key first, then the IV, then creates the cipher and wipes a generated key. Each
    // failure on the way ends in Refused, so the caller gets an object in every case and finds the
    // reason in its error code. Material counts as absent just when the optional is empty: one
    // that holds a null pointer becomes an empty cursor and is passed on, and nothing is generated
    // in its place.
    static SymmetricCipher Build(Mode mode, const OptionalBytes& key, const OptionalBytes& iv, const OptionalBytes& aad,
                                 zuro_allocator* allocator) {
        // The cursors below point into these vectors without owning anything, so both must stay
        // alive and unchanged until the cipher has been created.
        ByteVector generatedKey;
        ByteVector generatedIv;
        std::optional<zuro_byte_cursor> keyCursor;
        std::optional<zuro_byte_cursor> ivCursor;
        if (key) {
            keyCursor = Cursor(key->data, key->length);
        } else if (!GenerateRandomBytes(generatedKey, ZURO_AES_256_KEY_BYTE_LEN)) {
            return Refused();
        } else {
            keyCursor = Cursor(generatedKey.data(), generatedKey.size());
        }
        // Key wrap takes no IV, so ivCursor stays empty in that mode and its branch of the switch
        // must not dereference it.
        if (mode != Mode::KeyWrap) {
            if (iv) {
                ivCursor = Cursor(iv->data, iv->length);
            } else {
                const std::size_t ivLength =
                    mode == Mode::Gcm ? ZURO_AES_256_GCM_IV_LEN : ZURO_AES_256_CIPHER_BLOCK_SIZE;
                // In CTR mode the last four bytes of the block are the counter. With AES's 16-byte
                // block, 12 bytes are random and the next line adds 0, 0, 0, 1, which is a
                // big-endian counter starting at 1.
                const std::size_t randomLength = mode == Mode::Ctr ? ivLength - 4 : ivLength;
                // A key may already have been generated by now, so this refusal wipes it. With a
                // caller's key the vector is empty.
                if (!GenerateRandomBytes(generatedIv, randomLength)) return Refused(generatedKey);
                if (mode == Mode::Ctr) generatedIv.insert(generatedIv.end(), {0, 0, 0, 1});
                ivCursor = Cursor(generatedIv.data(), generatedIv.size());
            }
        }
        zuro_allocator* const owner = OrDefault(allocator);
        zuro_symmetric_cipher* cipher = nullptr;
        switch (mode) {
            case Mode::Cbc: cipher = zuro_aes_cbc_256_new(owner, &*keyCursor, &*ivCursor); break;
            case Mode::Ctr: cipher = zuro_aes_ctr_256_new(owner, &*keyCursor, &*ivCursor); break;
            case Mode::Gcm: {
                std::optional<zuro_byte_cursor> aadCursor;
                if (aad) aadCursor = Cursor(aad->data, aad->length);
                // Absent additional data is passed as a null pointer, while data that is present
                // but empty is passed as a pointer to an empty cursor.
                cipher = zuro_aes_gcm_256_new(owner, &*keyCursor, &*ivCursor, aadCursor ? &*aadCursor : nullptr);
                break;
            }
            case Mode::KeyWrap: cipher = zuro_aes_keywrap_256_new(owner, &*keyCursor); break;
        }
        // This has to wait until the switch is done, because keyCursor points at these bytes. The
        // cursor must not be used afterwards. Whoever needs the generated key reads it from the
        // cipher with GetKey.
        Wipe(generatedKey);
        // The last error is consulted just for a null cipher, since after a success it could still
        // hold the code of some earlier call.
        const int error = cipher == nullptr ? zuro_last_error_or_unknown() : 0;
        return SymmetricCipher(cipher, error);
    }

    static SymmetricCipher Refused(ByteVector& material) {
        Wipe(material);
        return Refused();
    }
    static SymmetricCipher Refused() { return SymmetricCipher(nullptr, zuro_last_error_or_unknown()); }

    static void Wipe(ByteVector& material) {
        // The view spans the vector's current size, so the zeroing must come before clear, which
        // would set that size to 0 and leave the bytes in memory.
        zuro_byte_buf view = zuro_byte_buf_from_array(material.data(), material.size());
        zuro_byte_buf_secure_zero(&view);
        material.clear();
    }
};

SymmetricCipher SymmetricCipher::CreateAES_256_CBC_Cipher(const OptionalBytes& key, const OptionalBytes& iv,
                                                          zuro_allocator* allocator) {
    return CipherBuilder::Build(CipherBuilder::Mode::Cbc, key, iv, std::nullopt, allocator);
}
SymmetricCipher SymmetricCipher::CreateAES_256_CTR_Cipher(const OptionalBytes& key, const OptionalBytes& iv,
                                                          zuro_allocator* allocator) {
    return CipherBuilder::Build(CipherBuilder::Mode::Ctr, key, iv, std::nullopt, allocator);
}
SymmetricCipher SymmetricCipher::CreateAES_256_GCM_Cipher(const OptionalBytes& key, const OptionalBytes& iv,
                                                          const OptionalBytes& aad, zuro_allocator* allocator) {
    return CipherBuilder::Build(CipherBuilder::Mode::Gcm, key, iv, aad, allocator);
}
// Wrapping uses neither an IV nor additional data, so both go in as empty optionals, and Build
// generates at most a key.
SymmetricCipher SymmetricCipher::CreateAES_256_KeyWrap_Cipher(const OptionalBytes& key, zuro_allocator* allocator) {
    return CipherBuilder::Build(CipherBuilder::Mode::KeyWrap, key, std::nullopt, std::nullopt, allocator);
}

SymmetricCipher::SymmetricCipher(SymmetricCipher&& other) noexcept
    : m_cipher(std::exchange(other.m_cipher, nullptr)), m_lastError(std::exchange(other.m_lastError, 0)) {}

SymmetricCipher& SymmetricCipher::operator=(SymmetricCipher&& other) noexcept {
    if (this != &other) {
        // The cipher held so far is destroyed before its pointer is overwritten. Self-assignment
        // is skipped, since it would destroy the cipher that is to be kept.
        zuro_symmetric_cipher_destroy(m_cipher);
        m_cipher = std::exchange(other.m_cipher, nullptr);
        m_lastError = std::exchange(other.m_lastError, 0);
    }
    return *this;
}

SymmetricCipher::~SymmetricCipher() {
    zuro_symmetric_cipher_destroy(m_cipher);
}

// The operation is a plain function pointer, so the lambdas given to it capture nothing and
// receive the cipher, the input and the output as arguments. The state is checked before the
// operation starts, and a refused call reports ZURO_ERROR_INVALID_STATE in place of the error that
// spoiled the cipher.
bool SymmetricCipher::Run(bool (*operation)(zuro_symmetric_cipher*, const uint8_t*, std::size_t, ByteVector&),
                          const uint8_t* data, std::size_t length, ByteVector& output) {
    if (!IsGood()) {
        m_lastError = ZURO_ERROR_INVALID_STATE;
        return false;
    }
    if (!operation(m_cipher, data, length, output)) {
        m_lastError = zuro_last_error_or_unknown();
        return false;
    }
    return true;
}

bool SymmetricCipher::Encrypt(const uint8_t* data, std::size_t length, ByteVector& output) {
    return Run(
        [](zuro_symmetric_cipher* cipher, const uint8_t* bytes, std::size_t count, ByteVector& out) {
            // The extra block leaves room for bytes the cipher kept back from earlier calls. In
            // CBC, with 15 bytes waiting, an input of 17 completes 32 bytes of output, and 17 + 16
            // = 33 bytes are reserved.
            return AppendFromRuntime(count + ZURO_AES_256_CIPHER_BLOCK_SIZE, out, [&](zuro_byte_buf* scratch) {
                return zuro_symmetric_cipher_encrypt(cipher, Cursor(bytes, count), scratch);
            });
        },
        data, length, output);
}

// Can be called repeatedly with consecutive pieces. Each call appends what the cipher releases,
// which need not be as long as the piece passed in, and FinalizeDecryption gives the rest.
bool SymmetricCipher::Decrypt(const uint8_t* data, std::size_t length, ByteVector& output) {
    return Run(
        [](zuro_symmetric_cipher* cipher, const uint8_t* bytes, std::size_t count, ByteVector& out) {
            return AppendFromRuntime(count + ZURO_AES_256_CIPHER_BLOCK_SIZE, out, [&](zuro_byte_buf* scratch) {
                return zuro_symmetric_cipher_decrypt(cipher, Cursor(bytes, count), scratch);
            });
        },
        data, length, output);
}

bool SymmetricCipher::FinalizeEncryption(ByteVector& output) {
    return Run(
        [](zuro_symmetric_cipher* cipher, const uint8_t*, std::size_t, ByteVector& out) {
            // Finalizing takes no new input, so the scratch size cannot follow a length and starts
            // at two blocks. Run is given null and 0, and the lambda ignores them.
            return AppendFromRuntime(2 * ZURO_AES_256_CIPHER_BLOCK_SIZE, out, [&](zuro_byte_buf* scratch) {
                return zuro_symmetric_cipher_finalize_encryption(cipher, scratch);
            });
        },
        nullptr, 0, output);
}

// In GCM mode the expected tag has to be set with SetTag before this call, as the tag is verified
// here. When it returns false, the bytes that earlier Decrypt calls appended are still in the
// caller's vector and must not be used as authenticated plaintext.
bool SymmetricCipher::FinalizeDecryption(ByteVector& output) {
    return Run(
        [](zuro_symmetric_cipher* cipher, const uint8_t*, std::size_t, ByteVector& out) {
            return AppendFromRuntime(2 * ZURO_AES_256_CIPHER_BLOCK_SIZE, out, [&](zuro_byte_buf* scratch) {
                return zuro_symmetric_cipher_finalize_decryption(cipher, scratch);
            });
        },
        nullptr, 0, output);
}

bool SymmetricCipher::Reset() {
    // Just a missing cipher is refused. IsGood is not asked, so a cipher that has gone bad can
    // still be handed to the runtime's reset.
    if (m_cipher == nullptr) {
        m_lastError = ZURO_ERROR_INVALID_STATE;
        return false;
    }
    if (zuro_symmetric_cipher_reset(m_cipher) != ZURO_OP_SUCCESS) {
        m_lastError = zuro_last_error_or_unknown();
        return false;
    }
    // A successful reset also clears the recorded error; successful calls to Run or SetTag leave
    // an older code in place.
    m_lastError = 0;
    return true;
}

// Returns a copy of the key in use, whether the caller supplied it or Build generated it. The copy
// is not wiped on release, so that is up to the caller. Without a cipher the result is empty.
ByteVector SymmetricCipher::GetKey() const {
    return m_cipher != nullptr ? CopyOf(zuro_symmetric_cipher_get_key(m_cipher)) : ByteVector();
}
ByteVector SymmetricCipher::GetIV() const {
    return m_cipher != nullptr ? CopyOf(zuro_symmetric_cipher_get_initialization_vector(m_cipher)) : ByteVector();
}
// In GCM encryption the tag covers the whole message, so it is complete after FinalizeEncryption
// and should be read then.
ByteVector SymmetricCipher::GetTag() const {
    return m_cipher != nullptr ? CopyOf(zuro_symmetric_cipher_get_tag(m_cipher)) : ByteVector();
}

bool SymmetricCipher::SetTag(const uint8_t* data, std::size_t length) {
    if (m_cipher == nullptr) {
        m_lastError = ZURO_ERROR_INVALID_STATE;
        return false;
    }
    // Null data reaches the runtime as a tag of length zero, and the runtime decides whether to
    // accept it.
    if (zuro_symmetric_cipher_set_tag(m_cipher, Cursor(data, length)) != ZURO_OP_SUCCESS) {
        m_lastError = zuro_last_error_or_unknown();
        return false;
    }
    return true;
}

bool SymmetricCipher::IsGood() const {
    return m_cipher != nullptr && zuro_symmetric_cipher_is_good(m_cipher);
}

CipherState SymmetricCipher::GetState() const {
    // The runtime's state is cast by its number, so CipherState must keep the same values as the
    // runtime's enumeration. Without a cipher the state is Error, in line with IsGood returning
    // false.
    return m_cipher != nullptr ? static_cast<CipherState>(zuro_symmetric_cipher_get_state(m_cipher))
                               : CipherState::Error;
}

}  // namespace Zuro::Crt::Crypto
