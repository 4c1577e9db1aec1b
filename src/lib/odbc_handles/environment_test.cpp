/*
 * Tests the environment handle through the ODBC functions: its default attributes, the rule that
 * the version comes first, and the refusal to be freed while connections exist. Each test starts
 * with a newly allocated environment that has no version yet. The fixture frees it afterwards and
 * expects success, so a test must free its own connections before it ends.
 */
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/testing/connected_connection.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sqlext.h>

namespace {

using testing_support::ReadDiagnostics;

// Integer environment attributes are passed in the pointer argument itself, not through an
// address.
SQLPOINTER EnvironmentValue(SQLULEN number) {
    return reinterpret_cast<SQLPOINTER>(number);
}

class FreshEnvironment : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)); }
    // A test that frees the environment itself has to reset the handle to SQL_NULL_HANDLE, or it
    // would be freed a second time here.
    void TearDown() override {
        if (environment != SQL_NULL_HANDLE) {
            EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
        }
    }

    // The value starts at -1, which no attribute in these tests holds, so a call that succeeds
    // without writing is noticed. The buffer length is passed as 0 to show that integer attributes
    // do not need it.
    SQLINTEGER Read(SQLINTEGER attribute) {
        SQLINTEGER value = -1;
        SQLINTEGER length = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetEnvAttr(environment, attribute, &value, 0, &length));
        EXPECT_EQ(4, length);
        return value;
    }

    SQLHENV environment = SQL_NULL_HANDLE;
};

TEST_F(FreshEnvironment, StartsWithoutAVersionAndWithTheDefaults) {
    EXPECT_EQ(0, Read(SQL_ATTR_ODBC_VERSION));
    EXPECT_EQ(1, Read(SQL_ATTR_OUTPUT_NTS));
    EXPECT_EQ(0, Read(SQL_ATTR_CP_MATCH));
    EXPECT_EQ(0, Read(SQL_ATTR_CONNECTION_POOLING));

    SQLINTEGER value = 0;
    // An unknown attribute leaves a record when it is read. Writing one fails without a record, as
    // the next test checks.
    EXPECT_EQ(SQL_ERROR, SQLGetEnvAttr(environment, 12345, &value, 0, nullptr));
    const auto records = ReadDiagnostics(SQL_HANDLE_ENV, environment);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HY092", records[0].sql_state);
    EXPECT_EQ("Invalid attribute/option identifier", records[0].message);
}

TEST_F(FreshEnvironment, OtherAttributesWaitForTheVersionAndRefusalsLeaveNoRecord) {
    // The version is still 0, so the write is refused without a diagnostic record and the old
    // value stays. The same write succeeds once the version is set.
    EXPECT_EQ(SQL_ERROR,
              SQLSetEnvAttr(environment, SQL_ATTR_CONNECTION_POOLING, EnvironmentValue(SQL_CP_ONE_PER_DRIVER), 0));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_ENV, environment).empty());
    EXPECT_EQ(0, Read(SQL_ATTR_CONNECTION_POOLING));

    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, EnvironmentValue(SQL_OV_ODBC3), 0));
    EXPECT_EQ(SQL_SUCCESS,
              SQLSetEnvAttr(environment, SQL_ATTR_CONNECTION_POOLING, EnvironmentValue(SQL_CP_ONE_PER_DRIVER), 0));
    EXPECT_EQ(1, Read(SQL_ATTR_CONNECTION_POOLING));
    EXPECT_EQ(SQL_SUCCESS, SQLSetEnvAttr(environment, SQL_ATTR_CP_MATCH, EnvironmentValue(SQL_CP_RELAXED_MATCH), 0));
    EXPECT_EQ(1, Read(SQL_ATTR_CP_MATCH));

    // Output without null termination is not supported, so 0 is refused even though the version is
    // now known.
    EXPECT_EQ(SQL_ERROR, SQLSetEnvAttr(environment, SQL_ATTR_OUTPUT_NTS, EnvironmentValue(0), 0));
    EXPECT_EQ(SQL_SUCCESS, SQLSetEnvAttr(environment, SQL_ATTR_OUTPUT_NTS, EnvironmentValue(1), 0));
    EXPECT_EQ(SQL_ERROR, SQLSetEnvAttr(environment, 4321, EnvironmentValue(1), 0));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_ENV, environment).empty());
}

TEST_F(FreshEnvironment, OnlyTheThreeKnownVersionsAreTaken) {
    const struct {
        SQLULEN version;
        SQLRETURN result;
        SQLINTEGER reads;
    } cases[] = {
        {SQL_OV_ODBC3_80, SQL_SUCCESS, 380}, {1, SQL_ERROR, 380}, {4, SQL_ERROR, 380}, {SQL_OV_ODBC2, SQL_SUCCESS, 2},
        {SQL_OV_ODBC3, SQL_SUCCESS, 3},      {0, SQL_ERROR, 3},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.result, SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, EnvironmentValue(test.version), 0))
            << test.version;
        EXPECT_EQ(test.reads, Read(SQL_ATTR_ODBC_VERSION)) << test.version;
    }
}

TEST_F(FreshEnvironment, EachConnectionCarriesTheVersionOfItsAllocation) {
    SQLHDBC before = SQL_NULL_HANDLE;
    // A connection can be allocated before any version is set, and it then carries 0. Setting the
    // version to 2 later reaches only connections allocated after that.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &before));
    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, EnvironmentValue(SQL_OV_ODBC2), 0));
    SQLHDBC after = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &after));
    EXPECT_EQ(0, static_cast<Connection*>(before)->GetOdbcVersion());
    EXPECT_EQ(2, static_cast<Connection*>(after)->GetOdbcVersion());
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, before));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, after));
}

// An application that links the driver itself has no driver manager to refuse this first: freeing the
// environment must not take along connections the application still holds, connected or not.
TEST_F(FreshEnvironment, FreeingItIsRefusedWhileAConnectionIsAllocatedAndFreesNothing) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, EnvironmentValue(SQL_OV_ODBC3), 0));
    SQLHDBC connected = SQL_NULL_HANDLE;
    SQLHDBC allocated = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connected));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &allocated));
    testing_support::ConnectScripted(connected);
    SQLHSTMT statement = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connected, &statement));

    // Tries the free and returns the SQLSTATE only if there is exactly one record. Otherwise it
    // returns the number of records as text, so a failed comparison shows what was found.
    const auto refused = [&] {
        EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_ENV, environment));
        const auto records = ReadDiagnostics(SQL_HANDLE_ENV, environment);
        return records.size() == 1 ? records[0].sql_state : std::to_string(records.size()) + " records";
    };
    EXPECT_EQ("HY010", refused());
    // Everything is still there and answers.
    EXPECT_EQ(3, Read(SQL_ATTR_ODBC_VERSION));
    // Starts as dead, so the check passes only if the driver really writes that the connection is
    // alive.
    SQLUINTEGER dead = SQL_CD_TRUE;
    EXPECT_EQ(SQL_SUCCESS, SQLGetConnectAttr(connected, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_CD_FALSE), dead);
    SQLULEN rowset = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, &rowset, 0, nullptr));

    // A connected connection has to be disconnected before it can be freed. Disconnecting also
    // frees the statement allocated on it, so the statement needs no call of its own.
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(connected));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connected));
    EXPECT_EQ("HY010", refused()) << "a connection that is only allocated still holds the environment";
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, allocated));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    // The null value pointer does no harm, because the handle is rejected before the attribute is
    // looked at.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr));
    environment = SQL_NULL_HANDLE;
}

}  // namespace
