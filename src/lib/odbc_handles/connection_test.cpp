/*
 * Exercises the attributes of an ODBC connection handle through the C entry points, plus the typed
 * store that keeps attribute values. The write tests set an attribute and then check three things:
 * the return code, the first SQLSTATE left on the connection and the value that reads back. Small
 * helpers hide the pointer-typed API so that table rows can hold plain numbers. The remaining
 * tests follow a setting beyond the connection itself, into its settings object and its
 * statements, or check calls that are refused without a connection.
 */
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>

namespace {

using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// ODBC passes an integer attribute in the pointer argument itself, so a timeout of 30 travels as
// the address 30.
SQLPOINTER AttributeValue(SQLULEN number) {
    return reinterpret_cast<SQLPOINTER>(number);
}

// Keeps the reported length next to the value, because the width of an attribute is part of what
// the tests check.
struct Reading {
    SQLRETURN result;
    SQLULEN value;
    SQLINTEGER length;
};

Reading ReadAttribute(SQLHDBC connection, SQLINTEGER attribute) {
    // Cleared in full because some attributes are four bytes wide: on a little-endian machine a
    // four-byte 1 written here then reads as 1, with the upper half still zero.
    SQLULEN value = 0;
    // No numeric attribute has the length -1, so a call that leaves the length unwritten shows up
    // in the comparison.
    SQLINTEGER length = -1;
    const SQLRETURN result = SQLGetConnectAttr(connection, attribute, &value, sizeof value, &length);
    return {result, value, length};
}

// Gives an empty string when there are no records, which lets a table row state "no diagnostic" as
// "".
std::string FirstState(SQLHDBC connection) {
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, connection);
    return records.empty() ? std::string() : records[0].sql_state;
}

// One key holds one value of one type at a time, and a read has to name the type of the latest
// write.
TEST(AttributeStore, ReadsNameTheirAlternative) {
    InternalAttributes store;
    try {
        // Key 7 has not been written yet, so the read has to throw; reaching FAIL() means it
        // returned something.
        store.GetAttributeVariant(7);
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ("HY092", error.GetSqlState());
    }
    store.SetInternalAttribute(7, std::string("catalog"));
    store.SetInternalAttribute(7, std::string("other"));
    EXPECT_EQ("other", GetInternalAttribute<std::string>(store, 7));
    // A write of another type replaces the string, so the later string read of key 7 has to fail
    // with HY000 instead of converting 5.
    store.SetInternalAttribute(7, SQLUINTEGER{5});
    EXPECT_EQ(5u, GetInternalAttribute<SQLUINTEGER>(store, 7));
    try {
        GetInternalAttribute<std::string>(store, 7);
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ("HY000", error.GetSqlState());
        EXPECT_STREQ("Couldn't extract the attribute with requested type.", error.what());
    }
}

// The third column is the byte count the driver reports: 8 for values as wide as a pointer, 4 for
// 32-bit ones.
TEST(ConnectionAttributes, DefaultsKeepTheirWidths) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    const struct {
        SQLINTEGER attribute;
        SQLULEN value;
        SQLINTEGER length;
    } cases[] = {
        {SQL_ATTR_ODBC_CURSORS, SQL_CUR_USE_DRIVER, 8},
        {SQL_ATTR_AUTOCOMMIT, 1, 4},
        {SQL_ATTR_TXN_ISOLATION, 1, 4},
        {SQL_ATTR_AUTO_IPD, 1, 4},
        {SQL_ATTR_CONNECTION_DEAD, 1, 4},
        {SQL_ATTR_ASYNC_ENABLE, 0, 8},
        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE, 4},
        {SQL_ATTR_METADATA_ID, 0, 4},
        {SQL_ATTR_QUIET_MODE, 0, 8},
    };
    for (const auto& test : cases) {
        const Reading reading = ReadAttribute(handles.connection, test.attribute);
        EXPECT_EQ(SQL_SUCCESS, reading.result) << test.attribute;
        EXPECT_EQ(test.value, reading.value) << test.attribute;
        EXPECT_EQ(test.length, reading.length) << test.attribute;
    }
    // The buffer starts as "x", so the empty result proves that the call wrote a terminator for a
    // catalog that was not set.
    char catalog[16] = "x";
    SQLINTEGER length = -1;
    ASSERT_EQ(SQL_SUCCESS,
              SQLGetConnectAttr(handles.connection, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &length));
    EXPECT_EQ(0, length);
    EXPECT_STREQ("", catalog);

    EXPECT_EQ(SQL_ERROR, ReadAttribute(handles.connection, 13).result);
    EXPECT_EQ("HY092", FirstState(handles.connection));
}

// A write ends in one of three ways: taken as given, replaced by a supported value with 01S02, or
// refused. Turning autocommit off, for example, returns SQL_SUCCESS_WITH_INFO and the attribute
// still reads 1. A refused write leaves the earlier value in place.
TEST(ConnectionAttributes, WritesFollowTheTable) {
    const struct {
        SQLINTEGER attribute;
        SQLULEN value;
        SQLRETURN result;
        const char* state;
        SQLULEN reads;  // what the attribute reads afterwards, when it is readable
        // When false the read-back is skipped and the value in reads is only a filler.
        bool readable;
    } cases[] = {
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS_WITH_INFO, "01S02", 1, true},
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, SQL_SUCCESS, "", 1, true},
        {SQL_ATTR_AUTOCOMMIT, 2, SQL_ERROR, "HY024", 1, true},
        {SQL_ATTR_ASYNC_ENABLE, 1, SQL_SUCCESS_WITH_INFO, "01S02", 0, true},
        {SQL_ATTR_ASYNC_ENABLE, 5, SQL_ERROR, "HY024", 0, true},
        {SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS_WITH_INFO, "01S02", 0, false},
        {SQL_CURSOR_TYPE, 9, SQL_ERROR, "HY024", 0, false},
        {SQL_ATTR_LOGIN_TIMEOUT, 30, SQL_SUCCESS, "", 30, true},
        {SQL_ATTR_PACKET_SIZE, 4096, SQL_SUCCESS, "", 4096, true},
        // No transaction is ever open: every level but the one in use is answered with it.
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_SUCCESS_WITH_INFO, "01S02", SQL_TXN_READ_UNCOMMITTED, true},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ, SQL_SUCCESS_WITH_INFO, "01S02", SQL_TXN_READ_UNCOMMITTED,
         true},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, SQL_SUCCESS_WITH_INFO, "01S02", SQL_TXN_READ_UNCOMMITTED,
         true},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED, SQL_SUCCESS, "", SQL_TXN_READ_UNCOMMITTED, true},
        {SQL_ATTR_TXN_ISOLATION, 3, SQL_ERROR, "HY024", SQL_TXN_READ_UNCOMMITTED, true},
        {SQL_ATTR_ODBC_CURSORS, SQL_CUR_USE_ODBC, SQL_SUCCESS, "", SQL_CUR_USE_ODBC, true},
        {SQL_ATTR_METADATA_ID, 2, SQL_ERROR, "HY024", 0, true},
        {SQL_ATTR_TRACE, 1, SQL_ERROR, "HYC00", 0, false},
        {SQL_ATTR_AUTO_IPD, 0, SQL_ERROR, "HY092", 1, true},
        {20000, 1, SQL_ERROR, "HYC00", 0, false},
        {13, 1, SQL_ERROR, "HY092", 0, false},
        {119, 1, SQL_ERROR, "S1118", 0, false},
    };
    for (const auto& test : cases) {
        // New handles for each row keep the rows independent: a value or diagnostic left by one
        // row cannot satisfy the next.
        OdbcHandles handles(OdbcHandles::kNotConnected);
        EXPECT_EQ(test.result, SQLSetConnectAttr(handles.connection, test.attribute, AttributeValue(test.value), 0))
            << test.attribute;
        // Checked before the read below, because a further ODBC call on the connection discards
        // the diagnostics of the write.
        EXPECT_EQ(test.state, FirstState(handles.connection)) << test.attribute;
        if (test.readable) {
            EXPECT_EQ(test.reads, ReadAttribute(handles.connection, test.attribute).value);
        }
    }
}

// The message has to give both the symbolic name and the number, here 4, so that an application
// can tell which attribute was refused.
TEST(ConnectionAttributes, RejectionsNameTheAttribute) {
    OdbcHandles handles;
    ASSERT_EQ(SQL_ERROR, SQLSetConnectAttr(handles.connection, SQL_ATTR_ASYNC_ENABLE, AttributeValue(5), 0));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Invalid attribute value: SQL_ATTR_ASYNC_ENABLE (4)", records[0].message);
}

TEST(ConnectionAttributes, WideCatalogBecomesUtf8AndTheCatalogSetting) {
    OdbcHandles handles;
    // Four UTF-16 units take 8 bytes, the length passed below. The accented letter becomes the two
    // bytes C3 A9, so the UTF-8 text is five bytes long.
    const char16_t catalog[] = u"d\u00e9mo";
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetConnectAttrW(handles.connection, SQL_ATTR_CURRENT_CATALOG, const_cast<char16_t*>(catalog), 8));
    char read[16] = {};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(handles.connection, SQL_ATTR_CURRENT_CATALOG, read, sizeof read, &length));
    EXPECT_STREQ("d\xc3\xa9mo", read);
    EXPECT_EQ("d\xc3\xa9mo", static_cast<Connection*>(handles.connection)->GetSettings().GetAsString("Catalog"));
}

// The first statement exists before the write and the second is allocated after it, so both
// directions of inheritance are covered.
TEST(ConnectionAttributes, MetadataIdReachesOpenAndLaterStatements) {
    OdbcHandles handles;
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(handles.connection, SQL_ATTR_METADATA_ID, AttributeValue(SQL_TRUE), 0));
    SQLHSTMT later = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &later));
    for (SQLHSTMT statement : {handles.statement, later}) {
        SQLULEN value = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ATTR_METADATA_ID, &value, sizeof value, nullptr));
        EXPECT_EQ(SQLULEN{SQL_TRUE}, value);
    }
}

TEST(ConnectionHandle, ExplicitDescriptorsAndNativeSqlNeedAConnection) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    SQLHDESC descriptor = SQL_NULL_HANDLE;
    EXPECT_EQ(SQL_ERROR, SQLAllocHandle(SQL_HANDLE_DESC, handles.connection, &descriptor));
    // A failed allocation reports on the input handle, so the state is read from the connection
    // and not from the descriptor.
    EXPECT_EQ("08003", FirstState(handles.connection));

    SQLCHAR output[64] = {};
    SQLINTEGER length = 0;
    EXPECT_EQ(SQL_ERROR,
              SQLNativeSql(handles.connection, (SQLCHAR*)"SELECT {fn NOW()}", SQL_NTS, output, sizeof output, &length));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    // Exactly one record also shows that the 08003 of the previous call is gone.
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HY000", records[0].sql_state);
    EXPECT_EQ("Engine version not resolved.", records[0].message);
}

}  // namespace
