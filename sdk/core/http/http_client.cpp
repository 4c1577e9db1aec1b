#include "sdk/core/http/http_client.h"

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/outcome/outcome.h"

namespace Zuro::Http {
namespace {

Client::ZUROError<Client::CoreErrors> NotImplemented(const char* message) {
    return Client::ZUROError<Client::CoreErrors>(Client::CoreErrors::NOT_IMPLEMENTED, "NotImplemented", message,
                                                 static_cast<int>(Client::RetryableKind::NOT_RETRYABLE));
}

}  // namespace

HttpConnectionOutcome HttpClient::CreateConnection() const {
    return NotImplemented("creating a connection is not supported on this http client");
}

HttpAsyncResponseOutcome HttpClient::MakeAsyncRequest(const std::shared_ptr<void>&, const AsyncRequestCallbacks&,
                                                      Utils::RateLimits::RateLimiterInterface*,
                                                      Utils::RateLimits::RateLimiterInterface*) const {
    return NotImplemented("async requests are not supported on this http client");
}

void HttpClient::DisableRequestProcessing() {
    m_disableRequestProcessing.exchange(true);
    std::lock_guard<std::mutex> lock(m_requestProcessingSignalLock);
    m_requestProcessingSignal.notify_all();
}

void HttpClient::EnableRequestProcessing() {
    m_disableRequestProcessing.exchange(false);
}

void HttpClient::RetryRequestSleep(std::chrono::milliseconds sleepTime) const {
    std::unique_lock<std::mutex> lock(m_requestProcessingSignalLock);
    m_requestProcessingSignal.wait_for(lock, sleepTime, [this] { return m_disableRequestProcessing.load(); });
}

bool HttpClient::ContinueRequest(const HttpRequest& request) const {
    const auto& handler = request.GetContinueRequestHandler();
    return handler ? handler(&request) : true;
}

}  // namespace Zuro::Http
