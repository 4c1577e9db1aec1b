#include "sdk/core/velarin_serializable_web_service_request.h"

#include <sstream>

namespace Zuro {

std::shared_ptr<std::iostream> VelarinSerializableWebServiceRequest::GetBody() const {
    std::string payload = SerializePayload();
    if (payload.empty()) return nullptr;
    auto body = std::make_shared<std::stringstream>(std::ios_base::in | std::ios_base::out);
    *body << payload;
    return body;
}

}  // namespace Zuro
