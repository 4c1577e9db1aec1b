#pragma once

#include "sdk/core/endpoint/endpoint_provider_base.h"

#include <memory>
#include <string>

namespace Zuro {
class VelarinSerializableWebServiceRequest;
}  // namespace Zuro

namespace Zuro::Client {

class ZUROClient;

// How long a presigned URL of a query-form operation stays valid.
inline constexpr long long kQueryFormPresignSeconds = 3600;

// A presigned GET URL of a query-form request: the endpoint resolved for the region (the configuration's when
// the text is empty), the request's whole form body as its query string, presigned with the client's SigV4
// signer for the region and the service (or for the region and signing name the endpoint's auth scheme
// names). Empty, with an Error line under the service name, when no endpoint resolves, the client has no
// SigV4 signer or the signer refuses.
std::string PresignQueryFormRequest(const ZUROClient& client,
                                    const std::shared_ptr<Endpoint::EndpointProviderBase<>>& endpointProvider,
                                    const VelarinSerializableWebServiceRequest& request, const std::string& region,
                                    const char* serviceName);

}  // namespace Zuro::Client
