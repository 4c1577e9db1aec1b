#pragma once

#include "sdk/core/client/user_agent.h"
#include "sdk/core/forgel/interceptor/interceptor.h"

#include <string>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace forgel::client {

// Writes the "user-agent" header of every attempt before it is signed. It runs last in its list, so the
// features that the interceptors before it recorded on the request already appear in the header.
class UserAgentInterceptor : public interceptor::Interceptor {
public:
    UserAgentInterceptor(const Zuro::Client::ClientConfiguration& configuration, const std::string& retryStrategyName,
                         const std::string& serviceName);

    interceptor::ModifyRequestOutcome AdjustBeforeSigning(interceptor::InterceptorContext& context) override;
    interceptor::ModifyRequestOutcome AdjustBeforeSending(interceptor::InterceptorContext& context) override;
    interceptor::ModifyResponseOutcome AdjustBeforeParsing(interceptor::InterceptorContext& context) override;

    // The name a generated client gives itself; set while that client is being constructed.
    void SetApiName(const std::string& serviceName) { m_userAgent.SetApiName(serviceName); }
    const std::string& GetApiName() const { return m_userAgent.GetApiName(); }

private:
    Zuro::Client::UserAgent m_userAgent;
};

}  // namespace forgel::client
