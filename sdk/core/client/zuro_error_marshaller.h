#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"

#include <memory>
#include <string>

namespace Zuro::Http {
class HttpResponse;
}  // namespace Zuro::Http

namespace Zuro::Client {

// Turns a failed HTTP exchange into a ZUROError. Marshallers hold no state and are shared by every thread
// using a client; service subclasses put their own exception names ahead of the core ones.
class ZUROErrorMarshaller {
public:
    virtual ~ZUROErrorMarshaller() = default;

    virtual ZUROError<CoreErrors> Marshall(const std::string& exceptionName, const std::string& message) const;
    virtual ZUROError<CoreErrors> Marshall(const Http::HttpResponse& response) const = 0;
    virtual ZUROError<CoreErrors> FindErrorByName(const char* exceptionName) const;
    virtual ZUROError<CoreErrors> FindErrorByHttpResponseCode(Http::HttpResponseCode code) const;
    // The error of a failed reply; the base knows nothing of the protocol and answers an unknown error.
    virtual ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const;
    // The Forgel pipeline's name for BuildZUROError.
    ZUROError<CoreErrors> BuildErrorFromResponse(const std::shared_ptr<Http::HttpResponse>& response) const {
        return BuildZUROError(response);
    }
    virtual std::string RegionFromError(const ZUROError<CoreErrors>& error) const;
    virtual std::string EndpointFromError(const ZUROError<CoreErrors>& error) const;
    virtual void AmendMarshalledError(ZUROError<CoreErrors>& error, const Http::HttpResponse& response) const;
};

class JsonErrorMarshaller : public ZUROErrorMarshaller {
public:
    using ZUROErrorMarshaller::Marshall;
    ZUROError<CoreErrors> Marshall(const Http::HttpResponse& response) const override;
    ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const override;
};

class XmlErrorMarshaller : public ZUROErrorMarshaller {
public:
    using ZUROErrorMarshaller::Marshall;
    ZUROError<CoreErrors> Marshall(const Http::HttpResponse& response) const override;
    ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const override;
    const Utils::Xml::XmlDocument& GetXmlPayloadFromError(const ZUROError<CoreErrors>& error) const;
};

// The error type of a reply that came without a body.
CoreErrors GuessBodylessErrorType(Http::HttpResponseCode responseCode);

}  // namespace Zuro::Client
