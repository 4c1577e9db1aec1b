#include "src/lib/catalog/metadata_layouts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr auto V = MetadataColumnKind::Varchar;
constexpr auto S = MetadataColumnKind::Smallint;
constexpr auto I = MetadataColumnKind::Integer;
constexpr auto C = MetadataColumnKind::Char;

struct LayoutCase {
    const char* function;
    std::function<MetadataColumnLayout(int32_t)> build;
    size_t count;
    // Positions (0-based) whose names differ between the forms, with both names.
    std::vector<std::tuple<size_t, std::string, std::string>> renamed;
    // Spot checks of the ODBC 3 form: position, name, kind, nullable, size.
    std::vector<MetadataColumnDefinition> spot;
    std::vector<size_t> spot_positions;
};

std::vector<LayoutCase> Cases() {
    return {
        {"SQLColumnPrivileges",
         ColumnPrivilegesLayout,
         8,
         {{0, "TABLE_CAT", "TABLE_QUALIFIER"}, {1, "TABLE_SCHEM", "TABLE_OWNER"}},
         {{"TABLE_SCHEM", V, true, 256}, {"GRANTEE", V, false, 1024}, {"IS_GRANTABLE", V, true, 1024}},
         {1, 5, 7}},
        {"SQLForeignKeys",
         ForeignKeysLayout,
         14,
         {{0, "PKTABLE_CAT", "PKTABLE_QUALIFIER"},
          {1, "PKTABLE_SCHEM", "PKTABLE_OWNER"},
          {4, "FKTABLE_CAT", "FKTABLE_QUALIFIER"},
          {5, "FKTABLE_SCHEM", "FKTABLE_OWNER"}},
         {{"PKTABLE_SCHEM", V, true, 1024},
          {"FKTABLE_SCHEM", V, true, 1024},
          {"KEY_SEQ", S, false, 0},
          {"DEFERRABILITY", S, true, 0}},
         {1, 5, 8, 13}},
        {"SQLPrimaryKeys",
         PrimaryKeysLayout,
         6,
         {{0, "TABLE_CAT", "TABLE_QUALIFIER"}, {1, "TABLE_SCHEM", "TABLE_OWNER"}},
         {{"TABLE_CAT", V, true, 1024}, {"KEY_SEQ", S, false, 0}, {"PK_NAME", V, true, 1024}},
         {0, 4, 5}},
        {"SQLProcedureColumns",
         ProcedureColumnsLayout,
         19,
         {{0, "PROCEDURE_CAT", "PROCEDURE_QUALIFIER"},
          {1, "PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
          {7, "COLUMN_SIZE", "PRECISION"},
          {8, "BUFFER_LENGTH", "LENGTH"},
          {9, "DECIMAL_DIGITS", "SCALE"},
          {10, "NUM_PREC_RADIX", "RADIX"}},
         {{"TYPE_NAME", V, false, 128},
          {"NUM_PREC_RADIX", S, true, 0},
          {"COLUMN_DEF", V, true, 4000},
          {"ORDINAL_POSITION", I, false, 0},
          {"IS_NULLABLE", V, true, 254}},
         {6, 10, 13, 17, 18}},
        {"SQLProcedures",
         ProceduresLayout,
         8,
         {{0, "PROCEDURE_CAT", "PROCEDURE_QUALIFIER"}, {1, "PROCEDURE_SCHEM", "PROCEDURE_OWNER"}},
         {{"NUM_INPUT_PARAMS", I, true, 0}, {"REMARKS", V, true, 254}, {"PROCEDURE_TYPE", S, true, 0}},
         {3, 6, 7}},
        {"SQLSpecialColumns",
         SpecialColumnsLayout,
         8,
         {{4, "COLUMN_SIZE", "PRECISION"}, {5, "BUFFER_LENGTH", "LENGTH"}, {6, "DECIMAL_DIGITS", "SCALE"}},
         {{"SCOPE", S, true, 0}, {"COLUMN_NAME", V, false, 1024}, {"TYPE_NAME", V, false, 128}},
         {0, 1, 3}},
        {"SQLStatistics",
         StatisticsLayout,
         13,
         {{0, "TABLE_CAT", "TABLE_QUALIFIER"},
          {1, "TABLE_SCHEM", "TABLE_OWNER"},
          {7, "ORDINAL_POSITION", "SEQ_IN_INDEX"},
          {9, "ASC_OR_DESC", "COLLATION"}},
         {{"INDEX_QUALIFIER", V, true, 255},
          {"TYPE", S, false, 0},
          {"ASC_OR_DESC", C, true, 1},
          {"FILTER_CONDITION", V, true, 1024}},
         {4, 6, 9, 12}},
        {"SQLTablePrivileges",
         TablePrivilegesLayout,
         7,
         {{0, "TABLE_CAT", "TABLE_QUALIFIER"}, {1, "TABLE_SCHEM", "TABLE_OWNER"}},
         {{"TABLE_NAME", V, false, 1024}, {"PRIVILEGE", V, false, 1024}},
         {2, 5}},
    };
}

TEST(EmptyAnswerLayouts, BothFormsMatchTheStandardColumns) {
    for (const LayoutCase& c : Cases()) {
        SCOPED_TRACE(c.function);
        const MetadataColumnLayout odbc3 = c.build(3);
        const MetadataColumnLayout odbc2 = c.build(2);
        ASSERT_EQ(odbc3.size(), c.count);
        ASSERT_EQ(odbc2.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(odbc3[i].kind, odbc2[i].kind) << i;
            EXPECT_EQ(odbc3[i].nullable, odbc2[i].nullable) << i;
            EXPECT_EQ(odbc3[i].size, odbc2[i].size) << i;
            const bool number = odbc3[i].kind == S || odbc3[i].kind == I;
            EXPECT_EQ(odbc3[i].size == 0, number) << i;
        }
        std::vector<bool> renamed(c.count, false);
        for (const auto& [position, odbc3_name, odbc2_name] : c.renamed) {
            renamed[position] = true;
            EXPECT_EQ(odbc3[position].name, odbc3_name);
            EXPECT_EQ(odbc2[position].name, odbc2_name);
        }
        for (size_t i = 0; i < c.count; ++i) {
            if (!renamed[i]) {
                EXPECT_EQ(odbc3[i].name, odbc2[i].name) << i;
            }
        }
        for (size_t i = 0; i < c.spot.size(); ++i) EXPECT_EQ(odbc3[c.spot_positions[i]], c.spot[i]);
    }
}

TEST(CatalogLayouts, TablesAndColumns) {
    EXPECT_EQ(TablesLayout(3)[0].name, "TABLE_CAT");
    EXPECT_EQ(TablesLayout(2)[1].name, "TABLE_OWNER");
    EXPECT_EQ(TablesLayout(3)[3], (MetadataColumnDefinition{"TABLE_TYPE", V, true, 32}));
    ASSERT_EQ(ColumnsLayout(3).size(), 18u);
    ASSERT_EQ(ColumnsLayout(2).size(), 12u);
    EXPECT_EQ(ColumnsLayout(3)[9], (MetadataColumnDefinition{"NUM_PREC_RADIX", S, true, 0}));
    EXPECT_EQ(ColumnsLayout(2)[9], (MetadataColumnDefinition{"RADIX", S, true, 0}));
    EXPECT_EQ(ColumnsLayout(3)[16], (MetadataColumnDefinition{"ORDINAL_POSITION", I, false, 0}));
    EXPECT_EQ(ColumnsLayout(2)[6].name, "PRECISION");
}

}  // namespace
