#pragma once

#include <string>

namespace Zuro::Client {

// The region signatures are computed for: global and FIPS spellings map to the region that signs them.
std::string ComputeSignerRegion(const std::string& region);

}  // namespace Zuro::Client
