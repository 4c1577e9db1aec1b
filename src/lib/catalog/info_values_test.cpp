/*
 * Checks the engine-dependent answers of AnswerEngineInfo for the Trino and DuckDB value sets, and
 * the functions that compute masks from tables. Ask makes the call, and Mask and Text go through
 * it to unpack the variant it fills. The expected values are literals, so a change to an engine's
 * function or conversion tables that alters a mask shows up here as a failure. The last test
 * builds small tables of its own and compares bits by their ODBC names.
 */
#include "src/lib/catalog/info_values.h"

#include "src/lib/catalog/info_answer.h"
#include "src/lib/query/syntax/duckdb_scalar_functions.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace lumara::catalog {
namespace {

using query::syntax::FunctionCategory;
using query::syntax::ScalarFunction;

// Uses EXPECT, since the ASSERT macros need a function returning void and this one hands back the
// answer. The streamed number tells which information type failed.
InfoAnswer Ask(uint16_t info_type, const InfoValues& values) {
    InfoAnswer answer;
    EXPECT_TRUE(AnswerEngineInfo(info_type, values, answer)) << info_type;
    EXPECT_EQ(answer.info_type, info_type);
    return answer;
}

// Tests the alternative before std::get, so an answer of the wrong kind is a reported failure and
// not a std::bad_variant_access that ends the test. The 0 returned then cannot hide the mistake,
// because the EXPECT_TRUE has already failed.
uint32_t Mask(uint16_t info_type, const InfoValues& values) {
    InfoAnswer answer = Ask(info_type, values);
    EXPECT_TRUE(std::holds_alternative<uint32_t>(answer.value)) << info_type;
    return std::holds_alternative<uint32_t>(answer.value) ? std::get<uint32_t>(answer.value) : 0;
}

std::string Text(uint16_t info_type, const InfoValues& values) {
    InfoAnswer answer = Ask(info_type, values);
    EXPECT_TRUE(std::holds_alternative<std::string>(answer.value)) << info_type;
    return std::holds_alternative<std::string>(answer.value) ? std::get<std::string>(answer.value) : "";
}

// One information type with the whole mask expected from each engine: a surplus bit fails just as
// a missing one does.
struct MaskCase {
    uint16_t info_type;
    uint32_t trino;
    uint32_t duckdb;
};

// Most rows differ between the engines in a few bits only where their tables differ: for
// SQL_SQL92_PREDICATES, 0x3F07 and 0x3E07 are apart by the single bit 0x100.
TEST(EngineInfoTest, AnswersEveryEngineDependentMask) {
    const InfoValues& trino = kTrinoInfoValues;
    const InfoValues& duckdb = DuckDbEngineInfoValues();
    const std::vector<MaskCase> cases = {
        {SQL_NUMERIC_FUNCTIONS, 0xFFFFFF, 0xFFFFFF},
        {SQL_STRING_FUNCTIONS, 0xF75FFF, 0xFD7FDF},
        {SQL_TIMEDATE_FUNCTIONS, 0x1FFFFF, 0x1FFFFF},
        {SQL_SYSTEM_FUNCTIONS, 4, 4},
        {SQL_CONVERT_FUNCTIONS, 3, 3},
        {SQL_TIMEDATE_ADD_INTERVALS, 0x1FF, 0x1FF},
        {SQL_TIMEDATE_DIFF_INTERVALS, 0x1FF, 0x1FF},
        {SQL_SQL92_PREDICATES, 0x3F07, 0x3E07},
        {SQL_CONVERT_BIGINT, 0x80719C, 0xA071FD},
        {SQL_CONVERT_BIT, 0x80719C, 0xA071FD},
        {SQL_CONVERT_DECIMAL, 0x80719C, 0xA071FD},
        {SQL_CONVERT_DOUBLE, 0x80719C, 0xA071FD},
        {SQL_CONVERT_INTEGER, 0x80719C, 0xA071FD},
        {SQL_CONVERT_SMALLINT, 0x80719C, 0xA071FD},
        {SQL_CONVERT_TINYINT, 0x80719C, 0xA071FD},
        // Time is one of DuckDB's types: text converts to it, and it and timestamps convert to time.
        {SQL_CONVERT_CHAR, 0xA00101, 0xA3F9FD},
        {SQL_CONVERT_WCHAR, 0xA00101, 0xA3F9FD},
        {SQL_CONVERT_VARCHAR, 0xA2F99D, 0xA3F9FD},
        {SQL_CONVERT_WVARCHAR, 0xA2F99D, 0xA3F9FD},
        {SQL_CONVERT_REAL, 0, 0xA071FD},
        {SQL_CONVERT_DATE, 0x808100, 0xA28101},
        {SQL_CONVERT_TIMESTAMP, 0x828100, 0xA38101},
        {SQL_CONVERT_VARBINARY, 0x800, 0xA00901},
        {SQL_CONVERT_GUID, 0x1E00F01, 0},
        {SQL_CONVERT_BINARY, 0, 0},
        {SQL_CONVERT_FLOAT, 0, 0},
        {SQL_CONVERT_LONGVARCHAR, 0, 0},
        {SQL_CONVERT_WLONGVARCHAR, 0, 0},
        {SQL_CONVERT_NUMERIC, 0, 0},
        {SQL_CONVERT_TIME, 0, 0xA10101},
        {SQL_CONVERT_LONGVARBINARY, 0, 0},
        {SQL_CONVERT_INTERVAL_DAY_TIME, 0, 0},
        {SQL_CONVERT_INTERVAL_YEAR_MONTH, 0, 0},
    };
    // The checks are not fatal, so one run reports all wrong masks, each with its engine and
    // information type.
    for (const MaskCase& c : cases) {
        EXPECT_EQ(Mask(c.info_type, trino), c.trino) << "trino " << c.info_type;
        EXPECT_EQ(Mask(c.info_type, duckdb), c.duckdb) << "duckdb " << c.info_type;
    }
}

TEST(EngineInfoTest, AnswersTheTexts) {
    const InfoValues& trino = kTrinoInfoValues;
    const InfoValues& duckdb = DuckDbEngineInfoValues();
    EXPECT_EQ(Text(SQL_DBMS_VER, trino), "03.00.0000");
    EXPECT_EQ(Text(SQL_DBMS_VER, duckdb), "04.00.0000");
    EXPECT_EQ(Text(SQL_SPECIAL_CHARACTERS, trino), "");
    EXPECT_EQ(Text(SQL_SPECIAL_CHARACTERS, duckdb), "$");
    EXPECT_EQ(Text(SQL_KEYWORDS, trino), "");
    // Compared as one string: the alphabetical order and the commas without blanks are part of the
    // expectation.
    EXPECT_EQ(Text(SQL_KEYWORDS, duckdb),
              "ANALYSE,ANALYZE,ANTI,ARRAY,ASOF,ASYMMETRIC,BINARY,CONCURRENTLY,DO,FREEZE,GLOB,ILIKE,ISNULL,LAMBDA,"
              "LATERAL,LIMIT,NOTNULL,OFFSET,PIVOT,PIVOT_LONGER,PIVOT_WIDER,PLACING,POSITIONAL,QUALIFY,RETURNING,"
              "SEMI,SHOW,SIMILAR,SUMMARIZE,SYMMETRIC,TABLESAMPLE,UNPACK,UNPIVOT,VARIADIC,VERBOSE,WINDOW");
}

TEST(EngineInfoTest, LeavesOtherInformationTypesAlone) {
    InfoAnswer answer;
    // A marker value that must survive the refused call.
    answer.value = std::string("untouched");
    EXPECT_FALSE(AnswerEngineInfo(17, kTrinoInfoValues, answer));
    EXPECT_EQ(std::get<std::string>(answer.value), "untouched");
    // Arguments for which the value sets hold nothing give an empty mask.
    EXPECT_EQ(kTrinoInfoValues.GetFunctionMask(static_cast<FunctionCategory>(7)), 0u);
    EXPECT_EQ(DuckDbEngineInfoValues().GetIntervalMask(2), 0u);
}

// Fills the callback that a ScalarFunction row needs; the test looks only at masks.
void Echo(std::string&, query::syntax::ArgumentList&) {}

TEST(EngineInfoTest, MasksFollowTheTables) {
    // A vector of the test's own, so switching rows off below does not reach other tests.
    std::vector<ScalarFunction> table = query::syntax::DuckDbScalarFunctions();
    uint32_t all = ComputeFunctionMask(table, FunctionCategory::Numeric);
    for (ScalarFunction& row : table) {
        if (row.name == "ABS") row.supported = false;
    }
    // Dropping support for ABS must clear its bit and leave the others as they were.
    EXPECT_EQ(ComputeFunctionMask(table, FunctionCategory::Numeric), all & ~static_cast<uint32_t>(SQL_FN_NUM_ABS));

    // The argument range decides the bits: LOCATE with exactly two arguments sets only LOCATE_2,
    // while two to three sets both LOCATE bits.
    std::vector<ScalarFunction> locate_2{ScalarFunction("LOCATE", FunctionCategory::String, 2, 2, Echo, {})};
    EXPECT_EQ(ComputeFunctionMask(locate_2, FunctionCategory::String), static_cast<uint32_t>(SQL_FN_STR_LOCATE_2));
    std::vector<ScalarFunction> locate_3{ScalarFunction("LOCATE", FunctionCategory::String, 2, 3, Echo, {})};
    EXPECT_EQ(ComputeFunctionMask(locate_3, FunctionCategory::String),
              static_cast<uint32_t>(SQL_FN_STR_LOCATE | SQL_FN_STR_LOCATE_2));
    EXPECT_EQ(ComputeIntervalMask({}), 0u);
    EXPECT_EQ(ComputeIntervalMask({"SQL_TSI_DAY", "SQL_TSI_YEAR"}),
              static_cast<uint32_t>(SQL_FN_TSI_DAY | SQL_FN_TSI_YEAR));
}

}  // namespace
}  // namespace lumara::catalog
