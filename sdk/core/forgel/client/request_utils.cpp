/*
 * Reads the server's clock out of reply headers, turns it into the client's stored clock offset
 * and formats the attempt details sent with a request. A caller builds a record with
 * GetServerTimeFromResponse and hands it to UpdateClockSkew, which decides whether the skew cell
 * changes. Error replies take a separate path that returns only a time.
 */
#include "sdk/core/forgel/client/request_utils.h"

#include "sdk/core/client/retry/retry_strategy.h"

#include <strings.h>
#include <cstring>

namespace Zuro::Client {
namespace {

// Replies keep header names as the transport stored them; the names compare without case.
const std::string* FindHeader(const Http::HeaderValueCollection& headers, const char* name) {
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name) == 0) return &header.second;
    }
    return nullptr;
}

constexpr std::chrono::milliseconds kLongestTrustedExchange{900000};

}  // namespace

std::string RequestInfo::ToString() const {
    std::string text;
    // A default DateTime means that no time-to-live was set; attempt 2 of 3 then gives "attempt=2;
    // max=3".
    if (ttl.WasParseSuccessful() && ttl != Utils::DateTime()) {
        text += "ttl=" + ttl.ToGmtString("%Y%m%dT%H%M%SZ") + "; ";
    }
    text += "attempt=" + std::to_string(attempt);
    if (maxAttempts > 0) text += "; max=" + std::to_string(maxAttempts);
    return text;
}

ServerTimeRecord GetServerTimeFromResponse(const Http::HeaderValueCollection& headers,
                                           const Utils::DateTime& requestTime, const Utils::DateTime& responseTime) {
    ServerTimeRecord record;
    record.requestTime = requestTime;
    record.responseTime = responseTime;
    if (const std::string* date = FindHeader(headers, "date")) {
        Utils::DateTime serverTime(*date, Utils::DateFormat::AutoDetect);
        // A date that does not parse leaves serverTime empty, and UpdateClockSkew then stores
        // nothing.
        if (serverTime.WasParseSuccessful()) record.serverTime = serverTime;
    }
    record.hasAgeHeader = FindHeader(headers, "age") != nullptr;
    return record;
}

std::optional<std::chrono::milliseconds> UpdateClockSkew(Internal::ClientSkew& skew, const ServerTimeRecord& record) {
    if (!record.serverTime || record.hasAgeHeader) return std::nullopt;
    if (record.responseTime - record.requestTime > kLongestTrustedExchange) return std::nullopt;
    // Positive when the server is ahead: 10:00:05 from the server against a local 10:00:02 gives
    // 3000 ms.
    const std::chrono::milliseconds newSkew = *record.serverTime - record.responseTime;
    skew.exchange(newSkew.count());
    return newSkew;
}

Utils::DateTime GetServerTimeFromError(ZUROError<CoreErrors> error) {
    const Http::HeaderValueCollection& headers = error.GetResponseHeaders();
    const std::string* value = FindHeader(headers, "X-Vlr-Date");
    if (value == nullptr) value = FindHeader(headers, "date");
    if (value == nullptr) return Utils::DateTime();
    return Utils::DateTime(*value, Utils::DateFormat::AutoDetect);
}

bool IsLegacyRetryStrategy(const std::shared_ptr<RetryStrategy>& strategy) {
    // A null strategy is not legacy and must be ruled out before its name is read.
    return strategy != nullptr && std::strcmp(strategy->GetStrategyName(), "default") == 0;
}

}  // namespace Zuro::Client
