#include "src/lib/connection_settings/attribute_rejections.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

struct Rejection {
    std::function<void()> call;
    const char* message;
    const char* sql_state;
    SQLRETURN return_code;
};

TEST(AttributeRejections, CarryTheirTextStateAndReturnCode) {
    const Rejection cases[] = {
        {[] { RejectNotImplemented(4); }, "Optional feature not implemented: SQL_ATTR_ASYNC_ENABLE (4)", "HYC00",
         SQL_ERROR},
        {[] { RejectNotImplemented(99999); }, "Optional feature not implemented: UNKNOWN (99999)", "HYC00", SQL_ERROR},
        {[] { RejectAsyncNotification(117); },
         "Driver does not support asynchronous notification: SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE (117)", "S1118",
         SQL_ERROR},
        {[] { RejectOptionValueChanged(0); }, "Option value changed: SQL_ATTR_QUERY_TIMEOUT (0)", "01S02",
         SQL_SUCCESS_WITH_INFO},
        {[] { RejectAttributeId(16384); }, "Optional feature not implemented: UNKNOWN (16384)", "HYC00", SQL_ERROR},
        {[] { RejectAttributeId(32767); }, "Optional feature not implemented: UNKNOWN (32767)", "HYC00", SQL_ERROR},
        {[] { RejectAttributeId(16383); }, "Invalid attribute/option identifier: UNKNOWN (16383)", "HY092", SQL_ERROR},
        {[] { RejectAttributeId(32768); }, "Invalid attribute/option identifier: UNKNOWN (32768)", "HY092", SQL_ERROR},
        {[] { RejectAttributeId(-2); }, "Invalid attribute/option identifier: SQL_ATTR_CURSOR_SENSITIVITY (-2)",
         "HY092", SQL_ERROR},
        {[] {
             const std::array<uint64_t, 2> allowed{0, 1};
             RequireAllowedValue(14, 7, allowed);
         },
         "Invalid attribute value: SQL_ATTR_ROW_NUMBER (14)", "HY024", SQL_ERROR},
    };
    for (const Rejection& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no rejection for " << c.message;
        } catch (const SqlException& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(error.GetSqlState(), c.sql_state);
            EXPECT_EQ(error.GetReturnCode(), c.return_code);
            EXPECT_EQ(error.GetNativeError(), 0);
        }
    }
}

TEST(AttributeRejections, SharedIdentifiersAreNamedByTheirFirstEntry) {
    EXPECT_STREQ(GetAttributeName(14), "SQL_ATTR_ROW_NUMBER");
    EXPECT_STREQ(GetAttributeName(15), "SQL_ATTR_ENABLE_AUTO_IPD");
    EXPECT_STREQ(GetAttributeName(34), "SQL_DESC_ROWS_PROCESSED_PTR");
    EXPECT_STREQ(GetAttributeName(1001), "SQL_DESC_COUNT");
}

TEST(AttributeRejections, AllowedValuesPass) {
    const std::array<uint64_t, 3> allowed{0, 1, 18446744073709551615u};
    EXPECT_TRUE(IsValueAllowed(18446744073709551615u, allowed));
    EXPECT_FALSE(IsValueAllowed(2, allowed));
    EXPECT_NO_THROW(RequireAllowedValue(6, 1, allowed));
}

TEST(AttributeRejections, AreTracedBeforeTheyAreThrown) {
    LogCapture log;
    EXPECT_THROW(RejectNotImplemented(4), SqlException);
    EXPECT_NE(log.Text().find("ThrowAttributeRejection: Exception thrown, message: Optional feature not implemented: "
                              "SQL_ATTR_ASYNC_ENABLE (4) code: HYC00 \n"),
              std::string::npos)
        << log.Text();
}

}  // namespace
