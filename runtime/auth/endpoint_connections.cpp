#include "runtime/auth/endpoint_connections.h"

namespace Zuro::Crt::Auth {

namespace {

// The sources ask one endpoint now and then; two connections are plenty.
constexpr std::size_t kMaxConnections = 2;

}  // namespace

HttpSystem::ConnectionManagerOptions EndpointConnections::OptionsFor(const ServiceEndpoint& endpoint,
                                                                     const HttpSystem::ConnectionSettings& connection,
                                                                     uint32_t connectTimeoutMs) {
    HttpSystem::ConnectionManagerOptions options;
    options.host = endpoint.host;
    options.port = endpoint.port;
    options.useTls = endpoint.useTls;
    options.connectTimeoutMs = connectTimeoutMs;
    options.maxConnections = kMaxConnections;
    options.connection = connection;
    return options;
}

EndpointConnections::EndpointConnections(std::shared_ptr<const HttpSystem::Table> table,
                                         const ServiceEndpoint& endpoint,
                                         const HttpSystem::ConnectionSettings& connection, uint32_t connectTimeoutMs)
    : EndpointConnections(std::move(table), OptionsFor(endpoint, connection, connectTimeoutMs)) {}

EndpointConnections::EndpointConnections(std::shared_ptr<const HttpSystem::Table> table,
                                         const HttpSystem::ConnectionManagerOptions& options)
    : m_table(table ? std::move(table) : HttpSystem::DefaultTable()),
      m_manager(m_table->connectionManagerNew(options)) {}

EndpointConnections::~EndpointConnections() {
    if (m_manager) m_table->connectionManagerRelease(std::move(m_manager));
}

HttpSystem::Exchange EndpointConnections::Send(HttpSystem::RequestMessage request, std::size_t maxBodyBytes,
                                               const HttpSystem::ExchangeLog& log) const {
    return HttpSystem::Send(*m_table, *m_manager, std::move(request), maxBodyBytes, log);
}

}  // namespace Zuro::Crt::Auth
