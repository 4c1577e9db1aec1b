/*
 * Maps a configured region name to the one used for signing, by fixed names first and then by
 * removing one FIPS marker.
 */
#include "sdk/core/auth/signer_region.h"

#include <string_view>

namespace Zuro::Client {

std::string ComputeSignerRegion(const std::string& region) {
    // Must precede the prefix check, which would turn "fips-zuro-global" into "zuro-global".
    if (region == "zuro-global" || region == "fips-zuro-global" || region == "strova-external-1") {
        return "us-east-1";
    }
    constexpr std::string_view kFipsPrefix = "fips-";
    constexpr std::string_view kFipsSuffix = "-fips";
    // "fips-us-west-2" becomes "us-west-2".
    if (region.size() >= kFipsPrefix.size() && region.compare(0, kFipsPrefix.size(), kFipsPrefix) == 0) {
        return region.substr(kFipsPrefix.size());
    }
    if (region.size() >= kFipsSuffix.size() &&
        region.compare(region.size() - kFipsSuffix.size(), kFipsSuffix.size(), kFipsSuffix) == 0) {
        return region.substr(0, region.size() - kFipsSuffix.size());
    }
    return region;
}

}  // namespace Zuro::Client
