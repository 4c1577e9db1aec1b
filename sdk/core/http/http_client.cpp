#include "sdk/core/http/http_client.h"

#include "sdk/core/http/http_request.h"

namespace Zuro::Http {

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
