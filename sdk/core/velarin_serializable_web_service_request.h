#pragma once

#include "sdk/core/velarin_web_service_request.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace Zuro {

// A request whose body is its payload serialised to text (JSON or XML).
class VelarinSerializableWebServiceRequest : public VelarinWebServiceRequest {
public:
    // Null when the payload serialises to nothing, so the request goes out without a body.
    std::shared_ptr<std::iostream> GetBody() const override;

    virtual std::string SerializePayload() const = 0;
};

}  // namespace Zuro
