/*
 * Feeds strings, buffers and streams into one runtime xxHash state and reads digests from it. Both
 * Calculate forms end in GetHash, so the digest length is checked in one place, and since nothing
 * resets the state, a call continues from the data before it. Failures are logged here and reach
 * the caller as a default HashResult, except in Update, which can only log.
 */
#include "sdk/core/utils/crypto/crt_xxhash.h"

#include "runtime/common/error.h"
#include "runtime/wrapper/checksum.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <istream>
#include <vector>

namespace Zuro::Utils::Crypto {
namespace {

constexpr const char* kTag = "CrtXXHashImpl";
constexpr std::size_t kStreamChunk = 8192;

const char* ErrorText(int code) {
    return zuro_error_debug_str(code);
}

}  // namespace

// The callable runs once, here, and is not kept; the object owns the state it returns.
template <std::size_t DigestSize>
CrtXXHashImpl<DigestSize>::CrtXXHashImpl(const std::function<Crt::Checksum::XXHash()>& create)
    : m_hash(std::make_unique<Crt::Checksum::XXHash>(create())) {}

template <std::size_t DigestSize>
CrtXXHashImpl<DigestSize>::~CrtXXHashImpl() = default;

template <std::size_t DigestSize>
HashResult CrtXXHashImpl<DigestSize>::Calculate(std::istream& stream) {
    if (stream.bad()) {
        ZURO_LOGSTREAM_ERROR(kTag, "XXHash stream in invalid state");
        return HashResult();
    }
    stream.seekg(0, std::ios_base::beg);
    if (stream.bad()) {
        ZURO_LOGSTREAM_ERROR(kTag, "XXHash stream in invalid state");
        return HashResult();
    }
    char buffer[kStreamChunk];
    while (stream.good()) {
        stream.read(buffer, kStreamChunk);
        const auto read = static_cast<std::size_t>(stream.gcount());
        if (read > 0) Update(reinterpret_cast<unsigned char*>(buffer), read);
    }
    HashResult result;
    // True only if the data was read to its end. A failed seek leaves eofbit unset and ends in the
    // other branch.
    if (stream.eof() && !stream.bad()) {
        result = GetHash();
    } else {
        ZURO_LOGSTREAM_ERROR(kTag, "XXHash stream in invalid state");
    }
    // The stream goes back to its start, not to its earlier position.
    stream.clear();
    stream.seekg(0, std::ios_base::beg);
    return result;
}

template <std::size_t DigestSize>
HashResult CrtXXHashImpl<DigestSize>::Calculate(const std::string& str) {
    if (!m_hash->Update(reinterpret_cast<const uint8_t*>(str.data()), str.size())) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to update hash " << ErrorText(m_hash->LastError()));
        return HashResult();
    }
    return GetHash();
}

template <std::size_t DigestSize>
void CrtXXHashImpl<DigestSize>::Update(unsigned char* buffer, std::size_t bufferSize) {
    if (!m_hash->Update(buffer, bufferSize)) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to update hash " << ErrorText(m_hash->LastError()));
    }
}

template <std::size_t DigestSize>
HashResult CrtXXHashImpl<DigestSize>::GetHash() {
    std::vector<uint8_t> digest;
    digest.reserve(DigestSize);
    // A state that does not match the template argument fails here: an 8-byte digest in
    // CrtXXHashImpl<16> gives 8 != 16.
    if (!m_hash->Digest(digest) || digest.size() != DigestSize) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to digest hash " << ErrorText(m_hash->LastError()));
        return HashResult();
    }
    return ByteBuffer(digest.data(), digest.size());
}

// These two match the extern declarations in the header; another digest size needs an entry in
// both places.
template class CrtXXHashImpl<8>;
template class CrtXXHashImpl<16>;

}  // namespace Zuro::Utils::Crypto
