#pragma once

#include "sdk/core/http/http_types.h"

#include <map>
#include <memory>
#include <string>

namespace Zuro {
class VelarinSerializableWebServiceRequest;
namespace Http {
class HttpRequest;
class URI;
}  // namespace Http
}  // namespace Zuro

namespace forgel::client {

// The HTTP request behind a presigned URL of an XML operation: made by the SDK's HTTP client factory with the
// default response body, carrying the service parameters for the credentials lookup and the caller's extra
// headers (in name order), which the signature then covers.
std::shared_ptr<Zuro::Http::HttpRequest> MakePresignRequest(
    const Zuro::Http::URI& uri, Zuro::Http::HttpMethod method, const std::map<std::string, std::string>& extraHeaders,
    const std::shared_ptr<Zuro::Http::ServiceSpecificParameters>& serviceParameters);

// A query-form operation has no body in a presigned URL: its whole serialized payload becomes the query.
void PutPayloadInQuery(Zuro::Http::URI& endpointUri, const Zuro::VelarinSerializableWebServiceRequest& request);

}  // namespace forgel::client
