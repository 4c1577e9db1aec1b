#pragma once

#include <cstdint>

namespace Zuro::Utils::ComponentRegistry {

// Called at shut-down for every component still alive, with the component and -1.
using ComponentTerminateFn = int (*)(void* component, int64_t reason);

// Service clients record themselves between SDK start-up and shut-down so that shut-down can stop the
// ones still alive. Outside that span nothing is recorded.
void CreateComponentRegistry();
void DestroyComponentRegistry();
void RegisterComponent(const char* clientName, void* component, ComponentTerminateFn terminateMethod);
void DeRegisterComponent(void* component);
// Calls each terminate function under the registry's lock: a terminate function must not register or
// deregister a component.
void TerminateComponents();

}  // namespace Zuro::Utils::ComponentRegistry
