#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/utils/outcome/outcome.h"

#include <memory>
#include <vector>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

namespace forgel::interceptor {

class InterceptorContext;

// A hook's answer: the very request or response the context holds (changed in place), or the error that
// ends the attempt.
using ModifyRequestOutcome =
    Zuro::Utils::Outcome<std::shared_ptr<Zuro::Http::HttpRequest>, Zuro::Client::ZUROError<Zuro::Client::CoreErrors>>;
using ModifyResponseOutcome = Zuro::HttpResponseOutcome;

// Reads and changes the HTTP exchange of every attempt at three fixed moments. One instance serves every
// request of its client at once, on any thread, so hooks keep no per-request state.
class Interceptor {
public:
    virtual ~Interceptor() = default;

    // After the HTTP request is built, before it is signed.
    virtual ModifyRequestOutcome AdjustBeforeSigning(InterceptorContext& context) = 0;
    // After the request is signed, before it is sent.
    virtual ModifyRequestOutcome AdjustBeforeSending(InterceptorContext& context) = 0;
    // After the response arrives, before it is examined for errors and parsed.
    virtual ModifyResponseOutcome AdjustBeforeParsing(InterceptorContext& context) = 0;
};

// Fixed when the client is built; the order matters (a later interceptor sees what an earlier one did).
using InterceptorList = std::vector<std::shared_ptr<Interceptor>>;

}  // namespace forgel::interceptor
