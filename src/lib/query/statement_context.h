#pragma once

#include <sql.h>

#include <memory>

class ConnectionSettings;
class Descriptor;
class ILedraApiClient;
class ILumaraApiClient;
class InternalAttributes;
class IQueryService;
class IResultService;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}

// The connection's clients and services that a statement's catalog work uses. The connection owns all of
// them and outlives every statement that holds the bundle.
struct MetadataServiceBundle {
    ILumaraApiClient& query_client;
    ILedraApiClient& catalog_client;
    ConnectionSettings& settings;
    IQueryService& query_service;
    IResultService& result_service;
};

// What a statement sees of its connection. A statement never reaches the connection by any other road,
// so the connection's own locks stay out of the statement's lock order.
class IStatementContext {
public:
    // Deleting through this interface destroys the whole connection.
    virtual ~IStatementContext() = default;

    // A descriptor kept in the connection's map, not checked against the connected state: a statement's
    // implicit descriptors.
    virtual std::shared_ptr<Descriptor> AllocateDescriptorInternal() = 0;
    // Removes and destroys the statement with that handle value; only a warning for an unknown value. Takes
    // no lock but the statement map's, so a statement can free itself while the connection is busy.
    virtual void deallocateStatement(SQLHANDLE handle) = 0;
    virtual InternalAttributes& GetConnectionAttributes() = 0;
    // The connection's credentials; empty before a connect and after a disconnect.
    virtual std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> GetCredentialsProvider() = 0;
};
