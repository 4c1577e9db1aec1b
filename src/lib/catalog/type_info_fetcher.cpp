#include "src/lib/catalog/type_info_fetcher.h"

#include "src/lib/catalog/metadata_column_value.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/transports/result_column.h"

#include <sqlext.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

constexpr size_t kTypeInfoColumns = 19;

bool In(int16_t type, std::initializer_list<int16_t> types) {
    for (int16_t candidate : types) {
        if (candidate == type) return true;
    }
    return false;
}

bool IsCharacter(int16_t t) {
    return In(t, {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR});
}
bool IsExactNumeric(int16_t t) {
    return In(t, {SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT, SQL_BIGINT, SQL_TINYINT});
}
bool IsApproximateNumeric(int16_t t) {
    return In(t, {SQL_FLOAT, SQL_REAL, SQL_DOUBLE});
}
bool IsVariableBinary(int16_t t) {
    return t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
bool IsTimestamp(int16_t t) {
    return t == SQL_TIMESTAMP || t == SQL_TYPE_TIMESTAMP;
}

// The date and time codes that name a type in only one ODBC version: SQL_ALL_TYPES answers an application with
// the codes of its own version, so that no type is listed twice under two codes.
bool BelongsToOtherOdbcVersion(int16_t t, int32_t odbc_version) {
    const bool odbc2_code = t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP;
    const bool odbc3_code = t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP;
    return odbc_version == SQL_OV_ODBC2 ? odbc3_code : odbc2_code;
}

bool IsValidDataType(int16_t d) {
    return d == SQL_ALL_TYPES || (d >= -11 && d <= -1) || (d >= 1 && d <= 12) || (d >= 91 && d <= 93) ||
           (d >= 101 && d <= 113);
}

// The alternative each of the 19 cells holds: text, a 16-bit or a 32-bit number.
constexpr SQLSMALLINT kCellTypes[kTypeInfoColumns] = {
    SQL_CHAR,     SQL_SMALLINT, SQL_INTEGER,  SQL_CHAR,     SQL_CHAR,     SQL_CHAR,     SQL_SMALLINT,
    SQL_SMALLINT, SQL_SMALLINT, SQL_SMALLINT, SQL_SMALLINT, SQL_SMALLINT, SQL_CHAR,     SQL_SMALLINT,
    SQL_SMALLINT, SQL_SMALLINT, SQL_SMALLINT, SQL_INTEGER,  SQL_SMALLINT,
};

struct TypeInfoSizing {
    int64_t string_length;
    int64_t complex_length;
    int64_t binary_length;
};

// A time type has the column size SQLColumns gives a time column; every other type the size of its kind.
int64_t ColumnSize(int16_t t, const std::string& name, const TypeInfoSizing& sizing) {
    if (t == SQL_TIME || t == SQL_TYPE_TIME) {
        return GetColumnSizeForType(t, name, 0, sizing.complex_length, sizing.binary_length);
    }
    return GetTypeInfoColumnSize(t, name, sizing.string_length, sizing.complex_length, sizing.binary_length);
}

void SetInteger(Column& cell, int64_t value) {
    AssignIntegerToColumn(cell, static_cast<int32_t>(value));
}

// Writes the cells of one row that starts all NULL; the cells a type has no value for stay NULL.
void FillTypeInfoRow(std::vector<Column>& row, const lumara::query::syntax::ReportedType& entry,
                     const lumara::query::syntax::TypeVocabulary& vocabulary, const TypeInfoSizing& sizing) {
    const int16_t t = entry.sql_type;
    const std::string& name = entry.name;
    const bool character = IsCharacter(t);
    const int16_t verbose = VerboseSqlType(t);
    const int16_t timestamp_scale = IsTimestamp(t) ? vocabulary.Describe(name).scale : 0;

    AssignTextToColumn(row[0], name);
    SetInteger(row[1], t);
    SetInteger(row[2], ColumnSize(t, name, sizing));
    if (character) AssignTextToColumn(row[3], "'");
    if (IsVariableBinary(t)) AssignTextToColumn(row[3], "X'");
    if (character || IsVariableBinary(t)) AssignTextToColumn(row[4], "'");
    // Only what the engine takes when a column of the type is made: a tool builds its DDL from it.
    if (!entry.create_params.empty()) AssignTextToColumn(row[5], entry.create_params);
    SetInteger(row[6], SQL_NULLABLE);
    SetInteger(row[7], character ? 1 : 0);
    SetInteger(row[8], character ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE);
    if (IsExactNumeric(t) || IsApproximateNumeric(t)) SetInteger(row[9], 0);
    SetInteger(row[10], 0);
    AssignTextToColumn(row[12], name);
    if (IsExactNumeric(t)) SetInteger(row[13], 0);
    if (IsTimestamp(t)) SetInteger(row[13], timestamp_scale);
    if (t == SQL_NUMERIC || t == SQL_DECIMAL) SetInteger(row[14], 38);
    if (In(t, {SQL_INTEGER, SQL_SMALLINT, SQL_BIGINT, SQL_TINYINT})) SetInteger(row[14], 0);
    if (IsTimestamp(t)) SetInteger(row[14], timestamp_scale);
    SetInteger(row[15], verbose);
    if (verbose == SQL_DATETIME || verbose == SQL_INTERVAL) SetInteger(row[16], DateTimeIntervalSubcode(t));
    if (IsApproximateNumeric(t)) SetInteger(row[17], 2);
    if (IsExactNumeric(t)) SetInteger(row[17], 10);
}

}  // namespace

TypeInfoFetcher::TypeInfoFetcher(int16_t data_type, const lumara::query::syntax::TypeVocabulary& vocabulary,
                                 const ConnectionSettings& settings, QueryContext* query, ResultColumnSink& ird,
                                 const EngineProfile& engine)
    : MetadataFetcher(settings, query, ird, engine) {
    constexpr const char* kFunction = "TypeInfoFetcher::TypeInfoFetcher";
    LOG_DEBUG(kFunction, "Initializing TypeInfoFetcher");
    try {
        PrepareDataSourceResultSet(data_type, vocabulary);
        InitializeDataSourceMetadata();
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "Failed to initialize TypeInfoFetcher:", error.what());
        throw;
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "Unknown error occurred during TypeInfoFetcher initialization");
        throw;
    }
    LOG_TRACE(kFunction, "TypeInfo metadata initialization completed");
    LOG_INFO(kFunction, "TypeInfoFetcher initialization completed successfully");
}

void TypeInfoFetcher::PrepareDataSourceResultSet(int16_t data_type,
                                                 const lumara::query::syntax::TypeVocabulary& vocabulary) {
    constexpr const char* kFunction = "TypeInfoFetcher::PrepareDataSourceResultSet";
    LOG_DEBUG(kFunction, "Preparing TypeInfo result set for SQL data type:", data_type);
    if (!IsValidDataType(data_type)) ThrowSqlException("Invalid SQL data type", "HY004");
    std::vector<lumara::query::syntax::ReportedType> listed = lumara::query::syntax::TypeInfoEntries(vocabulary);
    std::erase_if(listed, [&](const lumara::query::syntax::ReportedType& entry) {
        return data_type == SQL_ALL_TYPES ? BelongsToOtherOdbcVersion(entry.sql_type, OdbcVersion())
                                          : entry.sql_type != data_type;
    });
    // ODBC orders the rows by DATA_TYPE and then by how closely each type maps to it; the list names the
    // closest type of a code first, so a stable sort keeps that second order.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& left, const auto& right) { return left.sql_type < right.sql_type; });

    const TypeInfoSizing sizing{
        .string_length = Settings().GetAsInteger("StringColumnLength"),
        .complex_length = Settings().GetAsInteger("ComplexTypeColumnLength"),
        .binary_length = Settings().GetAsInteger("BinaryColumnLength"),
    };
    std::vector<Column> all_null(kTypeInfoColumns);
    for (std::size_t index = 0; index < kTypeInfoColumns; ++index) all_null[index].ResetForType(kCellTypes[index], false);
    std::vector<std::vector<Column>> rows;
    rows.reserve(listed.size());
    for (const lumara::query::syntax::ReportedType& entry : listed) {
        FillTypeInfoRow(rows.emplace_back(all_null), entry, vocabulary, sizing);
    }
    LOG_INFO(kFunction, "TypeInfo result set prepared with", rows.size(), "type entries");
    SetRows(std::move(rows));
    LOG_TRACE(kFunction, "TypeInfo result set preparation completed");
}

void TypeInfoFetcher::InitializeDataSourceMetadata() {
    constexpr const char* kFunction = "TypeInfoFetcher::InitializeDataSourceMetadata";
    LOG_DEBUG(kFunction, "Initializing TypeInfo metadata columns for ODBC version:", OdbcVersion());
    const std::span<const MetadataColumnId> layout = TypeInfoLayoutIds(OdbcVersion());
    if (OdbcVersion() == SQL_OV_ODBC2) {
        LOG_DEBUG(kFunction, "Using SQL_OV_ODBC2 column layout with", layout.size(), "columns");
    } else {
        LOG_DEBUG(kFunction, "Using", OdbcVersion(), "column layout with", layout.size(), "columns");
    }
    InitializeMetadata(layout);
}
