#include "sdk/core/forgel/xml/presigned_url_builders.h"

#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

namespace forgel::client {

std::shared_ptr<Zuro::Http::HttpRequest> MakePresignRequest(
    const Zuro::Http::URI& uri, Zuro::Http::HttpMethod method, const std::map<std::string, std::string>& extraHeaders,
    const std::shared_ptr<Zuro::Http::ServiceSpecificParameters>& serviceParameters) {
    std::shared_ptr<Zuro::Http::HttpRequest> request = Zuro::Http::CreateHttpRequest(
        uri, method, Zuro::Utils::Stream::DefaultResponseStreamFactory("PresignedUrlRequest"));
    if (!request) return nullptr;
    request->SetServiceSpecificParameters(serviceParameters);
    for (const auto& [name, value] : extraHeaders) request->SetHeaderValue(name, value);
    return request;
}

void PutPayloadInQuery(Zuro::Http::URI& endpointUri, const Zuro::VelarinSerializableWebServiceRequest& request) {
    endpointUri.SetQueryString("?" + request.SerializePayload());
}

}  // namespace forgel::client
