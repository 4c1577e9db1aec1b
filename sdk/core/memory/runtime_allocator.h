#pragma once

struct zuro_allocator;

namespace Zuro::Utils::Memory {

// The allocator record handed to the runtime libraries: their blocks come from the same heap as the
// SDK's. Built once per process, on first use.
zuro_allocator* GetRuntimeAllocator();

}  // namespace Zuro::Utils::Memory
