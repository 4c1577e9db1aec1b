#include "src/lib/catalog/type_info_result_set.h"

#include "src/lib/catalog/metadata_layouts.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/transports/result_column.h"

#include <sqlext.h>

#include <algorithm>
#include <initializer_list>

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

MetadataValue Integer(int64_t value) {
    return static_cast<int32_t>(value);
}

// A time type has the column size SQLColumns gives a time column; every other type the size of its kind.
int64_t ColumnSize(int16_t t, const std::string& name, const TypeInfoSizing& sizing) {
    if (t == SQL_TIME || t == SQL_TYPE_TIME) {
        return GetColumnSizeForType(t, name, 0, sizing.complex_length, sizing.binary_length);
    }
    return GetTypeInfoColumnSize(t, name, sizing.string_length, sizing.complex_length, sizing.binary_length);
}

std::vector<MetadataValue> TypeInfoRow(const lumara::query::syntax::ReportedType& entry,
                                       const lumara::query::syntax::TypeVocabulary& vocabulary,
                                       const TypeInfoSizing& sizing) {
    const int16_t t = entry.sql_type;
    const std::string& name = entry.name;
    const bool character = IsCharacter(t);
    const int16_t verbose = VerboseSqlType(t);
    const int16_t timestamp_scale = IsTimestamp(t) ? vocabulary.Describe(name).scale : 0;

    std::vector<MetadataValue> row(kTypeInfoColumns);
    row[0] = name;
    row[1] = Integer(t);
    row[2] = Integer(ColumnSize(t, name, sizing));
    if (character) row[3] = std::string("'");
    if (IsVariableBinary(t)) row[3] = std::string("X'");
    if (character || IsVariableBinary(t)) row[4] = std::string("'");
    // Only what the engine takes when a column of the type is made: a tool builds its DDL from it.
    if (!entry.create_params.empty()) row[5] = entry.create_params;
    row[6] = Integer(SQL_NULLABLE);
    row[7] = Integer(character ? 1 : 0);
    row[8] = Integer(character ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE);
    if (IsExactNumeric(t) || IsApproximateNumeric(t)) row[9] = Integer(0);
    row[10] = Integer(0);
    row[12] = name;
    if (IsExactNumeric(t)) row[13] = Integer(0);
    if (IsTimestamp(t)) row[13] = Integer(timestamp_scale);
    if (t == SQL_NUMERIC || t == SQL_DECIMAL) row[14] = Integer(38);
    if (In(t, {SQL_INTEGER, SQL_SMALLINT, SQL_BIGINT, SQL_TINYINT})) row[14] = Integer(0);
    if (IsTimestamp(t)) row[14] = Integer(timestamp_scale);
    row[15] = Integer(verbose);
    if (verbose == SQL_DATETIME || verbose == SQL_INTERVAL) row[16] = Integer(DateTimeIntervalSubcode(t));
    if (IsApproximateNumeric(t)) row[17] = Integer(2);
    if (IsExactNumeric(t)) row[17] = Integer(10);
    return row;
}

}  // namespace

TypeInfoResultSet::TypeInfoResultSet(int16_t data_type, const lumara::query::syntax::TypeVocabulary& vocabulary,
                                     const TypeInfoSizing& sizing, int32_t odbc_version)
    : odbc_version_(odbc_version) {
    constexpr const char* kFunction = "TypeInfoFetcher::TypeInfoFetcher";
    LOG_DEBUG(kFunction, "Initializing TypeInfoFetcher");
    try {
        PrepareRows(data_type, vocabulary, sizing);
        LogLayout();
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

void TypeInfoResultSet::PrepareRows(int16_t data_type, const lumara::query::syntax::TypeVocabulary& vocabulary,
                                    const TypeInfoSizing& sizing) {
    constexpr const char* kFunction = "TypeInfoFetcher::PrepareDataSourceResultSet";
    LOG_DEBUG(kFunction, "Preparing TypeInfo result set for SQL data type:", data_type);
    if (!IsValidDataType(data_type)) ThrowSqlException("Invalid SQL data type", "HY004");
    for (const lumara::query::syntax::ReportedType& entry : lumara::query::syntax::TypeInfoEntries(vocabulary)) {
        if (data_type == SQL_ALL_TYPES ? BelongsToOtherOdbcVersion(entry.sql_type, odbc_version_)
                                       : entry.sql_type != data_type) {
            continue;
        }
        rows_.push_back(TypeInfoRow(entry, vocabulary, sizing));
    }
    // ODBC orders the rows by DATA_TYPE and then by how closely each type maps to it; the list names the
    // closest type of a code first, so a stable sort keeps that second order.
    std::stable_sort(rows_.begin(), rows_.end(), [](const auto& left, const auto& right) {
        return std::get<int32_t>(left[1]) < std::get<int32_t>(right[1]);
    });
    LOG_INFO(kFunction, "TypeInfo result set prepared with", rows_.size(), "type entries");
    LOG_TRACE(kFunction, "TypeInfo result set preparation completed");
}

// The layout the adapter describes from GetColumnDefinitions: the application's ODBC version chooses it.
void TypeInfoResultSet::LogLayout() const {
    constexpr const char* kFunction = "TypeInfoFetcher::InitializeDataSourceMetadata";
    LOG_DEBUG(kFunction, "Initializing TypeInfo metadata columns for ODBC version:", odbc_version_);
    const std::size_t columns = TypeInfoLayout(odbc_version_).size();
    if (odbc_version_ == SQL_OV_ODBC2) {
        LOG_DEBUG(kFunction, "Using SQL_OV_ODBC2 column layout with", columns, "columns");
    } else {
        LOG_DEBUG(kFunction, "Using", odbc_version_, "column layout with", columns, "columns");
    }
}

bool TypeInfoResultSet::NextRow() {
    if (row_ < static_cast<int64_t>(rows_.size())) ++row_;
    return row_ < static_cast<int64_t>(rows_.size());
}

MetadataValue TypeInfoResultSet::GetValue(int32_t column) {
    if (row_ < 0 || row_ >= static_cast<int64_t>(rows_.size()) || column < 0 ||
        column >= static_cast<int32_t>(kTypeInfoColumns)) {
        return {};
    }
    return rows_[row_][column];
}

const MetadataColumnLayout& TypeInfoResultSet::GetColumnDefinitions() const {
    return TypeInfoLayout(odbc_version_);
}
