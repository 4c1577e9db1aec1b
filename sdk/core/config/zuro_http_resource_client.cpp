#include "sdk/core/config/zuro_http_resource_client.h"

#include "compat/http/http_transport.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/client/user_agent.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/forgel/error/reply_error_builder.h"
#include "compat/thread/call_deadline.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <chrono>
#include <iterator>
#include <sstream>

namespace Zuro::Internal {
namespace {

using Client::CoreErrors;
using Client::ZUROError;
using Http::HttpResponseCode;

constexpr HttpResponseCode kNoResponseObject = static_cast<HttpResponseCode>(444);

VelarinWebServiceResult<std::string> Failed(HttpResponseCode code, Http::HeaderValueCollection headers = {}) {
    return VelarinWebServiceResult<std::string>(std::string(), std::move(headers), code);
}

// The message as the answer wrote it: the marshalled one is reworded for exception names the SDK does not know.
std::string AnswersMessage(const ZUROError<CoreErrors>& error) {
    const Utils::Json::JsonView document = error.GetJsonPayload().View();
    for (const char* key : {"message", "Message"}) {
        if (document.ValueExists(key)) return document.GetString(key);
    }
    return error.GetMessage();
}

std::string DescribeFailure(const ZUROError<CoreErrors>& error) {
    const std::string& name = error.GetExceptionName();
    const std::string message = AnswersMessage(error);
    if (!name.empty() && !message.empty()) return name + ": " + message;
    if (!name.empty() || !message.empty()) return name + message;
    if (error.GetResponseCode() == HttpResponseCode::REQUEST_NOT_MADE) return "no answer (transport failure)";
    return "HTTP status " + std::to_string(static_cast<int>(error.GetResponseCode()));
}

}  // namespace

Client::ClientConfiguration ZUROHttpResourceClient::DefaultConfiguration() {
    // The region is never used here: no metadata look-up for it (that would send a metadata request from
    // inside the metadata client's own construction).
    Client::ClientConfiguration configuration(true, "legacy", true);
    configuration.maxConnections = 2;
    configuration.scheme = Http::Scheme::HTTP;
    configuration.proxyHost = "";
    configuration.proxyUserName = "";
    configuration.proxyPassword = "";
    configuration.proxyPort = 0;
    configuration.requestTimeoutMs = 1000;
    configuration.connectTimeoutMs = 1000;
    configuration.retryStrategy = std::make_shared<Client::DefaultRetryStrategy>(1, 1000);
    return configuration;
}

ZUROHttpResourceClient::ZUROHttpResourceClient(const char* logTag)
    : ZUROHttpResourceClient(DefaultConfiguration(), logTag) {}

ZUROHttpResourceClient::ZUROHttpResourceClient(const Client::ClientConfiguration& configuration, const char* logTag)
    : m_logTag(logTag),
      m_userAgent(Client::ComputeUserAgentString(&configuration)),
      m_retryStrategy(configuration.retryStrategy ? configuration.retryStrategy
                      : configuration.configFactories.retryStrategyFactory
                          ? configuration.configFactories.retryStrategyFactory()
                          : nullptr),
      m_httpClient(Http::CreateHttpClient(configuration)) {
    ZURO_LOGSTREAM_INFO(m_logTag.c_str(), "Creating ZUROHttpResourceClient with max connections "
                                              << configuration.maxConnections << " and scheme "
                                              << Http::SchemeMapper::ToString(configuration.scheme));
}

ZUROHttpResourceClient::~ZUROHttpResourceClient() = default;

void ZUROHttpResourceClient::SetErrorMarshaller(std::unique_ptr<Client::ZUROErrorMarshaller> marshaller) {
    m_errorMarshaller = std::move(marshaller);
}

std::string ZUROHttpResourceClient::GetResource(const char* endpoint, const char* resourcePath,
                                                const char* authToken) const {
    return GetResourceResult(endpoint, resourcePath, authToken).TakeOwnershipOfPayload();
}

VelarinWebServiceResult<std::string> ZUROHttpResourceClient::GetResourceResult(const char* endpoint,
                                                                               const char* resourcePath,
                                                                               const char* authToken) const {
    ResourceFailure failure;
    return GetResourceTellingFailure(endpoint, resourcePath, authToken, failure);
}

VelarinWebServiceResult<std::string> ZUROHttpResourceClient::GetResourceTellingFailure(const char* endpoint,
                                                                                       const char* resourcePath,
                                                                                       const char* authToken,
                                                                                       ResourceFailure& failure) const {
    std::string uri = endpoint != nullptr ? endpoint : "";
    if (resourcePath != nullptr) uri += resourcePath;
    const auto request = Http::CreateHttpRequestFromString(
        uri, Http::HttpMethod::HTTP_GET, Utils::Stream::DefaultResponseStreamFactory(m_logTag.c_str()));
    if (!request) return Failed(HttpResponseCode::REQUEST_NOT_MADE);
    request->SetHeaderValue(Http::USER_AGENT_HEADER, m_userAgent);
    if (authToken != nullptr) request->SetHeaderValue(Http::AUTHORIZATION_HEADER, authToken);
    return SendResourceRequestTellingFailure(request, failure);
}

VelarinWebServiceResult<std::string> ZUROHttpResourceClient::SendResourceRequest(
    const std::shared_ptr<Http::HttpRequest>& request) const {
    ResourceFailure failure;
    return SendResourceRequestTellingFailure(request, failure);
}

VelarinWebServiceResult<std::string> ZUROHttpResourceClient::SendResourceRequestTellingFailure(
    const std::shared_ptr<Http::HttpRequest>& request, ResourceFailure& failure) const {
    const char* tag = m_logTag.c_str();
    const std::string uri = request->GetUri().GetURIString();
    ZURO_LOGSTREAM_TRACE(tag, "Retrieving credentials from " << uri);
    if (!Endpoint::IsValidHost(request->GetUri().GetHostWithoutBrackets())) {
        ZURO_LOGSTREAM_FATAL(tag, "Invalid endpoint host constructed: " << uri);
        ZURO_LOGSTREAM_FLUSH();
        failure = {"invalid endpoint host", false};
        return Failed(HttpResponseCode::REQUEST_NOT_MADE);
    }
    if (!m_httpClient) {
        ZURO_LOGSTREAM_FATAL(tag, "Unable to get a response: missing http client!");
        ZURO_LOGSTREAM_FLUSH();
        failure = {"no HTTP client", false};
        return Failed(HttpResponseCode::REQUEST_NOT_MADE);
    }
    for (long attempt = 0;; ++attempt) {
        const std::shared_ptr<Http::HttpResponse> response = m_httpClient->MakeRequest(request);
        if (!response) {
            ZURO_LOGSTREAM_FATAL(tag, "Unable to get a response: http client returned a nullptr!");
            ZURO_LOGSTREAM_FLUSH();
            failure = {"no response", false};
            return Failed(kNoResponseObject);
        }
        // A transfer that failed is no answer, whatever its status line said: the body that came before the
        // break (half a role name, half a session token) would pass for the whole document.
        if (response->GetResponseCode() == HttpResponseCode::OK && !response->HasClientError()) {
            std::string payload((std::istreambuf_iterator<char>(response->GetResponseBody())),
                                std::istreambuf_iterator<char>());
            return VelarinWebServiceResult<std::string>(std::move(payload), response->GetHeaders(),
                                                        HttpResponseCode::OK);
        }
        ZUROError<CoreErrors> error;
        if (response->HasClientError()) {
            ZURO_LOGSTREAM_ERROR(tag,
                                 "Http request to retrieve credentials failed: " << response->GetClientErrorMessage());
            error = Client::ClientSideError(*response);
            error.SetResponseCode(HttpResponseCode::REQUEST_NOT_MADE);
        } else if (response->GetResponseCode() == HttpResponseCode::REQUEST_NOT_MADE) {
            ZURO_LOGSTREAM_ERROR(tag, "Http request to retrieve credentials failed");
            error = ZUROError<CoreErrors>(CoreErrors::NETWORK_CONNECTION, true);
            error.SetResponseCode(HttpResponseCode::REQUEST_NOT_MADE);
        } else if (m_errorMarshaller && response->GetResponseBody().peek() != std::char_traits<char>::eof()) {
            error = m_errorMarshaller->Marshall(*response);
        } else {
            ZURO_LOGSTREAM_ERROR(tag, "Http request to retrieve credentials failed with error code "
                                          << static_cast<int>(response->GetResponseCode()));
            error = Client::CoreErrorsMapper::GetErrorForHttpResponseCode(response->GetResponseCode());
        }
        // The call this request serves (a connect with a login time-out) has reached its deadline, where the
        // request loop ends every transfer: no attempt fits in what is left of it.
        if (compat::thread::CallDeadlineScope::HasPassed()) {
            ZURO_LOGSTREAM_ERROR(tag, "Can not retrieve resource from " << uri << " before the call's deadline");
            failure = {"no whole answer came before the call's deadline", false};
            return Failed(HttpResponseCode::REQUEST_NOT_MADE, response->GetHeaders());
        }
        if (!m_retryStrategy || !m_retryStrategy->ShouldRetry(error, attempt)) {
            ZURO_LOGSTREAM_ERROR(tag, "Can not retrieve resource from " << uri);
            if (response->HasClientError()) {
                // The request ran on this thread: the transport's code of its failure is still at hand.
                failure = {response->GetClientErrorMessage(), false,
                           compat::http::LastError() == compat::http::kErrorSecureInvalidCa};
            } else {
                failure = {DescribeFailure(error), response->GetResponseCode() != HttpResponseCode::REQUEST_NOT_MADE};
            }
            return Failed(error.GetResponseCode(), response->GetHeaders());
        }
        const std::chrono::milliseconds delay = compat::thread::CallDeadlineScope::CutToDeadline(
            std::chrono::milliseconds(m_retryStrategy->CalculateDelayBeforeNextRetry(error, attempt)));
        ZURO_LOGSTREAM_WARN(tag, "Request failed, now waiting " << delay.count() << " ms before attempting again.");
        m_httpClient->RetryRequestSleep(delay);
    }
}

}  // namespace Zuro::Internal
