/*
 * Holds the column layouts of the catalog results as tables, one function for each result, in the
 * order an application numbers the columns. Most results have the same columns under both ODBC
 * versions and differ only in some names, so a single table carries both names and Build picks one
 * by version. The columns result differs in its number of columns too and therefore has two
 * tables. The layouts for tables and columns are built once and handed out by reference; the
 * others are built anew on each call and belong to the caller.
 */
#include "src/lib/catalog/metadata_layouts.h"

#include <initializer_list>
#include <string_view>

namespace {

constexpr auto V = MetadataColumnKind::Varchar;
constexpr auto S = MetadataColumnKind::Smallint;
constexpr auto I = MetadataColumnKind::Integer;
constexpr auto C = MetadataColumnKind::Char;
// These name the nullable flag of a row: kNull says that the column may contain NULL, not that it
// is always NULL.
constexpr bool kNull = true;
constexpr bool kNotNull = false;

// One column in both forms; an empty ODBC 2 name means the ODBC 3 name serves both.
struct LayoutColumn {
    // The views point at string literals, which live as long as the program, so the tables need no
    // storage of their own for the names.
    std::string_view odbc3_name;
    std::string_view odbc2_name;
    MetadataColumnKind kind;
    bool nullable;
    int32_t size;
};

// Yields one column for each table row, in table order, so a version can change a column's name
// but not leave the column out. Any version other than 2 gets the ODBC 3 names.
MetadataColumnLayout Build(std::initializer_list<LayoutColumn> columns, int32_t odbc_version) {
    MetadataColumnLayout layout;
    layout.reserve(columns.size());
    for (const LayoutColumn& column : columns) {
        // For version 2, the pair TABLE_CAT and TABLE_QUALIFIER gives TABLE_QUALIFIER, while
        // TABLE_NAME with an empty second name stays TABLE_NAME. For version 3 the second name is
        // ignored.
        const std::string_view name =
            odbc_version == 2 && !column.odbc2_name.empty() ? column.odbc2_name : column.odbc3_name;
        // The name is copied into a std::string here, so the finished layout does not depend on
        // the table it was built from.
        layout.push_back({std::string(name), column.kind, column.nullable, column.size});
    }
    return layout;
}

MetadataColumnLayout TablesColumns(int32_t odbc_version) {
    return Build({{"TABLE_CAT", "TABLE_QUALIFIER", V, kNull, 1024},
                  {"TABLE_SCHEM", "TABLE_OWNER", V, kNull, 256},
                  {"TABLE_NAME", "", V, kNotNull, 1024},
                  {"TABLE_TYPE", "", V, kNull, 32},
                  {"REMARKS", "", V, kNull, 254}},
                 odbc_version);
}

// Has 18 columns against 12 in the ODBC 2 form. Build cannot drop columns by version, which is why
// the two forms are separate tables.
MetadataColumnLayout ColumnsOdbc3() {
    return Build({{"TABLE_CAT", "", V, kNull, 1024},
                  {"TABLE_SCHEM", "", V, kNull, 256},
                  {"TABLE_NAME", "", V, kNotNull, 1024},
                  {"COLUMN_NAME", "", V, kNotNull, 1024},
                  {"DATA_TYPE", "", S, kNotNull, 0},
                  {"TYPE_NAME", "", V, kNotNull, 128},
                  {"COLUMN_SIZE", "", I, kNull, 0},
                  {"BUFFER_LENGTH", "", I, kNull, 0},
                  {"DECIMAL_DIGITS", "", S, kNull, 0},
                  {"NUM_PREC_RADIX", "", S, kNull, 0},
                  {"NULLABLE", "", S, kNotNull, 0},
                  {"REMARKS", "", V, kNull, 254},
                  {"COLUMN_DEF", "", V, kNull, 4000},
                  {"SQL_DATA_TYPE", "", S, kNotNull, 0},
                  {"SQL_DATETIME_SUB", "", S, kNull, 0},
                  {"CHAR_OCTET_LENGTH", "", I, kNull, 0},
                  {"ORDINAL_POSITION", "", I, kNotNull, 0},
                  {"IS_NULLABLE", "", V, kNull, 254}},
                 3);
}

// The ODBC 2 names stand in the first position and the second names are empty, so the fallback in
// Build selects them. The 12 columns match the first 12 of the ODBC 3 form in kind, nullability
// and size; a change to one of those belongs in both tables.
MetadataColumnLayout ColumnsOdbc2() {
    return Build({{"TABLE_QUALIFIER", "", V, kNull, 1024},
                  {"TABLE_OWNER", "", V, kNull, 256},
                  {"TABLE_NAME", "", V, kNotNull, 1024},
                  {"COLUMN_NAME", "", V, kNotNull, 1024},
                  {"DATA_TYPE", "", S, kNotNull, 0},
                  {"TYPE_NAME", "", V, kNotNull, 128},
                  {"PRECISION", "", I, kNull, 0},
                  {"LENGTH", "", I, kNull, 0},
                  {"SCALE", "", S, kNull, 0},
                  {"RADIX", "", S, kNull, 0},
                  {"NULLABLE", "", S, kNotNull, 0},
                  {"REMARKS", "", V, kNull, 254}},
                 2);
}


}  // namespace

// Both forms are built on the first call, whichever version it asks for, and C++ guarantees that
// concurrent first calls build each of them only once. The returned reference stays valid for the
// rest of the process and may be kept.
const MetadataColumnLayout& TablesLayout(int32_t odbc_version) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& odbc2 = *new const MetadataColumnLayout(TablesColumns(2));
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& odbc3 = *new const MetadataColumnLayout(TablesColumns(3));
    return odbc_version == 2 ? odbc2 : odbc3;
}

// Shares the lifetime rules of TablesLayout, but the two layouts differ in length: code that fills
// rows by position must use the same version as the layout, or cells 13 to 18 have no column.
const MetadataColumnLayout& ColumnsLayout(int32_t odbc_version) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& odbc2 = *new const MetadataColumnLayout(ColumnsOdbc2());
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& odbc3 = *new const MetadataColumnLayout(ColumnsOdbc3());
    return odbc_version == 2 ? odbc2 : odbc3;
}

// The first four columns identify the table column and the last four describe the grant. GRANTOR
// may be NULL, whereas GRANTEE and PRIVILEGE must be present.
MetadataColumnLayout ColumnPrivilegesLayout(int32_t odbc_version) {
    return Build({{"TABLE_CAT", "TABLE_QUALIFIER", V, kNull, 1024},
                  {"TABLE_SCHEM", "TABLE_OWNER", V, kNull, 256},
                  {"TABLE_NAME", "", V, kNotNull, 1024},
                  {"COLUMN_NAME", "", V, kNotNull, 1024},
                  {"GRANTOR", "", V, kNull, 1024},
                  {"GRANTEE", "", V, kNotNull, 1024},
                  {"PRIVILEGE", "", V, kNotNull, 1024},
                  {"IS_GRANTABLE", "", V, kNull, 1024}},
                 odbc_version);
}

// The primary key side comes first and the foreign key side second, with the same four columns
// each. The schema names are 1024 long here, while the table-based layouts use 256. FK_NAME
// precedes PK_NAME, the reverse of the order of the sides above.
MetadataColumnLayout ForeignKeysLayout(int32_t odbc_version) {
    return Build({{"PKTABLE_CAT", "PKTABLE_QUALIFIER", V, kNull, 1024},
                  {"PKTABLE_SCHEM", "PKTABLE_OWNER", V, kNull, 1024},
                  {"PKTABLE_NAME", "", V, kNotNull, 1024},
                  {"PKCOLUMN_NAME", "", V, kNotNull, 1024},
                  {"FKTABLE_CAT", "FKTABLE_QUALIFIER", V, kNull, 1024},
                  {"FKTABLE_SCHEM", "FKTABLE_OWNER", V, kNull, 1024},
                  {"FKTABLE_NAME", "", V, kNotNull, 1024},
                  {"FKCOLUMN_NAME", "", V, kNotNull, 1024},
                  {"KEY_SEQ", "", S, kNotNull, 0},
                  {"UPDATE_RULE", "", S, kNull, 0},
                  {"DELETE_RULE", "", S, kNull, 0},
                  {"FK_NAME", "", V, kNull, 1024},
                  {"PK_NAME", "", V, kNull, 1024},
                  {"DEFERRABILITY", "", S, kNull, 0}},
                 odbc_version);
}

// KEY_SEQ is a required number because it gives the column's place within a key of several
// columns; the key's name is optional.
MetadataColumnLayout PrimaryKeysLayout(int32_t odbc_version) {
    return Build({{"TABLE_CAT", "TABLE_QUALIFIER", V, kNull, 1024},
                  {"TABLE_SCHEM", "TABLE_OWNER", V, kNull, 256},
                  {"TABLE_NAME", "", V, kNotNull, 1024},
                  {"COLUMN_NAME", "", V, kNotNull, 1024},
                  {"KEY_SEQ", "", S, kNotNull, 0},
                  {"PK_NAME", "", V, kNull, 1024}},
                 odbc_version);
}

// Keeps all 19 columns for ODBC 2 as well, where six of them change their names: COLUMN_SIZE
// becomes PRECISION, for example. This differs from the columns result, which loses its last six
// columns under ODBC 2.
MetadataColumnLayout ProcedureColumnsLayout(int32_t odbc_version) {
    return Build({{"PROCEDURE_CAT", "PROCEDURE_QUALIFIER", V, kNull, 1024},
                  {"PROCEDURE_SCHEM", "PROCEDURE_OWNER", V, kNull, 1024},
                  {"PROCEDURE_NAME", "", V, kNotNull, 1024},
                  {"COLUMN_NAME", "", V, kNotNull, 1024},
                  {"COLUMN_TYPE", "", S, kNotNull, 0},
                  {"DATA_TYPE", "", S, kNotNull, 0},
                  {"TYPE_NAME", "", V, kNotNull, 128},
                  {"COLUMN_SIZE", "PRECISION", I, kNull, 0},
                  {"BUFFER_LENGTH", "LENGTH", I, kNull, 0},
                  {"DECIMAL_DIGITS", "SCALE", S, kNull, 0},
                  {"NUM_PREC_RADIX", "RADIX", S, kNull, 0},
                  {"NULLABLE", "", S, kNotNull, 0},
                  {"REMARKS", "", V, kNull, 254},
                  {"COLUMN_DEF", "", V, kNull, 4000},
                  {"SQL_DATA_TYPE", "", S, kNotNull, 0},
                  {"SQL_DATETIME_SUB", "", S, kNull, 0},
                  {"CHAR_OCTET_LENGTH", "", I, kNull, 0},
                  {"ORDINAL_POSITION", "", I, kNotNull, 0},
                  {"IS_NULLABLE", "", V, kNull, 254}},
                 odbc_version);
}

// Only the catalog and schema columns have an ODBC 2 name. The three counts may be NULL, which
// leaves room for a procedure whose numbers are not known.
MetadataColumnLayout ProceduresLayout(int32_t odbc_version) {
    return Build({{"PROCEDURE_CAT", "PROCEDURE_QUALIFIER", V, kNull, 1024},
                  {"PROCEDURE_SCHEM", "PROCEDURE_OWNER", V, kNull, 1024},
                  {"PROCEDURE_NAME", "", V, kNotNull, 1024},
                  {"NUM_INPUT_PARAMS", "", I, kNull, 0},
                  {"NUM_OUTPUT_PARAMS", "", I, kNull, 0},
                  {"NUM_RESULT_SETS", "", I, kNull, 0},
                  {"REMARKS", "", V, kNull, 254},
                  {"PROCEDURE_TYPE", "", S, kNull, 0}},
                 odbc_version);
}

// Carries no catalog, schema or table name, so a row does not say which table it belongs to; the
// caller knows it from its own request.
MetadataColumnLayout SpecialColumnsLayout(int32_t odbc_version) {
    return Build({{"SCOPE", "", S, kNull, 0},
                  {"COLUMN_NAME", "", V, kNotNull, 1024},
                  {"DATA_TYPE", "", S, kNotNull, 0},
                  {"TYPE_NAME", "", V, kNotNull, 128},
                  {"COLUMN_SIZE", "PRECISION", I, kNull, 0},
                  {"BUFFER_LENGTH", "LENGTH", I, kNull, 0},
                  {"DECIMAL_DIGITS", "SCALE", S, kNull, 0},
                  {"PSEUDO_COLUMN", "", S, kNull, 0}},
                 odbc_version);
}

// ORDINAL_POSITION is a SMALLINT here but an INTEGER in the columns and procedure columns layouts,
// so a cell prepared for one does not suit the other. ASC_OR_DESC is the one fixed-length text
// among these layouts, a single character.
MetadataColumnLayout StatisticsLayout(int32_t odbc_version) {
    return Build({{"TABLE_CAT", "TABLE_QUALIFIER", V, kNull, 1024},
                  {"TABLE_SCHEM", "TABLE_OWNER", V, kNull, 256},
                  {"TABLE_NAME", "", V, kNotNull, 1024},
                  {"NON_UNIQUE", "", S, kNull, 0},
                  {"INDEX_QUALIFIER", "", V, kNull, 255},
                  {"INDEX_NAME", "", V, kNull, 1024},
                  {"TYPE", "", S, kNotNull, 0},
                  {"ORDINAL_POSITION", "SEQ_IN_INDEX", S, kNotNull, 0},
                  {"COLUMN_NAME", "", V, kNotNull, 1024},
                  {"ASC_OR_DESC", "COLLATION", C, kNull, 1},
                  {"CARDINALITY", "", I, kNull, 0},
                  {"PAGES", "", I, kNull, 0},
                  {"FILTER_CONDITION", "", V, kNull, 1024}},
                 odbc_version);
}

// Equals the column privileges layout without COLUMN_NAME, so everything from GRANTOR on stands
// one position earlier: GRANTOR is column 4 here and column 5 there.
MetadataColumnLayout TablePrivilegesLayout(int32_t odbc_version) {
    return Build({{"TABLE_CAT", "TABLE_QUALIFIER", V, kNull, 1024},
                  {"TABLE_SCHEM", "TABLE_OWNER", V, kNull, 256},
                  {"TABLE_NAME", "", V, kNotNull, 1024},
                  {"GRANTOR", "", V, kNull, 1024},
                  {"GRANTEE", "", V, kNotNull, 1024},
                  {"PRIVILEGE", "", V, kNotNull, 1024},
                  {"IS_GRANTABLE", "", V, kNull, 1024}},
                 odbc_version);
}
