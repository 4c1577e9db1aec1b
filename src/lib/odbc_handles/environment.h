#pragma once

#include "src/lib/odbc_handles/odbc_handle.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <memory>
#include <mutex>
#include <unordered_map>

class HandleRegistry;
class Connection;

// An ODBC environment: the application's ODBC version, which every new connection copies, three further
// attributes that change nothing, and the connections allocated on it.
class Environment : public OdbcHandle {
public:
    explicit Environment(HandleRegistry& registry);
    ~Environment() override;

    // HY010 while a connection is allocated on this environment: freeing the environment would take with it
    // a connection the application still holds (and may be using).
    void DeallocateSelf() override;

    Connection* allocateConnection();
    // Destroys a connection this environment owns; only a warning when it owns none with that value.
    void deallocateConnection(SQLHANDLE handle);

    SQLRETURN GetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                               SQLINTEGER* string_length);
    // A refused write answers SQL_ERROR without a diagnostic record.
    SQLRETURN SetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length);

    // 0 until the application sets it, then 2, 3 or 380.
    int32_t GetOdbcVersion() const;

private:
    void ThrowIfConnectionsAllocated();

    // First, so that it is given up last, once the connections (and their requests) are gone.
    ServiceConnectionsHold service_connections_;
    // Guards the four attributes and the unregistration; never held together with connections_mutex_.
    mutable std::mutex attribute_mutex_;
    int32_t odbc_version_ = 0;
    int32_t output_nts_ = SQL_TRUE;
    int32_t pool_match_ = 0;
    int32_t connection_pooling_ = 0;
    std::mutex connections_mutex_;
    std::unordered_map<SQLHANDLE, std::unique_ptr<Connection>> connections_;
    HandleRegistry& registry_;
};
