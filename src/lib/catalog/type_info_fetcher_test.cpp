#include "src/lib/catalog/type_info_fetcher.h"

#include "src/lib/catalog/ledra_catalog_types.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/fetcher_fixture.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using lumara::query::syntax::kDuckDbTypeVocabulary;
using lumara::query::syntax::kTrinoTypeVocabulary;
using lumara::query::syntax::TypeVocabulary;

const TypeVocabulary* const kVocabularies[] = {&kTrinoTypeVocabulary, &kDuckDbTypeVocabulary};

class TypeInfoRows : public testing_support::FetcherTest {
protected:
    void SetUp() override {
        FetcherTest::SetUp();
        Settings().SetOdbcVersion(SQL_OV_ODBC3);
    }

    std::unique_ptr<TypeInfoFetcher> Fetcher(int16_t data_type, const TypeVocabulary& vocabulary = kTrinoTypeVocabulary) {
        return std::make_unique<TypeInfoFetcher>(data_type, vocabulary, Settings(), &query, *ird, Engine());
    }

    Rows RowsOf(int16_t data_type, const TypeVocabulary& vocabulary = kTrinoTypeVocabulary) {
        return FetchAll(*Fetcher(data_type, vocabulary));
    }

    // The first row whose TYPE_NAME is the one given, among the rows of a data type.
    std::vector<std::optional<std::string>> FindRow(int16_t data_type, const std::string& name) {
        for (auto& row : RowsOf(data_type)) {
            if (row[0] == name) return row;
        }
        ADD_FAILURE() << name << " not listed";
        return std::vector<std::optional<std::string>>(19);
    }
};

// SQL_ALL_TYPES lists the rows by DATA_TYPE, as ODBC orders them, each type's names in the list's order (the
// closest first), and leaves out only the date and time codes of the other ODBC version, so that an application
// never sees one type under two codes; asking for one code still finds it.
TEST_F(TypeInfoRows, AllTypesListsTheVocabularyByDataTypeInTheApplicationsOdbcVersion) {
    struct Case {
        int32_t odbc_version;
        std::vector<int16_t> absent;
        std::vector<int16_t> present;
    };
    const Case cases[] = {
        {3, {SQL_DATE, SQL_TIME, SQL_TIMESTAMP}, {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP}},
        {2, {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP}, {SQL_DATE, SQL_TIME, SQL_TIMESTAMP}},
    };
    for (const TypeVocabulary* vocabulary : kVocabularies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.odbc_version);
            Settings().SetOdbcVersion(c.odbc_version);
            std::vector<std::pair<int16_t, std::string>> expected;
            for (const auto& entry : lumara::query::syntax::TypeInfoEntries(*vocabulary)) {
                if (std::find(c.absent.begin(), c.absent.end(), entry.sql_type) == c.absent.end()) {
                    expected.emplace_back(entry.sql_type, entry.name);
                }
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& left, const auto& right) { return left.first < right.first; });
            const Rows rows = RowsOf(SQL_ALL_TYPES, *vocabulary);
            ASSERT_EQ(rows.size(), expected.size());
            std::map<int16_t, int> seen;
            for (std::size_t index = 0; index < rows.size(); ++index) {
                const auto& [type, name] = expected[index];
                EXPECT_EQ(rows[index][0], name);
                EXPECT_EQ(rows[index][1], std::to_string(type));
                EXPECT_EQ(rows[index][12], name);
                ++seen[type];
            }
            for (int16_t type : c.present) EXPECT_EQ(seen[type], 1) << type;
            // A date or time code of the other version, asked for by itself, is still answered.
            for (int16_t type : c.absent) EXPECT_FALSE(RowsOf(type, *vocabulary).empty()) << type;
        }
    }
}

// An application matches the types SQLColumns reports against SQLGetTypeInfo's rows: every SQL type a catalog
// column can be described as has a row, and a type without a length of its own has the same column size there.
TEST_F(TypeInfoRows, EveryTypeColumnsReportHasARowOfTheSameSize) {
    struct Case {
        const char* catalog_type;
        bool same_size;
    };
    const Case cases[] = {
        {"boolean", true},  {"tinyint", true},      {"smallint", true}, {"int", true},
        {"bigint", true},   {"float", true},        {"double", true},   {"date", true},
        {"time", true},     {"timestamp", true},    {"binary", true},   {"decimal(10,2)", false},
        {"char(3)", false}, {"varchar(20)", false}, {"string", false},  {"array<int>", false},
    };
    for (const TypeVocabulary* vocabulary : kVocabularies) {
        for (const Case& c : cases) {
            const auto column = lumara::catalog::LedraCatalogTypes().Describe(c.catalog_type, {});
            const Rows rows = RowsOf(column.sql_type, *vocabulary);
            ASSERT_FALSE(rows.empty()) << c.catalog_type << " is described as " << column.sql_type;
            if (c.same_size) {
                EXPECT_EQ(rows[0][2], std::to_string(column.column_size)) << c.catalog_type;
            }
        }
    }
    const auto time = FindRow(SQL_TYPE_TIME, "time");
    EXPECT_EQ(time[15], std::to_string(SQL_DATETIME));
    EXPECT_EQ(time[16], std::to_string(SQL_CODE_TIME));
    EXPECT_EQ(time[3], std::nullopt);
    EXPECT_EQ(time[8], std::to_string(SQL_ALL_EXCEPT_LIKE));
    Settings().SetOdbcVersion(SQL_OV_ODBC2);
    const Rows odbc2_time = RowsOf(SQL_TIME);
    ASSERT_FALSE(odbc2_time.empty());
    EXPECT_EQ(odbc2_time[0][0], "time");
}

TEST_F(TypeInfoRows, CharacterDecimalAndTimestampRows) {
    const auto varchar = FindRow(SQL_VARCHAR, "varchar");
    EXPECT_EQ(varchar[2], "65535");
    EXPECT_EQ(varchar[3], "'");
    EXPECT_EQ(varchar[4], "'");
    EXPECT_EQ(varchar[5], "length");
    EXPECT_EQ(varchar[7], "1");
    EXPECT_EQ(varchar[8], std::to_string(SQL_SEARCHABLE));
    EXPECT_EQ(varchar[9], std::nullopt);

    const auto decimal = FindRow(SQL_DECIMAL, "decimal");
    EXPECT_EQ(decimal[2], "38");
    EXPECT_EQ(decimal[8], std::to_string(SQL_ALL_EXCEPT_LIKE));
    EXPECT_EQ(decimal[9], "0");
    EXPECT_EQ(decimal[13], "0");
    EXPECT_EQ(decimal[14], "38");
    EXPECT_EQ(decimal[17], "10");
    EXPECT_EQ(decimal[11], std::nullopt);
    EXPECT_EQ(decimal[18], std::nullopt);

    const auto timestamp = FindRow(SQL_TYPE_TIMESTAMP, "timestamp");
    EXPECT_EQ(timestamp[15], std::to_string(SQL_DATETIME));
    EXPECT_EQ(timestamp[16], std::to_string(SQL_CODE_TIMESTAMP));
    EXPECT_EQ(timestamp[13], "3");
    EXPECT_EQ(timestamp[14], "3");
}

// The sizes come from the connection's settings.
TEST_F(TypeInfoRows, CharacterAndBinarySizesFollowTheSettings) {
    Settings().Set("StringColumnLength", "100");
    Settings().Set("BinaryColumnLength", "200");
    EXPECT_EQ(FindRow(SQL_VARCHAR, "string")[2], "100");
    EXPECT_EQ(FindRow(SQL_VARBINARY, "varbinary")[2], "200");
}

// CREATE_PARAMS names what each engine's DDL takes after the type name, and nothing it refuses: a tool that
// builds "decimal" without the parameters gets DuckDB's decimal(18,3), and "varbinary(n)" is refused.
TEST_F(TypeInfoRows, CreateParamsAreWhatTheEnginesDdlTakes) {
    const struct {
        const TypeVocabulary* vocabulary;
        const char* name;
        const char* create_params;  // nullptr: NULL
    } cases[] = {
        {&kTrinoTypeVocabulary, "decimal", "precision,scale"}, {&kDuckDbTypeVocabulary, "decimal", "precision,scale"},
        {&kTrinoTypeVocabulary, "char", "length"},             {&kDuckDbTypeVocabulary, "char", "length"},
        {&kTrinoTypeVocabulary, "varchar", "length"},          {&kDuckDbTypeVocabulary, "varchar", "length"},
        {&kTrinoTypeVocabulary, "string", nullptr},            {&kDuckDbTypeVocabulary, "string", "length"},
        {&kTrinoTypeVocabulary, "varbinary", nullptr},         {&kDuckDbTypeVocabulary, "varbinary", nullptr},
        {&kDuckDbTypeVocabulary, "array", nullptr},            {&kDuckDbTypeVocabulary, "map", nullptr},
        {&kDuckDbTypeVocabulary, "struct", nullptr},           {&kDuckDbTypeVocabulary, "integer", nullptr},
        {&kDuckDbTypeVocabulary, "timestamp", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int rows = 0;
        for (const auto& row : RowsOf(SQL_ALL_TYPES, *c.vocabulary)) {
            if (row[0] != c.name) continue;
            ++rows;
            if (c.create_params == nullptr) {
                EXPECT_EQ(row[5], std::nullopt);
            } else {
                EXPECT_EQ(row[5], c.create_params);
            }
        }
        EXPECT_GT(rows, 0);
    }
}

TEST_F(TypeInfoRows, RefusesCodesOutsideOdbcAndAnswersEmptyForUnlistedOnes) {
    const LogCapture log(Logger::ERROR);
    try {
        Fetcher(50);
        FAIL() << "accepted 50";
    } catch (const SqlException& e) {
        EXPECT_EQ(e.GetSqlState(), "HY004");
        EXPECT_STREQ(e.what(), "Invalid SQL data type");
    }
    EXPECT_NE(log.Text().find("Failed to initialize TypeInfoFetcher: Invalid SQL data type"), std::string::npos);
    const auto unlisted = Fetcher(SQL_INTERVAL_MINUTE);
    EXPECT_TRUE(unlisted->HasOpenCursor());
    EXPECT_EQ(SQL_NO_DATA, unlisted->FetchNextRow());
    EXPECT_EQ(SQL_NO_DATA, unlisted->FetchNextRow());
}

// What SQLGetTypeInfo leaves in the log, for an ODBC 2 and an ODBC 3 application: each line at its own level,
// so that it is there when the log admits that level and absent when the log stops one level above.
TEST_F(TypeInfoRows, LogsEachStepAtItsLevel) {
    struct Line {
        int32_t level;
        const char* text;
    };
    const Line lines[] = {
        {Logger::DEBUG, "Initializing TypeInfoFetcher"},
        {Logger::DEBUG, "Preparing TypeInfo result set for SQL data type: 0"},
        {Logger::INFO, "TypeInfo result set prepared with"},
        {Logger::TRACE, "TypeInfo result set preparation completed"},
        {Logger::DEBUG, "Initializing TypeInfo metadata columns for ODBC version: 2"},
        {Logger::DEBUG, "Using SQL_OV_ODBC2 column layout with 15 columns"},
        {Logger::DEBUG, "Using 3 column layout with 19 columns"},
        {Logger::DEBUG, "Initializing metadata with 15 columns"},
        {Logger::DEBUG, "Initializing metadata with 19 columns"},
        {Logger::DEBUG, "Setting up catalog metadata column: TYPE_NAME with SQL type: 12"},
        {Logger::INFO, "Metadata initialization completed successfully with 15 columns"},
        {Logger::INFO, "Metadata initialization completed successfully with 19 columns"},
        {Logger::TRACE, "TypeInfo metadata initialization completed"},
        {Logger::INFO, "TypeInfoFetcher initialization completed successfully"},
    };
    for (int32_t level = Logger::ERROR; level <= Logger::TRACE; ++level) {
        const LogCapture log(level);
        for (int32_t odbc_version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
            Settings().SetOdbcVersion(odbc_version);
            Fetcher(SQL_ALL_TYPES);
        }
        const std::string text = log.Text();
        for (const Line& line : lines) {
            EXPECT_EQ(text.find(line.text) != std::string::npos, level >= line.level)
                << "log level " << level << ": " << line.text;
        }
    }
}

}  // namespace
