#pragma once

#include <cstdint>

namespace Zuro::Utils::RateLimits {

// Limits the bytes a client sends or reads. No limiter is installed unless a caller provides one.
class RateLimiterInterface {
public:
    virtual ~RateLimiterInterface() = default;
    // Cost in bytes; 0 means the cost may be paid now, otherwise the delay in milliseconds.
    virtual int64_t ApplyCost(int64_t cost) = 0;
    // Blocks the caller until the limiter's budget allows the cost.
    virtual void ApplyAndPayForCost(int64_t cost) = 0;
    virtual void SetRate(int64_t rate, bool resetAccumulator = false) = 0;
};

}  // namespace Zuro::Utils::RateLimits
