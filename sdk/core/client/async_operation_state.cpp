/*
 * Keeps an operation's handle, timer and response source alive while it runs. EnsureResponseStream
 * wraps the source set before it, which makes the source own itself until Release, a new source or
 * destruction undoes the wrap. One mutex guards the timer, source and holder against concurrent
 * calls.
 */
#include "sdk/core/client/async_operation_state.h"

#include "sdk/core/velarin_web_service_request.h"

#include <utility>

namespace Zuro::Client {

class AsyncOperationState::ResponseStreamHolder {
public:
    explicit ResponseStreamHolder(std::shared_ptr<ResponseStreamSource> source)
        : m_source(std::move(source)), m_original(m_source->callback) {
        // The wrapper's reference is a deliberate cycle through the source; the destructor breaks it.
        m_source->callback = [keepAlive = m_source, original = m_original](const char* data, std::size_t length) {
            if (original) original(data, length);
        };
    }
    // Overwriting the callback destroys the wrapper and its keepAlive reference; m_source still
    // owns the source here, so it outlives the assignment.
    ~ResponseStreamHolder() { m_source->callback = std::move(m_original); }
    ResponseStreamHolder(const ResponseStreamHolder&) = delete;
    ResponseStreamHolder& operator=(const ResponseStreamHolder&) = delete;

private:
    std::shared_ptr<ResponseStreamSource> m_source;
    ResponseStreamSource::Callback m_original;
};

AsyncOperationState::AsyncOperationState(OperationHandle operationHandle)
    : m_operationHandle(std::move(operationHandle)) {}

AsyncOperationState::~AsyncOperationState() {
    m_responseStreamHolder.reset();
    m_pendingTimer.reset();
    m_source.reset();
    m_operationHandle.reset();
}

void AsyncOperationState::SetResponseStreamSource(std::shared_ptr<ResponseStreamSource> source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Dropping the holder first gives the old source its own callback back; the new one stays
    // unwrapped until EnsureResponseStream.
    m_responseStreamHolder.reset();
    m_source = std::move(source);
}

void AsyncOperationState::EnsureResponseStream() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second wrap would save the first wrapper as the original callback, so an existing holder
    // makes this a no-op.
    if (m_source && !m_responseStreamHolder) m_responseStreamHolder = std::make_unique<ResponseStreamHolder>(m_source);
}

bool AsyncOperationState::HasResponseStreamHolder() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responseStreamHolder != nullptr;
}

void AsyncOperationState::SetOperationTimer(std::shared_ptr<void> timer, int endMark) {
    std::shared_ptr<void> replaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        replaced = std::exchange(m_pendingTimer, std::move(timer));
        m_timerEndMark = endMark;
    }
    // Ends outside the lock: ending a timer records through the telemetry provider.
}

void AsyncOperationState::ResetPendingRequest() {
    std::shared_ptr<void> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A timer set with endMark 0 survives this call and is left for Release; any other mark, 1
        // for instance, ends it here.
        if (m_timerEndMark != 0) ended = std::move(m_pendingTimer);
    }
}

void AsyncOperationState::Release() {
    // These locals are destroyed after the mutex is unlocked, so the timer ends and the callback
    // is restored outside it. m_operationHandle stays until destruction.
    std::shared_ptr<void> ended;
    std::unique_ptr<ResponseStreamHolder> holder;
    std::shared_ptr<ResponseStreamSource> source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended = std::move(m_pendingTimer);
        holder = std::move(m_responseStreamHolder);
        source = std::move(m_source);
    }
}

std::shared_ptr<AsyncOperationState> TryClaimAsyncOperationState(const VelarinWebServiceRequest& request) {
    auto state = request.GetAsyncOperationState();
    // Null means either no state or a refused claim.
    if (!state || !state->TryClaim()) return nullptr;
    return state;
}

}  // namespace Zuro::Client
