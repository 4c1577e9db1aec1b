#pragma once

#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/forgel/client/request_utils.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/date/date_time.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zuro {
class VelarinWebServiceRequest;
namespace Http {
class HttpRequest;
}  // namespace Http
}  // namespace Zuro

namespace forgel::interceptor {
class InterceptorContext;
}  // namespace forgel::interceptor

namespace Zuro::Client {

// What the attempts of one service call share. The synchronous loop and the asynchronous road run the same
// steps over it: start the call, begin an attempt, conclude it (retry or stop), finish the call.
struct CallAttempts {
    CallAttempts(const Http::URI& uri, const VelarinWebServiceRequest& request, Http::HttpMethod method,
                 const char* signerName, const char* signerRegionOverride, const char* signerServiceNameOverride)
        : uri(uri),
          request(request),
          method(method),
          signerName(signerName != nullptr ? std::optional<std::string>(signerName) : std::nullopt),
          signerRegion(signerRegionOverride != nullptr ? std::optional<std::string>(signerRegionOverride)
                                                       : std::nullopt),
          signerServiceName(signerServiceNameOverride != nullptr ? std::optional<std::string>(signerServiceNameOverride)
                                                                 : std::nullopt) {}
    CallAttempts(const CallAttempts&) = delete;
    CallAttempts& operator=(const CallAttempts&) = delete;

    static const char* Text(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

    const Http::URI uri;
    // The caller's request, which outlives the call.
    const VelarinWebServiceRequest& request;
    const Http::HttpMethod method;
    const std::optional<std::string> signerName;
    // The region a redirect named takes the place of the caller's.
    std::optional<std::string> signerRegion;
    const std::optional<std::string> signerServiceName;

    std::string requestName;
    std::shared_ptr<forgel::components::tracing::Meter> meter;
    forgel::components::tracing::Attributes attributes;
    std::vector<void*> monitoringContexts;
    std::string invocationId;
    RequestInfo requestInfo;
    // The client's clock skew as this call last read it.
    int64_t skew = 0;
    int32_t retryCount = 0;
    long redirects = 0;
    long maxRedirects = 1;
    // The HTTP request of the current attempt; a retry gets a fresh one.
    std::shared_ptr<Http::HttpRequest> httpRequest;
    Utils::DateTime requestStart;
    HttpResponseOutcome outcome;
    ZUROError<CoreErrors> lastError;
};

// One call on the asynchronous road, shared by the callbacks the HTTP client calls; it lives as long as any of
// them holds it.
struct ZUROClientAsyncRequestContext : CallAttempts {
    using CallAttempts::CallAttempts;

    std::function<void(HttpResponseOutcome&&)> completion;
    std::shared_ptr<void> operationHandle;
    std::shared_ptr<forgel::interceptor::InterceptorContext> interceptorContext;
    std::chrono::steady_clock::time_point exchangeStart;
    // The completion is called once, however often the HTTP client says the call finished.
    std::atomic<bool> finished{false};
};

// What an attempt answers when the retry strategy has no send token left for it.
HttpResponseOutcome SendTokenFailure();

}  // namespace Zuro::Client
