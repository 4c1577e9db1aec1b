#pragma once

#include "runtime/auth/auth_http.h"
#include "runtime/auth/credential_documents.h"

#include <memory>

// The connections a source keeps to the one service endpoint it asks: a connection manager of its HTTP
// table, made with the source and released with it.
namespace Zuro::Crt::Auth {

class EndpointConnections {
public:
    // No table: the default one.
    EndpointConnections(std::shared_ptr<const HttpSystem::Table> table, const ServiceEndpoint& endpoint,
                        const HttpSystem::ConnectionSettings& connection, uint32_t connectTimeoutMs = 2000);
    EndpointConnections(std::shared_ptr<const HttpSystem::Table> table,
                        const HttpSystem::ConnectionManagerOptions& options);
    // The manager options for an endpoint, which a source may add to before making its connections.
    static HttpSystem::ConnectionManagerOptions OptionsFor(const ServiceEndpoint& endpoint,
                                                           const HttpSystem::ConnectionSettings& connection,
                                                           uint32_t connectTimeoutMs = 2000);
    ~EndpointConnections();
    EndpointConnections(const EndpointConnections&) = delete;
    EndpointConnections& operator=(const EndpointConnections&) = delete;

    // False when the table could not make the connection manager.
    bool IsValid() const { return m_manager != nullptr; }
    // One exchange; an answer longer than maxBodyBytes fails with the short-buffer error.
    HttpSystem::Exchange Send(HttpSystem::RequestMessage request, std::size_t maxBodyBytes,
                              const HttpSystem::ExchangeLog& log = {}) const;

private:
    std::shared_ptr<const HttpSystem::Table> m_table;
    std::shared_ptr<HttpSystem::ConnectionManager> m_manager;
};

}  // namespace Zuro::Crt::Auth
