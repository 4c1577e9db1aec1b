#pragma once

#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/client/zuro_client.h"

namespace Zuro::Client {

// The base of the clients of REST-XML services: replies are parsed into XML documents and error bodies read
// by the client's XML error marshaller.
class ZUROXMLClient : public ZUROClient {
public:
    ZUROXMLClient(const ClientConfiguration& configuration,
                  const std::shared_ptr<ZUROAuthSignerProvider>& signerProvider,
                  const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller);

    XmlOutcome MakeRequest(const Http::URI& uri, const VelarinWebServiceRequest& request,
                           Http::HttpMethod method = Http::HttpMethod::HTTP_POST, const char* signerName = SIGV4_SIGNER,
                           const char* signerRegionOverride = nullptr,
                           const char* signerServiceNameOverride = nullptr) const;
    // Signed as the endpoint's auth scheme asks, where it names signer, region or service.
    XmlOutcome MakeRequest(const Endpoint::ZUROEndpoint& endpoint, const VelarinWebServiceRequest& request,
                           Http::HttpMethod method = Http::HttpMethod::HTTP_POST, const char* signerName = SIGV4_SIGNER,
                           const char* signerRegionOverride = nullptr,
                           const char* signerServiceNameOverride = nullptr) const;

    // The body stays in the stream the request's response-stream factory made; the outcome carries an empty
    // document, the headers and status 200.
    XmlOutcome MakeRequestWithUnparsedResponse(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                               Http::HttpMethod method = Http::HttpMethod::HTTP_POST,
                                               const char* signerName = SIGV4_SIGNER,
                                               const char* signerRegionOverride = nullptr,
                                               const char* signerServiceNameOverride = nullptr) const;
    XmlOutcome MakeRequestWithUnparsedResponse(const Endpoint::ZUROEndpoint& endpoint,
                                               const VelarinWebServiceRequest& request,
                                               Http::HttpMethod method = Http::HttpMethod::HTTP_POST,
                                               const char* signerName = SIGV4_SIGNER,
                                               const char* signerRegionOverride = nullptr,
                                               const char* signerServiceNameOverride = nullptr) const;

    // A reply without body is an empty document with status 200; a body that is not XML is a failure.
    XmlOutcome ParseXmlOutcome(HttpResponseOutcome&& httpOutcome, const std::string& requestName) const;

protected:
    ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const override;

private:
    // The endpoint's signing parameters, and the express-bucket feature for the express backend.
    SigningParameters PrepareEndpointCall(const Endpoint::ZUROEndpoint& endpoint,
                                          const VelarinWebServiceRequest& request,
                                          const SigningParameters& passed) const;
};

}  // namespace Zuro::Client
