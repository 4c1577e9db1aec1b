/*
 * Exercises both forms of HandleConnectReturnCode with hand-built requests, so no connection is
 * needed. The cases cover a failed connect, a length query, truncation and a negative buffer
 * length.
 */
#include "src/lib/odbc_api/handle_connect_return_code.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/connect_request.h"

#include <gtest/gtest.h>

namespace {

ConnectRequest Completed(const std::string& text) {
    ConnectRequest request;
    request.kind = ConnectRequest::kDriverConnect;
    request.completed_connection_string = text;
    return request;
}

TEST(HandleConnectReturnCode, NothingIsWrittenAfterAnError) {
    SQLCHAR buffer[4] = {'x', 'x', 'x', 0};
    // -1 is no possible length, so it reveals any write.
    SQLSMALLINT length = -1;
    HandleConnectReturnCode(SQL_ERROR, Completed("A=1;"), buffer, sizeof buffer, &length);
    EXPECT_STREQ("xxx", reinterpret_cast<char*>(buffer));
    EXPECT_EQ(-1, length);
}

TEST(HandleConnectReturnCode, LengthOnlyWithoutABuffer) {
    SQLSMALLINT length = 0;
    // The cast picks the narrow overload; a bare nullptr would fit both. The length excludes the
    // terminator: "A=1;B=2;" has 8 bytes.
    HandleConnectReturnCode(SQL_SUCCESS, Completed("A=1;B=2;"), static_cast<SQLCHAR*>(nullptr), 0, &length);
    EXPECT_EQ(8, length);
}

TEST(HandleConnectReturnCode, TruncationKeepsTheNeedDataCode) {
    struct Case {
        SQLRETURN result;
        SQLRETURN warning_code;
    };
    for (const Case& test : {Case{SQL_SUCCESS, SQL_SUCCESS_WITH_INFO}, Case{SQL_NEED_DATA, SQL_NEED_DATA}}) {
        char16_t buffer[4];
        SQLSMALLINT length = 0;
        try {
            // The text is 7 bytes of UTF-8 but 6 UTF-16 units, since the two escaped bytes form
            // one character. Four units hold "UID" and the terminator, while the reported length
            // stays the full 6.
            HandleConnectReturnCode(test.result, Completed("UID=\xC3\xA9;"), buffer, 4, &length);
            FAIL() << "no truncation warning";
        } catch (const SqlException& warning) {
            EXPECT_EQ("01004", warning.GetSqlState());
            EXPECT_EQ(test.warning_code, warning.GetReturnCode());
        }
        EXPECT_EQ(u"UID", std::u16string(buffer));
        EXPECT_EQ(6, length);
    }
}

TEST(HandleConnectReturnCode, NegativeLengthWithABufferIsRefused) {
    SQLCHAR buffer[4];
    try {
        // A null length pointer is passed as well, so the error can only concern the buffer
        // length.
        HandleConnectReturnCode(SQL_SUCCESS, Completed("A=1;"), buffer, -1, nullptr);
        FAIL() << "accepted a negative length";
    } catch (const SqlException& error) {
        EXPECT_EQ("HY090", error.GetSqlState());
    }
}

}  // namespace
