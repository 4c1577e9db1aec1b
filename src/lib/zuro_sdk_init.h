#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Starts the platform SDK when the first connection takes its reference and stops it when the last one
// gives it back. The start-up installs the SDK log bridge when the driver-wide UseZuroLogger is on;
// the service-access layer adds the SDK's own start-up options (proxy, HTTP client factory) here.
class GlobalZuroSdkManager {
public:
    static GlobalZuroSdkManager& Instance();

    void addReference();
    // Throws std::logic_error "ZURO SDK reference count underflow" without a reference to give back.
    void removeReference();

    bool IsInitialized() const noexcept { return initialized_.load(); }

    GlobalZuroSdkManager(const GlobalZuroSdkManager&) = delete;
    GlobalZuroSdkManager& operator=(const GlobalZuroSdkManager&) = delete;

private:
    GlobalZuroSdkManager() = default;

    // Both run with the mutex held.
    void ensureInitialized();
    void performShutdown();

    std::atomic<int32_t> reference_count_{0};
    std::atomic<bool> initialized_{false};
    std::atomic<bool> shutdown_done_{false};
    std::mutex mutex_;
};

// One reference on the SDK for the life of the object; a member of every connection, so the SDK runs
// before the connection builds its clients and until they are gone.
class ZuroSdkInitializer {
public:
    ZuroSdkInitializer();
    ~ZuroSdkInitializer();
    ZuroSdkInitializer(const ZuroSdkInitializer&) = delete;
    ZuroSdkInitializer& operator=(const ZuroSdkInitializer&) = delete;

private:
    bool registered_ = false;
};
