#pragma once

#include <string>

class ConnectionSettings;

// The user agents of the driver's HTTP traffic: the SDK's default user agent, the driver's library token
// and, for the clients of a connection, the connection's authentication type.

// Query-service, catalog-service and object-storage clients and the OIDC configuration fetch.
std::string BuildUserAgent(const ConnectionSettings& settings);
// The query-service client of the trusted-identity-propagation workflow.
std::string BuildUserAgentForJwtTipPlugin(const ConnectionSettings& settings);
// Requests to identity providers: no connection token.
std::string BuildUserAgentForIdP();
