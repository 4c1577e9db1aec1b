#pragma once

#include "sdk/core/utils/array.h"
#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <array>
#include <string>

namespace Zuro::Client::SigV4 {

// The signing key a signer derived last (four HMACs over the secret, the day, the region and the service),
// kept for the next requests of the same scope: a signer derives one key a day instead of one per request.
// The secret is not kept: the SHA-256 of the secret the key came from tells whether the credentials
// changed. The key itself zeroes its bytes when replaced or dropped. Safe to use from several threads.
class SigningKeyCache {
public:
    SigningKeyCache() = default;
    SigningKeyCache(const SigningKeyCache&) = delete;
    SigningKeyCache& operator=(const SigningKeyCache&) = delete;

    // The signing key of these inputs, as SigV4::ComputeLongLivedHash derives it; empty when the derivation
    // failed (logged under logTag; nothing is kept then).
    Utils::CryptoBuffer KeyFor(const std::string& secretKey, const std::string& date, const std::string& region,
                               const std::string& service, const char* logTag);

private:
    using SecretDigest = std::array<unsigned char, 32>;

    bool Matches(const SecretDigest& secret, const std::string& date, const std::string& region,
                 const std::string& service) const;

    Utils::Threading::ReaderWriterLock m_lock;
    Utils::CryptoBuffer m_key;
    SecretDigest m_secretDigest{};
    std::string m_date;
    std::string m_region;
    std::string m_service;
};

}  // namespace Zuro::Client::SigV4
