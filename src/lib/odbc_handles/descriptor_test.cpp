#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sqlext.h>

namespace {

using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

SQLPOINTER Value(SQLLEN number) {
    return reinterpret_cast<SQLPOINTER>(number);
}

class StatementDescriptors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr));
    }

    template <typename T>
    T Read(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field) {
        T value{};
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(descriptor, record, field, &value, sizeof value, nullptr))
            << "field " << field;
        return value;
    }

    std::string State(SQLHDESC descriptor) {
        const auto records = ReadDiagnostics(SQL_HANDLE_DESC, descriptor);
        return records.empty() ? std::string() : records[0].sql_state;
    }

    OdbcHandles handles;
    SQLHDESC ard = SQL_NULL_HANDLE;
    SQLHDESC ird = SQL_NULL_HANDLE;
    SQLHDESC ipd = SQL_NULL_HANDLE;
};

TEST_F(StatementDescriptors, HeaderDefaultsAndEmptyRecords) {
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_DESC_ALLOC_AUTO, Read<SQLSMALLINT>(ard, 0, SQL_DESC_ALLOC_TYPE));
    EXPECT_EQ(1u, Read<SQLULEN>(ard, 0, SQL_DESC_ARRAY_SIZE));
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQL_NO_DATA, SQLGetDescField(ard, 1, SQL_DESC_TYPE, &type, sizeof type, nullptr));
    SQLSMALLINT precision = 0;
    EXPECT_EQ(SQL_SUCCESS,
              SQLGetDescRec(ard, 0, nullptr, 0, nullptr, &type, nullptr, nullptr, &precision, nullptr, nullptr));
    EXPECT_EQ(SQL_C_DEFAULT, type);
    EXPECT_EQ(38, precision);
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ard, -1, SQL_DESC_COUNT, &type, sizeof type, nullptr));
    EXPECT_EQ("07009", State(ard));
}

TEST_F(StatementDescriptors, RecordWritesGrowAndCountShrinksResetRecords) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 5, SQL_DESC_OCTET_LENGTH, Value(40), 0));
    EXPECT_EQ(5, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 4, SQL_DESC_INDICATOR_PTR, &indicator, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 0, SQL_DESC_COUNT, Value(2), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 0, SQL_DESC_COUNT, Value(5), 0));
    EXPECT_EQ(nullptr, Read<SQLPOINTER>(ard, 4, SQL_DESC_INDICATOR_PTR));
    EXPECT_EQ(0, Read<SQLLEN>(ard, 5, SQL_DESC_OCTET_LENGTH));
}

TEST_F(StatementDescriptors, OutOfRangeCountsAreRefused) {
    for (SQLLEN count : {SQLLEN{-1}, SQLLEN{1000000000}, SQLLEN{32768}}) {
        EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 0, SQL_DESC_COUNT, Value(count), 0)) << count;
        EXPECT_EQ("HY024", State(ard)) << count;
    }
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
}

TEST_F(StatementDescriptors, ApplicationTypeSettersAndIntervals) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, Value(SQL_C_DOUBLE), 0));
    EXPECT_EQ(53u, Read<SQLULEN>(ard, 1, SQL_DESC_LENGTH));
    EXPECT_EQ(53, Read<SQLSMALLINT>(ard, 1, SQL_DESC_PRECISION));
    EXPECT_EQ(2, Read<SQLINTEGER>(ard, 1, SQL_DESC_NUM_PREC_RADIX));

    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_TYPE, Value(SQL_INTERVAL), 0));
    EXPECT_EQ(SQL_INTERVAL, Read<SQLSMALLINT>(ard, 2, SQL_DESC_TYPE));
    EXPECT_EQ(0, Read<SQLSMALLINT>(ard, 2, SQL_DESC_CONCISE_TYPE));
    SQLINTEGER data = 0;
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, &data, 0));
    EXPECT_EQ("HY021", State(ard));
    EXPECT_EQ(nullptr, Read<SQLPOINTER>(ard, 2, SQL_DESC_DATA_PTR));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE, Value(3), 0));
    EXPECT_EQ(SQL_C_INTERVAL_DAY, Read<SQLSMALLINT>(ard, 2, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(2, Read<SQLINTEGER>(ard, 2, SQL_DESC_DATETIME_INTERVAL_PRECISION));
    EXPECT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, &data, 0));

    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 3, SQL_DESC_TYPE, Value(SQL_C_INTERVAL_DAY), 0));
    EXPECT_EQ("HY021", State(ard));
    // Identifier 4 is an ODBC 2 column attribute: refused without a record, after making the record.
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 6, 4, Value(1), 0));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DESC, ard).empty());
    EXPECT_EQ(6, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ard, 1, SQL_DESC_NAME, (SQLPOINTER) "x", SQL_NTS));
    EXPECT_EQ("HY091", State(ard));
}

TEST_F(StatementDescriptors, ImplementationDescriptorsKeepTheirRules) {
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ipd, 1, SQL_DESC_TYPE, Value(SQL_DATETIME), 0));
    EXPECT_EQ(SQL_DATETIME, Read<SQLSMALLINT>(ipd, 1, SQL_DESC_TYPE));
    EXPECT_EQ(SQL_TYPE_DATE, Read<SQLSMALLINT>(ipd, 1, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(1, Read<SQLSMALLINT>(ipd, 1, SQL_DESC_DATETIME_INTERVAL_CODE));
    EXPECT_EQ(10u, Read<SQLULEN>(ipd, 1, SQL_DESC_LENGTH));
    EXPECT_EQ(6, Read<SQLLEN>(ipd, 1, SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(SQL_ERROR, SQLSetDescRec(ipd, 1, SQL_INTEGER, 0, 4, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DESC, ipd).empty());

    const char16_t name[] = u"amount";
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescFieldW(ipd, 1, SQL_DESC_NAME, const_cast<char16_t*>(name), SQL_NTS));
    char read[16] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ipd, 1, SQL_DESC_NAME, read, sizeof read, nullptr));
    EXPECT_STREQ("amount", read);

    SQLSMALLINT count = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, sizeof count, nullptr));
    EXPECT_EQ("HY007", State(ird));
    EXPECT_EQ(nullptr, Read<SQLPOINTER>(ird, 0, SQL_DESC_ARRAY_STATUS_PTR));
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ird, 1, SQL_DESC_OCTET_LENGTH, Value(1), 0));
    EXPECT_EQ("HY016", State(ird));
    SQLUSMALLINT statuses[2] = {};
    EXPECT_EQ(SQL_SUCCESS, SQLSetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0));
}

TEST_F(StatementDescriptors, SetDescRecChecksATrialRecordFirst) {
    SQLINTEGER data = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescRec(ard, 1, SQL_C_SLONG, 0, 4, 0, 0, &data, &length, &length));
    EXPECT_EQ(SQL_C_SLONG, Read<SQLSMALLINT>(ard, 1, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(&data, Read<SQLPOINTER>(ard, 1, SQL_DESC_DATA_PTR));
    EXPECT_EQ(SQL_ERROR, SQLSetDescRec(ard, 2, SQL_INTERVAL, 99, 0, 0, 0, &data, nullptr, nullptr));
    EXPECT_EQ("HY021", State(ard));
    EXPECT_EQ(1, Read<SQLSMALLINT>(ard, 0, SQL_DESC_COUNT));
}

}  // namespace
