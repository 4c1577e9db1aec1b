#pragma once

#include <string>

#include "sdk/core/http/http_request.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

namespace forgel::interceptor::Testing {

// A request with no body and no headers of its own, for tests of what the interceptors add.
class EmptyRequest : public Zuro::VelarinSerializableWebServiceRequest {
public:
    std::string SerializePayload() const override { return {}; }
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "GetQueryResults"; }
};

}  // namespace forgel::interceptor::Testing
