/*
 * Keeps a process-wide map from a component's address to its terminate function, guarded by one
 * mutex. Records are taken only between creation and destruction of the map; a null map marks the
 * time outside. Shut-down has to terminate the components before it destroys the registry, since
 * termination without a map does nothing.
 */
#include "sdk/core/utils/threading/component_registry.h"

#include "sdk/core/utils/logging/log_macros.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace Zuro::Utils::ComponentRegistry {
namespace {

struct ComponentRecord {
    const char* clientName;
    ComponentTerminateFn terminateMethod;
};

std::mutex& RegistryMutex() {
    static std::mutex* mutex = new std::mutex();  // clients may deregister from static destructors
    return *mutex;
}

// The outer pointer is never freed, so a late caller can still test whether the map exists.
std::unique_ptr<std::unordered_map<void*, ComponentRecord>>& Registry() {
    static auto* registry = new std::unique_ptr<std::unordered_map<void*, ComponentRecord>>();
    return *registry;
}

}  // namespace

void CreateComponentRegistry() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry() = std::make_unique<std::unordered_map<void*, ComponentRecord>>();
}

void DestroyComponentRegistry() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Drops the records without calling their terminate functions.
    Registry().reset();
}

void RegisterComponent(const char* clientName, void* component, ComponentTerminateFn terminateMethod) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (!Registry()) return;
    (*Registry())[component] = ComponentRecord{clientName, terminateMethod};
}

void DeRegisterComponent(void* component) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (!Registry()) {
        ZURO_LOGSTREAM_ERROR("ComponentRegistryAllocTag",
                             "Attempt to de-register a component while registry is not initialized (or already "
                             "terminated).\nThis is likely a call from a client destructor that outlived "
                             "InitAPI(){...}ShutdownAPI() scope.\nPlease refer to "
                             "the driver's documentation on connection lifetime.");
        return;
    }
    Registry()->erase(component);
}

void TerminateComponents() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (!Registry()) return;
    // The map is unordered, so components must not rely on being terminated in order of
    // registration.
    for (const auto& [component, record] : *Registry()) {
        if (record.terminateMethod != nullptr) record.terminateMethod(component, -1);
    }
    // The empty map stays, so a terminated client that deregisters later erases nothing and logs
    // no error.
    Registry()->clear();
}

}  // namespace Zuro::Utils::ComponentRegistry
