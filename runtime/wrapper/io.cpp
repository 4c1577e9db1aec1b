#include "runtime/wrapper/io.h"

#include <utility>

namespace Zuro::Crt::Io {

EventLoopGroup::EventLoopGroup(uint16_t threadCount, zuro_allocator*) : m_threadCount(threadCount) {}

DefaultHostResolver::DefaultHostResolver(const std::shared_ptr<EventLoopGroup>& group, std::size_t maxHosts,
                                         std::size_t maxTtlSeconds, zuro_allocator*)
    : m_group(group), m_maxHosts(maxHosts), m_maxTtlSeconds(maxTtlSeconds) {}

ClientBootstrap::ClientBootstrap(const std::shared_ptr<EventLoopGroup>& group,
                                 const std::shared_ptr<DefaultHostResolver>& resolver, zuro_allocator*)
    : m_group(group), m_resolver(resolver) {}

TlsContextOptions TlsContextOptions::InitDefaultClient(zuro_allocator*) {
    return TlsContextOptions();
}

TlsContext::TlsContext(const TlsContextOptions& options, TlsMode mode, zuro_allocator*)
    : m_options(options), m_mode(mode) {}

TlsConnectionOptions TlsContext::NewConnectionOptions() const {
    TlsConnectionOptions options;
    options.m_initialized = true;
    options.m_verifyPeer = m_options.VerifyPeer();
    return options;
}

TlsConnectionOptions::TlsConnectionOptions(TlsConnectionOptions&& other) noexcept
    : m_initialized(std::exchange(other.m_initialized, false)), m_verifyPeer(other.m_verifyPeer) {}

TlsConnectionOptions& TlsConnectionOptions::operator=(TlsConnectionOptions&& other) noexcept {
    if (this != &other) {
        m_initialized = std::exchange(other.m_initialized, false);
        m_verifyPeer = other.m_verifyPeer;
    }
    return *this;
}

}  // namespace Zuro::Crt::Io
