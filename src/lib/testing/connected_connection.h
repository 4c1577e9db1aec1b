#pragma once

// Connections connected by the scripted connect, allocated through the exported functions as an
// application allocates them.

#include "src/lib/testing/scripted_connect.h"

#include <sql.h>

#include <memory>
#include <string>

class Connection;

namespace testing_support {

// The driver object behind a connection handle.
Connection& ConnectionOf(SQLHDBC handle);

// Connects an allocated connection through SQLDriverConnect with the scripted connect; expects success.
void ConnectScripted(SQLHDBC handle, std::shared_ptr<ConnectScript> script = std::make_shared<ConnectScript>(),
                     const std::string& connection_string = kScriptedConnectionString);

// An environment (ODBC 3) and a connection allocated through the exported functions and connected by the
// scripted connect; both freed at the end. The connect is expected to succeed.
class ConnectedConnection {
public:
    explicit ConnectedConnection(std::shared_ptr<ConnectScript> script = std::make_shared<ConnectScript>(),
                                 const std::string& connection_string = kScriptedConnectionString);
    ~ConnectedConnection();
    ConnectedConnection(const ConnectedConnection&) = delete;
    ConnectedConnection& operator=(const ConnectedConnection&) = delete;

    Connection& connection() const { return ConnectionOf(handle); }
    // A statement allocated through SQLAllocHandle; freed with the connection.
    SQLHSTMT AllocateStatement() const;

    std::shared_ptr<ConnectScript> script;
    SQLHENV environment = SQL_NULL_HANDLE;
    SQLHDBC handle = SQL_NULL_HANDLE;
};

}  // namespace testing_support
