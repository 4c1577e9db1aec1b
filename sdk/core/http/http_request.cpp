#include "sdk/core/http/http_request.h"

#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/http_request.h"

#include <sstream>

namespace Zuro::Http {

std::shared_ptr<Crt::Http::HttpRequest> HttpRequest::ToRuntimeRequest() const {
    auto runtimeRequest = std::make_shared<Crt::Http::HttpRequest>(Crt::ApiAllocator());
    const std::shared_ptr<std::iostream>& body = GetContentBody();
    runtimeRequest->SetBody(body ? body : std::make_shared<std::stringstream>());
    for (const auto& [name, value] : GetHeaders()) runtimeRequest->AddHeader(name, value);
    runtimeRequest->SetPath(m_uri.GetURLEncodedPath() + m_uri.GetQueryString());
    runtimeRequest->SetMethod(HttpMethodMapper::GetNameForHttpMethod(m_method));
    return runtimeRequest;
}

}  // namespace Zuro::Http
