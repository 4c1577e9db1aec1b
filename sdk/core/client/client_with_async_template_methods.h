#pragma once

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/threading/component_registry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zuro::Client {

// The call bookkeeping of a generated client: whether it still takes calls, how many are in flight, and its
// registration with the SDK's registry of live clients, whose shut-down stops every client still alive.
// ClientT supplies GetServiceName() and GetAllocationTag() (static), and, for the shut-down,
// IsSoleHolderOfHttpClient(), DisableRequestProcessing(), ShutdownTimeoutMs() and ReleaseAtShutdown().
template <typename ClientT>
class ClientWithAsyncTemplateMethods {
public:
    ClientWithAsyncTemplateMethods() {
        Utils::ComponentRegistry::RegisterComponent(ClientT::GetServiceName(), this, &Terminate);
    }
    virtual ~ClientWithAsyncTemplateMethods() { Utils::ComponentRegistry::DeRegisterComponent(this); }
    ClientWithAsyncTemplateMethods(const ClientWithAsyncTemplateMethods&) = delete;
    ClientWithAsyncTemplateMethods& operator=(const ClientWithAsyncTemplateMethods&) = delete;

    // Stops the client taking calls, waits up to the time-out (-1: the configuration's request time-out) for
    // the calls in flight, then lets go of its executor, retry strategy and endpoint provider. A second call
    // returns at once.
    static void ShutdownSdkClient(ClientT* client, int64_t timeoutMs = -1) {
        if (client == nullptr) {
            ZURO_LOGSTREAM_FATAL(ClientT::GetServiceName(), "Unexpected nullptr: pClient");
            ZURO_LOGSTREAM_FLUSH();
            return;
        }
        ClientWithAsyncTemplateMethods& self = *client;
        if (!self.m_isInitialized.load()) return;
        std::unique_lock<std::mutex> lock(self.m_shutdownLock);
        if (!self.m_isInitialized.exchange(false)) return;
        if (client->IsSoleHolderOfHttpClient()) client->DisableRequestProcessing();
        if (timeoutMs == -1) timeoutMs = client->ShutdownTimeoutMs();

        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline = timeoutMs <= 0
                                               ? now
                                               : (std::chrono::milliseconds(timeoutMs) > Clock::time_point::max() - now
                                                      ? Clock::time_point::max()
                                                      : now + std::chrono::milliseconds(timeoutMs));
        constexpr std::chrono::milliseconds kLongestWait(86400000);
        while (self.m_operationsInFlight.load() != 0 && Clock::now() < deadline) {
            const Clock::time_point waitUntil =
                deadline - Clock::now() > kLongestWait ? Clock::now() + kLongestWait : deadline;
            self.m_shutdownSignal.wait_until(lock, waitUntil);
        }
        if (self.m_operationsInFlight.load() != 0) {
            ZURO_LOGSTREAM_FATAL(ClientT::GetAllocationTag(), "Service client " << ClientT::GetServiceName()
                                                                                << " is shutting down while async "
                                                                                   "tasks are present.");
            ZURO_LOGSTREAM_FLUSH();
            // The operations still running use the executor, retry strategy and endpoint provider: they are
            // let go when the client itself goes.
            return;
        }
        client->ReleaseAtShutdown();
    }

protected:
    // Waits, without a time-out, until no operation runs; a destructor calls it after the shut-down, so that
    // nothing an operation still uses is destroyed under it. Shut-down has disabled request processing, so
    // the operations end at their next attempt.
    void AwaitOperationsInFlight() const {
        std::unique_lock<std::mutex> lock(m_shutdownLock);
        m_shutdownSignal.wait(lock, [this] { return m_operationsInFlight.load() == 0; });
    }

    std::atomic<bool> m_isInitialized{true};
    mutable std::atomic<int64_t> m_operationsInFlight{0};
    mutable std::condition_variable m_shutdownSignal;
    mutable std::mutex m_shutdownLock;

private:
    static int Terminate(void* component, int64_t reason) {
        (void)reason;
        ShutdownSdkClient(static_cast<ClientT*>(static_cast<ClientWithAsyncTemplateMethods*>(component)), -1);
        return 0;
    }
};

}  // namespace Zuro::Client
