/*
 * Sets up the state that one operation keeps over its attempts, with a new invocation id, a
 * settled request name and an error as the outcome until a real one is stored.
 */
#include "sdk/core/forgel/client/zuro_forgel_client_async_request_context.h"

#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/threading/executor.h"
#include "sdk/core/utils/uuid.h"
#include "sdk/core/velarin_web_service_request.h"

#include <utility>

namespace forgel::client {

namespace {

// The checks for null come first because std::string must not be constructed from a null pointer.
// With neither a given name nor a request that has one, the result is empty.
std::string NameOfRequest(const Zuro::VelarinWebServiceRequest* request, const std::optional<std::string>& given) {
    if (given) return *given;
    if (request != nullptr && request->GetServiceRequestName() != nullptr) return request->GetServiceRequestName();
    return {};
}

}  // namespace

// In the initializers, request and requestName mean the parameters, not the members with the same
// names, so the order of the members does not matter to them.
ZuroForgelClientAsyncRequestContext::ZuroForgelClientAsyncRequestContext(
    const Zuro::VelarinWebServiceRequest* request, const std::optional<std::string>& requestName,
    std::shared_ptr<Zuro::Utils::Threading::Executor> executor,
    std::shared_ptr<AuthSchemeResolverBase<>> requestAuthSchemeResolver)
    : invocationId(Zuro::Utils::UUID::PseudoRandomUUID().ToString()),
      request(request),
      requestName(NameOfRequest(request, requestName)),
      outcome(Zuro::Client::ZUROError<Zuro::Client::CoreErrors>()),
      executor(std::move(executor)),
      requestAuthSchemeResolver(std::move(requestAuthSchemeResolver)) {}

ZuroForgelClientAsyncRequestContext::~ZuroForgelClientAsyncRequestContext() = default;

}  // namespace forgel::client
