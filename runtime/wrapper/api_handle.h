#pragma once

#include <cstdint>

struct zuro_allocator;

namespace Zuro::Crt {

struct Version {
    uint16_t major;
    uint16_t minor;
    uint16_t patch;
};

// Starts the runtime libraries over an allocator for the life of the object.
class ApiHandle {
public:
    explicit ApiHandle(zuro_allocator* allocator);
    ~ApiHandle();
    ApiHandle(const ApiHandle&) = delete;
    ApiHandle& operator=(const ApiHandle&) = delete;

    Version GetCrtVersion() const;
};

// The allocator the handle was created with; null while no handle exists.
zuro_allocator* ApiAllocator();

}  // namespace Zuro::Crt
