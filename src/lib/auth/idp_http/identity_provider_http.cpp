/*
 * Builds, sends and judges single HTTP requests of the sign-in flows. A flow builds a request from
 * text or from a URI, then either calls SendHttpRequest or runs its two halves:
 * MakeIdentityProviderRequest turns a missing answer into an exception, and
 * CheckIdentityProviderStatus does the same for any status but 200 and 202. A response that is
 * returned still has its body unread, ready for GetResponseBodyAsJsonOrThrow. Failures leave as
 * SqlException, with 28000 for a refused sign-in and HY000 for the rest.
 */
#include "src/lib/auth/idp_http/identity_provider_http.h"

#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/user_agent.h"

#include <sstream>
#include <utility>

namespace {

constexpr const char* kTag = "IdentityProviderHttp";

// The body of a sign-in request, which may hold a password or a client secret: its text is wiped when the
// request that carries it goes.
class WipedBodyStream final : public std::stringstream {
public:
    explicit WipedBodyStream(const std::string& body) : std::stringstream(body) {}
    ~WipedBodyStream() override {
        // str() on an rvalue stream can hand over the buffer's own string (C++20). Called on an
        // lvalue it would return a copy, and wiping that copy would leave the stream's characters
        // as they were.
        std::string text = std::move(*this).str();
        WipeText(text);
    }
    WipedBodyStream(const WipedBodyStream&) = delete;
    WipedBodyStream& operator=(const WipedBodyStream&) = delete;
};

// The provider's description of a failure in the body, fit for the message and the log; logged when it has one.
std::string LoggedDescriptionOf(const std::string& body, const ConnectionSecrets& secrets) {
    // Masked before it is logged or returned, so the log and the exception's message get the same
    // text.
    const std::string said = ProviderTextForDiagnostic(OAuthDescriptionOf(body), secrets);
    if (!said.empty()) LOG_ERROR("SendHttpRequest", lumara::log_part::Concat("[AUTH] The provider said: ", said));
    return said;
}

}  // namespace

std::shared_ptr<Zuro::Http::HttpRequest> BuildHttpRequest(Zuro::Http::HttpMethod method, const std::string& uri,
                                                          const std::map<std::string, std::string>& headers,
                                                          const std::string& body) {
    return BuildHttpRequestToUri(method, Zuro::Http::URI(uri), headers, body);
}

void AppendPathSegment(Zuro::Http::URI& uri, const std::string& value, const char* setting) {
    // The URI would drop a slash at either end of a segment, and "." or ".." would name another path.
    if (value.empty() || value == "." || value == ".." || value.front() == '/' || value.back() == '/') {
        ThrowSqlException(std::string("The value of ") + setting + " cannot name a part of the sign-in address: '" +
                              value + "'",
                          "HY000");
    }
    // Only the first and last characters are compared with a slash, so "my/app" gets here, while
    // "/app" has already thrown and left the URI unchanged.
    uri.AddPathSegment(value);
}

std::shared_ptr<Zuro::Http::HttpRequest> BuildHttpRequestToUri(Zuro::Http::HttpMethod method,
                                                               const Zuro::Http::URI& uri,
                                                               const std::map<std::string, std::string>& headers,
                                                               const std::string& body) {
    std::shared_ptr<Zuro::Http::HttpRequest> request = Zuro::Http::CreateHttpRequest(
        uri, method, Zuro::Utils::Stream::DefaultResponseStreamFactory(kTag));
    for (const auto& [name, value] : headers) request->SetHeaderValue(name, value);
    if (method == Zuro::Http::HttpMethod::HTTP_POST) {
        request->AddContentBody(std::make_shared<WipedBodyStream>(body));
        // The size is counted in bytes and set after the caller's headers. An empty body still
        // gets a length, "0".
        request->SetHeaderValue("content-length", std::to_string(body.size()));
    }
    return request;
}

std::shared_ptr<Zuro::Http::HttpResponse> SendHttpRequest(std::shared_ptr<Zuro::Http::HttpClient> client,
                                                          const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                                          const ConnectionSecrets& secrets) {
    // No refused_keys is passed on, so a 401 names no keys and a 400 with "invalid_grant" ends as
    // HY000. A flow that wants either must call the two halves itself. The client must not be
    // null, as it is dereferenced here.
    return CheckIdentityProviderStatus(MakeIdentityProviderRequest(*client, request), secrets);
}

std::shared_ptr<Zuro::Http::HttpResponse> MakeIdentityProviderRequest(
    Zuro::Http::HttpClient& client, const std::shared_ptr<Zuro::Http::HttpRequest>& request) {
    LOG_DEBUG("SendHttpRequest", "[AUTH] Sending HTTP request to authentication provider");
    // The header is written into the caller's own request object, which keeps it after the call.
    if (!request->HasHeader("user-agent")) request->SetHeaderValue("user-agent", BuildUserAgentForIdP());
    std::shared_ptr<Zuro::Http::HttpResponse> response = client.MakeRequest(request);
    // This covers only an exchange that gave no HTTP answer. A 500 passes through to the status
    // check, where its body can still be read.
    if (!response || response->HasClientError()) {
        const std::string message = response ? response->GetClientErrorMessage() : "no response";
        LOG_ERROR("SendHttpRequest", lumara::log_part::Concat("[AUTH] HTTP client error: ", message));
        ThrowSqlException(message, "HY000");
    }
    return response;
}

void ThrowSignInRefused(const std::string& refused_by, const std::string& keys, const std::string& provider_said) {
    std::string message = "Could not authenticate the user: " + refused_by + " refused the sign-in.";
    // The provider's sentence gets a full stop only when it lacks one. With keys "UID and PWD" and
    // the text "Wrong password", the message ends "refused the sign-in. Wrong password. Check UID
    // and PWD."
    if (!provider_said.empty()) message += " " + provider_said + (provider_said.back() == '.' ? "" : ".");
    if (!keys.empty()) message += " Check " + keys + ".";
    ThrowSqlException(message, "28000");
}

std::string OAuthErrorOf(const std::string& body) {
    const Zuro::Utils::Json::JsonValue document(body);
    // An HTML error page fails to parse and gives an empty string rather than an exception, so a
    // caller that is already handling a failure can go on to report it.
    return document.WasParseSuccessful() ? document.View().GetString("error") : std::string();
}

std::string OAuthDescriptionOf(const std::string& body) {
    const Zuro::Utils::Json::JsonValue document(body);
    return document.WasParseSuccessful() ? document.View().GetString("error_description") : std::string();
}

std::shared_ptr<Zuro::Http::HttpResponse> CheckIdentityProviderStatus(
    std::shared_ptr<Zuro::Http::HttpResponse> response, const ConnectionSecrets& secrets,
    const RefusedKeys& refused_keys) {
    // The response is dereferenced without a check, so it must not be null;
    // MakeIdentityProviderRequest returns none that is.
    const int status = static_cast<int>(response->GetResponseCode());
    if (status == 200 || status == 202) {
        LOG_DEBUG("SendHttpRequest", "[AUTH] HTTP request completed successfully");
        return response;
    }
    // Reading uses the stream up, so the body is taken once and this string serves the error code,
    // the description and refused_keys.
    const std::string body = ReadStreamToString(response->GetResponseBody());
    if (status == 401 || status == 403) {
        LOG_ERROR("SendHttpRequest", "[AUTH] Authentication failed - unauthorized response from server");
        const std::string said = LoggedDescriptionOf(body, secrets);
        // refused_keys is tested first because calling an empty std::function throws
        // std::bad_function_call, which would replace the sign-in error.
        ThrowSignInRefused("the identity provider", refused_keys ? refused_keys(body) : "", said);
    }
    const std::string error = OAuthErrorOf(body);
    // refused_keys also works as a switch: without it, the same 400 falls through to the general
    // failure below. Other codes, such as "interaction_required", fall through even with it, as
    // the user's keys are not what was refused.
    if (status == 400 && refused_keys && (error == "invalid_grant" || error == "invalid_client")) {
        // An OAuth token endpoint refuses a grant or a client with 400 and says so in its body: Azure AD
        // answers a wrong password, a second factor it wants or a consent not given that way.
        LOG_ERROR("SendHttpRequest", "[AUTH] Authentication failed - the token endpoint refused the grant");
        const std::string said = LoggedDescriptionOf(body, secrets);
        ThrowSignInRefused("the identity provider", refused_keys(body), said);
    }
    LOG_ERROR("SendHttpRequest", lumara::log_part::Concat("[AUTH] HTTP request failed with response code: ", status));
    // The provider's own sentence says what it wants (a second factor to enrol, an interaction the password
    // grant cannot give) where the status alone would send the user to settings that are right.
    const std::string said = LoggedDescriptionOf(body, secrets);
    std::string message = "Request failed. Please check connection settings.";
    if (!said.empty()) message += " The identity provider said: " + said + (said.back() == '.' ? "" : ".");
    ThrowSqlException(message, "HY000");
}

std::string BuildJsonBody(const std::map<std::string, std::string>& fields) {
    Zuro::Utils::Json::JsonValue body;
    // The map yields its keys in sorted order, so equal fields give the same text.
    for (const auto& [key, value] : fields) body.WithString(key, value);
    return body.View().WriteCompact();
}

std::string ReadStreamToString(std::istream& stream) {
    std::ostringstream text;
    // An empty stream makes this insertion set failbit on the output stream; str() still returns
    // an empty string, so no check is needed.
    text << stream.rdbuf();
    return text.str();
}

Zuro::Utils::Json::JsonValue GetResponseBodyAsJsonOrThrow(const Zuro::Http::HttpResponse& response) {
    // Parses straight from the response's stream and so uses it up: the body can be read this way
    // once per response, even though the response is const.
    Zuro::Utils::Json::JsonValue document(response.GetResponseBody());
    if (!document.WasParseSuccessful()) ThrowSqlException(document.GetErrorMessage(), "HY000");
    return document;
}
