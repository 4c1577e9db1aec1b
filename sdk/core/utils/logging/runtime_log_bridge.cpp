/*
 * Forwards the runtime libraries' log lines to a CRTLogSystemInterface through one static
 * zuro_logger and its callback table. The owning shared_ptr changes under the mutex, while the
 * callbacks read only an atomic raw copy of it and take no lock. Installing registers the logger
 * before it publishes the system, and removing unregisters it before it clears the pointer. While
 * no system is published, logging and setting the level return -1 and the level reads as
 * ZURO_LL_NONE.
 */
#include "sdk/core/utils/logging/runtime_log_bridge.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "runtime/common/logging.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/utils/logging/crt_log_system_interface.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Zuro::Utils::Logging {
namespace {

// A leaf lock: under it the log system is only swapped; the one replaced is let go after it.
compat::thread::ForkGuardedMutex& BridgeMutex() {
    // Never destroyed: the SDK may start or stop as the process exits.
    static auto& mutex = *new compat::thread::ForkGuardedMutex();
    return mutex;
}

// Never destroyed: a runtime thread still logging as the process exits reads it.
std::shared_ptr<CRTLogSystemInterface>& g_runtimeLogSystem = *new std::shared_ptr<CRTLogSystemInterface>;
std::atomic<CRTLogSystemInterface*> g_runtimeLogSystemRaw{nullptr};

int LogToRuntimeLogSystem(zuro_logger*, zuro_log_level level, zuro_log_subject_t subject, const char* format, ...) {
    // Loaded once into a local, so the null test and the call below use the same pointer even if a
    // removal clears the atomic in between.
    CRTLogSystemInterface* system = g_runtimeLogSystemRaw.load();
    if (system == nullptr) return -1;
    va_list args;
    va_start(args, format);
    // The level crosses as its bare number, so zuro_log_level and LogLevel have to number their
    // levels alike.
    system->Log(static_cast<LogLevel>(level), zuro_log_subject_name(subject), format, args);
    va_end(args);
    return 0;
}

zuro_log_level GetRuntimeLogLevel(zuro_logger*, zuro_log_subject_t) {
    CRTLogSystemInterface* system = g_runtimeLogSystemRaw.load();
    return system != nullptr ? static_cast<zuro_log_level>(system->GetLogLevel()) : ZURO_LL_NONE;
}

void CleanUpRuntimeLogger(zuro_logger*) {
    if (CRTLogSystemInterface* system = g_runtimeLogSystemRaw.load()) system->CleanUp();
}

int SetRuntimeLogLevel(zuro_logger*, zuro_log_level level) {
    CRTLogSystemInterface* system = g_runtimeLogSystemRaw.load();
    if (system == nullptr) return -1;
    system->SetLogLevel(static_cast<LogLevel>(level));
    return 0;
}

const zuro_logger_vtable kRuntimeLoggerTable = {LogToRuntimeLogSystem, GetRuntimeLogLevel, CleanUpRuntimeLogger,
                                                SetRuntimeLogLevel};

zuro_logger g_runtimeLogger{};

}  // namespace

void InstallRuntimeLogSystem(std::shared_ptr<CRTLogSystemInterface> runtimeLogSystem) {
    g_runtimeLogger.vtable = &kRuntimeLoggerTable;
    g_runtimeLogger.allocator = Memory::GetRuntimeAllocator();
    g_runtimeLogger.p_impl = &g_runtimeLogger;
    // The fields are filled in first because the runtime can call through the table once the
    // logger is registered.
    zuro_logger_set(&g_runtimeLogger);
    std::shared_ptr<CRTLogSystemInterface> previous;
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(BridgeMutex());
        previous = std::move(g_runtimeLogSystem);
        g_runtimeLogSystem = std::move(runtimeLogSystem);
        g_runtimeLogSystemRaw = g_runtimeLogSystem.get();
    }
}

void RemoveRuntimeLogSystem() {
    // A logger that other code has set since stays registered.
    if (zuro_logger_get() == &g_runtimeLogger) zuro_logger_set(nullptr);
    std::shared_ptr<CRTLogSystemInterface> previous;
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(BridgeMutex());
        g_runtimeLogSystemRaw = nullptr;
        previous = std::move(g_runtimeLogSystem);
    }
    // `previous` still owns the system during this pause: a callback that loaded the raw pointer
    // just before it was cleared has 1 ms to finish before this reference is dropped at return.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CRTLogSystemInterface* GetRuntimeLogSystem() {
    return g_runtimeLogSystemRaw.load();
}

}  // namespace Zuro::Utils::Logging
