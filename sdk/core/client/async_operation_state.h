#pragma once

#include "sdk/core/client/core_outcomes.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace Zuro {
class VelarinWebServiceRequest;
}  // namespace Zuro

namespace Zuro::Client {

// The object that carries a request's response-stream callback: the asynchronous road hands the body to
// it piece by piece, possibly after the caller's own reference to the source is gone.
struct ResponseStreamSource {
    using Callback = std::function<void(const char* data, std::size_t length)>;
    Callback callback;
};

// What a request that can run asynchronously carries: its operation handle, the source of its response
// stream, the timing of the operation, and the flag that lets exactly one caller take the asynchronous
// road. Requests that run asynchronously derive their own states from it.
class AsyncOperationState {
public:
    // The handle is opaque to the client core; it goes unchanged to the HTTP client.
    using OperationHandle = std::shared_ptr<void>;

    explicit AsyncOperationState(OperationHandle operationHandle);
    virtual ~AsyncOperationState();
    AsyncOperationState(const AsyncOperationState&) = delete;
    AsyncOperationState& operator=(const AsyncOperationState&) = delete;

    // True only for the one caller that found the state unclaimed.
    bool TryClaim() { return !m_claimed.exchange(true); }
    bool IsClaimed() const { return m_claimed.load(); }

    const OperationHandle& GetOperationHandle() const { return m_operationHandle; }
    void SetResponseStreamSource(std::shared_ptr<ResponseStreamSource> source);
    const std::shared_ptr<ResponseStreamSource>& GetResponseStreamSource() const { return m_source; }

    // Keeps the source alive for as long as the asynchronous call may still call it: the source's callback is
    // wrapped by one that holds the source, until Release (or destruction) puts the original back.
    void EnsureResponseStream();
    bool HasResponseStreamHolder() const;

    // Takes a timing record of the operation; destroying a record ends its timer. With a non-zero end mark
    // the record ends as soon as the protocol-level reply arrives (ResetPendingRequest); with 0 it runs until
    // the state is released. A record that is replaced ends at once.
    void SetOperationTimer(std::shared_ptr<void> timer, int endMark);
    // The protocol-level reply has arrived.
    void ResetPendingRequest();
    // The operation has finished: ends the timing, restores the source's callback and lets the source go.
    void Release();

    // Receives the outcome of the asynchronous road, once per claimed call. The states of the operations
    // that run asynchronously turn it into their own outcome and hand it to their caller's handler.
    virtual void OnRequestOutcome(HttpResponseOutcome&& outcome) { (void)outcome; }

private:
    class ResponseStreamHolder;

    OperationHandle m_operationHandle;
    std::shared_ptr<ResponseStreamSource> m_source;
    mutable std::mutex m_mutex;
    std::shared_ptr<void> m_pendingTimer;
    int m_timerEndMark = 0;
    std::unique_ptr<ResponseStreamHolder> m_responseStreamHolder;
    std::atomic<bool> m_claimed{false};
};

// The request's state when it carries one and this caller is the first to claim it; none otherwise.
std::shared_ptr<AsyncOperationState> TryClaimAsyncOperationState(const VelarinWebServiceRequest& request);

}  // namespace Zuro::Client
