/*
 * Checks the scalar-function table helpers and the name maps by building small tables, running the
 * code on them and comparing exact results and error texts. A table row passes through two stages
 * here: the index finds it by name, then the count check validates a call's argument list against
 * it and may change that list. Failures are compared by their full message, so rewording an error
 * breaks these tests.
 */
#include "src/lib/query/escape_sequence_helper/scalar_function.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/query/escape_sequence_helper/function_name_maps.h"
#include "src/lib/query/syntax/syntax_flags.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumara::query::syntax {
namespace {

// Fills the rewrite slot of the rows below. A call would append every element, the name included:
// {"F", "a"} gives [F][a].
void Echo(std::string& output, ArgumentList& arguments) {
    for (const std::string& argument : arguments) output += "[" + argument + "]";
}

// Takes the list by value, so the changes CheckArgumentCount makes to it stay in this copy; tests
// of those changes call the function directly. An exception of another type is not caught and
// fails the test.
std::string CountError(const ScalarFunction& row, ArgumentList arguments) {
    try {
        CheckArgumentCount(row, arguments, SyntaxFlags{});
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        return error.what();
    }
    return "accepted";
}

TEST(ScalarFunctionIndexTest, FindsRowsWithoutRegardToCaseAndKeepsTheFirstOfAName) {
    // The two ABS rows differ in category, which shows below which of them the index kept.
    std::vector<ScalarFunction> table{
        ScalarFunction("ABS", FunctionCategory::Numeric, 1, 1, Echo, {}),
        ScalarFunction("abs", FunctionCategory::String, 2, 2, Echo, {}),
        ScalarFunction::Unsupported("SOUNDEX", FunctionCategory::String),
    };
    // The index maps to row pointers, so the table must outlive it and not be resized while it is
    // in use.
    ScalarFunctionIndex index = BuildScalarFunctionIndex(table);
    ASSERT_NE(FindScalarFunction(index, "aBs"), nullptr);
    EXPECT_EQ(FindScalarFunction(index, "aBs")->category, FunctionCategory::Numeric);
    ASSERT_NE(FindScalarFunction(index, "soundex"), nullptr);
    // An unsupported row is still found, so a caller has to look at the flag as well as at null.
    EXPECT_FALSE(FindScalarFunction(index, "soundex")->supported);
    EXPECT_EQ(FindScalarFunction(index, "AB"), nullptr);
}

TEST(ScalarFunctionIndexTest, RefusesAnArgumentOrderOutsideTheRange) {
    // With at most 2 arguments the valid positions are 1 and 2; 0 and 3 lie just outside either
    // end.
    for (uint64_t position : {0u, 3u}) {
        std::vector<ScalarFunction> table{ScalarFunction("F", FunctionCategory::Numeric, 1, 2, Echo, {1, position})};
        try {
            BuildScalarFunctionIndex(table);
            FAIL() << "expected a logic error";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "Argument order for the F function references position " +
                                                     std::to_string(position) + " outside its 1-based argument range");
        }
    }
}

TEST(CheckArgumentCountTest, ValidatesCountsAndNormalisesTheList) {
    ScalarFunction abs("ABS", FunctionCategory::Numeric, 1, 1, Echo, {});
    ScalarFunction round("ROUND", FunctionCategory::Numeric, 1, 2, Echo, {});
    ScalarFunction pi("PI", FunctionCategory::Numeric, 0, 0, Echo, {});
    ScalarFunction maybe("F", FunctionCategory::Numeric, 0, 1, Echo, {});
    ScalarFunction rand("RAND", FunctionCategory::Numeric, 0, 0, "RANDOM", Echo, {}, "no seed");

    // The name is not counted: three elements are two arguments.
    EXPECT_EQ(CountError(abs, {"abs", "1", "2"}), "Expected 1 argument for the ABS function, got 2");
    EXPECT_EQ(CountError(round, {"round", "1", "2", "3"}),
              "Expected at least 1 and at most 2 arguments for the ROUND function, got 3");
    EXPECT_EQ(CountError(pi, {"pi", "3"}), "Expected 0 arguments for the PI function, got 1");
    EXPECT_EQ(CountError(maybe, {"f", "1", "2"}),
              "Expected at least 0 and at most 1 argument for the F function, got 2");
    // One argument over the maximum of 0 gives the row's own message; two over, as in the next
    // check, give the ordinary count error.
    EXPECT_EQ(CountError(rand, {"rand", "5"}), "no seed");
    EXPECT_EQ(CountError(rand, {"rand", "5", "6"}), "Expected 0 arguments for the RAND function, got 2");
    // For a function without parameters, a lone argument of only white space or comments counts as
    // none.
    EXPECT_EQ(CountError(pi, {"pi", " "}), "accepted");
    EXPECT_EQ(CountError(pi, {"pi", "/* c */ -- d\n"}), "accepted");

    ArgumentList arguments{"pi"};
    CheckArgumentCount(pi, arguments, SyntaxFlags{});
    // The added empty text lets a rewrite read element 1 even for a call without arguments; a
    // blank text already there is kept as it is.
    EXPECT_EQ(arguments, (ArgumentList{"PI", ""}));
    ArgumentList blank{"pi", " "};
    CheckArgumentCount(pi, blank, SyntaxFlags{});
    EXPECT_EQ(blank, (ArgumentList{"PI", " "}));
}

TEST(CheckArgumentCountTest, RewritesCheckTheirOwnListSize) {
    try {
        // The size includes the name, so 3 here means two arguments, as the message reports.
        ExpectArgumentCount(ArgumentList{"F", "a"}, 3);
        FAIL() << "expected an error";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Expected 2 arguments for the F function, got 1");
    }
    EXPECT_NO_THROW(ExpectArgumentCount(ArgumentList{"F", "a"}, 2));
}

TEST(TextUtilitiesTest, RemoveWhitespaceAndEscapeByDoubling) {
    std::string type = "SQL_DECIMAL ( 10 ,\t2 )\n";
    RemoveWhitespace(type);
    EXPECT_EQ(type, "SQL_DECIMAL(10,2)");
    EXPECT_EQ(EscapeByDoubling("a`b", '`'), "a``b");
    EXPECT_EQ(EscapeByDoubling("ab", '`'), "ab");
    EXPECT_EQ(EscapeByDoubling("", '`'), "");
}

TEST(NameMapsTest, MapNamesTypesAndIntervals) {
    EXPECT_EQ(FunctionNameMap().size(), 30u);
    EXPECT_EQ(SqlTypeNameMap().size(), 24u);
    EXPECT_EQ(MapFunctionName("LOG"), "LN");
    // A name may map to itself, but an unlisted one is refused rather than passed through, as
    // RANDOM shows below.
    EXPECT_EQ(MapFunctionName("TRUNCATE"), "TRUNCATE");
    EXPECT_EQ(OdbcToLumaraType("sql_varchar"), "varchar");
    try {
        MapFunctionName("RANDOM");
        FAIL() << "expected an error";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Couldn't find function for: RANDOM");
    }
    try {
        OdbcToLumaraType("SQL_TYPE_TIME");
        FAIL() << "expected an error";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Invalid SQL data type");
        EXPECT_EQ(error.GetSqlState(), "HY004");
    }
    // The vectors are compared element by element, so the order of the names matters too.
    EXPECT_EQ(IntervalNames(), (std::vector<std::string_view>{"SQL_TSI_DAY", "SQL_TSI_FRAC_SECOND", "SQL_TSI_HOUR",
                                                              "SQL_TSI_MINUTE", "SQL_TSI_MONTH", "SQL_TSI_QUARTER",
                                                              "SQL_TSI_SECOND", "SQL_TSI_WEEK", "SQL_TSI_YEAR"}));
}

}  // namespace
}  // namespace lumara::query::syntax
