/*
 * Drives the connect functions through the public ODBC calls and judges them by return codes,
 * diagnostic records, output buffers, lengths and the captured log. Failure tests use a bare
 * unconnected handle, whose connects stop at the length checks, the parser or the settings. Tests
 * that need a connect to succeed go through ScriptedConnection, which installs scripted
 * dependencies before the first call. Output lengths that must stay untouched start at -7, a value
 * no successful call would report.
 */
#include "src/lib/core/logger.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/testing/connected_connection.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testing_support::CapturedLog;
using testing_support::ConnectionOf;
using testing_support::ConnectScript;
using testing_support::MakeScriptedConnectDependencies;
using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// Both connects must fail and still log their opening message, because the text checks depend on
// those lines being there.
TEST(Connect, CredentialsNeverReachTheLog) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    CapturedLog log(Logger::TRACE);
    SQLCHAR dsn[] = "MyDsn";
    SQLCHAR user[] = "alice-user";
    // The brace makes SQLConnect double it when it builds its connection string, so the password
    // travels as s3cr}}et inside the driver.
    SQLCHAR password[] = "s3cr}et";
    EXPECT_EQ(SQL_ERROR, SQLConnect(handles.connection, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS));
    SQLCHAR connection_string[] = "DSN=MyDsn;UID=alice-user;PWD=s3cr}et";
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_ERROR, SQLDriverConnect(handles.connection, nullptr, connection_string, SQL_NTS, nullptr, 0, &length,
                                          SQL_DRIVER_NOPROMPT));
    const std::string text = log.Text();
    // These two positive finds show that the capture worked; with an empty log the checks for
    // absent credentials would pass without testing anything.
    EXPECT_NE(std::string::npos, text.find("Attempting connection to DSN: MyDsn"));
    EXPECT_NE(std::string::npos, text.find("Attempting driver connection with connection string"));
    EXPECT_EQ(std::string::npos, text.find("alice-user"));
    // Searching for the part before the brace catches the password both as typed and with its
    // brace doubled.
    EXPECT_EQ(std::string::npos, text.find("s3cr"));
}

TEST(Connect, FailureIsARecordOnTheConnection) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    SQLCHAR dsn[] = "MyDsn";
    // Null user and password pointers leave UID and PWD out of the built string altogether, so
    // only DSN={MyDsn}; is handed on.
    EXPECT_EQ(SQL_ERROR, SQLConnect(handles.connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    ASSERT_EQ(1u, records.size());
    // The data source names no region: the query-service client cannot be built.
    EXPECT_EQ("HY000", records[0].sql_state);
    EXPECT_NE(std::string::npos, records[0].message.find("Required connection parameter is missing: ZuroRegion"));
    // Disconnecting after a failed connect is accepted, since the driver's disconnect does not ask
    // whether a connection was made, and the record of the failure is gone afterwards.
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(handles.connection));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DBC, handles.connection).empty());
}

TEST(DriverConnect, MalformedStringsGiveTheParserDiagnosticAndLeaveTheSettingsAlone) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    struct Case {
        const char* connection_string;
        const char* message;
    };
    // One string for each parser error: a blank segment where a key should stand, a brace that is
    // still open when the text ends, and text between a closing brace and the next semicolon.
    for (const Case& test : {Case{"A=1;  ;B=2", "Parsing error: key couldn't be found!"},
                             Case{"PWD={a;b", "Parsing error: brace couldn't be found!"},
                             Case{"A={x} y", "Parsing error: semicolon couldn't be found!"}}) {
        SQLCHAR out[64];
        SQLSMALLINT length = -7;
        EXPECT_EQ(SQL_ERROR, SQLDriverConnect(handles.connection, nullptr,
                                              reinterpret_cast<SQLCHAR*>(const_cast<char*>(test.connection_string)),
                                              SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT));
        const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
        // The handle is shared by all three cases, so a count of one also shows that each call
        // drops the record of the call before it.
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ("HY000", records[0].sql_state);
        EXPECT_EQ(test.message, records[0].message);
        EXPECT_EQ(-7, length);
    }
}

// A negative length other than SQL_NTS read as empty text once came back as a missing ZuroRegion or PWD,
// a setting the caller did give.
TEST(Connect, ANegativeLengthOtherThanNtsIsHY090InEveryForm) {
    // One text serves as connection string, server name, user name and password alike, because the
    // length is refused before any content is looked at.
    SQLCHAR text[] = "ZuroRegion=us-east-1;UID=u;PWD=p";
    // The range leaves out the array's own zero; the u16string supplies its terminator itself,
    // which the SQL_NTS cases rely on.
    std::u16string wide_text(text, text + sizeof text - 1);
    SQLWCHAR* wide = reinterpret_cast<SQLWCHAR*>(wide_text.data());
    SQLCHAR out[64];
    SQLSMALLINT out_length = -7;
    struct Case {
        const char* call;
        std::function<SQLRETURN(SQLHDBC)> run;
    };
    // SQL_NTS is -3, so -2 and -4 probe its direct neighbours. The null password with -9 shows
    // that a length is checked even when its pointer is null.
    const Case cases[] = {
        {"SQLDriverConnect -1",
         [&](SQLHDBC c) { return SQLDriverConnect(c, nullptr, text, -1, out, sizeof out, &out_length, 0); }},
        {"SQLDriverConnect -5",
         [&](SQLHDBC c) { return SQLDriverConnect(c, nullptr, text, -5, out, sizeof out, &out_length, 0); }},
        {"SQLDriverConnectW -4",
         [&](SQLHDBC c) { return SQLDriverConnectW(c, nullptr, wide, -4, nullptr, 0, &out_length, 0); }},
        {"SQLBrowseConnect -2", [&](SQLHDBC c) { return SQLBrowseConnect(c, text, -2, out, sizeof out, &out_length); }},
        {"SQLBrowseConnectW -100",
         [&](SQLHDBC c) { return SQLBrowseConnectW(c, wide, -100, nullptr, 0, &out_length); }},
        {"SQLConnect server -1", [&](SQLHDBC c) { return SQLConnect(c, text, -1, nullptr, 0, nullptr, 0); }},
        {"SQLConnect user -2", [&](SQLHDBC c) { return SQLConnect(c, text, SQL_NTS, text, -2, text, SQL_NTS); }},
        {"SQLConnect null password -9",
         [&](SQLHDBC c) { return SQLConnect(c, text, SQL_NTS, text, SQL_NTS, nullptr, -9); }},
        {"SQLConnectW password -1",
         [&](SQLHDBC c) { return SQLConnectW(c, wide, SQL_NTS, wide, SQL_NTS, wide, -1); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.call);
        // A fresh handle for each case keeps the record count independent of the other cases.
        OdbcHandles handles(OdbcHandles::kNotConnected);
        EXPECT_EQ(SQL_ERROR, test.run(handles.connection));
        const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ("HY090", records[0].sql_state);
        EXPECT_EQ("Invalid string or buffer length", records[0].message);
        EXPECT_EQ(-7, out_length);
    }
}

// The braces keep the semicolon inside the Workgroup value; without them the parser would meet
// "one" as a segment of its own. The complaint about QueryTimeout, the last pair, shows that the
// whole string was parsed and its values were taken up before the connect gave up.
TEST(DriverConnect, AValidStringIsMergedBeforeTheConnectFails) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    SQLCHAR connection_string[] = "ZuroRegion=r;UID=u;PWD=p;Workgroup={team;one};QueryTimeout=abc";
    EXPECT_EQ(SQL_ERROR, SQLDriverConnect(handles.connection, nullptr, connection_string, SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HY000", records[0].sql_state);
    EXPECT_NE(std::string::npos, records[0].message.find("QueryTimeout must be a whole number of seconds"));
}

// An unconnected connection whose connects are scripted.
struct ScriptedConnection {
    // The script has to be in place before the first connect call, which would otherwise run with
    // the connection's ordinary dependencies.
    ScriptedConnection() : handles(OdbcHandles::kNotConnected) {
        ConnectionOf(handles.connection)
            .SetConnectDependencies(MakeScriptedConnectDependencies(std::make_shared<ConnectScript>()));
    }
    OdbcHandles handles;
};

constexpr const char* kCompleteString = "ZuroRegion=us-east-1;UID=key;PWD={pa;ss};Workgroup=primary";

TEST(DriverConnect, ReturnsTheCompletedStringWithEveryNonEmptySettingBraced) {
    ScriptedConnection scripted;
    std::string in = kCompleteString;
    SQLCHAR out[2048] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(scripted.handles.connection, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                            SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT));
    const std::string completed(reinterpret_cast<char*>(out));
    EXPECT_EQ(static_cast<std::size_t>(length), completed.size());
    // The password comes back in braces, so its semicolon survives if the caller passes the
    // completed string in again.
    EXPECT_NE(std::string::npos, completed.find("PWD={pa;ss};")) << completed;
    // ResultFetcher and AuthenticationType were not in the input: the completed string also
    // reports values the driver filled in.
    EXPECT_NE(std::string::npos, completed.find("ResultFetcher=auto;")) << completed;
    EXPECT_NE(std::string::npos, completed.find("AuthenticationType=Wardix Credentials;")) << completed;
    // An equals sign directly followed by a semicolon would be a setting listed with an empty
    // value.
    EXPECT_EQ(std::string::npos, completed.find("=;")) << completed;
}

TEST(DriverConnect, AShortBufferTakesACutCopyAndTheFullLength) {
    ScriptedConnection full;
    std::string in = kCompleteString;
    SQLCHAR whole[2048] = {};
    SQLSMALLINT whole_length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(full.handles.connection, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                            SQL_NTS, whole, sizeof whole, &whole_length, SQL_DRIVER_NOPROMPT));

    ScriptedConnection narrow;
    SQLCHAR cut[16] = {};
    SQLSMALLINT cut_length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLDriverConnect(narrow.handles.connection, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, cut,
                               sizeof cut, &cut_length, SQL_DRIVER_NOPROMPT));
    // The reported length is that of the whole text, not of the cut copy, so a caller can size a
    // second buffer from it.
    EXPECT_EQ(whole_length, cut_length);
    // Sixteen bytes hold fifteen characters and the terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole), sizeof cut - 1), reinterpret_cast<char*>(cut));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, narrow.handles.connection);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("01004", records[0].sql_state);
    EXPECT_EQ("String data, right-truncated", records[0].message);
    // Truncation is only a warning: the connection stays open.
    EXPECT_TRUE(ConnectionOf(narrow.handles.connection).IsConnected());

    ScriptedConnection wide;
    std::u16string wide_in(in.begin(), in.end());
    // The wide call counts its buffer in characters, so 10 is passed rather than 20 bytes, leaving
    // room for nine characters and the zero.
    char16_t wide_cut[10] = {};
    SQLSMALLINT wide_length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLDriverConnectW(wide.handles.connection, nullptr, reinterpret_cast<SQLWCHAR*>(wide_in.data()), SQL_NTS,
                                reinterpret_cast<SQLWCHAR*>(wide_cut), 10, &wide_length, SQL_DRIVER_NOPROMPT));
    // The text is plain ASCII, so its length in UTF-16 units equals its length in bytes.
    EXPECT_EQ(whole_length, wide_length);
    EXPECT_EQ(std::u16string(whole, whole + 9), std::u16string(wide_cut));
}

TEST(BrowseConnect, AskesForTheMissingKeysAndConnectsOnceTheyAreGiven) {
    ScriptedConnection scripted;
    SQLCHAR partial[] = "UID=key;PWD=secret;Workgroup=primary";
    SQLCHAR out[2048] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_NEED_DATA, SQLBrowseConnect(scripted.handles.connection, partial, SQL_NTS, out, sizeof out, &length));
    const std::string browse(reinterpret_cast<char*>(out));
    // Position zero means the reply begins with this list. UID and PWD are asked for again
    // although the caller gave them, and the asterisk marks keys that may be left out.
    EXPECT_EQ(0u, browse.find("ZuroRegion:ZuroRegion=?;PWD:PWD=?;UID:UID=?;*AccessRoleQrid:AccessRoleQrid=?;"))
        << browse;
    // The last occurrence starting exactly one entry's length before the end means that the reply
    // ends with the Workgroup entry.
    EXPECT_EQ(browse.size() - std::string("*Workgroup:Workgroup=?;").size(), browse.rfind("*Workgroup:Workgroup=?;"));
    EXPECT_EQ(static_cast<std::size_t>(length), browse.size());

    SQLCHAR cut[8] = {};
    SQLSMALLINT cut_length = 0;
    // A cut reply still returns SQL_NEED_DATA, not SQL_SUCCESS_WITH_INFO; the truncation shows
    // only in the 01004 record and in the full length.
    EXPECT_EQ(SQL_NEED_DATA,
              SQLBrowseConnect(scripted.handles.connection, partial, SQL_NTS, cut, sizeof cut, &cut_length));
    EXPECT_EQ(length, cut_length);
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, scripted.handles.connection);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("01004", records[0].sql_state);

    // Only the region is sent now. The connect succeeds because the connection kept the user,
    // password and workgroup from the earlier browse calls.
    SQLCHAR rest[] = "ZuroRegion=us-east-1";
    ASSERT_EQ(SQL_SUCCESS, SQLBrowseConnect(scripted.handles.connection, rest, SQL_NTS, out, sizeof out, &length));
    EXPECT_NE(std::string::npos, std::string(reinterpret_cast<char*>(out)).find("ZuroRegion=us-east-1;"));
    EXPECT_TRUE(ConnectionOf(scripted.handles.connection).IsConnected());
}

}  // namespace
