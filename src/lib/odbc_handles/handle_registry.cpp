#include "src/lib/odbc_handles/handle_registry.h"

#include "compat/crypto/openssl_exit_gate.h"
#include "src/lib/core/logger.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/environment.h"
#include "src/lib/odbc_handles/statement.h"

#include <cstdlib>

// The log is built first; it is never destroyed either, so the exit hook can log into it.
HandleRegistry::HandleRegistry() noexcept {
    static_cast<void>(Logger::Instance());
    // Registered once the registry exists, so a process that never reached the driver logs nothing.
    static_cast<void>(std::atexit(&HandleRegistry::EndAtExit));
}

void HandleRegistry::EndAtExit() noexcept {
    // Before OpenSSL's own clean-up, which a program that started OpenSSL first has registered earlier and so
    // runs later: from here on no thread of the driver enters OpenSSL, and a request under way is cut off.
    compat::crypto::CloseOpenSslForTheExit();
    // The registry is never destroyed (calls may still run through the exit), but the log says what the
    // driver's end has always said: its entry line and the count of environments left open.
    LOG_NOTHROW(Logger::TRACE, "~Driver");
    LOG_NOTHROW(Logger::DEBUG, "Driver::~Driver", "Driver destructor completed, environment handles left to the OS:",
                Instance().environment_count_.load(std::memory_order_relaxed));
}

Environment* HandleRegistry::allocateEnvironment() {
    LOG_NOTHROW(Logger::TRACE, "allocateEnvironment");
    auto environment = std::make_unique<Environment>(*this);
    const SQLHANDLE handle = environment->GetHandle();
    LOG_NOTHROW(Logger::DEBUG, "Driver::allocateEnvironment", "Environment handle obtained:", handle);
    Environment* result = environment.get();
    {
        std::lock_guard<std::mutex> lock(environments_mutex_);
        environments_.emplace(handle, std::move(environment));
        environment_count_.store(environments_.size(), std::memory_order_relaxed);
    }
    // Guarded: once the environment is in the map, a failing log line must not report the allocation failed.
    LOG_NOTHROW(Logger::DEBUG, "Driver::allocateEnvironment",
                "Environment allocation completed, returning handle:", handle);
    return result;
}

void HandleRegistry::deallocateEnvironment(SQLHANDLE handle) {
    LOG_NOTHROW(Logger::TRACE, "deallocateEnvironment");
    {
        std::lock_guard<std::mutex> lock(environments_mutex_);
        const auto found = environments_.find(handle);
        if (found != environments_.end()) {
            // Destroyed under the map's mutex: the environment's destructor unregisters it and its children.
            std::unique_ptr<Environment> environment = std::move(found->second);
            environments_.erase(found);
            environment_count_.store(environments_.size(), std::memory_order_relaxed);
            environment.reset();
        }
    }
    LOG_NOTHROW(Logger::DEBUG, "Driver::deallocateEnvironment",
                "Environment deallocation completed for handle:", handle);
}

void HandleRegistry::Register(OdbcHandle& handle, HandleReference reference) {
    HandleCallGate& gate = HandleCallGate::Acquire();
    const SQLHANDLE value = handle.GetHandle();
    RegistryShard& shard = ShardOf(value);
    handle.call_gate_ = &gate;
    try {
        std::unique_lock<std::shared_mutex> lock(shard.mutex);
        shard.handles.insert_or_assign(value, Entry{reference, &gate, gate.Generation()});
    } catch (...) {
        handle.call_gate_ = nullptr;
        gate.Retire();
        throw;
    }
}

void HandleRegistry::RegisterHandle(Environment& environment) {
    Register(environment, &environment);
}
void HandleRegistry::RegisterHandle(Connection& connection) {
    Register(connection, &connection);
}
void HandleRegistry::RegisterHandle(Statement& statement) {
    Register(statement, &statement);
}
void HandleRegistry::RegisterHandle(Descriptor& descriptor) {
    Register(descriptor, &descriptor);
}

void HandleRegistry::UnregisterHandle(const OdbcHandle& handle) {
    const SQLHANDLE value = handle.GetHandle();
    RegistryShard& shard = ShardOf(value);
    {
        std::unique_lock<std::shared_mutex> lock(shard.mutex);
        shard.handles.erase(value);
    }
    if (handle.call_gate_ != nullptr) handle.call_gate_->Retire();
}
