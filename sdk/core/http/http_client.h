#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Zuro::Utils::RateLimits {
class RateLimiterInterface;
}  // namespace Zuro::Utils::RateLimits

namespace Zuro::Utils {
template <typename R, typename E>
class Outcome;
}  // namespace Zuro::Utils

namespace Zuro::Client {
enum class CoreErrors;
template <typename ERROR_TYPE>
class ZUROError;
}  // namespace Zuro::Client

namespace Zuro::Http {

class HttpRequest;
class HttpResponse;
// A connection held open for the caller; no client of this SDK hands one out.
class HttpConnection;

using HttpConnectionOutcome = Utils::Outcome<std::shared_ptr<HttpConnection>, Client::ZUROError<Client::CoreErrors>>;
using HttpAsyncResponseOutcome = Utils::Outcome<std::shared_ptr<HttpResponse>, Client::ZUROError<Client::CoreErrors>>;

// How a client that runs requests asynchronously drives the attempts of one call. It asks NextRequest for the
// HTTP request to send (null: no attempt is to be made), hands OnResponse the response of each attempt (its
// answer: whether to ask NextRequest for another attempt), and calls OnFinished once, when no attempt follows.
struct AsyncRequestCallbacks {
    std::function<std::shared_ptr<HttpRequest>()> nextRequest;
    std::function<bool(const std::shared_ptr<HttpResponse>&)> onResponse;
    std::function<void()> onFinished;
};

// Every service request leaves the process through an HttpClient. Transport failures come back on the
// response (client error type and message), never as exceptions.
class HttpClient {
public:
    HttpClient() = default;
    virtual ~HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    virtual std::shared_ptr<HttpResponse> MakeRequest(
        const std::shared_ptr<HttpRequest>& request, Utils::RateLimits::RateLimiterInterface* readLimiter = nullptr,
        Utils::RateLimits::RateLimiterInterface* writeLimiter = nullptr) const = 0;
    virtual bool SupportsChunkedTransferEncoding() const { return true; }
    virtual bool IsBuiltInClient() const { return false; }
    // Every request runs synchronously on the caller's thread: both answer NOT_IMPLEMENTED, not retryable.
    virtual HttpConnectionOutcome CreateConnection() const;
    // The operation handle is the caller's and opaque here. A client that accepts the request drives it through
    // the callbacks and answers success; one that refuses calls none of them.
    virtual HttpAsyncResponseOutcome MakeAsyncRequest(const std::shared_ptr<void>& operationHandle,
                                                      const AsyncRequestCallbacks& callbacks,
                                                      Utils::RateLimits::RateLimiterInterface* readLimiter = nullptr,
                                                      Utils::RateLimits::RateLimiterInterface* writeLimiter = nullptr) const;
    virtual bool ReservedFlag() const { return false; }

    // Stops running requests at their next check and cuts every back-off sleep short.
    void DisableRequestProcessing();
    void EnableRequestProcessing();
    bool IsRequestProcessingEnabled() const { return !m_disableRequestProcessing.load(); }
    // Returns early, or at once, while processing is disabled.
    void RetryRequestSleep(std::chrono::milliseconds sleepTime) const;
    bool ContinueRequest(const HttpRequest& request) const;

    // A client that could not be set up; CreateHttpClient treats it like a missing one.
    bool HasInitializationFailed() const { return m_isInitializationFailed; }

protected:
    void SetInitializationFailed(bool failed) { m_isInitializationFailed = failed; }

private:
    bool m_isInitializationFailed = false;
    std::atomic<bool> m_disableRequestProcessing{false};
    mutable std::mutex m_requestProcessingSignalLock;
    mutable std::condition_variable m_requestProcessingSignal;
};

}  // namespace Zuro::Http
