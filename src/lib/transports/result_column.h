#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <vector>

struct ColumnInfo;
struct EngineProfile;

// One result column as the implementation row descriptor shows it: the values of the record's fields, as a
// fetcher works them out. The statement's descriptor copies them into its record; the fetcher keeps the type
// and scale for its own conversions. Each field has the width the descriptor reports it with.
struct ResultColumn {
    std::string name;
    std::string label;
    std::string catalog_name;
    std::string schema_name;
    std::string table_name;
    std::string type_name;
    std::string literal_prefix;
    std::string literal_suffix;
    SQLSMALLINT concise_type = 0;
    SQLSMALLINT type = 0;
    SQLSMALLINT datetime_interval_code = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    SQLSMALLINT is_unsigned = SQL_TRUE;
    SQLSMALLINT searchable = 0;
    SQLSMALLINT updatable = 0;
    SQLSMALLINT unnamed = 0;
    SQLSMALLINT fixed_prec_scale = SQL_FALSE;
    SQLINTEGER num_prec_radix = 0;
    SQLINTEGER case_sensitive = SQL_FALSE;
    SQLINTEGER auto_unique_value = SQL_FALSE;
    SQLULEN length = 0;
    SQLLEN octet_length = 0;
    SQLLEN display_size = 0;
    // Described from the result's own metadata: the descriptor marks the record bound. The columns of a
    // catalog result made in memory leave the mark as it was.
    bool marks_bound = false;
};

// What the connection adds to the description of every column: the engine that typed the result, and how
// character, complex and binary columns are typed and sized.
struct ResultColumnSettings {
    const EngineProfile* engine = nullptr;
    bool wide_strings = false;
    int64_t string_length = 0;
    int64_t complex_length = 0;
    int64_t binary_length = 0;
};

// Where a fetcher's column descriptions go: the statement's implementation row descriptor.
class ResultColumnSink {
public:
    // Read before the sink's own lock is taken.
    virtual ResultColumnSettings GetResultColumnSettings() const = 0;
    // The record count becomes the number of columns, record n takes the fields of column n, and the
    // descriptor counts as prepared; all under the descriptor's lock, so a reader sees the previous result's
    // records or these, never a mix.
    virtual void SetResultColumns(const std::vector<ResultColumn>& columns) = 0;
    // What a description that failed leaves: a zero count (the records written stay behind it), not prepared.
    virtual void ClearResultColumns() = 0;
    virtual void SetStatementPrepared(bool prepared) = 0;

protected:
    ~ResultColumnSink() = default;
};

// SQL_DESC_TYPE of a column of this concise type: SQL_DATETIME for the date and time types, SQL_INTERVAL for the
// interval types, else the concise type itself.
SQLSMALLINT VerboseSqlType(SQLSMALLINT concise_type);
// SQL_DESC_DATETIME_INTERVAL_CODE of a column of this concise type: the SQL_CODE_ subcode of a date, time or
// interval type, else 0.
SQLSMALLINT DateTimeIntervalSubcode(SQLSMALLINT concise_type);

// The columns of a result as the descriptor shows them, also written into the sink. A column that cannot be
// described is an SqlException; the sink is then cleared.
std::vector<ResultColumn> DescribeResultColumns(const std::vector<ColumnInfo>& columns, bool stream_columns,
                                                ResultColumnSink& sink);
