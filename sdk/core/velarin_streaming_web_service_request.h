#pragma once

#include "sdk/core/velarin_web_service_request.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace Zuro {

// A request whose body is a stream the caller supplies. Every attempt gets the same stream; the request loop
// rewinds it before a retry.
class VelarinStreamingWebServiceRequest : public VelarinWebServiceRequest {
public:
    std::shared_ptr<std::iostream> GetBody() const override { return m_bodyStream; }
    void SetBody(const std::shared_ptr<std::iostream>& body) { m_bodyStream = body; }

    const std::string& GetContentType() const { return m_contentType; }
    void SetContentType(const std::string& contentType) { m_contentType = contentType; }

private:
    // Declared in this order so destruction releases the content type, then this request's hold on the body
    // stream, then the base; a caller that still shares the stream keeps it.
    std::shared_ptr<std::iostream> m_bodyStream;
    std::string m_contentType;
};

}  // namespace Zuro
