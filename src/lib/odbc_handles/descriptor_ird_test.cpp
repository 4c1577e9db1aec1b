/*
 * Fills the implementation row descriptor of a real statement and checks what an application would
 * then read from it. The fixture takes the descriptor from the statement and resolves an engine on
 * the connection; a test may change the engine or a setting, and then describes columns from type
 * text and hands them to the descriptor. Settings count only if they are made before the filling,
 * which reads them. Results are checked through the stored record fields or through the ODBC
 * calls, whose return codes also tell a prepared descriptor from an unprepared one.
 */
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/transports/column_info.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumara::query::syntax::kDuckDbTypeVocabulary;
using lumara::query::syntax::kTrinoTypeVocabulary;
using testing_support::OdbcHandles;

// The cast goes through OdbcHandle first because a handle is a void pointer to that base.
// Descriptor has several bases, so casting the void pointer straight to T would skip any pointer
// adjustment. Nothing checks that T is the handle's real type.
template <typename T>
T* ObjectBehind(SQLHANDLE handle) {
    return static_cast<T*>(static_cast<OdbcHandle*>(handle));
}

class IrdFilling : public ::testing::Test {
protected:
    void SetUp() override {
        SQLHDESC handle = SQL_NULL_HANDLE;
        // A fatal failure here ends SetUp, and googletest then skips the test body, so no test
        // runs with a null descriptor.
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_ROW_DESC, &handle, 0, nullptr));
        ird = ObjectBehind<Descriptor>(handle);
        // A filling throws while no engine is resolved, so Trino is the starting point and the
        // DuckDB tests replace it.
        Settings().SetResolvedEngine(EngineKind::kTrino);
    }

    ConnectionSettings& Settings() { return ObjectBehind<Connection>(handles.connection)->GetSettings(); }

    template <typename T>
    T Field(SQLSMALLINT record, SQLSMALLINT field) {
        // GetRecord creates an absent record and raises the count to its number, so a test that
        // checks the count has to do so before it reads a field beyond it.
        return GetInternalAttribute<T>(ird->GetRecord(record).fields, field);
    }

    OdbcHandles handles;
    // Belongs to the statement in the handles above; the fixture only borrows it.
    Descriptor* ird = nullptr;
};

TEST_F(IrdFilling, ZeroColumnsLeaveAPreparedEmptyDescriptor) {
    ird->SetupIrdResultSetInformation({}, false);
    SQLSMALLINT count = -1;
    // SQL_NO_DATA is the answer of a prepared descriptor without records. An unprepared one
    // answers SQL_ERROR, as the refused decimal below shows.
    EXPECT_EQ(SQL_NO_DATA, SQLGetDescField(ird->GetHandle(), 0, SQL_DESC_COUNT, &count, sizeof count, nullptr));
}

// The described size of 2147483647 is not passed on: length, octet length and display size all
// report 255, and the type name becomes "string".
TEST_F(IrdFilling, TrinoUnboundedVarcharIsAStringOfTheConfiguredLength) {
    ird->SetupIrdResultSetInformation({DescribeColumnFromTypeText(kTrinoTypeVocabulary, "name", "varchar", 2147483647)},
                                      false);
    EXPECT_EQ("string", Field<std::string>(1, SQL_DESC_TYPE_NAME));
    EXPECT_EQ(SQL_VARCHAR, Field<SQLSMALLINT>(1, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(255u, Field<SQLULEN>(1, SQL_DESC_LENGTH));
    EXPECT_EQ(255, Field<SQLLEN>(1, SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(255, Field<SQLLEN>(1, SQL_DESC_DISPLAY_SIZE));
    EXPECT_EQ(0, Field<SQLSMALLINT>(1, SQL_DESC_PRECISION));
    EXPECT_EQ("'", Field<std::string>(1, SQL_DESC_LITERAL_PREFIX));
    EXPECT_EQ("'", Field<std::string>(1, SQL_DESC_LITERAL_SUFFIX));
    EXPECT_EQ("name", Field<std::string>(1, SQL_DESC_NAME));
    EXPECT_EQ("name", Field<std::string>(1, SQL_DESC_LABEL));
    EXPECT_TRUE(ird->GetRecord(1).bound);

    // The same descriptor is filled again after the setting changes. The wide type now reserves
    // four bytes for each character, 4 * 255 = 1020.
    Settings().Set("UseWCharForStringTypes", "1");
    ird->SetupIrdResultSetInformation({DescribeColumnFromTypeText(kTrinoTypeVocabulary, "name", "varchar", 2147483647)},
                                      false);
    EXPECT_EQ(SQL_WVARCHAR, Field<SQLSMALLINT>(1, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(1020, Field<SQLLEN>(1, SQL_DESC_OCTET_LENGTH));
}

// The cases are initialised by position, so the order of these fields must match the rows of
// SizeCases.
struct SizeCase {
    const char* label;
    EngineKind engine;
    ColumnInfo column;
    std::string type_name;
    SQLSMALLINT concise_type;
    SQLULEN length;
    SQLLEN octet_length;
    SQLLEN display_size;
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    SQLINTEGER radix;
    SQLSMALLINT is_unsigned;
    std::string prefix;
};

// Makes the column look as if a stream had described it, with the given number of fractional
// digits. It works on its own copy, so the caller's column is unchanged.
ColumnInfo WithTimePrecision(ColumnInfo column, int16_t digits) {
    column.described_from_stream = true;
    column.time_precision = digits;
    return column;
}

// The expected sizes follow from the types: varchar(10) takes 10 * 4 = 40 bytes, an integer shows
// 10 digits and a sign in 11 characters, and varbinary shows two hex digits a byte, 2 * 32767 =
// 65534. Dates and timestamps take the 6 and 16 bytes of their ODBC structures. Types that are not
// numeric report SQL_TRUE as unsigned.
std::vector<SizeCase> SizeCases() {
    const auto trino = [](const char* type, int32_t precision = 0, int32_t scale = 0) {
        return DescribeColumnFromTypeText(kTrinoTypeVocabulary, "c", type, precision, scale);
    };
    const auto duckdb = [](const char* type, int32_t precision = 0, int32_t scale = 0) {
        return DescribeColumnFromTypeText(kDuckDbTypeVocabulary, "c", type, precision, scale);
    };
    return {
        {"declared varchar", EngineKind::kTrino, trino("varchar(10)", 10), "varchar(10)", SQL_VARCHAR, 10, 40, 10, 0, 0,
         0, SQL_TRUE, "'"},
        {"signed integer", EngineKind::kTrino, trino("integer", 10), "integer", SQL_INTEGER, 10, 4, 11, 10, 0, 10,
         SQL_FALSE, ""},
        {"double", EngineKind::kTrino, trino("double"), "double", SQL_DOUBLE, 53, 8, 24, 53, 0, 2, SQL_FALSE, ""},
        {"array", EngineKind::kTrino, trino("array(integer)"), "array(integer)", SQL_VARCHAR, 65535, 65535, 65535, 0, 0,
         0, SQL_TRUE, "'"},
        {"varbinary", EngineKind::kTrino, trino("varbinary"), "varbinary", SQL_VARBINARY, 32767, 32767, 65534, 0, 0, 0,
         SQL_TRUE, "X'"},
        {"duckdb date", EngineKind::kDuckDb, duckdb("DATE"), "DATE", SQL_TYPE_DATE, 10, 6, 10, 0, 0, 0, SQL_TRUE, "'"},
        {"duckdb timestamp from arrow", EngineKind::kDuckDb, WithTimePrecision(duckdb("TIMESTAMP"), 6), "TIMESTAMP",
         SQL_TYPE_TIMESTAMP, 32, 16, 32, 6, 6, 0, SQL_TRUE, "'"},
    };
}

// All cases refill one descriptor, so a field that a filling failed to overwrite would show up as
// the previous case's value.
TEST_F(IrdFilling, SizesFollowTheTypeAndEngine) {
    for (const SizeCase& c : SizeCases()) {
        SCOPED_TRACE(c.label);
        Settings().SetResolvedEngine(c.engine);
        ird->SetupIrdResultSetInformation({c.column}, false);
        EXPECT_EQ(c.type_name, Field<std::string>(1, SQL_DESC_TYPE_NAME));
        EXPECT_EQ(c.concise_type, Field<SQLSMALLINT>(1, SQL_DESC_CONCISE_TYPE));
        EXPECT_EQ(c.length, Field<SQLULEN>(1, SQL_DESC_LENGTH));
        EXPECT_EQ(c.octet_length, Field<SQLLEN>(1, SQL_DESC_OCTET_LENGTH));
        EXPECT_EQ(c.display_size, Field<SQLLEN>(1, SQL_DESC_DISPLAY_SIZE));
        EXPECT_EQ(c.precision, Field<SQLSMALLINT>(1, SQL_DESC_PRECISION));
        EXPECT_EQ(c.scale, Field<SQLSMALLINT>(1, SQL_DESC_SCALE));
        EXPECT_EQ(c.radix, Field<SQLINTEGER>(1, SQL_DESC_NUM_PREC_RADIX));
        EXPECT_EQ(c.is_unsigned, Field<SQLSMALLINT>(1, SQL_DESC_UNSIGNED));
        EXPECT_EQ(c.prefix, Field<std::string>(1, SQL_DESC_LITERAL_PREFIX));
        EXPECT_EQ(SQL_PRED_BASIC, Field<SQLSMALLINT>(1, SQL_DESC_SEARCHABLE));
        EXPECT_EQ(SQL_ATTR_READWRITE_UNKNOWN, Field<SQLSMALLINT>(1, SQL_DESC_UPDATABLE));
    }
}

TEST_F(IrdFilling, DuckDbUuidReadAsWideTextTakesTwoBytesACharacter) {
    Settings().SetResolvedEngine(EngineKind::kDuckDb);
    Settings().Set("UseWCharForStringTypes", "1");
    ird->SetupIrdResultSetInformation({DescribeColumnFromTypeText(kDuckDbTypeVocabulary, "id", "UUID")}, false);
    const auto length = Field<SQLULEN>(1, SQL_DESC_LENGTH);
    // Without this check a length of 0 would satisfy the doubling below.
    EXPECT_GT(length, 0u);
    EXPECT_EQ(static_cast<SQLLEN>(2 * length), Field<SQLLEN>(1, SQL_DESC_OCTET_LENGTH));
}

TEST_F(IrdFilling, UnrepresentableDuckDbDecimalLeavesTheDescriptorUnprepared) {
    Settings().SetResolvedEngine(EngineKind::kDuckDb);
    ColumnInfo decimal = DescribeColumnFromTypeText(kDuckDbTypeVocabulary, "d", "DECIMAL(18,3)", 18, 3);
    // The type text gives a scale of 3; replacing it with 40 puts it outside the accepted range.
    // The valid INTEGER column before it shows that a failure in a later column leaves no earlier
    // record counted.
    decimal.decimal_scale = 40;
    try {
        ird->SetupIrdResultSetInformation({DescribeColumnFromTypeText(kDuckDbTypeVocabulary, "a", "INTEGER"), decimal},
                                          false);
        FAIL() << "expected a refusal";
    } catch (const SqlException& error) {
        EXPECT_EQ("HY000", error.GetSqlState());
        EXPECT_STREQ("Result decimal scale is outside the supported range [-38,38].", error.what());
    }
    EXPECT_EQ(0, ird->GetRecordCount());
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQL_ERROR, SQLGetDescField(ird->GetHandle(), 0, SQL_DESC_COUNT, &count, sizeof count, nullptr));
}

TEST_F(IrdFilling, UnresolvedEngineFailsTheFilling) {
    Settings().ClearResolvedEngine();
    EXPECT_THROW(
        ird->SetupIrdResultSetInformation({DescribeColumnFromTypeText(kTrinoTypeVocabulary, "a", "integer")}, false),
        SqlException);
    EXPECT_EQ(0, ird->GetRecordCount());
}

TEST_F(IrdFilling, ASmallerResultResetsTheRecordsBeyondIt) {
    std::vector<ColumnInfo> five(5, DescribeColumnFromTypeText(kTrinoTypeVocabulary, "x", "bigint", 19));
    ird->SetupIrdResultSetInformation(five, false);
    ird->SetupIrdResultSetInformation({five[0], five[1]}, false);
    // Checked before record 3 is read, because GetRecord(3) raises the count to 3.
    EXPECT_EQ(2, ird->GetRecordCount());
    EXPECT_TRUE(ird->GetRecord(2).bound);
    // The first filling made this record a bound bigint. The smaller result must have put it back
    // to its defaults, or a later reader would find the old column.
    const DescriptorRecord& third = ird->GetRecord(3);
    EXPECT_FALSE(third.bound);
    EXPECT_EQ(SQL_C_DEFAULT, GetInternalAttribute<SQLSMALLINT>(third.fields, SQL_DESC_CONCISE_TYPE));
}

// The writer switches between three columns and one while the reader asks for record 3. If the
// count rose to 3 before the record was filled under the same lock, the reader could get defaults
// instead of an integer of 4 bytes.
TEST_F(IrdFilling, AReaderOnAnotherThreadNeverSeesAHalfFilledResult) {
    const std::vector<ColumnInfo> one{DescribeColumnFromTypeText(kTrinoTypeVocabulary, "s", "varchar", 2147483647)};
    const std::vector<ColumnInfo> three(3, DescribeColumnFromTypeText(kTrinoTypeVocabulary, "n", "integer", 10));
    ird->SetupIrdResultSetInformation(one, false);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            SQLSMALLINT type = 0;
            SQLLEN length = 0;
            // Record 3 exists only in the three-column result; once the count admits it, it is whole.
            const SQLRETURN result = SQLGetDescRec(ird->GetHandle(), 3, nullptr, 0, nullptr, &type, nullptr, &length,
                                                   nullptr, nullptr, nullptr);
            // Other return codes are expected while the one-column result is in place, so only a
            // successful read is judged. Mismatches are counted in an atomic and asserted after
            // the join.
            if (result == SQL_SUCCESS && (type != SQL_INTEGER || length != 4)) ++torn;
        }
    });
    for (int round = 0; round < 500; ++round) {
        ird->SetupIrdResultSetInformation(three, false);
        ird->SetupIrdResultSetInformation(one, false);
    }
    // Must come before the join, since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(0, torn.load());
}

}  // namespace
