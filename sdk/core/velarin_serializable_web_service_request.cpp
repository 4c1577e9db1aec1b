#include "sdk/core/velarin_serializable_web_service_request.h"

#include <sstream>
#include <utility>

namespace Zuro {

std::shared_ptr<std::iostream> VelarinSerializableWebServiceRequest::GetBody() const {
    std::string payload = SerializePayload();
    if (payload.empty()) return nullptr;
    // The stream takes the payload's storage: a statement's text is in a request body several times over
    // already, and a copy here would add one more at the moment the request is largest.
    return std::make_shared<std::stringstream>(std::move(payload),
                                               std::ios_base::in | std::ios_base::out | std::ios_base::ate);
}

}  // namespace Zuro
