#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Zuro {
struct InitApiOptions;
}  // namespace Zuro

class ProxyConfig;

// Starts the platform SDK when the first connection takes its reference and stops it when the last one
// gives it back. Every start installs the proxy-aware HTTP client factory; the driver-wide UseZuroLogger
// decides the SDK log bridge and UseProxy whether the driver-wide proxy fills the shared proxy record.
class GlobalZuroSdkManager {
public:
    static GlobalZuroSdkManager& Instance();

    // Starts the SDK for the first reference; when that start fails the reference is given back and the
    // exception propagates, so the next reference tries again.
    void addReference();
    // Throws std::logic_error "ZURO SDK reference count underflow" without a reference to give back.
    void removeReference();

    bool IsInitialized() const noexcept { return initialized_.load(); }

    GlobalZuroSdkManager(const GlobalZuroSdkManager&) = delete;
    GlobalZuroSdkManager& operator=(const GlobalZuroSdkManager&) = delete;

private:
    GlobalZuroSdkManager();
    ~GlobalZuroSdkManager();

    // All three run with the mutex held.
    void ensureInitialized();
    void configureProxyInternal(const std::string& host, int32_t port, const std::string& user,
                                const std::string& password);
    void performShutdown();

    std::atomic<int32_t> reference_count_{0};
    std::atomic<bool> initialized_{false};
    std::atomic<bool> shutdown_done_{false};
    std::mutex mutex_;
    // What the running SDK was started with; ShutdownAPI is given the same options.
    std::unique_ptr<Zuro::InitApiOptions> options_;
    // Kept across stops; every factory of a start shares it.
    std::shared_ptr<ProxyConfig> proxy_config_;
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

// One hold on the connections the process keeps open to the services between requests, for the life of the
// object; a member of every environment, and the last one its environment gives up. Those connections serve
// the process's next ODBC connection while the application keeps an environment; once it frees its last one,
// it is done with the driver, and they are closed rather than left open until the process ends.
class ServiceConnectionsHold {
public:
    ServiceConnectionsHold();
    ~ServiceConnectionsHold();
    ServiceConnectionsHold(const ServiceConnectionsHold&) = delete;
    ServiceConnectionsHold& operator=(const ServiceConnectionsHold&) = delete;
};
