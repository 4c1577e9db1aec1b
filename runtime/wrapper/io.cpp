#include "runtime/wrapper/io.h"

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/wrapper/error.h"

#include <utility>

namespace Zuro::Crt::Io {
namespace {

zuro_allocator* OrDefault(zuro_allocator* allocator) {
    return allocator != nullptr ? allocator : zuro_default_allocator();
}

// One resolution in flight: what the completion needs once the runtime calls back.
struct Resolution {
    DefaultHostResolver* resolver;
    OnHostResolved onResolved;
    zuro_string* host;
};

void OnResolved(zuro_host_resolver*, const zuro_string*, int errorCode, const zuro_array_list* hostAddresses,
                void* userData) {
    std::unique_ptr<Resolution> resolution(static_cast<Resolution*>(userData));
    std::vector<HostAddress> addresses;
    if (errorCode == 0 && hostAddresses != nullptr) {
        const std::size_t count = zuro_array_list_length(hostAddresses);
        addresses.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            void* entry = nullptr;
            if (zuro_array_list_get_at_ptr(hostAddresses, &entry, i) != ZURO_OP_SUCCESS) continue;
            const auto* address = static_cast<const zuro_host_address*>(entry);
            addresses.push_back(HostAddress{zuro_string_c_str(address->address),
                                            address->record_type == ZURO_ADDRESS_RECORD_TYPE_AAAA ? 1 : 0});
        }
    }
    resolution->onResolved(*resolution->resolver, addresses, errorCode);
    zuro_string_destroy(resolution->host);
}

}  // namespace

EventLoopGroup::EventLoopGroup(uint16_t threadCount, zuro_allocator* allocator)
    : m_group(zuro_event_loop_group_new_default(OrDefault(allocator), threadCount, nullptr)) {
    if (m_group == nullptr) m_lastError = LastErrorOrUnknown();
}

EventLoopGroup::~EventLoopGroup() {
    zuro_event_loop_group_release(m_group);
}

DefaultHostResolver::DefaultHostResolver(EventLoopGroup& group, std::size_t maxHosts, std::size_t maxTtlSeconds,
                                         zuro_allocator* allocator)
    : m_allocator(OrDefault(allocator)) {
    zuro_host_resolver_default_options options{};
    options.max_entries = maxHosts;
    options.el_group = group.GetUnderlyingHandle();
    if (options.el_group != nullptr) m_resolver = zuro_host_resolver_new_default(m_allocator, &options);
    m_initialized = m_resolver != nullptr;
    zuro_host_resolution_config_init_default(&m_config);
    m_config.max_ttl = maxTtlSeconds;
    m_config.impl_data = nullptr;
}

DefaultHostResolver::~DefaultHostResolver() {
    zuro_host_resolver_release(m_resolver);
    m_initialized = false;
}

bool DefaultHostResolver::ResolveHost(const std::string& host, const OnHostResolved& onResolved) {
    if (!m_initialized) return false;
    auto resolution = std::make_unique<Resolution>(Resolution{this, onResolved, nullptr});
    resolution->host =
        zuro_string_new_from_array(m_allocator, reinterpret_cast<const uint8_t*>(host.data()), host.size());
    if (resolution->host == nullptr) return false;
    zuro_string* hostName = resolution->host;
    if (zuro_host_resolver_resolve_host(m_resolver, hostName, OnResolved, &m_config, resolution.get()) !=
        ZURO_OP_SUCCESS) {
        zuro_string_destroy(hostName);
        return false;
    }
    resolution.release();  // the completion owns it now
    return true;
}

ClientBootstrap::ClientBootstrap(EventLoopGroup& group, HostResolver& resolver, zuro_allocator* allocator)
    : m_shutdown(std::make_unique<ShutdownRecord>()), m_shutdownDone(m_shutdown->done.get_future()) {
    if (group.GetUnderlyingHandle() == nullptr || resolver.GetUnderlyingHandle() == nullptr) {
        m_lastError = ZURO_ERROR_INVALID_ARGUMENT;
        return;
    }
    zuro_client_bootstrap_options options{};
    options.event_loop_group = group.GetUnderlyingHandle();
    options.host_resolver = resolver.GetUnderlyingHandle();
    options.host_resolution_config = resolver.GetConfig();
    options.on_shutdown_complete = OnShutdownComplete;
    options.user_data = m_shutdown.get();
    m_bootstrap = zuro_client_bootstrap_new(OrDefault(allocator), &options);
    if (m_bootstrap == nullptr) m_lastError = LastErrorOrUnknown();
}

void ClientBootstrap::SetShutdownCompleteCallback(std::function<void()> callback) {
    m_shutdown->callback = std::move(callback);
}

void ClientBootstrap::OnShutdownComplete(void* userData) {
    // The record was handed to the runtime at destruction: this is its last use.
    std::unique_ptr<ShutdownRecord> record(static_cast<ShutdownRecord*>(userData));
    record->done.set_value();
    if (record->callback) record->callback();
}

ClientBootstrap::~ClientBootstrap() {
    if (m_bootstrap == nullptr) return;
    // The record goes to the runtime, whose shutdown notification frees it.
    static_cast<void>(m_shutdown.release());
    zuro_client_bootstrap_release(m_bootstrap);
    if (m_blockingShutdown) m_shutdownDone.wait();
}

TlsContextOptions TlsContextOptions::InitDefaultClient(zuro_allocator* allocator) {
    TlsContextOptions options;
    zuro_tls_ctx_options_init_default_client(&options.m_options, OrDefault(allocator));
    options.m_initialized = true;
    return options;
}

TlsContextOptions TlsContextOptions::InitWithCertificate(int (*init)(zuro_tls_ctx_options*, zuro_allocator*,
                                                                     const zuro_byte_cursor*, const zuro_byte_cursor*),
                                                         const std::string& certificatePem,
                                                         const std::string& privateKeyPem, zuro_allocator* allocator) {
    TlsContextOptions options;
    const zuro_byte_cursor certificate = zuro_byte_cursor_from_array(certificatePem.data(), certificatePem.size());
    const zuro_byte_cursor privateKey = zuro_byte_cursor_from_array(privateKeyPem.data(), privateKeyPem.size());
    if (init(&options.m_options, OrDefault(allocator), &certificate, &privateKey) == ZURO_OP_SUCCESS) {
        options.m_initialized = true;
    } else {
        options.m_options = {};  // the runtime cleaned up what it had started
    }
    return options;
}

TlsContextOptions TlsContextOptions::InitClientWithMtls(const std::string& certificatePem,
                                                        const std::string& privateKeyPem, zuro_allocator* allocator) {
    return InitWithCertificate(zuro_tls_ctx_options_init_client_mtls, certificatePem, privateKeyPem, allocator);
}

TlsContextOptions TlsContextOptions::InitDefaultServer(const std::string& certificatePem,
                                                       const std::string& privateKeyPem, zuro_allocator* allocator) {
    return InitWithCertificate(zuro_tls_ctx_options_init_default_server, certificatePem, privateKeyPem, allocator);
}

TlsContextOptions::TlsContextOptions(TlsContextOptions&& other) noexcept
    : m_options(other.m_options), m_initialized(std::exchange(other.m_initialized, false)) {
    other.m_options = {};
}

TlsContextOptions& TlsContextOptions::operator=(TlsContextOptions&& other) noexcept {
    if (this != &other) {
        if (m_initialized) zuro_tls_ctx_options_clean_up(&m_options);
        m_options = std::exchange(other.m_options, {});
        m_initialized = std::exchange(other.m_initialized, false);
    }
    return *this;
}

TlsContextOptions::~TlsContextOptions() {
    if (m_initialized) zuro_tls_ctx_options_clean_up(&m_options);
}

bool TlsContextOptions::OverrideDefaultTrustStore(const std::string& caFile) {
    return m_initialized &&
           zuro_tls_ctx_options_override_default_trust_store_from_path(&m_options, nullptr, caFile.c_str()) ==
               ZURO_OP_SUCCESS;
}

TlsContext::TlsContext(const TlsContextOptions& options, TlsMode mode, zuro_allocator* allocator)
    : m_allocator(OrDefault(allocator)) {
    if (!options) {
        m_lastError = ZURO_ERROR_INVALID_ARGUMENT;
        return;
    }
    zuro_tls_ctx* context = mode == TlsMode::Client
                                ? zuro_tls_client_ctx_new(m_allocator, &options.GetUnderlyingHandle())
                                : zuro_tls_server_ctx_new(m_allocator, &options.GetUnderlyingHandle());
    if (context == nullptr) {
        m_lastError = LastErrorOrUnknown();
        return;
    }
    m_context.reset(context, zuro_tls_ctx_release);
}

TlsConnectionOptions TlsContext::NewConnectionOptions() const {
    TlsConnectionOptions connectionOptions;
    if (!m_context || m_lastError != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_TLS, "Trying to call TlsContext::NewConnectionOptions from an invalid TlsContext.");
        return connectionOptions;
    }
    zuro_tls_connection_options_init_from_ctx(&connectionOptions.m_options, m_context.get());
    connectionOptions.m_allocator = m_allocator;
    connectionOptions.m_initialized = true;
    return connectionOptions;
}

TlsConnectionOptions::TlsConnectionOptions(const TlsConnectionOptions& other) {
    *this = other;
}

TlsConnectionOptions& TlsConnectionOptions::operator=(const TlsConnectionOptions& other) {
    if (this == &other) return *this;
    CleanUp();
    m_lastError = 0;
    if (!other.m_initialized) return *this;
    m_allocator = other.m_allocator;
    if (zuro_tls_connection_options_copy(&m_options, &other.m_options) != ZURO_OP_SUCCESS) {
        m_lastError = LastErrorOrUnknown();
        m_options = {};
        return *this;
    }
    m_initialized = true;
    return *this;
}

TlsConnectionOptions::TlsConnectionOptions(TlsConnectionOptions&& other) noexcept
    : m_options(std::exchange(other.m_options, {})),
      m_allocator(other.m_allocator),
      m_lastError(other.m_lastError),
      m_initialized(std::exchange(other.m_initialized, false)) {}

TlsConnectionOptions& TlsConnectionOptions::operator=(TlsConnectionOptions&& other) noexcept {
    if (this != &other) {
        CleanUp();
        m_options = std::exchange(other.m_options, {});
        m_allocator = other.m_allocator;
        m_lastError = other.m_lastError;
        m_initialized = std::exchange(other.m_initialized, false);
    }
    return *this;
}

TlsConnectionOptions::~TlsConnectionOptions() {
    CleanUp();
}

bool TlsConnectionOptions::SetServerName(const std::string& serverName) {
    if (!m_initialized) return false;
    const zuro_byte_cursor name = zuro_byte_cursor_from_array(serverName.data(), serverName.size());
    if (zuro_tls_connection_options_set_server_name(&m_options, m_allocator, &name) != ZURO_OP_SUCCESS) {
        m_lastError = LastErrorOrUnknown();
        return false;
    }
    return true;
}

void TlsConnectionOptions::CleanUp() {
    if (!m_initialized) return;
    zuro_tls_connection_options_clean_up(&m_options);
    m_options = {};
    m_initialized = false;
}

}  // namespace Zuro::Crt::Io
