#pragma once

#include <cstdint>

namespace Zuro::Config {

// How long past now stale instance-profile credentials are kept before the next refresh: a uniform draw
// from 300000 to 600000 milliseconds inclusive, so many processes started together do not refresh in step.
int64_t RandomRefreshOffsetMs();

}  // namespace Zuro::Config
