#include "src/lib/odbc_handles/handle_registry.h"

#include "src/lib/core/logger.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/environment.h"
#include "src/lib/odbc_handles/statement.h"

// The log is built first, so that it outlives the registry, whose end is logged.
HandleRegistry::HandleRegistry() noexcept {
    static_cast<void>(Logger::Instance());
}

HandleRegistry::~HandleRegistry() {
    LOG_NOTHROW(Logger::TRACE, "~HandleRegistry");
    const std::size_t left = environments_.size();
    // Environments the application never freed are left to the operating system: their connections may
    // still be in use by threads that outlive the library's static destruction.
    for (auto& entry : environments_) static_cast<void>(entry.second.release());
    environments_.clear();
    for (RegistryShard& shard : registry_) shard.handles.clear();
    LOG_NOTHROW(Logger::DEBUG, "HandleRegistry::~HandleRegistry",
                "Handle registry destructor completed, environment handles left to the OS:", left);
}

Environment* HandleRegistry::allocateEnvironment() {
    LOG_NOTHROW(Logger::TRACE, "allocateEnvironment");
    auto environment = std::make_unique<Environment>(*this);
    const SQLHANDLE handle = environment->GetHandle();
    LOG_NOTHROW(Logger::DEBUG, "HandleRegistry::allocateEnvironment", "Environment handle obtained:", handle);
    Environment* result = environment.get();
    {
        std::lock_guard<std::mutex> lock(environments_mutex_);
        environments_.emplace(handle, std::move(environment));
    }
    // Guarded: once the environment is in the map, a failing log line must not report the allocation failed.
    LOG_NOTHROW(Logger::DEBUG, "HandleRegistry::allocateEnvironment",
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
            environment.reset();
        }
    }
    LOG_NOTHROW(Logger::DEBUG, "HandleRegistry::deallocateEnvironment",
                "Environment deallocation completed for handle:", handle);
}

void HandleRegistry::Register(SQLHANDLE handle, HandleReference reference) {
    RegistryShard& shard = ShardOf(handle);
    std::unique_lock<std::shared_mutex> lock(shard.mutex);
    shard.handles.emplace(handle, reference);
    registry_generation_.fetch_add(1, std::memory_order_acq_rel);
}

void HandleRegistry::RegisterHandle(Environment& environment) {
    Register(environment.GetHandle(), &environment);
}
void HandleRegistry::RegisterHandle(Connection& connection) {
    Register(connection.GetHandle(), &connection);
}
void HandleRegistry::RegisterHandle(Statement& statement) {
    Register(statement.GetHandle(), &statement);
}
void HandleRegistry::RegisterHandle(Descriptor& descriptor) {
    Register(descriptor.GetHandle(), &descriptor);
}

void HandleRegistry::UnregisterHandle(const OdbcHandle& handle) {
    const SQLHANDLE value = handle.GetHandle();
    RegistryShard& shard = ShardOf(value);
    std::unique_lock<std::shared_mutex> lock(shard.mutex);
    shard.handles.erase(value);
    registry_generation_.fetch_add(1, std::memory_order_acq_rel);
}
