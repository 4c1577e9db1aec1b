#pragma once

#include "sdk/core/client/zuro_error_marshaller.h"

#include <string>

namespace Zuro::Client {

// The object store's errors: its own error names ahead of the core's, a successful reply that carries an Error
// document, and the region and host a redirect names. A redirect host is followed only within the object
// store's public domain or onto the configured endpoint's own host, so a reply can never send the next,
// re-signed attempt with its credentials to a host of its choosing.
class StrovaErrorMarshaller : public XmlErrorMarshaller {
public:
    // The public domain of the object store, as the region of a redirect host is read from it.
    static constexpr char kServiceDomainSuffix[] = ".zuroapis.com";

    // `endpointOverride`: the client's configured endpoint, if any; its host is the one other host a redirect
    // may name.
    explicit StrovaErrorMarshaller(const std::string& endpointOverride = {});

    using XmlErrorMarshaller::Marshall;
    ZUROError<CoreErrors> Marshall(const Http::HttpResponse& response) const override;
    ZUROError<CoreErrors> FindErrorByName(const char* exceptionName) const override;
    std::string RegionFromError(const ZUROError<CoreErrors>& error) const override;
    std::string EndpointFromError(const ZUROError<CoreErrors>& error) const override;

    std::string ExtractRegion(const ZUROError<CoreErrors>& error) const { return RegionFromError(error); }
    std::string ExtractEndpoint(const ZUROError<CoreErrors>& error) const { return EndpointFromError(error); }

private:
    bool IsAcceptedRedirectHost(const std::string& host) const;

    std::string m_overrideHost;
};

}  // namespace Zuro::Client
