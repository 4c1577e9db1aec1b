#pragma once

// Shared pieces of the driver's unit tests: handles allocated through the exported functions, diagnostics
// read back, and a log captured into a temporary folder.

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct DiagnosticText {
    std::string sql_state;
    std::string message;
    SQLINTEGER native_error = 0;
};

// The prefix of the driver's own diagnostic messages.
inline constexpr std::string_view kDriverMessagePrefix = "[VelarinLumara][Velarin Lumara ODBC Driver]: ";

// Every record on the handle, read with SQLGetDiagRec; a driver's own message comes without the driver's
// prefix (a message without any source prefix fails the test).
std::vector<DiagnosticText> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// An environment, a connection connected by the scripted connect and a statement on it, freed again at
// the end of the test; or, when asked, an environment and a connection that is not connected (no statement).
class OdbcHandles {
public:
    enum Connect { kConnected, kNotConnected };
    explicit OdbcHandles(Connect connect = kConnected);
    ~OdbcHandles();
    OdbcHandles(const OdbcHandles&) = delete;
    OdbcHandles& operator=(const OdbcHandles&) = delete;

    SQLHENV environment = SQL_NULL_HANDLE;
    SQLHDBC connection = SQL_NULL_HANDLE;
    SQLHSTMT statement = SQL_NULL_HANDLE;
};

// Turns the driver log on at the given level into a fresh folder for the life of the object.
class CapturedLog {
public:
    explicit CapturedLog(int level);
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything written so far.
    std::string Text() const;
    // How many lines hold the text.
    int CountLines(const std::string& text) const;

private:
    std::string directory_;
};

}  // namespace testing_support
