#include "sdk/core/forgel/interceptor/interceptor_context.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"

namespace forgel::interceptor {

const char SIGNER_NAME_ATTRIBUTE[] = "signer_name";

InterceptorContext::InterceptorContext(const Zuro::VelarinWebServiceRequest& modeledRequest)
    : m_modeledRequest(modeledRequest) {}

InterceptorContext::~InterceptorContext() = default;

void InterceptorContext::SetAttribute(const std::string& key, const std::string& value) {
    m_attributes.emplace(key, value);
}

std::optional<std::string> InterceptorContext::GetAttribute(const std::string& key) const {
    auto found = m_attributes.find(key);
    if (found == m_attributes.end()) return std::nullopt;
    return found->second;
}

}  // namespace forgel::interceptor
