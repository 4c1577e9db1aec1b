#include "src/lib/driver.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::CapturedLog;
using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

TEST(Connect, CredentialsNeverReachTheLog) {
    OdbcHandles handles;
    CapturedLog log(Logger::TRACE);
    SQLCHAR dsn[] = "MyDsn";
    SQLCHAR user[] = "alice-user";
    SQLCHAR password[] = "s3cr}et";
    EXPECT_EQ(SQL_ERROR, SQLConnect(handles.connection, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS));
    SQLCHAR connection_string[] = "DSN=MyDsn;UID=alice-user;PWD=s3cr}et";
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_ERROR, SQLDriverConnect(handles.connection, nullptr, connection_string, SQL_NTS, nullptr, 0, &length,
                                          SQL_DRIVER_NOPROMPT));
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("Attempting connection to DSN: MyDsn"));
    EXPECT_NE(std::string::npos, text.find("Attempting driver connection with connection string"));
    EXPECT_EQ(std::string::npos, text.find("alice-user"));
    EXPECT_EQ(std::string::npos, text.find("s3cr"));
}

TEST(Connect, FailureIsARecordOnTheConnection) {
    OdbcHandles handles;
    SQLCHAR dsn[] = "MyDsn";
    EXPECT_EQ(SQL_ERROR, SQLConnect(handles.connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("08001", records[0].sql_state);
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(handles.connection));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DBC, handles.connection).empty());
}

TEST(DriverConnect, MalformedStringsGiveTheParserDiagnosticAndLeaveTheSettingsAlone) {
    OdbcHandles handles;
    struct Case {
        const char* connection_string;
        const char* message;
    };
    for (const Case& test : {Case{"A=1;  ;B=2", "Parsing error: key couldn't be found!"},
                             Case{"PWD={a;b", "Parsing error: brace couldn't be found!"},
                             Case{"A={x} y", "Parsing error: semicolon couldn't be found!"}}) {
        SQLCHAR out[64];
        SQLSMALLINT length = -7;
        EXPECT_EQ(SQL_ERROR, SQLDriverConnect(handles.connection, nullptr,
                                              reinterpret_cast<SQLCHAR*>(const_cast<char*>(test.connection_string)),
                                              SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT));
        const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ("HY000", records[0].sql_state);
        EXPECT_EQ(test.message, records[0].message);
        EXPECT_EQ(-7, length);
    }
}

TEST(DriverConnect, AValidStringIsMergedBeforeTheConnectFails) {
    OdbcHandles handles;
    SQLCHAR connection_string[] = "Workgroup={team;one};QueryTimeout=abc";
    EXPECT_EQ(SQL_ERROR, SQLDriverConnect(handles.connection, nullptr, connection_string, SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HY000", records[0].sql_state);
    EXPECT_NE(std::string::npos, records[0].message.find("QueryTimeout must be a whole number of seconds"));
}

}  // namespace
