#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct zuro_allocator;

// The runtime wrapper's I/O objects as the SDK start-up builds them: an event-loop group, a host resolver
// over it, a client bootstrap over both, and TLS connection options from a client context. The runtime's
// event loops are not part of this library yet, so these objects hold the settings the SDK gives them
// and their ownership links; the runtime I/O layer replaces their insides without changing this surface.
namespace Zuro::Crt::Io {

class EventLoopGroup {
public:
    // 0 threads: the runtime's default count.
    EventLoopGroup(uint16_t threadCount, zuro_allocator* allocator);
    uint16_t ThreadCount() const { return m_threadCount; }

private:
    uint16_t m_threadCount;
};

class DefaultHostResolver {
public:
    DefaultHostResolver(const std::shared_ptr<EventLoopGroup>& group, std::size_t maxHosts, std::size_t maxTtlSeconds,
                        zuro_allocator* allocator);
    std::size_t MaxHosts() const { return m_maxHosts; }
    std::size_t MaxTtlSeconds() const { return m_maxTtlSeconds; }
    const std::shared_ptr<EventLoopGroup>& Group() const { return m_group; }

private:
    std::shared_ptr<EventLoopGroup> m_group;
    std::size_t m_maxHosts;
    std::size_t m_maxTtlSeconds;
};

class ClientBootstrap {
public:
    // Keeps the group and the resolver alive for as long as the bootstrap lives.
    ClientBootstrap(const std::shared_ptr<EventLoopGroup>& group, const std::shared_ptr<DefaultHostResolver>& resolver,
                    zuro_allocator* allocator);
    void EnableBlockingShutdown() { m_blockingShutdown = true; }
    bool IsBlockingShutdownEnabled() const { return m_blockingShutdown; }
    const std::shared_ptr<EventLoopGroup>& Group() const { return m_group; }
    const std::shared_ptr<DefaultHostResolver>& HostResolver() const { return m_resolver; }

private:
    std::shared_ptr<EventLoopGroup> m_group;
    std::shared_ptr<DefaultHostResolver> m_resolver;
    bool m_blockingShutdown = false;
};

enum class TlsMode { Client = 0, Server = 1 };

class TlsContextOptions {
public:
    // Client defaults: the system's minimum TLS version, peer verification on.
    static TlsContextOptions InitDefaultClient(zuro_allocator* allocator);
    bool VerifyPeer() const { return m_verifyPeer; }

private:
    TlsContextOptions() = default;
    bool m_verifyPeer = true;
};

class TlsConnectionOptions;

class TlsContext {
public:
    TlsContext(const TlsContextOptions& options, TlsMode mode, zuro_allocator* allocator);
    TlsConnectionOptions NewConnectionOptions() const;
    TlsMode Mode() const { return m_mode; }

private:
    TlsContextOptions m_options;
    TlsMode m_mode;
};

class TlsConnectionOptions {
public:
    TlsConnectionOptions() = default;
    TlsConnectionOptions(const TlsConnectionOptions&) = default;
    TlsConnectionOptions& operator=(const TlsConnectionOptions&) = default;
    TlsConnectionOptions(TlsConnectionOptions&& other) noexcept;
    TlsConnectionOptions& operator=(TlsConnectionOptions&& other) noexcept;

    explicit operator bool() const { return m_initialized; }
    bool VerifyPeer() const { return m_verifyPeer; }

private:
    friend class TlsContext;
    bool m_initialized = false;
    bool m_verifyPeer = true;
};

}  // namespace Zuro::Crt::Io
