#pragma once

#include <cstdint>
#include <memory>

struct zuro_allocator;

namespace Zuro::Crt {

namespace Io {
class EventLoopGroup;
class DefaultHostResolver;
class ClientBootstrap;
}  // namespace Io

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

    // The process-wide I/O objects for whoever names none of its own, made on first request and kept
    // until the handle is destroyed; null when they could not be made, or while no handle lives (the
    // libraries they run over are then not started).
    static std::shared_ptr<Io::EventLoopGroup> GetOrCreateStaticDefaultEventLoopGroup();
    static std::shared_ptr<Io::DefaultHostResolver> GetOrCreateStaticDefaultHostResolver();
    static std::shared_ptr<Io::ClientBootstrap> GetOrCreateStaticDefaultClientBootstrap();
};

// The allocator the handle was created with; null while no handle exists.
zuro_allocator* ApiAllocator();

}  // namespace Zuro::Crt
