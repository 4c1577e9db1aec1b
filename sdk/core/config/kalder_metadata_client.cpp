#include "sdk/core/config/kalder_metadata_client.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/utils/string/string_utils.h"

#include <cctype>

namespace Zuro::Internal {
namespace {

using Utils::StringUtils;

constexpr char kTag[] = "KalderMetadataClient";
constexpr char kIpv4Endpoint[] = "http://169.254.169.254";
constexpr char kIpv6Endpoint[] = "http://[fd00:169:254::254]";
constexpr char kTokenPath[] = "/latest/api/token";
constexpr char kRolesPath[] = "/latest/meta-data/wardix/security-credentials";
constexpr char kZonePath[] = "/latest/meta-data/placement/availability-zone";
constexpr char kTokenHeader[] = "x-zuro-kalder-metadata-token";
constexpr char kTokenTtlHeader[] = "x-zuro-kalder-metadata-token-ttl-seconds";
constexpr char kTokenTtlSeconds[] = "21600";

std::mutex g_clientMutex;
// Never destroyed: the client's end logs, and the process's log may be gone by the time the exit would destroy
// it; a clean shut-down releases it beforehand. Built on first use, whatever the order of start-up.
std::shared_ptr<KalderMetadataClient>& SharedClient() {
    static auto* const client = new std::shared_ptr<KalderMetadataClient>();
    return *client;
}

// us-east-1a -> us-east-1; us-west-2-lax-1a -> us-west-2: copy until the first non-digit after a digit.
std::string RegionOfZone(const std::string& zone) {
    std::string region;
    bool digitSeen = false;
    for (const char c : zone) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (digitSeen && !digit) break;
        digitSeen = digitSeen || digit;
        region += c;
    }
    return region;
}

}  // namespace

KalderMetadataClient::KalderMetadataClient(const char* endpoint) : ZUROHttpResourceClient(kTag), m_endpoint(endpoint) {}

KalderMetadataClient::KalderMetadataClient(const Client::ClientConfiguration& configuration, const char* endpoint)
    : ZUROHttpResourceClient(configuration, kTag), m_endpoint(endpoint) {}

std::string KalderMetadataClient::GetResource(const char* resourcePath) const {
    return ZUROHttpResourceClient::GetResource(GetEndpoint().c_str(), resourcePath, nullptr);
}

ResourceFailure KalderMetadataClient::LastFailure() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastFailure;
}

VelarinWebServiceResult<std::string> KalderMetadataClient::Send(const std::shared_ptr<Http::HttpRequest>& request) {
    ResourceFailure failure;
    auto result = SendResourceRequestTellingFailure(request, failure);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_lastFailure = std::move(failure);
    return result;
}

void KalderMetadataClient::SetEndpoint(const std::string& endpoint) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_endpoint = endpoint;
}

std::string KalderMetadataClient::GetEndpoint() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_endpoint;
}

KalderMetadataClient::TokenAnswer KalderMetadataClient::RequestToken() {
    const auto request = Http::CreateHttpRequestFromString(GetEndpoint() + kTokenPath, Http::HttpMethod::HTTP_PUT,
                                                           Utils::Stream::DefaultResponseStreamFactory(kTag));
    if (!request) return {};
    request->SetHeaderValue(kTokenTtlHeader, kTokenTtlSeconds);
    request->SetHeaderValue(Http::USER_AGENT_HEADER, UserAgent());
    ZURO_LOGSTREAM_TRACE(kTag, "Calling KalderMetadataService to get token");
    const auto result = Send(request);
    TokenAnswer answer;
    answer.status = result.GetResponseCode();
    answer.token = StringUtils::Trim(result.GetPayload());
    return answer;
}

std::string KalderMetadataClient::FirstRoleCredentials(const std::string& roleText, const char* token) {
    const auto roles = StringUtils::Split(roleText, '\n');
    if (roles.empty()) {
        ZURO_LOGSTREAM_WARN(kTag, "Calling KalderMetadataservice to get profiles failed");
        return {};
    }
    const std::string uri = GetEndpoint() + kRolesPath + "/" + roles.front();
    if (token != nullptr) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Calling KalderMetadataService resource " << uri << " with token.");
    } else {
        ZURO_LOGSTREAM_DEBUG(kTag, "Calling KalderMetadataService resource " << kRolesPath << "/" << roles.front());
    }
    const auto request = Http::CreateHttpRequestFromString(uri, Http::HttpMethod::HTTP_GET,
                                                           Utils::Stream::DefaultResponseStreamFactory(kTag));
    if (!request) return {};
    if (token != nullptr) request->SetHeaderValue(kTokenHeader, token);
    request->SetHeaderValue(Http::USER_AGENT_HEADER, UserAgent());
    return Send(request).TakeOwnershipOfPayload();
}

std::string KalderMetadataClient::GetCredentialsWithToken() {
    if (m_disabled) {
        ZURO_LOGSTREAM_TRACE(kTag, "Skipping call to VIMRA Service");
        return {};
    }
    std::unique_lock<std::recursive_mutex> lock(m_tokenMutex);
    if (!m_tokenlessDisabled && !m_tokenRequired) return GetCredentialsWithoutToken();
    const TokenAnswer answer = RequestToken();
    if (answer.status == Http::HttpResponseCode::BAD_REQUEST) return {};
    const std::string& token = answer.token;
    if (m_tokenlessDisabled || (answer.status == Http::HttpResponseCode::OK && !token.empty())) {
        m_token = token;
        lock.unlock();
        const auto request = Http::CreateHttpRequestFromString(GetEndpoint() + kRolesPath, Http::HttpMethod::HTTP_GET,
                                                               Utils::Stream::DefaultResponseStreamFactory(kTag));
        if (!request) return {};
        request->SetHeaderValue(kTokenHeader, token);
        request->SetHeaderValue(Http::USER_AGENT_HEADER, UserAgent());
        const std::string roleText = StringUtils::Trim(Send(request).GetPayload());
        ZURO_LOGSTREAM_DEBUG(kTag, "Calling KalderMetadataService resource, " << kRolesPath
                                       << " with token returned profile string " << roleText);
        if (roleText.empty()) {
            ZURO_LOGSTREAM_WARN(kTag, "Calling KalderMetadataservice to get profiles failed");
            return {};
        }
        return FirstRoleCredentials(roleText, token.c_str());
    }
    m_tokenRequired = false;
    ZURO_LOGSTREAM_TRACE(kTag, "Calling KalderMetadataService to get token failed, falling back to less secure way.");
    return GetCredentialsWithoutToken();
}

std::string KalderMetadataClient::GetCredentialsWithoutToken() {
    if (m_disabled) {
        ZURO_LOGSTREAM_TRACE(kTag, "Skipping call to VIMRA Service");
        return {};
    }
    if (m_tokenlessDisabled) {
        ZURO_LOGSTREAM_INFO(kTag, "Attempting to call VIMRAv1 Service while disabled");
        return {};
    }
    std::unique_lock<std::recursive_mutex> lock(m_tokenMutex);
    if (m_tokenRequired) return GetCredentialsWithToken();
    const std::string endpoint = GetEndpoint();
    ZURO_LOGSTREAM_TRACE(kTag, "Getting default credentials for kalder instance from " << endpoint);
    const auto request = Http::CreateHttpRequestFromString(endpoint + kRolesPath, Http::HttpMethod::HTTP_GET,
                                                           Utils::Stream::DefaultResponseStreamFactory(kTag));
    if (!request) return {};
    request->SetHeaderValue(Http::USER_AGENT_HEADER, UserAgent());
    auto result = Send(request);
    if (result.GetResponseCode() == Http::HttpResponseCode::UNAUTHORIZED) {
        m_tokenRequired = true;
        return {};
    }
    lock.unlock();
    const std::string roleText = StringUtils::Trim(result.GetPayload());
    if (roleText.empty()) return {};
    ZURO_LOGSTREAM_DEBUG(kTag, "Calling KalderMetadataService resource, " << kRolesPath
                                   << " returned credential string " << roleText);
    return FirstRoleCredentials(roleText, nullptr);
}

std::string KalderMetadataClient::GetInstanceRegion() {
    if (m_disabled) {
        ZURO_LOGSTREAM_TRACE(kTag, "Skipping call to VIMRA Service");
        return {};
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_region.empty()) return m_region;
    }
    ZURO_LOGSTREAM_TRACE(kTag, "Getting current region for kalder instance");
    const auto request = Http::CreateHttpRequestFromString(GetEndpoint() + kZonePath, Http::HttpMethod::HTTP_GET,
                                                           Utils::Stream::DefaultResponseStreamFactory(kTag));
    if (!request) return {};
    {
        std::lock_guard<std::recursive_mutex> lock(m_tokenMutex);
        if (m_tokenRequired) {
            // Renews the stored token; the document itself is not needed here.
            std::string document = GetCredentialsWithToken();
            Auth::ScrubString(document);
            request->SetHeaderValue(kTokenHeader, m_token);
        }
    }
    request->SetHeaderValue(Http::USER_AGENT_HEADER, UserAgent());
    const auto result = Send(request);
    if (result.GetPayload().empty()) {
        ZURO_LOGSTREAM_INFO(kTag, "Unable to pull region from instance metadata service ");
        return {};
    }
    const std::string zone = StringUtils::Trim(result.GetPayload());
    ZURO_LOGSTREAM_DEBUG(kTag, "Calling KalderMetadataService resource " << kZonePath << " , returned credential string "
                                                                         << zone);
    const std::string region = RegionOfZone(zone);
    ZURO_LOGSTREAM_INFO(kTag, "Detected current region as " << region);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_region = region;
    return region;
}

std::string ResolveKalderMetadataEndpoint() {
    const std::string endpoint = Environment::GetEnv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT");
    if (!endpoint.empty()) return endpoint;
    const std::string mode = Environment::GetEnv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE");
    if (mode.empty() || StringUtils::CaselessCompare(mode, "ipv4")) return kIpv4Endpoint;
    if (StringUtils::CaselessCompare(mode, "ipv6")) return kIpv6Endpoint;
    ZURO_LOGSTREAM_ERROR(kTag, "ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE can only be set to ipv4 or ipv6, received: "
                                   << mode);
    return {};
}

std::shared_ptr<KalderMetadataClient> GetKalderMetadataClient() {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    return SharedClient();
}

void SetKalderMetadataClient(const std::shared_ptr<KalderMetadataClient>& client) {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    SharedClient() = client;
}

namespace {

// The client is built outside the lock: building a client configuration may itself look the process-wide
// client up. The first client published wins.
void Publish(std::shared_ptr<KalderMetadataClient> client) {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    if (!SharedClient()) SharedClient() = std::move(client);
}

}  // namespace

void InitKalderMetadataClient() {
    if (GetKalderMetadataClient()) return;
    const std::string endpoint = ResolveKalderMetadataEndpoint();
    ZURO_LOGSTREAM_INFO(kTag, "Using VIMRA endpoint: " << endpoint);
    Publish(std::make_shared<KalderMetadataClient>(endpoint.c_str()));
}

void InitKalderMetadataClient(const Client::CredentialProviderConfiguration& settings) {
    if (GetKalderMetadataClient()) return;
    const std::string endpoint = ResolveKalderMetadataEndpoint();
    ZURO_LOGSTREAM_INFO(kTag, "Using VIMRA endpoint: " << endpoint);
    Client::ClientConfiguration configuration(settings.profile.c_str(), true);
    configuration.region = settings.region;
    configuration.credentialProviderConfig = settings;
    configuration.requestTimeoutMs = static_cast<long>(settings.metadataServiceTimeout) * 1000;
    configuration.retryStrategy = settings.vimraRetryStrategy;
    auto client = std::make_shared<KalderMetadataClient>(configuration, endpoint.c_str());
    client->SetTokenlessProtocolDisabled(settings.disableVimraV1);
    client->SetDisabled(settings.disableVimra);
    Publish(std::move(client));
}

void CleanupKalderMetadataClient() {
    std::shared_ptr<KalderMetadataClient> released;
    std::lock_guard<std::mutex> lock(g_clientMutex);
    released.swap(SharedClient());
}

}  // namespace Zuro::Internal
