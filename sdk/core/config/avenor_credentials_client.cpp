#include "sdk/core/config/avenor_credentials_client.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/user_agent.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/utils/string/string_utils.h"

#include <sstream>

namespace Zuro::Internal {
namespace {

constexpr char kTag[] = "AvenorResourceClient";
constexpr char kPortalHostPrefix[] = "portal.avenor.";
constexpr char kOidcHostPrefix[] = "oidc.";
constexpr char kStandardDomain[] = "zuroapis.com";
constexpr char kChinaDomain[] = "zuroapis.com.cn";

std::string BuildEndpoint(bool useHttps, const std::string& region, const char* hostPrefix, const char* path) {
    ZURO_LOGSTREAM_DEBUG(kTag, "Preparing Avenor client for region: " << region);
    static const int kChinaNorth = Utils::HashingUtils::HashString("cn-north-1");
    static const int kChinaNorthwest = Utils::HashingUtils::HashString("cn-northwest-1");
    const int hash = Utils::HashingUtils::HashString(region.c_str());
    const char* domain = hash == kChinaNorth || hash == kChinaNorthwest ? kChinaDomain : kStandardDomain;
    return std::string(useHttps ? "https://" : "http://") + hostPrefix + region + "." + domain + "/" + path;
}

}  // namespace

AvenorCredentialsClient::AvenorCredentialsClient(const Client::ClientConfiguration& configuration, bool useHttps,
                                                 const std::string& region)
    : ZUROHttpResourceClient(configuration, kTag),
      m_credentialsEndpoint(BuildEndpoint(useHttps, region, kPortalHostPrefix, "federation/credentials")),
      m_tokenEndpoint(BuildEndpoint(useHttps, region, kOidcHostPrefix, "token")) {
    SetErrorMarshaller(std::make_unique<Client::JsonErrorMarshaller>());
    ZURO_LOGSTREAM_INFO(kTag, "Creating Avenor ResourceClient with endpoint: " << m_credentialsEndpoint);
}

AvenorGetRoleCredentialsResult AvenorCredentialsClient::GetAvenorCredentials(
    const AvenorGetRoleCredentialsRequest& request) {
    AvenorGetRoleCredentialsResult result;
    const std::string uri = m_credentialsEndpoint + "?account_id=" + Utils::StringUtils::URLEncode(request.accountId) +
                            "&role_name=" + Utils::StringUtils::URLEncode(request.roleName);
    const auto httpRequest = Http::CreateHttpRequestFromString(uri, Http::HttpMethod::HTTP_GET,
                                                               Utils::Stream::DefaultResponseStreamFactory(kTag));
    if (!httpRequest) return result;
    httpRequest->SetHeaderValue("x-vlr-avenor_bearer_token", request.accessToken);
    httpRequest->SetHeaderValue(Http::USER_AGENT_HEADER, UserAgent());
    ResourceFailure failure;
    std::string payload = SendResourceRequestTellingFailure(httpRequest, failure).TakeOwnershipOfPayload();
    result.failure = std::move(failure.text);
    result.answered = failure.answered || result.failure.empty();
    result.address = m_credentialsEndpoint;
    const Utils::Json::JsonValue json(payload);
    const std::size_t payloadBytes = payload.size();
    Auth::ScrubString(payload);
    if (!json.WasParseSuccessful()) {
        // The payload carries the secret key and the session token: only its size is told.
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to load credential from running. Error: the answer is not JSON ("
                                       << payloadBytes << " bytes)");
        if (result.failure.empty()) result.failure = "the answer is not JSON";
        return result;
    }
    const Utils::Json::JsonView role = json.View().GetObject("roleCredentials");
    std::string secret = role.GetString("secretAccessKey");
    std::string token = role.GetString("sessionToken");
    result.credentials = Auth::ZUROCredentials(role.GetString("accessKeyId"), secret, token);
    Auth::ScrubString(secret);
    Auth::ScrubString(token);
    result.credentials.SetExpiration(Utils::DateTime(static_cast<int64_t>(role.GetInt64("expiration"))));
    result.credentials.SetAccountId(role.GetString("accountId"));
    if (!result.credentials.HasAnyKey()) result.failure = "the answer holds no role credentials";
    return result;
}

AvenorTokenResult AvenorCredentialsClient::RequestToken(const AvenorTokenRequest& request) {
    AvenorTokenResult result;
    const auto httpRequest = Http::CreateHttpRequestFromString(m_tokenEndpoint, Http::HttpMethod::HTTP_POST,
                                                               Utils::Stream::DefaultResponseStreamFactory(kTag));
    if (!httpRequest) {
        ZURO_LOGSTREAM_FATAL(kTag, "Failed to CreateHttpRequest: nullptr returned");
        ZURO_LOGSTREAM_FLUSH();
        return result;
    }
    httpRequest->SetHeaderValue(Http::USER_AGENT_HEADER, Client::ComputeUserAgentString(nullptr));
    Utils::Json::JsonValue body;
    if (!request.clientId.empty()) body.WithString("clientId", request.clientId);
    if (!request.clientSecret.empty()) body.WithString("clientSecret", request.clientSecret);
    if (!request.grantType.empty()) body.WithString("grantType", request.grantType);
    if (!request.refreshToken.empty()) body.WithString("refreshToken", request.refreshToken);
    auto stream = std::make_shared<std::stringstream>(body.View().WriteReadable());
    const std::string length = std::to_string(stream->str().size());
    httpRequest->AddContentBody(stream);
    httpRequest->SetHeaderValue(Http::CONTENT_LENGTH_HEADER, length);
    httpRequest->SetHeaderValue(Http::CONTENT_TYPE_HEADER, "application/json");
    std::string payload = SendResourceRequest(httpRequest).TakeOwnershipOfPayload();
    const Utils::Json::JsonValue json(payload);
    Auth::ScrubString(payload);
    if (!json.WasParseSuccessful()) return result;
    const Utils::Json::JsonView view = json.View();
    const auto present = [&view](const char* key) { return view.ValueExists(key); };
    if (present("accessToken")) result.accessToken = view.GetString("accessToken");
    if (present("tokenType")) result.tokenType = view.GetString("tokenType");
    if (present("expiresIn")) result.expiresIn = view.GetInteger("expiresIn");
    if (present("idToken")) result.idToken = view.GetString("idToken");
    if (present("refreshToken")) result.refreshToken = view.GetString("refreshToken");
    return result;
}

}  // namespace Zuro::Internal
