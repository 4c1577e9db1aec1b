#pragma once

#include <chrono>
#include <cstdint>

namespace Zuro::Crt::Auth {

// The last second since the epoch the system clock can hold (in 2262): a credential source may answer with
// any number, and an expiry past this one would wrap wherever it is turned into a time point or added to.
inline constexpr uint64_t kLatestExpirySeconds = static_cast<uint64_t>(
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count());

// Whole seconds of a finite, non-negative count read from a reply, held at kLatestExpirySeconds (converting a
// larger double to an integer would be undefined).
inline uint64_t HeldExpirySeconds(double seconds) {
    return seconds < static_cast<double>(kLatestExpirySeconds) ? static_cast<uint64_t>(seconds)
                                                               : kLatestExpirySeconds;
}

}  // namespace Zuro::Crt::Auth
