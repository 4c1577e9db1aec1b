/*
 * Sets up and tears down ODBC handles for tests through the driver's exported functions.
 * ConnectedConnection allocates the environment and the connection, then ConnectScripted swaps in
 * scripted connect dependencies and runs SQLDriverConnect.
 */
#include "src/lib/testing/connected_connection.h"

#include "src/lib/odbc_handles/connection.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <utility>

namespace testing_support {

Connection& ConnectionOf(SQLHDBC handle) {
    // The handle is an untyped pointer to the OdbcHandle base, so it must return to that type
    // first; casting straight to Connection could give a wrong address.
    return *static_cast<Connection*>(static_cast<OdbcHandle*>(handle));
}

void ConnectScripted(SQLHDBC handle, std::shared_ptr<ConnectScript> script, const std::string& connection_string) {
    // Must happen before SQLDriverConnect, which uses these dependencies.
    ConnectionOf(handle).SetConnectDependencies(MakeScriptedConnectDependencies(std::move(script)));
    // SQLDriverConnect takes a non-const buffer, hence the copy.
    std::string text = connection_string;
    const SQLRETURN result = SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    std::string records;
    for (const DiagnosticText& record : ReadDiagnostics(SQL_HANDLE_DBC, handle)) {
        records += record.sql_state + " " + record.message + "\n";
    }
    // SQL_SUCCESS_WITH_INFO fails as well, with the diagnostic records in the message.
    EXPECT_EQ(SQL_SUCCESS, result) << records;
}

ConnectedConnection::ConnectedConnection(std::shared_ptr<ConnectScript> connect_script,
                                         const std::string& connection_string)
    : script(std::move(connect_script)) {
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
    EXPECT_EQ(SQL_SUCCESS,
              SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &handle));
    // Uses the member, since the parameter has been moved from.
    ConnectScripted(handle, script, connection_string);
}

ConnectedConnection::~ConnectedConnection() {
    // A test that frees a handle itself must set the field to SQL_NULL_HANDLE. The connection goes
    // before the environment, as ODBC requires.
    if (handle != SQL_NULL_HANDLE) {
        SQLDisconnect(handle);
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, handle));
    }
    if (environment != SQL_NULL_HANDLE) {
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }
}

SQLHSTMT ConnectedConnection::AllocateStatement() const {
    SQLHSTMT statement = SQL_NULL_HANDLE;
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, handle, &statement));
    return statement;
}

}  // namespace testing_support
