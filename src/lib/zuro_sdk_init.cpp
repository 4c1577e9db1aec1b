/*
 * Counts the users of the SDK in one process-wide manager and acts only on the first and last of
 * them. An initializer object adds a reference when built and gives it back when destroyed; the
 * manager changes the count, starts up and shuts down under one mutex. After a full shutdown a new
 * first reference starts everything again.
 */
#include "src/lib/zuro_sdk_init.h"

#include "sdk/core/utils/logging/zuro_logging.h"
#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/driver.h"
#include "src/lib/zuro_sdk_logger.h"

#include <stdexcept>
#include <string>

GlobalZuroSdkManager& GlobalZuroSdkManager::Instance() {
    static GlobalZuroSdkManager manager;
    return manager;
}

void GlobalZuroSdkManager::addReference() {
    // Held through the start-up too, so a second caller arriving meanwhile waits here until that
    // has ended.
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t count = ++reference_count_;
    LOG_DEBUG("GlobalZuroSdkManager::addReference", "ZURO SDK reference added. New count: ", count);
    if (count == 1) ensureInitialized();
}

void GlobalZuroSdkManager::removeReference() {
    // A unique_lock, so that the error path can release the mutex before it logs and throws.
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested before the decrement, so a surplus call leaves the count at zero instead of taking it
    // to -1.
    if (reference_count_.load() <= 0) {
        lock.unlock();
        LOG_ERROR("GlobalZuroSdkManager::removeReference",
                  "ZURO SDK reference count is already zero or negative! This indicates a bug.");
        throw std::logic_error("ZURO SDK reference count underflow");
    }
    const int32_t count = --reference_count_;
    LOG_DEBUG("GlobalZuroSdkManager::removeReference", "ZURO SDK reference removed. New count: ", count);
    if (count == 0) performShutdown();
}

void GlobalZuroSdkManager::ensureInitialized() {
    constexpr const char* kFunction = "GlobalZuroSdkManager::ensureInitialized";
    if (initialized_.load()) {
        LOG_TRACE(kFunction, "ZURO SDK already initialized, skipping");
        return;
    }
    LOG_DEBUG(kFunction, "Global ZURO SDK initialization starting");
    // Still true from an earlier shutdown. Left so, the count going 0, 1, 0, 1, 0 would make the
    // second performShutdown skip its work.
    shutdown_done_.exchange(false);
    try {
        const std::string use_sdk_logger = GetDriverWideSetting("UseZuroLogger");
        // Only the first character counts: "1" and "10" turn the bridge on, while "true" and an
        // empty value leave it off.
        if (!use_sdk_logger.empty() && use_sdk_logger.front() == '1') {
            // The SDK logs at Trace; the bridge's own level, taken from the driver log, filters.
            Zuro::Utils::Logging::InstallLogSystem(CreateZuroSdkLogger());
            LOG_TRACE(kFunction, "Zuro SDK logging enabled with Trace level");
        }
        // Set last, so an exception from the setting or the logger leaves the manager marked as
        // not initialized.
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

void GlobalZuroSdkManager::performShutdown() {
    constexpr const char* kFunction = "GlobalZuroSdkManager::performShutdown";
    if (!initialized_.load() || shutdown_done_.load()) {
        LOG_TRACE(kFunction, "ZURO SDK shutdown already completed or not initialized, skipping");
        return;
    }
    LOG_DEBUG(kFunction, "Global ZURO SDK shutdown starting");
    shutdown_done_.exchange(true);
    // Called whether or not start-up installed the bridge, as that choice isn't remembered.
    Zuro::Utils::Logging::RemoveLogSystem();
    LOG_INFO(kFunction, "Global ZURO SDK shutdown succeeded.");
    initialized_.exchange(false);
}

ZuroSdkInitializer::ZuroSdkInitializer() {
    LOG_DEBUG("ZuroSdkInitializer::ZuroSdkInitializer",
              "ZuroSdkInitializer constructor - adding reference to global ZURO SDK");
    GlobalZuroSdkManager::Instance().addReference();
    // Reached only when addReference has returned. If it throws, the constructor fails and the
    // destructor doesn't run for this object.
    registered_ = true;
    LOG_DEBUG("ZuroSdkInitializer::ZuroSdkInitializer", "ZuroSdkInitializer constructor completed successfully");
}

ZuroSdkInitializer::~ZuroSdkInitializer() {
    constexpr const char* kFunction = "ZuroSdkInitializer::~ZuroSdkInitializer";
    if (!registered_) {
        LOG_NOTHROW(Logger::TRACE, kFunction, "ZuroSdkInitializer destructor - already cleaned up, skipping");
        return;
    }
    // A destructor is noexcept by default, so an exception leaving it, such as the underflow
    // logic_error, would end the process; it is logged instead.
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
