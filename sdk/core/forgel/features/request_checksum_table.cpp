/*
 * Keeps a fixed table that ties each checksum name to a factory for its hash and a user-agent
 * feature. A lookup hands out a pointer into that table, which stays valid for the life of the
 * program and must not be freed. Computing a checksum makes a new hash object each time, so calls
 * share no hash state.
 */
#include "sdk/core/forgel/features/request_checksum_table.h"

#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"

#include <array>
#include <istream>

namespace forgel::client {

namespace {

using Zuro::Client::UserAgentFeature;
using namespace Zuro::Utils::Crypto;
using namespace Zuro::Utils::Checksum;

// Returning the base type gives all factories one signature, so they fit the table's plain
// function pointer.
template <typename HASH>
std::shared_ptr<Hash> Make() {
    return std::make_shared<HASH>();
}

// A constant table: initialised before any thread can reach it and never written afterwards.
constexpr std::array<RequestChecksumAlgorithm, 9> kAlgorithms{{
    {"crc64nvme", &Make<CRC64>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC64},
    {"crc32", &Make<CRC32>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC32},
    {"crc32c", &Make<CRC32C>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC32C},
    {"sha512", &Make<Sha512>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_SHA512},
    {"sha256", &Make<Sha256>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_SHA256},
    {"sha1", &Make<Sha1>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_SHA1},
    {"xxhash64", &Make<XXHash64>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_XXHASH64},
    {"xxhash3", &Make<XXHash3>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_XXHASH3},
    {"xxhash128", &Make<XXHash128>, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_XXHASH128},
}};

}  // namespace

// Encodes the raw digest bytes, not their hexadecimal text: the four CRC32 bytes of "hello" become
// "NhCmhg==".
std::optional<std::string> RequestChecksumAlgorithm::ChecksumOf(std::istream& stream) const {
    const HashResult digest = makeHash()->Calculate(stream);
    if (!digest.IsSuccess()) return std::nullopt;
    return Zuro::Utils::HashingUtils::Base64Encode(digest.GetResult());
}

// Case counts: "crc32" is found, "CRC32" gives null.
const RequestChecksumAlgorithm* FindRequestChecksumAlgorithm(const std::string& name) {
    for (const RequestChecksumAlgorithm& algorithm : kAlgorithms) {
        if (name == algorithm.name) return &algorithm;
    }
    return nullptr;
}

}  // namespace forgel::client
