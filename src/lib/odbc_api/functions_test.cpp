/*
 * Checks that the function table, the linker's export list and the answers of SQLGetFunctions
 * agree. The table from ExportedFunctions() is the reference: one test compares it with the names
 * parsed from the version script, another with the answers a live connection gives. The remaining
 * tests pin individual ids and the handle type that may ask.
 */
#include "src/lib/odbc_api/supported_functions.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

using lumara::supported_functions::ExportedFunctions;
using lumara::supported_functions::OdbcFunction;
using testing_support::OdbcHandles;

// The global names of the linker version script, which decides what the library exports.
std::set<std::string> VersionScriptExports() {
    // Without the variable the path is relative to the working directory, so the test must then
    // run from the source root.
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    const std::string path = std::string(source_dir != nullptr ? source_dir : ".") + "/src/lib/lumaraodbc.map";
    std::ifstream script(path);
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failed open the set
    // stays empty.
    EXPECT_TRUE(script.good()) << "cannot read " << path << " (LUMARA_SOURCE_DIR names the source tree)";
    std::set<std::string> names;
    // Matches a single name at the start of a line, up to its semicolon: "  SQLFetch;" yields
    // SQLFetch, while "*;" and "global:" yield nothing. Each exported name therefore needs its own
    // line in the script.
    const std::regex entry(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*;)");
    bool global = false;
    for (std::string line; std::getline(script, line);) {
        if (line.find("global:") != std::string::npos) global = true;
        if (line.find("local:") != std::string::npos) global = false;
        std::smatch match;
        if (global && std::regex_search(line, match, entry)) names.insert(match[1]);
    }
    return names;
}

TEST(GetFunctions, TheVersionScriptExportsExactlyTheFunctionTable) {
    // These two are exported without being in the function table, so they are seeded by hand.
    // Adding them to the table as well would trip the duplicate check below.
    std::set<std::string> expected = {"ConfigDSN", "ConfigDSNW"};
    for (const OdbcFunction& function : ExportedFunctions()) {
        EXPECT_TRUE(expected.insert(function.name).second) << function.name << " is listed twice";
        if (function.wide_form) expected.insert(std::string(function.name) + "W");
    }
    EXPECT_EQ(expected, VersionScriptExports());
}

// The three forms of the answer tell the same story for every id the bitmap can hold, and it is the table's.
TEST(GetFunctions, SingleIdsOdbc2ArrayAndOdbc3BitmapAgreeWithTheTable) {
    OdbcHandles handles;
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    SQLUSMALLINT array[100];
    // The filler is neither SQL_TRUE nor SQL_FALSE, so an array element the driver fails to write
    // shows up as a mismatch.
    std::fill(std::begin(bitmap), std::end(bitmap), 0xABCD);
    std::fill(std::begin(array), std::end(array), 0xAB);
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap));
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, SQL_API_ALL_FUNCTIONS, array));
    std::set<int> reported;
    for (const OdbcFunction& function : ExportedFunctions()) {
        if (function.reported) reported.insert(function.id);
    }
    // Starts at 1 because id 0 is SQL_API_ALL_FUNCTIONS, which asks for the array. Each bitmap
    // element holds 16 ids.
    for (int id = 1; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
        // This id requests the whole bitmap, which would be written far past the single variable
        // below.
        if (id == SQL_API_ODBC3_ALL_FUNCTIONS) continue;
        const SQLUSMALLINT expected = reported.contains(id) ? SQL_TRUE : SQL_FALSE;
        SQLUSMALLINT single = 0xAB;
        ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, static_cast<SQLUSMALLINT>(id), &single));
        EXPECT_EQ(expected, single) << "single id " << id;
        // The upper bits of the id choose the element and the low four the bit: id 1001 is bit 9
        // of element 62, as 62 * 16 + 9 = 1001.
        EXPECT_EQ(expected, (bitmap[id >> 4] >> (id & 0xF)) & 1) << "bitmap id " << id;
        if (id < 100) {
            EXPECT_EQ(expected, array[id]) << "ODBC 2 array id " << id;
        }
    }
    EXPECT_EQ(SQL_FALSE, array[0]);
    // A null output pointer is accepted: the driver skips the write and still succeeds.
    EXPECT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, SQL_API_SQLFETCH, nullptr));
}

// The ids where the answers used to part ways, and the driver manager's own functions.
TEST(GetFunctions, OdbcTwoEntryPointsAreReportedAsExportedAndManagerFunctionsAreNot) {
    OdbcHandles handles;
    struct Case {
        SQLUSMALLINT id;
        SQLUSMALLINT answer;
    };
    for (const Case& test : {Case{SQL_API_SQLALLOCCONNECT, SQL_TRUE}, Case{SQL_API_SQLEXTENDEDFETCH, SQL_TRUE},
                             Case{SQL_API_SQLCANCELHANDLE, SQL_TRUE}, Case{SQL_API_SQLCOLATTRIBUTE, SQL_TRUE},
                             Case{SQL_API_SQLDATASOURCES, SQL_FALSE}, Case{SQL_API_SQLDRIVERS, SQL_FALSE},
                             Case{SQL_API_SQLERROR, SQL_FALSE}, Case{SQL_API_SQLTRANSACT, SQL_FALSE},
                             Case{SQL_API_SQLBINDPARAM, SQL_FALSE}, Case{SQL_API_SQLALLOCHANDLESTD, SQL_FALSE},
                             Case{SQL_API_SQLDESCRIBEPARAM, SQL_FALSE}}) {
        SQLUSMALLINT supported = 0xAB;
        ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(handles.connection, test.id, &supported));
        EXPECT_EQ(test.answer, supported) << "id " << test.id;
    }
}

TEST(GetFunctions, OnlyAConnectionAnswers) {
    OdbcHandles handles;
    SQLUSMALLINT supported = 0;
    // The handle is valid but of the wrong type, so the call must fail before any answer is given.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetFunctions(handles.environment, SQL_API_SQLFETCH, &supported));
}

}  // namespace
