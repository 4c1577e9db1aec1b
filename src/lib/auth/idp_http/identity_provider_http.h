#pragma once

#include "sdk/core/http/http_types.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

class ConnectionSecrets;

namespace Zuro::Http {
class URI;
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
// The same for an address built as a URI, whose path segments go out encoded as segments.
std::shared_ptr<Zuro::Http::HttpRequest> BuildHttpRequestToUri(Zuro::Http::HttpMethod method,
                                                               const Zuro::Http::URI& uri,
                                                               const std::map<std::string, std::string>& headers,
                                                               const std::string& body);
// Appends a setting's value (a tenant, an application name) as one path segment of the address, a "/" inside
// it encoded. A value that is empty, "." or "..", or begins or ends with "/" would name another path: HY000
// naming the setting.
void AppendPathSegment(Zuro::Http::URI& uri, const std::string& value, const char* setting);
// The connection keys a refused sign-in asks the user to check ("UID and PWD", "client_secret"), chosen
// from the refusal's body when the provider says there what it refused.
using RefusedKeys = std::function<std::string(const std::string& refusal_body)>;
// A refused sign-in: SqlException (28000) "Could not authenticate the user: <refused_by> refused the sign-in.",
// followed by what the provider said of it (its own sentence, such as a second factor it wants) and by
// "Check <keys>." when the keys are known, so the user knows which value to correct.
[[noreturn]] void ThrowSignInRefused(const std::string& refused_by, const std::string& keys,
                                     const std::string& provider_said = {});
// Sends the request (with the driver's identity-provider user agent unless it names its own) and returns the
// response of a 200 or 202. Throws an SqlException (HY000) with the client's message when no answer came,
// the refused sign-in of ThrowSignInRefused (28000) on 401 and 403, and SqlException (HY000)
// "Request failed. Please check connection settings." on any other status, followed by the provider's own
// description of the failure when its answer gives one. What the provider says is masked with `secrets`.
std::shared_ptr<Zuro::Http::HttpResponse> SendHttpRequest(std::shared_ptr<Zuro::Http::HttpClient> client,
                                                          const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                                          const ConnectionSecrets& secrets);
// The first half of SendHttpRequest: the answer whatever its status.
std::shared_ptr<Zuro::Http::HttpResponse> MakeIdentityProviderRequest(Zuro::Http::HttpClient& client,
                                                                      const std::shared_ptr<Zuro::Http::HttpRequest>& request);
// The second half: the answer of a 200 or 202, the errors of SendHttpRequest for any other status; a refusal
// names the keys `refused_keys` reads from it (none without it). With `refused_keys`, a 400 whose OAuth error
// is "invalid_grant" or "invalid_client" is a refusal too. The provider's description enters the message and
// the log only through ProviderTextForDiagnostic, with `secrets` masked.
std::shared_ptr<Zuro::Http::HttpResponse> CheckIdentityProviderStatus(
    std::shared_ptr<Zuro::Http::HttpResponse> response, const ConnectionSecrets& secrets,
    const RefusedKeys& refused_keys = {});
// The "error" member of an OAuth error answer; empty when the body is no JSON object or has none.
std::string OAuthErrorOf(const std::string& body);
// Its "error_description" as the provider wrote it (not yet fit for a diagnostic); empty as above.
std::string OAuthDescriptionOf(const std::string& body);
// The compact text of one JSON object whose members are all JSON strings: a value that reads as a number or
// holds JSON text (an id "12345", a token) travels as the text it is and can never change the body's shape.
std::string BuildJsonBody(const std::map<std::string, std::string>& fields);
// What is left of the stream, unchanged.
std::string ReadStreamToString(std::istream& stream);
// The response's body as JSON; SqlException (HY000) with the parser's message when it is not JSON.
Zuro::Utils::Json::JsonValue GetResponseBodyAsJsonOrThrow(const Zuro::Http::HttpResponse& response);
