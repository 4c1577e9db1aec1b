#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "runtime/io/host_resolver.h"
#include "runtime/io/tls.h"

struct zuro_allocator;
struct zuro_client_bootstrap;
struct zuro_event_loop_group;

// The runtime wrapper's I/O objects: an event-loop group, a host resolver over it, a client bootstrap over
// both, and TLS contexts with the connection options made from them. Each owns one reference to its
// runtime object. A wrapper whose runtime object could not be made keeps the runtime's error, reports
// itself invalid and hands out no handle; none of them throws.
namespace Zuro::Crt::Io {

class EventLoopGroup {
public:
    // 0 threads: the I/O library's choice (half the processors).
    EventLoopGroup(uint16_t threadCount, zuro_allocator* allocator);
    ~EventLoopGroup();
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    explicit operator bool() const { return m_group != nullptr; }
    int LastError() const { return m_lastError; }
    zuro_event_loop_group* GetUnderlyingHandle() const { return m_group; }

private:
    zuro_event_loop_group* m_group = nullptr;
    int m_lastError = 0;
};

struct HostAddress {
    std::string address;
    // 0 IPv4, 1 IPv6.
    int family = 0;
};

class HostResolver;
// Runs once on a resolver thread: the addresses in the runtime's order, empty with a non-zero error.
using OnHostResolved =
    std::function<void(HostResolver& resolver, const std::vector<HostAddress>& addresses, int errorCode)>;

class HostResolver {
public:
    virtual ~HostResolver() = default;
    // True when the resolution started; the callback is then called exactly once, otherwise never.
    virtual bool ResolveHost(const std::string& host, const OnHostResolved& onResolved) = 0;
    virtual zuro_host_resolver* GetUnderlyingHandle() = 0;
    virtual const zuro_host_resolution_config* GetConfig() = 0;
};

class DefaultHostResolver : public HostResolver {
public:
    DefaultHostResolver(EventLoopGroup& group, std::size_t maxHosts, std::size_t maxTtlSeconds,
                        zuro_allocator* allocator);
    ~DefaultHostResolver() override;
    DefaultHostResolver(const DefaultHostResolver&) = delete;
    DefaultHostResolver& operator=(const DefaultHostResolver&) = delete;

    explicit operator bool() const { return m_initialized; }
    bool ResolveHost(const std::string& host, const OnHostResolved& onResolved) override;
    zuro_host_resolver* GetUnderlyingHandle() override { return m_resolver; }
    const zuro_host_resolution_config* GetConfig() override { return &m_config; }

private:
    zuro_host_resolver* m_resolver = nullptr;
    zuro_host_resolution_config m_config{};
    zuro_allocator* m_allocator;
    bool m_initialized = false;
};

class ClientBootstrap {
public:
    ClientBootstrap(EventLoopGroup& group, HostResolver& resolver, zuro_allocator* allocator);
    ~ClientBootstrap();
    ClientBootstrap(const ClientBootstrap&) = delete;
    ClientBootstrap& operator=(const ClientBootstrap&) = delete;

    explicit operator bool() const { return m_bootstrap != nullptr; }
    int LastError() const { return m_lastError; }
    // The destructor then waits until the runtime has let go of the bootstrap.
    void EnableBlockingShutdown() { m_blockingShutdown = true; }
    bool IsBlockingShutdownEnabled() const { return m_blockingShutdown; }
    // Runs on the thread that drops the runtime's last reference.
    void SetShutdownCompleteCallback(std::function<void()> callback);
    zuro_client_bootstrap* GetUnderlyingHandle() const { return m_bootstrap; }

private:
    struct ShutdownRecord {
        std::promise<void> done;
        std::function<void()> callback;
    };
    static void OnShutdownComplete(void* userData);

    zuro_client_bootstrap* m_bootstrap = nullptr;
    int m_lastError = 0;
    std::unique_ptr<ShutdownRecord> m_shutdown;
    std::future<void> m_shutdownDone;
    bool m_blockingShutdown = false;
};

enum class TlsMode { Client = 0, Server = 1 };

class TlsContextOptions {
public:
    // Client defaults: the system's minimum TLS version and trust store, peer verification on.
    static TlsContextOptions InitDefaultClient(zuro_allocator* allocator);
    // The same, proving this side with a certificate chain and its private key (PEM texts); not
    // initialised when they cannot be taken.
    static TlsContextOptions InitClientWithMtls(const std::string& certificatePem, const std::string& privateKeyPem,
                                                zuro_allocator* allocator);
    // Server defaults: this side's certificate chain (leaf first) and private key (PEM texts), clients not
    // asked for certificates; not initialised when they cannot be taken.
    static TlsContextOptions InitDefaultServer(const std::string& certificatePem, const std::string& privateKeyPem,
                                               zuro_allocator* allocator);
    TlsContextOptions(TlsContextOptions&& other) noexcept;
    TlsContextOptions& operator=(TlsContextOptions&& other) noexcept;
    TlsContextOptions(const TlsContextOptions&) = delete;
    TlsContextOptions& operator=(const TlsContextOptions&) = delete;
    virtual ~TlsContextOptions();

    explicit operator bool() const { return m_initialized; }
    // Trusts the certificates of this PEM file instead of the system's store.
    bool OverrideDefaultTrustStore(const std::string& caFile);
    const zuro_tls_ctx_options& GetUnderlyingHandle() const { return m_options; }

private:
    TlsContextOptions() = default;
    // Options that carry this side's certificate and key, made by one of the runtime's initialisers.
    static TlsContextOptions InitWithCertificate(int (*init)(zuro_tls_ctx_options*, zuro_allocator*,
                                                             const zuro_byte_cursor*, const zuro_byte_cursor*),
                                                 const std::string& certificatePem, const std::string& privateKeyPem,
                                                 zuro_allocator* allocator);
    zuro_tls_ctx_options m_options{};
    bool m_initialized = false;
};

class TlsConnectionOptions;

class TlsContext {
public:
    TlsContext(const TlsContextOptions& options, TlsMode mode, zuro_allocator* allocator);
    explicit operator bool() const { return m_context != nullptr && m_lastError == 0; }
    int LastError() const { return m_lastError; }
    // Options bound to this context; not initialised (and an error logged) when the context is invalid.
    TlsConnectionOptions NewConnectionOptions() const;
    zuro_tls_ctx* GetUnderlyingHandle() const { return m_context.get(); }

private:
    std::shared_ptr<zuro_tls_ctx> m_context;
    zuro_allocator* m_allocator;
    int m_lastError = 0;
};

class TlsConnectionOptions {
public:
    TlsConnectionOptions() = default;
    TlsConnectionOptions(const TlsConnectionOptions& other);
    TlsConnectionOptions& operator=(const TlsConnectionOptions& other);
    TlsConnectionOptions(TlsConnectionOptions&& other) noexcept;
    TlsConnectionOptions& operator=(TlsConnectionOptions&& other) noexcept;
    ~TlsConnectionOptions();

    explicit operator bool() const { return m_initialized; }
    int LastError() const { return m_lastError; }
    // The name the peer's certificate must carry (and the one sent in SNI).
    bool SetServerName(const std::string& serverName);
    // Null when not initialised.
    const zuro_tls_connection_options* GetUnderlyingHandle() const { return m_initialized ? &m_options : nullptr; }

private:
    friend class TlsContext;
    void CleanUp();

    zuro_tls_connection_options m_options{};
    zuro_allocator* m_allocator = nullptr;
    int m_lastError = 0;
    bool m_initialized = false;
};

}  // namespace Zuro::Crt::Io
