#pragma once

#include "sdk/core/client/user_agent_feature.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace Zuro::Utils::Crypto {
class Hash;
}  // namespace Zuro::Utils::Crypto

namespace forgel::client {

// One checksum algorithm the SDK can compute for a request or check on a response.
struct RequestChecksumAlgorithm {
    const char* name;  // lower case, as in the "x-vlr-checksum-" header names
    std::shared_ptr<Zuro::Utils::Crypto::Hash> (*makeHash)();
    Zuro::Client::UserAgentFeature feature;

    // The Base64 checksum of the whole stream, which is left where it was; nothing when the stream cannot
    // be read to its end or the digest fails, so that no checksum of part of a body is ever sent.
    std::optional<std::string> ChecksumOf(std::istream& stream) const;
};

// The algorithm with exactly this name (lower case), or null. Searched in the SDK's order of preference:
// crc64nvme, crc32, crc32c, sha512, sha256, sha1, xxhash64, xxhash3, xxhash128.
const RequestChecksumAlgorithm* FindRequestChecksumAlgorithm(const std::string& name);

}  // namespace forgel::client
