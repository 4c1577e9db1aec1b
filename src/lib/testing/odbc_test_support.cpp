/*
 * Gives tests ODBC handles, the diagnostics left on them and the text the driver logs. OdbcHandles
 * allocates from the environment down and frees in the opposite order; its checks are EXPECTs, so
 * a failed call is reported and the test goes on. CapturedLog points the one shared logger at a
 * new directory for its lifetime, and each read goes back to the files there.
 */
#include "src/lib/testing/odbc_test_support.h"

#include "src/lib/core/logger.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/testing/connected_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

std::vector<DiagnosticText> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
    std::vector<DiagnosticText> records;
    // Records are numbered from 1; any result but SQL_SUCCESS ends the list, as SQL_NO_DATA does
    // after the last one.
    for (SQLSMALLINT number = 1;; ++number) {
        SQLCHAR state[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN result =
            SQLGetDiagRec(handle_type, handle, number, state, &native, message, sizeof message, &length);
        if (result != SQL_SUCCESS) break;
        std::string text = reinterpret_cast<char*>(message);
        // Every message names its source; the driver's own texts are compared without the driver's prefix.
        if (text.starts_with(kDriverMessagePrefix)) {
            text.erase(0, kDriverMessagePrefix.size());
        } else if (!text.starts_with("[VelarinLumara][")) {
            // Fails the test without leaving the loop: the record is still returned, with its text
            // whole.
            ADD_FAILURE() << "a diagnostic message without its source's prefix: " << text;
        }
        records.push_back({reinterpret_cast<char*>(state), std::move(text), native});
    }
    return records;
}

OdbcHandles::OdbcHandles(Connect connect) {
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
    // The version has to be set before a connection is allocated, or that allocation fails with a
    // sequence error.
    EXPECT_EQ(SQL_SUCCESS,
              SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));
    // Leaves the connection allocated but not open, and no statement, which ODBC allocates only on
    // an open connection.
    if (connect == kNotConnected) return;
    ConnectScripted(connection);
    EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement));
}

OdbcHandles::~OdbcHandles() {
    // In ODBC's order: the connection (disconnected first; its statements go with it), then the environment.
    if (connection != SQL_NULL_HANDLE) {
        // Gives an error on a connection that was never opened, so its result is not checked.
        SQLDisconnect(connection);
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection));
    }
    if (environment != SQL_NULL_HANDLE) {
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }
}

CapturedLog::CapturedLog(int level) {
    char pattern[] = "/tmp/lumara_log_XXXXXX";
    // Writes the unique name over the six X's, so the pattern must be a writable array.
    directory_ = ::mkdtemp(pattern);
    Logger::Instance().Configure(level, directory_);
}

CapturedLog::~CapturedLog() {
    // Logging stops before its directory is removed.
    Logger::Instance().Configure(Logger::OFF, "");
    std::filesystem::remove_all(directory_);
}

std::string CapturedLog::Text() const {
    std::string text;
    // The files come in no specified order.
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        std::ifstream file(entry.path());
        std::ostringstream content;
        content << file.rdbuf();
        text += content.str();
    }
    return text;
}

int CapturedLog::CountLines(const std::string& text) const {
    std::istringstream lines(Text());
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counts a line once however often it holds the text.
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

}  // namespace testing_support
