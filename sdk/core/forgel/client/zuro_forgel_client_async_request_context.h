#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/forgel/auth/auth_scheme_resolver_base.h"
#include "sdk/core/forgel/client/request_utils.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/date/date_time.h"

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
namespace Utils::Threading {
class Executor;
}  // namespace Utils::Threading
}  // namespace Zuro

namespace forgel {
class ZuroCredentialIdentityBase;
namespace interceptor {
class InterceptorContext;
}  // namespace interceptor
}  // namespace forgel

namespace forgel::client {

class ZuroForgelClientAsyncRequestContext;

// Receives the final outcome of one operation, once.
using ResponseHandler = std::function<void(Zuro::HttpResponseOutcome&&)>;
// Called once per attempt, before signing.
using RequestHook = std::function<void(const std::shared_ptr<ZuroForgelClientAsyncRequestContext>&)>;
// Lets the operation amend the resolved endpoint (paths, host prefix) before it is used.
using EndpointUpdateCallback = std::function<void(Zuro::Endpoint::ZUROEndpoint&)>;

// Everything one operation carries from attempt to attempt. Shared by the attempt loop, the task that
// delivers the outcome and the callables that capture it; it never owns the operation's request.
class ZuroForgelClientAsyncRequestContext {
public:
    // The request name is the caller's when it passes one (even an empty one), else the request's own.
    ZuroForgelClientAsyncRequestContext(const Zuro::VelarinWebServiceRequest* request,
                                        const std::optional<std::string>& requestName,
                                        std::shared_ptr<Zuro::Utils::Threading::Executor> executor,
                                        std::shared_ptr<AuthSchemeResolverBase<>> requestAuthSchemeResolver);
    ~ZuroForgelClientAsyncRequestContext();
    ZuroForgelClientAsyncRequestContext(const ZuroForgelClientAsyncRequestContext&) = delete;
    ZuroForgelClientAsyncRequestContext& operator=(const ZuroForgelClientAsyncRequestContext&) = delete;

    std::string invocationId;
    Zuro::Http::HttpMethod method = Zuro::Http::HttpMethod::HTTP_GET;
    const Zuro::VelarinWebServiceRequest* request;
    Zuro::Client::RequestInfo requestInfo;
    std::string requestName;
    std::shared_ptr<Zuro::Http::HttpRequest> httpRequest;
    AuthSchemeOption authSchemeOption{nullptr};
    Zuro::Endpoint::ZUROEndpoint endpoint;
    std::optional<Zuro::Client::ZUROError<Zuro::Client::CoreErrors>> lastError;
    int64_t clockSkewMillis = 0;
    Zuro::Utils::DateTime requestTime;
    Zuro::Utils::DateTime responseTime;
    uint64_t retryCount = 0;
    // How often this operation followed a region named by an error; bounded so that a service that keeps
    // naming other regions cannot keep the operation alive forever.
    uint32_t regionRedirectCount = 0;
    std::vector<void*> monitoringContexts;
    ResponseHandler responseHandler;
    Zuro::HttpResponseOutcome outcome;
    RequestHook requestHook;
    std::shared_ptr<Zuro::Utils::Threading::Executor> executor;
    std::shared_ptr<interceptor::InterceptorContext> interceptorContext;
    std::shared_ptr<ZuroCredentialIdentityBase> identity;
    std::shared_ptr<AuthSchemeResolverBase<>> requestAuthSchemeResolver;
};

}  // namespace forgel::client
