#include "src/lib/transports/in_memory_result_fetcher.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using lumara::query::syntax::kDuckDbTypeVocabulary;
using lumara::query::syntax::kTrinoTypeVocabulary;

template <typename T>
T* FromHandle(SQLHANDLE handle) {
    return static_cast<T*>(static_cast<OdbcHandle*>(handle));
}

class InMemoryFetcher : public ::testing::Test {
protected:
    void SetUp() override {
        SQLHDESC handle = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_ROW_DESC, &handle, 0, nullptr));
        ird = FromHandle<Descriptor>(handle);
        settings().SetResolvedEngine(EngineKind::kTrino);
    }
    ConnectionSettings& settings() { return FromHandle<Connection>(handles.connection)->GetSettings(); }

    static std::string CharData(ResultSetFetcherBase& fetcher, std::size_t column, SQLLEN* indicator) {
        char buffer[64] = {};
        ConversionTarget target;
        target.c_type = SQL_C_CHAR;
        target.data = buffer;
        target.buffer_length = sizeof buffer;
        target.length_indicator = indicator;
        fetcher.GetConversionOptions(target, column);
        fetcher.GetData(column, target);
        return buffer;
    }

    testing_support::OdbcHandles handles;
    Descriptor* ird = nullptr;
};

TEST_F(InMemoryFetcher, ParsesEachRowIntoTheColumnsAndEndsWithNoData) {
    InMemoryResultFetcher fetcher(nullptr, *ird, settings().GetResolvedEngine(),
                                  {DescribeColumnFromTypeText(kTrinoTypeVocabulary, "n", "integer", 10),
                                   DescribeColumnFromTypeText(kTrinoTypeVocabulary, "s", "varchar", 2147483647)},
                                  {{"42", "forty-two"}, {std::nullopt, "x"}, {"7"}});
    EXPECT_EQ(2, ird->GetRecordCount());
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, fetcher.FetchNextRow());
    EXPECT_EQ("42", CharData(fetcher, 0, &indicator));
    EXPECT_EQ("forty-two", CharData(fetcher, 1, &indicator));
    ASSERT_EQ(SQL_SUCCESS, fetcher.FetchNextRow());
    CharData(fetcher, 0, &indicator);
    EXPECT_EQ(SQL_NULL_DATA, indicator);
    ASSERT_EQ(SQL_SUCCESS, fetcher.FetchNextRow());
    CharData(fetcher, 1, &indicator);
    EXPECT_EQ(SQL_NULL_DATA, indicator) << "a short row reads as NULL";
    EXPECT_EQ(SQL_NO_DATA, fetcher.FetchNextRow());
    EXPECT_EQ(SQL_NO_DATA, fetcher.FetchNextRow());
}

TEST_F(InMemoryFetcher, AFailureIsKeptAndRethrownByEveryLaterMove) {
    InMemoryResultFetcher fetcher(nullptr, *ird, settings().GetResolvedEngine(),
                                  {DescribeColumnFromTypeText(kTrinoTypeVocabulary, "n", "integer", 10)},
                                  {{"1"}, {"2"}, {"3"}});
    fetcher.FailAtRow(1, std::make_exception_ptr(SqlException("transport broke", "HY000")));
    EXPECT_EQ(SQL_SUCCESS, fetcher.FetchNextRow());
    EXPECT_THROW(fetcher.FetchNextRow(), SqlException);
    EXPECT_THROW(fetcher.FetchNextRow(), SqlException);
    EXPECT_THROW(fetcher.RethrowPendingError(), SqlException);
}

// Cells are parsed when read: a bad cell fails the reads of that cell only, and the result goes on.
TEST_F(InMemoryFetcher, AnUnparsableCellFailsOnlyItsReads) {
    InMemoryResultFetcher fetcher(nullptr, *ird, settings().GetResolvedEngine(),
                                  {DescribeColumnFromTypeText(kTrinoTypeVocabulary, "n", "integer", 10),
                                   DescribeColumnFromTypeText(kTrinoTypeVocabulary, "s", "varchar", 2147483647)},
                                  {{"not a number", "first"}, {"2", "second"}});
    ASSERT_EQ(SQL_SUCCESS, fetcher.FetchNextRow());
    int32_t number = 0;
    char text[16] = {};
    SQLLEN length = 0;
    ConversionTarget integer;
    integer.c_type = SQL_C_SLONG;
    integer.data = &number;
    integer.length_indicator = &length;
    ConversionTarget character;
    character.c_type = SQL_C_CHAR;
    character.data = text;
    character.buffer_length = sizeof text;
    character.length_indicator = &length;
    EXPECT_THROW(fetcher.GetData(0, integer), SqlException);
    EXPECT_THROW(fetcher.GetData(0, integer), SqlException) << "a second read is refused alike";
    fetcher.GetData(1, character);
    EXPECT_STREQ("first", text);
    EXPECT_NO_THROW(fetcher.RethrowPendingError());

    ASSERT_EQ(SQL_SUCCESS, fetcher.FetchNextRow());
    fetcher.GetData(0, integer);
    EXPECT_EQ(2, number);
}

TEST_F(InMemoryFetcher, ColumnsTakeTheEngineTextFormats) {
    settings().SetResolvedEngine(EngineKind::kDuckDb);
    ColumnInfo timestamp = DescribeColumnFromTypeText(kDuckDbTypeVocabulary, "t", "TIMESTAMP");
    timestamp.described_from_stream = true;
    timestamp.time_precision = 2;
    InMemoryResultFetcher fetcher(nullptr, *ird, settings().GetResolvedEngine(),
                                  {DescribeColumnFromTypeText(kDuckDbTypeVocabulary, "b", "BLOB"), timestamp},
                                  {{"AB\\x00", "2024-01-02 03:04:05.25"}});
    ASSERT_EQ(SQL_SUCCESS, fetcher.FetchNextRow());

    unsigned char bytes[8] = {};
    SQLLEN length = 0;
    ConversionTarget binary;
    binary.c_type = SQL_C_BINARY;
    binary.data = bytes;
    binary.buffer_length = sizeof bytes;
    binary.length_indicator = &length;
    fetcher.GetData(0, binary);
    ASSERT_EQ(3, length) << "DuckDB escapes decoded";
    EXPECT_EQ(0, std::memcmp(bytes, "AB\0", 3));

    ConversionTarget options;
    fetcher.GetConversionOptions(options, 1);
    EXPECT_EQ(2, options.fraction_digits_for_text) << "DuckDB keeps the column's own fraction digits";
    SQLLEN indicator = 0;
    EXPECT_EQ("2024-01-02 03:04:05.25", CharData(fetcher, 1, &indicator));
}

TEST_F(InMemoryFetcher, UpdateCountHasNoCursor) {
    auto fetcher = InMemoryResultFetcher::ForUpdateCount(nullptr, *ird, settings().GetResolvedEngine(), 12);
    EXPECT_FALSE(fetcher->HasOpenCursor());
    EXPECT_EQ(12, fetcher->GetAffectedRowCount());
}

TEST_F(InMemoryFetcher, RepeatedRowsCycle) {
    InMemoryResultFetcher fetcher(nullptr, *ird, settings().GetResolvedEngine(),
                                  {DescribeColumnFromTypeText(kTrinoTypeVocabulary, "n", "integer", 10)},
                                  {{"1"}, {"2"}});
    fetcher.RepeatRowsUpTo(5);
    SQLLEN indicator = 0;
    std::string seen;
    while (fetcher.FetchNextRow() == SQL_SUCCESS) seen += CharData(fetcher, 0, &indicator);
    EXPECT_EQ("12121", seen);
}

}  // namespace
