#pragma once

#include "sdk/core/http/http_types.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace Zuro::Http {
class HttpClient;
class HttpRequest;
class HttpResponse;
}  // namespace Zuro::Http

namespace Zuro::Utils::Json {
class JsonValue;
}  // namespace Zuro::Utils::Json

// The plain HTTPS traffic of the sign-in flows with identity providers, one request at a time outside the
// SDK's service clients.

// A request whose responses land in memory. Only a POST carries the body (with its "content-length").
std::shared_ptr<Zuro::Http::HttpRequest> BuildHttpRequest(Zuro::Http::HttpMethod method, const std::string& uri,
                                                          const std::map<std::string, std::string>& headers,
                                                          const std::string& body);
// Sends the request (with the driver's identity-provider user agent unless it names its own) and returns the
// response of a 200 or 202. Throws an SqlException (HY000) with the client's message when no answer came,
// SqlException "Could not authenticate the user" (HY000) on 401 and 403, and SqlException (HY000)
// "Request failed. Please check connection settings." on any other status.
std::shared_ptr<Zuro::Http::HttpResponse> SendHttpRequest(std::shared_ptr<Zuro::Http::HttpClient> client,
                                                          const std::shared_ptr<Zuro::Http::HttpRequest>& request);
// The compact text of one JSON object: a value that is a JSON document in itself (a number, true, an object)
// is sent as that value, any other as a string.
std::string BuildJsonBody(const std::map<std::string, std::string>& fields);
// What is left of the stream, unchanged.
std::string ReadStreamToString(std::istream& stream);
// The response's body as JSON; SqlException (HY000) with the parser's message when it is not JSON.
Zuro::Utils::Json::JsonValue GetResponseBodyAsJsonOrThrow(const Zuro::Http::HttpResponse& response);
