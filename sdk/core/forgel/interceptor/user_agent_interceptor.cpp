#include "sdk/core/forgel/interceptor/user_agent_interceptor.h"

#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/velarin_web_service_request.h"

namespace forgel::client {

UserAgentInterceptor::UserAgentInterceptor(const Zuro::Client::ClientConfiguration& configuration,
                                           const std::string& retryStrategyName, const std::string& serviceName)
    : m_userAgent(configuration, retryStrategyName, serviceName) {}

interceptor::ModifyRequestOutcome UserAgentInterceptor::AdjustBeforeSigning(interceptor::InterceptorContext& context) {
    const auto& request = context.GetOutgoingRequest();
    // The pass runner never calls without a request; a direct call without one has nothing to change.
    if (request != nullptr) {
        request->SetHeaderValue(Zuro::Http::USER_AGENT_HEADER,
                                m_userAgent.BuildHeaderValue(context.GetModeledRequest().GetUserAgentFeatures()));
    }
    return request;
}

interceptor::ModifyRequestOutcome UserAgentInterceptor::AdjustBeforeSending(interceptor::InterceptorContext& context) {
    return context.GetOutgoingRequest();
}

interceptor::ModifyResponseOutcome UserAgentInterceptor::AdjustBeforeParsing(interceptor::InterceptorContext& context) {
    return context.GetIncomingResponse();
}

}  // namespace forgel::client
