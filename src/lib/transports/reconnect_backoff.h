#pragma once

#include <cstdint>

namespace lumara::stream {

// How the result transports ride out a connection the service refuses or resets (it restarts, a proxy between
// cuts): a piece of a result is asked for at most kReconnectRequests times, each retry after a pause drawn
// from the upper half of a cap that doubles from one second. A refusal of up to 7.5 s is thus ridden out
// whatever the draws, and the pauses of one piece add up to at most 15 s.
inline constexpr int32_t kReconnectRequests = 5;
// A client that retries by itself may spend long on each request: no request starts this late after the first.
inline constexpr int64_t kReconnectWindowMs = 15000;

// The back-off cap in milliseconds before retry n (1, 2, ...): 1000, 2000, 4000, 8000, then 10000.
int64_t BackoffCap(int32_t attempts);

// A pause drawn evenly from [cap / 2, cap] milliseconds: readers that failed together spread their retries,
// and none retries so soon that a refusal of a few seconds outlasts every attempt.
int64_t JitteredPause(int64_t cap_ms);

}  // namespace lumara::stream
