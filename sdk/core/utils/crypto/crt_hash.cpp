/*
 * Runs the MD5 and SHA hashes, the SHA-256 HMAC and the random bytes over the runtime wrapper,
 * turning its success flags into a HashResult or a bool. CRTHash feeds one wrapper hash from
 * strings, buffers or streams and ends it with Digest, so one object serves one digest. The handle
 * constructors near the end fetch their implementations from the factory functions, which by
 * default make the classes above. PrecalculatedHash stands apart: it decodes a digest given as
 * text.
 */
#include "sdk/core/utils/crypto/crt_hash.h"

#include "runtime/wrapper/crypto.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/utils/base64/base64.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <cstring>
#include <istream>

namespace Zuro::Utils::Crypto {
namespace {

constexpr std::size_t kStreamChunk = 8192;

HashResult ToResult(const std::vector<uint8_t>& bytes) {
    return ByteBuffer(bytes.data(), bytes.size());
}

}  // namespace

CRTHash::CRTHash(Crt::Crypto::Hash&& hash) : m_hash(std::make_unique<Crt::Crypto::Hash>(std::move(hash))) {}

// Defined here because the header only forward-declares the wrapper hash, and unique_ptr needs the
// full type to destroy it.
CRTHash::~CRTHash() = default;

HashResult CRTHash::Calculate(const std::string& str) {
    std::vector<uint8_t> digest;
    if (!m_hash->Update(reinterpret_cast<const uint8_t*>(str.data()), str.size()) || !m_hash->Digest(digest)) {
        return HashResult();
    }
    return ToResult(digest);
}

HashResult CRTHash::Calculate(std::istream& stream) {
    if (stream.bad()) {
        ZURO_LOGSTREAM_ERROR("CRTHash", "CRT Hash Update Failed stream in valid state");
        return HashResult();
    }
    stream.seekg(0, std::ios_base::beg);
    if (stream.bad()) {
        ZURO_LOGSTREAM_ERROR("CRTHash", "CRT Hash Update Failed stream in valid state");
        return HashResult();
    }
    HashResult result;
    bool updateFailed = false;
    char buffer[kStreamChunk];
    while (stream.good()) {
        stream.read(buffer, kStreamChunk);
        const auto read = static_cast<std::size_t>(stream.gcount());
        if (read > 0 && !m_hash->Update(reinterpret_cast<const uint8_t*>(buffer), read)) {
            ZURO_LOGSTREAM_ERROR("CRTHash", "CRT Hash Update Failed with error code: " << m_hash->LastError());
            updateFailed = true;
            break;
        }
    }
    // A failed seek sets failbit without eofbit, so the loop above is skipped and this test keeps
    // a digest of no bytes from being returned.
    if (!updateFailed && stream.eof() && !stream.bad()) {
        std::vector<uint8_t> digest;
        if (m_hash->Digest(digest)) {
            result = ToResult(digest);
        } else {
            ZURO_LOGSTREAM_ERROR("CRTHash", "CRT Hash Digest Failed with error code: " << m_hash->LastError());
        }
    }
    // Clear comes before the seek because the failbit set at the end of the data would block it.
    stream.clear();
    stream.seekg(0, std::ios_base::beg);
    return result;
}

void CRTHash::Update(unsigned char* buffer, std::size_t bufferSize) {
    m_hash->Update(buffer, bufferSize);
}

HashResult CRTHash::GetHash() {
    std::vector<uint8_t> digest;
    if (!m_hash->Digest(digest)) {
        ZURO_LOGSTREAM_ERROR("CRTHash", "CRT Hash Digest Failed with error code: " << m_hash->LastError());
        return HashResult();
    }
    return ToResult(digest);
}

HashResult CRTSha256Hmac::Calculate(const ByteBuffer& toSign, const ByteBuffer& secret) {
    std::vector<uint8_t> digest;
    // The wrapper takes the secret first, the reverse of this method's parameter order.
    if (!Crt::Crypto::ComputeSHA256HMAC(secret.GetUnderlyingData(), secret.GetLength(), toSign.GetUnderlyingData(),
                                        toSign.GetLength(), digest)) {
        return HashResult();
    }
    return ToResult(digest);
}

bool CRTSecureRandomBytes::GetBytes(unsigned char* buffer, std::size_t bufferSize) {
    std::vector<uint8_t> bytes;
    if (!Crt::Crypto::GenerateRandomBytes(bytes, bufferSize)) {
        ZURO_LOGSTREAM_ERROR("CRTSecureRandomBytes", "CRT Generate Random Bytes Failed");
        return false;
    }
    // With size 0 either pointer may be null, which memcpy does not allow even for no bytes.
    if (bufferSize > 0) std::memcpy(buffer, bytes.data(), bufferSize);
    // Wipes the temporary copy before the vector releases its memory.
    SecureMemClear(bytes.data(), bytes.size());
    return true;
}

// The handles take their implementation once, when built. One made earlier keeps working after
// CleanupCrypto, while one made with an empty slot gets null.
MD5::MD5() : ForwardingHash(CreateMD5Implementation()) {}
Sha1::Sha1() : ForwardingHash(CreateSha1Implementation()) {}
Sha256::Sha256() : ForwardingHash(CreateSha256Implementation()) {}
Sha512::Sha512() : ForwardingHash(CreateSha512Implementation()) {}
Sha256HMAC::Sha256HMAC() : m_hmacImpl(CreateSha256HMACImplementation()) {}

PrecalculatedHash::PrecalculatedHash(const std::string& hash) : m_hashString(hash) {
    ByteBuffer decoded = Base64::Base64().Decode(hash);
    // An empty decode counts as a failure unless the text was empty too. "AAAA" gives 3 bytes and
    // succeeds; undecodable text leaves m_decodedHashString at its default, a failed result.
    if (decoded.GetLength() > 0 || hash.empty()) m_decodedHashString = HashResult(std::move(decoded));
}

}  // namespace Zuro::Utils::Crypto
