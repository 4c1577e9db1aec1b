#include "src/lib/catalog/type_info_result_set.h"

#include "src/lib/catalog/ledra_catalog_types.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <map>

namespace {

using lumara::query::syntax::kDuckDbTypeVocabulary;
using lumara::query::syntax::kTrinoTypeVocabulary;
using lumara::query::syntax::TypeVocabulary;

const TypeVocabulary* const kVocabularies[] = {&kTrinoTypeVocabulary, &kDuckDbTypeVocabulary};

// Each column of the first row whose TYPE_NAME and DATA_TYPE are those given.
std::vector<MetadataValue> FindRow(int16_t data_type, const std::string& name) {
    TypeInfoResultSet result(data_type, kTrinoTypeVocabulary, {}, 3);
    while (result.NextRow()) {
        if (std::get<std::string>(result.GetValue(0)) != name) continue;
        std::vector<MetadataValue> row;
        for (int32_t column = 0; column < 19; ++column) row.push_back(result.GetValue(column));
        return row;
    }
    ADD_FAILURE() << name << " not listed";
    return std::vector<MetadataValue>(19);
}

int32_t Int(const MetadataValue& value) {
    return std::get<int32_t>(value);
}
bool IsNull(const MetadataValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

// SQL_ALL_TYPES lists the rows by DATA_TYPE, as ODBC orders them, each type's names in the list's order (the
// closest first), and leaves out only the date and time codes of the other ODBC version, so that an application
// never sees one type under two codes; asking for one code still finds it.
TEST(TypeInfoResultSet, AllTypesListsTheVocabularyByDataTypeInTheApplicationsOdbcVersion) {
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
            std::vector<std::pair<int16_t, std::string>> expected;
            for (const auto& entry : lumara::query::syntax::TypeInfoEntries(*vocabulary)) {
                if (std::find(c.absent.begin(), c.absent.end(), entry.sql_type) == c.absent.end()) {
                    expected.emplace_back(entry.sql_type, entry.name);
                }
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& left, const auto& right) { return left.first < right.first; });
            TypeInfoResultSet result(SQL_ALL_TYPES, *vocabulary, {}, c.odbc_version);
            std::map<int16_t, int> seen;
            for (const auto& [type, name] : expected) {
                ASSERT_TRUE(result.NextRow());
                EXPECT_EQ(std::get<std::string>(result.GetValue(0)), name);
                EXPECT_EQ(Int(result.GetValue(1)), type);
                EXPECT_EQ(std::get<std::string>(result.GetValue(12)), name);
                ++seen[type];
            }
            EXPECT_FALSE(result.NextRow());
            EXPECT_FALSE(result.NextRow());
            for (int16_t type : c.present) EXPECT_EQ(seen[type], 1) << type;
            // A date or time code of the other version, asked for by itself, is still answered.
            for (int16_t type : c.absent) {
                TypeInfoResultSet asked(type, *vocabulary, {}, c.odbc_version);
                EXPECT_TRUE(asked.NextRow()) << type;
            }
        }
    }
}

// An application matches the types SQLColumns reports against SQLGetTypeInfo's rows: every SQL type a catalog
// column can be described as has a row, and a type without a length of its own has the same column size there.
TEST(TypeInfoResultSet, EveryTypeColumnsReportHasARowOfTheSameSize) {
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
            TypeInfoResultSet rows(column.sql_type, *vocabulary, {}, 3);
            ASSERT_TRUE(rows.NextRow()) << c.catalog_type << " is described as " << column.sql_type;
            if (c.same_size) {
                EXPECT_EQ(Int(rows.GetValue(2)), column.column_size) << c.catalog_type;
            }
        }
    }
    const auto time = FindRow(SQL_TYPE_TIME, "time");
    EXPECT_EQ(Int(time[15]), SQL_DATETIME);
    EXPECT_EQ(Int(time[16]), SQL_CODE_TIME);
    EXPECT_TRUE(IsNull(time[3]));
    EXPECT_EQ(Int(time[8]), SQL_ALL_EXCEPT_LIKE);
    TypeInfoResultSet odbc2_time(SQL_TIME, kTrinoTypeVocabulary, {}, 2);
    ASSERT_TRUE(odbc2_time.NextRow());
    EXPECT_EQ(std::get<std::string>(odbc2_time.GetValue(0)), "time");
}

TEST(TypeInfoResultSet, CharacterDecimalAndTimestampRows) {
    const auto varchar = FindRow(SQL_VARCHAR, "varchar");
    EXPECT_EQ(Int(varchar[2]), 65535);
    EXPECT_EQ(std::get<std::string>(varchar[3]), "'");
    EXPECT_EQ(std::get<std::string>(varchar[4]), "'");
    EXPECT_EQ(std::get<std::string>(varchar[5]), "length");
    EXPECT_EQ(Int(varchar[7]), 1);
    EXPECT_EQ(Int(varchar[8]), SQL_SEARCHABLE);
    EXPECT_TRUE(IsNull(varchar[9]));

    const auto decimal = FindRow(SQL_DECIMAL, "decimal");
    EXPECT_EQ(Int(decimal[2]), 38);
    EXPECT_EQ(Int(decimal[8]), SQL_ALL_EXCEPT_LIKE);
    EXPECT_EQ(Int(decimal[9]), 0);
    EXPECT_EQ(Int(decimal[13]), 0);
    EXPECT_EQ(Int(decimal[14]), 38);
    EXPECT_EQ(Int(decimal[17]), 10);
    EXPECT_TRUE(IsNull(decimal[11]));
    EXPECT_TRUE(IsNull(decimal[18]));

    const auto timestamp = FindRow(SQL_TYPE_TIMESTAMP, "timestamp");
    EXPECT_EQ(Int(timestamp[15]), SQL_DATETIME);
    EXPECT_EQ(Int(timestamp[16]), SQL_CODE_TIMESTAMP);
    EXPECT_EQ(Int(timestamp[13]), 3);
    EXPECT_EQ(Int(timestamp[14]), 3);
}

// CREATE_PARAMS names what each engine's DDL takes after the type name, and nothing it refuses: a tool that
// builds "decimal" without the parameters gets DuckDB's decimal(18,3), and "varbinary(n)" is refused.
TEST(TypeInfoResultSet, CreateParamsAreWhatTheEnginesDdlTakes) {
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
        TypeInfoResultSet result(SQL_ALL_TYPES, *c.vocabulary, {}, 3);
        int rows = 0;
        while (result.NextRow()) {
            if (std::get<std::string>(result.GetValue(0)) != c.name) continue;
            ++rows;
            const MetadataValue params = result.GetValue(5);
            if (c.create_params == nullptr) {
                EXPECT_TRUE(IsNull(params));
            } else {
                EXPECT_EQ(std::get<std::string>(params), c.create_params);
            }
        }
        EXPECT_GT(rows, 0);
    }
}

TEST(TypeInfoResultSet, RefusesCodesOutsideOdbcAndAnswersEmptyForUnlistedOnes) {
    const LogCapture log(Logger::ERROR);
    try {
        TypeInfoResultSet result(50, kTrinoTypeVocabulary, {}, 3);
        FAIL() << "accepted 50";
    } catch (const SqlException& e) {
        EXPECT_EQ(e.GetSqlState(), "HY004");
        EXPECT_STREQ(e.what(), "Invalid SQL data type");
    }
    EXPECT_NE(log.Text().find("Failed to initialize TypeInfoFetcher: Invalid SQL data type"), std::string::npos);
    TypeInfoResultSet unlisted(SQL_INTERVAL_MINUTE, kTrinoTypeVocabulary, {}, 3);
    EXPECT_FALSE(unlisted.NextRow());
}

TEST(TypeInfoResultSet, Odbc2LayoutHasFifteenColumns) {
    TypeInfoResultSet result(SQL_ALL_TYPES, kTrinoTypeVocabulary, {}, 2);
    const MetadataColumnLayout& layout = result.GetColumnDefinitions();
    ASSERT_EQ(layout.size(), 15u);
    EXPECT_EQ(layout[2].name, "PRECISION");
    EXPECT_EQ(layout[10].name, "MONEY");
    EXPECT_EQ(layout[11].name, "AUTO_INCREMENT");
    EXPECT_EQ(TypeInfoResultSet(SQL_ALL_TYPES, kTrinoTypeVocabulary, {}, 3).GetColumnDefinitions().size(), 19u);
}

}  // namespace
