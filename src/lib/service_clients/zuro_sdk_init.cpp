/*
 * Reference-counted start and stop of the process-wide SDK. A ZuroSdkInitializer takes a reference
 * in its constructor and returns it in its destructor; the step from 0 to 1 runs ensureInitialized
 * and the step from 1 to 0 runs performShutdown, both under the manager's mutex. Driver-wide
 * settings are read during a start, so a changed setting takes effect only after the count has
 * been back at zero. ServiceConnectionsHold keeps a separate count under its own mutex and closes
 * the idle HTTP connections when that count returns to zero.
 */
#include "src/lib/service_clients/zuro_sdk_init.h"

#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/zuro_init.h"
#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/core/logger.h"
#include "src/lib/service_clients/proxy_config.h"
#include "src/lib/service_clients/proxy_http_client_factory.h"
#include "src/lib/service_clients/zuro_sdk_logger.h"

#include <stdexcept>
#include <string>

namespace {

// Only the first character counts: "1" and "1yes" switch the flag on, while "true", "x1" and an
// empty value leave it off.
bool IsDriverWideFlagOn(const char* name) {
    const std::string value = GetDriverWideSetting(name);
    return !value.empty() && value.front() == '1';
}

// The live ServiceConnectionsHold objects.
std::mutex g_holds_mutex;
// Read and changed only under g_holds_mutex, so it need not be atomic.
int64_t g_holds = 0;

}  // namespace

GlobalZuroSdkManager::GlobalZuroSdkManager() = default;
GlobalZuroSdkManager::~GlobalZuroSdkManager() = default;

GlobalZuroSdkManager& GlobalZuroSdkManager::Instance() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& manager = *new GlobalZuroSdkManager();
    return manager;
}

// Holding the mutex through the start makes a second caller wait until the SDK is up. If the first
// start fails, the count is back at 0 when the waiting caller gets the mutex, so that caller
// counts to 1 and tries the start itself.
void GlobalZuroSdkManager::addReference() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t count = ++reference_count_;
    LOG_DEBUG("GlobalZuroSdkManager::addReference", "ZURO SDK reference added. New count: ", count);
    if (count != 1) return;
    try {
        ensureInitialized();
    } catch (...) {
        // The caller's guard is never built, so nobody else would give this reference back.
        --reference_count_;
        throw;
    }
}

void GlobalZuroSdkManager::removeReference() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Checked before the decrement, so an unmatched call leaves the count at 0. At -1 the next
    // addReference would only reach 0 and skip the start.
    if (reference_count_.load() <= 0) {
        lock.unlock();
        LOG_ERROR("GlobalZuroSdkManager::removeReference",
                  "ZURO SDK reference count is already zero or negative! This indicates a bug.");
        throw std::logic_error("ZURO SDK reference count underflow");
    }
    const int32_t count = --reference_count_;
    LOG_DEBUG("GlobalZuroSdkManager::removeReference", "ZURO SDK reference removed. New count: ", count);
    // Still under the mutex: an addReference arriving during the stop waits, then counts to 1 and
    // starts the SDK afresh.
    if (count == 0) performShutdown();
}

void GlobalZuroSdkManager::ensureInitialized() {
    constexpr const char* kFunction = "GlobalZuroSdkManager::ensureInitialized";
    if (initialized_.load()) {
        LOG_TRACE(kFunction, "ZURO SDK already initialized, skipping");
        return;
    }
    LOG_DEBUG(kFunction, "Global ZURO SDK initialization starting");
    // The flag stays true after a stop. Without this reset the next performShutdown would take its
    // early return and leave the restarted SDK running.
    shutdown_done_.exchange(false);
    try {
        // Held locally until InitAPI returns; a start that throws destroys these options and
        // leaves options_ untouched.
        auto options = std::make_unique<Zuro::InitApiOptions>();
        if (IsDriverWideFlagOn("UseZuroLogger")) {
            // The SDK logs at Trace; the bridge's own level, taken from the driver log, filters.
            options->logSystemCreator = CreateZuroSdkLogger;
            options->logLevel = Zuro::Utils::Logging::LogLevel::Trace;
            LOG_TRACE(kFunction, "ZURO SDK logging enabled with Trace level");
        }
        if (IsDriverWideFlagOn("UseProxy")) {
            const std::string host = GetDriverWideSetting("ProxyHost");
            const std::string port_text = GetDriverWideSetting("ProxyPort");
            // Without a host the port is not examined, so a bad ProxyPort on its own gives no
            // warning.
            if (!host.empty()) {
                const std::string user = GetDriverWideSetting("ProxyUID");
                const std::string password = GetDriverWideSetting("ProxyPWD");
                int32_t port = 0;
                // An absent port counts as parsed and stays 0, which the range check below lets
                // through because the text is empty. "8080abc" yields 8080, while 70000 and an
                // explicit 0 are refused. A refused port costs only the proxy; the start goes on.
                const IntegerParse parsed = port_text.empty() ? IntegerParse::kOk : ParseLeadingInt32(port_text, port);
                if (parsed == IntegerParse::kNoDigits || parsed == IntegerParse::kOutOfRange) {
                    LOG_WARN(kFunction,
                             lumara::log_part::Concat(
                                 "Invalid proxy port value: '", port_text,
                                 "' \xE2\x80\x94 skipping proxy configuration. Check DSN ProxyPort setting."));
                } else if (!port_text.empty() && (port < 1 || port > 65535)) {
                    LOG_WARN(kFunction, "Proxy port out of range: ", port,
                             " \xE2\x80\x94 skipping proxy configuration.");
                } else {
                    configureProxyInternal(host, port, user, password);
                }
            }
        }
        // The factory is installed with or without a proxy, so it needs a record even when the
        // proxy settings were skipped.
        if (!proxy_config_) proxy_config_ = std::make_shared<ProxyConfig>();
        // The lambda owns a share of the record, so the factories it makes see later Update and
        // Clear calls on the same object.
        options->httpClientFactoryCreator = [config = proxy_config_]() {
            return std::make_shared<ProxyHttpClientFactory>(config);
        };
        LOG_INFO(kFunction, "Custom proxy HTTP client factory installed");
        Zuro::InitAPI(*options);
        // Stored only after a successful start, because performShutdown hands this object to
        // ShutdownAPI.
        options_ = std::move(options);
        // IsInitialized reads this flag without the mutex, so it turns true only once InitAPI has
        // returned.
        initialized_.exchange(true);
        LOG_INFO(kFunction, "Global ZURO SDK initialization succeeded.");
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction, "Global ZURO SDK initialization failed: ", error.what());
        throw;
    } catch (...) {
        LOG_ERROR(kFunction, "Global ZURO SDK initialization failed with unknown exception");
        throw;
    }
}

// Fills the record in place, creating it on first use, so that a factory already holding it sees
// the new values. The log line names host and port and leaves out the credentials.
void GlobalZuroSdkManager::configureProxyInternal(const std::string& host, int32_t port, const std::string& user,
                                                  const std::string& password) {
    if (!proxy_config_) proxy_config_ = std::make_shared<ProxyConfig>();
    proxy_config_->Update(host, port, user, password, "");
    LOG_INFO("GlobalZuroSdkManager::configureProxyInternal", "Proxy configured for HTTP client factory: ", host, ":",
             port);
}

// Exceptions from the stop are logged and end here, so removeReference does not pass them on to
// its caller.
void GlobalZuroSdkManager::performShutdown() {
    constexpr const char* kFunction = "GlobalZuroSdkManager::performShutdown";
    if (!initialized_.load() || shutdown_done_.load()) {
        LOG_TRACE(kFunction, "ZURO SDK shutdown already completed or not initialized, skipping");
        return;
    }
    LOG_DEBUG(kFunction, "Global ZURO SDK shutdown starting");
    shutdown_done_.exchange(true);
    try {
        if (options_) {
            Zuro::ShutdownAPI(*options_);
            options_.reset();
            LOG_INFO(kFunction, "Global ZURO SDK shutdown succeeded.");
        }
        // The record outlives the stop, and a start with UseProxy off does not update it, so a
        // proxy left in it would be applied again.
        if (proxy_config_) proxy_config_->Clear();
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction, "Global ZURO SDK shutdown failed: ", error.what());
    } catch (...) {
        LOG_ERROR(kFunction, "Global ZURO SDK shutdown failed with unknown exception");
    }
    // Even after a failed stop the SDK counts as stopped: the next first reference starts it again rather
    // than building clients on a half-stopped SDK.
    initialized_.exchange(false);
}

ZuroSdkInitializer::ZuroSdkInitializer() {
    LOG_DEBUG("ZuroSdkInitializer::ZuroSdkInitializer",
              "ZuroSdkInitializer constructor - adding reference to global ZURO SDK");
    GlobalZuroSdkManager::Instance().addReference();
    // Reached only when addReference returned. If it throws, the object was never constructed and
    // its destructor does not run, so the reference is not given back twice.
    registered_ = true;
    LOG_DEBUG("ZuroSdkInitializer::ZuroSdkInitializer", "ZuroSdkInitializer constructor completed successfully");
}

ZuroSdkInitializer::~ZuroSdkInitializer() {
    constexpr const char* kFunction = "ZuroSdkInitializer::~ZuroSdkInitializer";
    if (!registered_) {
        LOG_NOTHROW(Logger::TRACE, kFunction, "ZuroSdkInitializer destructor - already cleaned up, skipping");
        return;
    }
    // Destructors are noexcept by default: an exception leaving this one, such as the underflow
    // error of removeReference, would end the process.
    try {
        LOG_DEBUG(kFunction, "ZuroSdkInitializer destructor - removing reference from global ZURO SDK");
        GlobalZuroSdkManager::Instance().removeReference();
        registered_ = false;
        LOG_DEBUG(kFunction, "ZuroSdkInitializer destructor completed successfully");
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "ZuroSdkInitializer destructor failed: ", error.what());
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "ZuroSdkInitializer destructor failed with unknown exception");
    }
}

ServiceConnectionsHold::ServiceConnectionsHold() {
    std::lock_guard<std::mutex> lock(g_holds_mutex);
    ++g_holds;
}

ServiceConnectionsHold::~ServiceConnectionsHold() {
    constexpr const char* kFunction = "ServiceConnectionsHold::~ServiceConnectionsHold";
    try {
        // Under the lock: a hold taken meanwhile finds the idle connections closed, never half closed.
        std::lock_guard<std::mutex> lock(g_holds_mutex);
        // With two environments the count goes 2, 1, 0: the first destructor returns here at 1,
        // and the second closes the connections.
        if (--g_holds != 0) return;
        LOG_NOTHROW(Logger::DEBUG, kFunction, "The last environment is gone: closing the idle service connections");
        Zuro::Http::CloseIdleConnections();
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "Closing the idle service connections failed: ", error.what());
    }
}
