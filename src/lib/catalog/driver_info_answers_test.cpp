/*
 * Checks the SQLGetInfo answers for their value, their C type and the SQLSTATE of a refusal.
 * Answer expects success and returns the value, while FailureState turns the exception into one
 * text, so that a table of cases needs a single comparison per row. The fixture resolves DuckDB
 * before a test starts, one test switches to Trino, and the last one does without the fixture to
 * have no engine at all.
 */
#include "src/lib/catalog/driver_info_answers.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>

namespace {

// Does not catch SqlException, so an info type that is refused by mistake fails the test through
// the escaping exception.
InfoValue Answer(SQLUSMALLINT info_type, const ConnectionSettings& settings) {
    InfoRequest request{info_type, {}};
    EXPECT_EQ(PassDriverAndDataSourceInfoToUser(request, settings), SQL_SUCCESS);
    return request.value;
}

// Returns the SQLSTATE and the message joined by a space, such as "HY096 Information type out of
// range". The request starts with the marker 7, so a value written before the throw would show. A
// request that succeeds gives "answered", which no case expects.
std::string FailureState(SQLUSMALLINT info_type, const ConnectionSettings& settings) {
    InfoRequest request{info_type, SQLUSMALLINT{7}};
    try {
        PassDriverAndDataSourceInfoToUser(request, settings);
    } catch (const SqlException& error) {
        // A refused request leaves the caller's value alone.
        EXPECT_EQ(request.value, InfoValue{SQLUSMALLINT{7}});
        return error.GetSqlState() + " " + error.what();
    }
    return "answered";
}

// GoogleTest builds a new fixture for each test, so settings or an engine changed in one test do
// not reach the next.
class DriverInfoAnswersTest : public ::testing::Test {
protected:
    DriverInfoAnswersTest() { settings_.SetResolvedEngine(EngineKind::kDuckDb); }
    ConnectionSettings settings_;
};

// The comparison covers the type as well as the number: SQLUSMALLINT{0} and SQLUINTEGER{0} are
// different answers. The plain numbers from 10000 up are the info types that the ODBC headers may
// not name, and the 4 for SQL_IDENTIFIER_CASE is SQL_IC_MIXED.
TEST_F(DriverInfoAnswersTest, EachAnswerHasItsOwnWidthAndSignedness) {
    const struct {
        SQLUSMALLINT info_type;
        InfoValue expected;
    } cases[] = {
        {SQL_DRIVER_ODBC_VER, std::string("03.80")},
        {SQL_ODBC_VER, std::string("03.80.0000")},
        {SQL_DRIVER_NAME, std::string("Velarin Lumara ODBC Driver")},
        {SQL_DRIVER_VER, std::string("4.0.0.0")},
        {SQL_SERVER_NAME, std::string("Velarin Lumara")},
        {SQL_SEARCH_PATTERN_ESCAPE, std::string("\\")},
        {SQL_USER_NAME, std::string()},
        {10000, std::string("1995")},
        {10002, std::string("N")},
        {10003, std::string("Y")},
        {10004, std::string("UTF-8_BINARY")},
        {SQL_MAX_DRIVER_CONNECTIONS, SQLUSMALLINT{0}},
        {SQL_IDENTIFIER_CASE, SQLUSMALLINT{4}},
        {SQL_MAX_SCHEMA_NAME_LEN, SQLUSMALLINT{256}},
        {10005, SQLUSMALLINT{255}},
        {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQLUINTEGER{346}},
        {SQL_MAX_BINARY_LITERAL_LEN, SQLUINTEGER{32767}},
        {SQL_GETDATA_EXTENSIONS, SQLUINTEGER{15}},
        {10025, SQLUINTEGER{0}},
        // What a forward-only cursor does: SQLFetchScroll moves to the next row, SQLSetPos positions inside the
        // rowset without locking, and rows are read only.
        {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQLUINTEGER{SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION}},
        {SQL_POS_OPERATIONS, SQLINTEGER{SQL_POS_POSITION}},
        {SQL_CORRELATION_NAME, SQLUSMALLINT{SQL_CN_ANY}},
        {SQL_QUOTED_IDENTIFIER_CASE, SQLUSMALLINT{SQL_IC_MIXED}},
        {SQL_DATA_SOURCE_READ_ONLY, std::string("N")},
        {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQLUINTEGER{SQL_CA2_READ_ONLY_CONCURRENCY}},
        {SQL_STATIC_CURSOR_ATTRIBUTES1, SQLUINTEGER{0}},
        {SQL_STATIC_SENSITIVITY, SQLINTEGER{3}},
        {SQL_LOCK_TYPES, SQLINTEGER{2}},
        {SQL_ODBC_API_CONFORMANCE, SQLSMALLINT{2}},
        {SQL_ODBC_SQL_CONFORMANCE, SQLSMALLINT{1}},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(Answer(test_case.info_type, settings_), test_case.expected) << "info type " << test_case.info_type;
    }
}

TEST_F(DriverInfoAnswersTest, SettingsAndDialectAnswersFollowTheConnection) {
    // Must run before the DSN is set, since it pins the empty answer of a connection without one.
    EXPECT_EQ(Answer(SQL_DATA_SOURCE_NAME, settings_), InfoValue{std::string()});
    settings_.Set("Catalog", "sales");
    settings_.Set("DSN", "Lumara DSN");
    EXPECT_EQ(Answer(SQL_DATABASE_NAME, settings_), InfoValue{std::string("sales")});
    EXPECT_EQ(Answer(SQL_DATA_SOURCE_NAME, settings_), InfoValue{std::string("Lumara DSN")});
    EXPECT_EQ(Answer(SQL_IDENTIFIER_QUOTE_CHAR, settings_), InfoValue{std::string("\"")});
}

// The engine is read at the time of the request, so the same settings object gives another version
// as soon as its engine changes. An answer kept from the first request would fail the second
// comparison.
TEST_F(DriverInfoAnswersTest, EngineAnswersComeFromTheResolvedEngine) {
    EXPECT_EQ(Answer(SQL_DBMS_VER, settings_), InfoValue{std::string("04.00.0000")});
    settings_.SetResolvedEngine(EngineKind::kTrino);
    EXPECT_EQ(Answer(SQL_DBMS_VER, settings_), InfoValue{std::string("03.00.0000")});
}

// The rows cover both ways to HYC00 and the edges between the two states. The types below 16384
// with HYC00 come from the list of features not implemented, 16384 and 32767 are the ends of the
// driver-defined range, and 32768 is the first number past it.
TEST_F(DriverInfoAnswersTest, UnknownInfoTypesAreRefusedByKind) {
    const struct {
        SQLUSMALLINT info_type;
        const char* expected;
    } cases[] = {
        {SQL_DRIVER_HSTMT, "HYC00 Optional feature not implemented"},
        {SQL_DM_VER, "HYC00 Optional feature not implemented"},
        {1750, "HYC00 Optional feature not implemented"},
        {16384, "HYC00 Optional feature not implemented"},
        {20000, "HYC00 Optional feature not implemented"},
        {32767, "HYC00 Optional feature not implemented"},
        {9999, "HY096 Information type out of range"},
        {32768, "HY096 Information type out of range"},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(FailureState(test_case.info_type, settings_), test_case.expected)
            << "info type " << test_case.info_type;
    }
}

// Uses TEST instead of TEST_F because the fixture's constructor would resolve an engine.
// FailureState also confirms that the missing engine left the request's value alone.
TEST(DriverInfoAnswersWithoutEngine, FixedAnswersNeedNoEngineButEngineAnswersDo) {
    ConnectionSettings settings;
    EXPECT_EQ(Answer(SQL_DRIVER_ODBC_VER, settings), InfoValue{std::string("03.80")});
    EXPECT_EQ(FailureState(SQL_DBMS_VER, settings), "HY000 Engine version not resolved.");
}

}  // namespace
