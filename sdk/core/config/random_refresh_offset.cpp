#include "sdk/core/config/random_refresh_offset.h"

#include <random>

namespace Zuro::Config {

int64_t RandomRefreshOffsetMs() {
    // One seed from the system's random device per draw; the distribution rejects rather than folds, so
    // no offset is favoured.
    std::random_device device;
    std::mt19937_64 generator(device());
    std::uniform_int_distribution<int64_t> offsets(300000, 600000);
    return offsets(generator);
}

}  // namespace Zuro::Config
