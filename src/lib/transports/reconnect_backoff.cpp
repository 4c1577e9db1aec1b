/*
 * Works out how long to wait before a result request is retried, as a doubling cap and a random
 * draw beneath it.
 */
#include "src/lib/transports/reconnect_backoff.h"

#include <random>

namespace lumara::stream {

int64_t BackoffCap(int32_t attempts) {
    int64_t cap = 1000;
    for (int32_t i = 1; i < attempts && cap < 10000; ++i) cap *= 2;
    return cap < 10000 ? cap : 10000;
}

int64_t JitteredPause(int64_t cap_ms) {
    if (cap_ms <= 0) return 0;
    // Each thread seeds its own generator once, so concurrent draws share no state and need no
    // lock.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        const uint64_t seed = (static_cast<uint64_t>(device()) << 32) | device();
        return std::mt19937_64(seed);
    }();
    return std::uniform_int_distribution<int64_t>(cap_ms / 2, cap_ms)(generator);
}

}  // namespace lumara::stream
