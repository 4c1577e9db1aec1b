#pragma once
// What the benchmarks that go through unixODBC share: the connection string they are given, its values,
// diagnostics, and one connection with one statement kept for a whole run.

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace bench {

// The connection string of the run (scripts/bench-transports.sh sets it), empty when none is given.
inline std::string BaseConnection() {
    const char* text = std::getenv("LUMARA_BENCH_CONNECTION");
    return text == nullptr ? std::string() : std::string(text);
}

// The "Key=value;" pairs of a connection string without braced values, later pairs replacing earlier ones.
inline std::map<std::string, std::string> ConnectionValues(const std::string& text) {
    std::map<std::string, std::string> values;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) values[pair.substr(0, equals)] = pair.substr(equals + 1);
        at = end + 1;
    }
    return values;
}

// The first diagnostic record of a handle as "STATE message", empty when there is none.
inline std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) return {};
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

inline void Check(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (!SQL_SUCCEEDED(result)) throw std::runtime_error(std::string(what) + " failed: " + Diagnostic(type, handle));
}

// One connection and statement through the driver manager, kept for the whole run.
class OdbcSession {
public:
    explicit OdbcSession(const std::string& connection_string) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
        Check(SQLDriverConnect(connection_, nullptr,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())), SQL_NTS,
                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, connection_, "SQLDriverConnect");
        SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_);
    }
    ~OdbcSession() {
        SQLFreeHandle(SQL_HANDLE_STMT, statement_);
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    SQLHSTMT Statement() const { return statement_; }

private:
    SQLHENV environment_ = SQL_NULL_HANDLE;
    SQLHDBC connection_ = SQL_NULL_HANDLE;
    SQLHSTMT statement_ = SQL_NULL_HANDLE;
};

}  // namespace bench
