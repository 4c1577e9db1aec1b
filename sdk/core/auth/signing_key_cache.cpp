/*
 * Keeps one derived signing key together with the inputs it came from. KeyFor hashes the secret,
 * compares under the reader lock, and on a miss derives without a lock before storing under the
 * writer lock.
 */
#include "sdk/core/auth/signing_key_cache.h"

#include "runtime/wrapper/crypto.h"
#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/memory/runtime_allocator.h"

#include <cstring>

namespace Zuro::Client::SigV4 {
namespace {

// False when the runtime could not hash: the caller then derives without keeping anything.
bool DigestOfSecret(const std::string& secretKey, std::array<unsigned char, 32>& digest) {
    Crt::Crypto::Hash hash = Crt::Crypto::Hash::CreateSHA256(Utils::Memory::GetRuntimeAllocator());
    Crt::Crypto::ByteVector output;
    output.reserve(digest.size());
    if (!hash || !hash.ComputeOneShot(reinterpret_cast<const uint8_t*>(secretKey.data()), secretKey.size(), output) ||
        output.size() != digest.size()) {
        return false;
    }
    std::memcpy(digest.data(), output.data(), digest.size());
    return true;
}

}  // namespace

// The caller must hold m_lock. The length check keeps a cache that has stored nothing from
// matching.
bool SigningKeyCache::Matches(const SecretDigest& secret, const std::string& date, const std::string& region,
                              const std::string& service) const {
    return m_key.GetLength() > 0 && secret == m_secretDigest && date == m_date && region == m_region &&
           service == m_service;
}

Utils::CryptoBuffer SigningKeyCache::KeyFor(const std::string& secretKey, const std::string& date,
                                            const std::string& region, const std::string& service, const char* logTag) {
    SecretDigest secret;
    if (!DigestOfSecret(secretKey, secret)) return ComputeLongLivedHash(secretKey, date, region, service, logTag);
    {
        Utils::Threading::ReaderLockGuard reader(m_lock);
        // The key is copied out while the reader lock is still held.
        if (Matches(secret, date, region, service)) return m_key;
    }
    // Threads that miss together may each derive; the last to store wins, and each returns the key
    // for its own inputs.
    Utils::CryptoBuffer key = ComputeLongLivedHash(secretKey, date, region, service, logTag);
    if (key.GetLength() == 0) return key;
    Utils::Threading::WriterLockGuard writer(m_lock);
    // Key and inputs change under one writer lock, so no reader can pair a key with another scope.
    m_key = key;
    m_secretDigest = secret;
    m_date = date;
    m_region = region;
    m_service = service;
    return key;
}

}  // namespace Zuro::Client::SigV4
