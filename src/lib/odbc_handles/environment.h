#pragma once

#include "src/lib/odbc_handles/odbc_handle.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

class Driver;
class Connection;

// An ODBC environment: the ODBC version the application declared and the connections allocated on it.
class Environment : public OdbcHandle {
public:
    explicit Environment(Driver& driver);
    ~Environment() override;

    void DeallocateSelf() override;

    Connection* allocateConnection();
    // Destroys a connection this environment owns; nothing when it owns none with that value.
    void deallocateConnection(SQLHANDLE handle);

    SQLRETURN GetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                               SQLINTEGER* string_length);
    SQLRETURN SetEnvAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length);

    // 2 for an application of ODBC 2, 3 for ODBC 3.x.
    int32_t GetOdbcVersion() const noexcept;

private:
    Driver& driver_;
    std::mutex mutex_;
    std::mutex connections_mutex_;
    std::unordered_map<SQLHANDLE, std::unique_ptr<Connection>> connections_;
    std::atomic<SQLINTEGER> odbc_version_;
    std::atomic<SQLUINTEGER> connection_pooling_;
    std::atomic<SQLUINTEGER> pool_match_;
};
