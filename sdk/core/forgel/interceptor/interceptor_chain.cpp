#include "sdk/core/forgel/interceptor/interceptor_chain.h"

#include "sdk/core/forgel/interceptor/interceptor_context.h"

#include <string>

namespace forgel::interceptor {
namespace {

using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;

ZUROError<CoreErrors> MissingObject(const char* what) {
    return ZUROError<CoreErrors>(CoreErrors::VALIDATION, "", std::string("No ") + what + " for the interceptors",
                                 static_cast<int>(Zuro::Client::RetryableKind::NOT_RETRYABLE));
}

template <typename OUTCOME, typename HOOK, typename CURRENT>
OUTCOME RunPass(const InterceptorList& interceptors, InterceptorContext& context, HOOK hook, CURRENT current,
                const char* what) {
    if (!current(context)) return OUTCOME(MissingObject(what));
    for (const auto& interceptor : interceptors) {
        OUTCOME outcome = ((*interceptor).*hook)(context);
        if (!outcome.IsSuccess()) return outcome;
    }
    return OUTCOME(current(context));
}

auto OutgoingRequest = [](const InterceptorContext& context) { return context.GetOutgoingRequest(); };
auto IncomingResponse = [](const InterceptorContext& context) { return context.GetIncomingResponse(); };

}  // namespace

ModifyRequestOutcome RunBeforeSigning(const InterceptorList& interceptors, InterceptorContext& context) {
    return RunPass<ModifyRequestOutcome>(interceptors, context, &Interceptor::AdjustBeforeSigning, OutgoingRequest,
                                         "HTTP request");
}

ModifyRequestOutcome RunBeforeSending(const InterceptorList& interceptors, InterceptorContext& context) {
    return RunPass<ModifyRequestOutcome>(interceptors, context, &Interceptor::AdjustBeforeSending, OutgoingRequest,
                                         "HTTP request");
}

ModifyResponseOutcome RunBeforeParsing(const InterceptorList& interceptors, InterceptorContext& context) {
    return RunPass<ModifyResponseOutcome>(interceptors, context, &Interceptor::AdjustBeforeParsing, IncomingResponse,
                                          "HTTP response");
}

}  // namespace forgel::interceptor
