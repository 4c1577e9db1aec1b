#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/date/date_time.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Zuro::Internal {

// A client's estimate of server time minus local time, in milliseconds. Shared by every call of the
// client; the request loops replace it with an atomic exchange and read it with an atomic load.
using ClientSkew = std::atomic<int64_t>;

}  // namespace Zuro::Internal

namespace Zuro::Client {

class RetryStrategy;

// The value of the "vlr-sdk-request" header: which attempt of how many this is, and until when the
// service may still act on it.
struct RequestInfo {
    Utils::DateTime ttl;
    int32_t attempt = 1;
    int32_t maxAttempts = 0;

    // "ttl=<basic ISO time>; " only when a time-to-live was set, then "attempt=<n>", then "; max=<m>"
    // only when a maximum is known.
    std::string ToString() const;
};

// What one reply says about the server's clock, and the two local times that bracket the exchange.
struct ServerTimeRecord {
    std::optional<Utils::DateTime> serverTime;
    Utils::DateTime requestTime;
    Utils::DateTime responseTime;
    bool hasAgeHeader = false;
};

// The "date" header (any case) when it parses; an "age" header marks the reply as served from a cache.
ServerTimeRecord GetServerTimeFromResponse(const Http::HeaderValueCollection& headers,
                                           const Utils::DateTime& requestTime, const Utils::DateTime& responseTime);

// Stores server time minus response time when the record can be trusted: a parsed date, no cache age and
// an exchange of at most 15 minutes. Returns the stored skew, or nothing with the cell left as it was.
std::optional<std::chrono::milliseconds> UpdateClockSkew(Internal::ClientSkew& skew, const ServerTimeRecord& record);

// The "X-Vlr-Date" header of the error's response, else its "date" header (any case), parsed in any of
// the known formats. The default DateTime when neither exists; an invalid one when the text does not parse.
Utils::DateTime GetServerTimeFromError(ZUROError<CoreErrors> error);

// The legacy strategy reports no maximum on the first attempt of a call.
bool IsLegacyRetryStrategy(const std::shared_ptr<RetryStrategy>& strategy);

}  // namespace Zuro::Client
