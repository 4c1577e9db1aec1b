#pragma once

#include <cstdint>

struct EngineProfile;

namespace lumara::query::syntax {
class SqlDialect;
class TypeVocabulary;
}  // namespace lumara::query::syntax

// What result fetchers and the column-data path need to know of an engine's cell texts: how many fraction
// digits its time texts show, how its binary and geometry cells are written, and what a column may override.
struct EngineCapabilities {
    // Fraction digits written into time and timestamp text when the column does not say.
    int16_t default_fraction_digits;
    // The fetcher keeps fraction digits per column (from the column's scale).
    bool per_column_fraction_digits;
    // A time value's fraction is carried into timestamp targets.
    bool time_fraction;
    // A column's description may mark its timestamps as UTC.
    bool per_column_utc_allowed;
    // BinaryTextFormat of binary cells, and of cells whose type the engine names as geometry.
    int32_t binary_text_format;
    int32_t geometry_text_format;
    // Floating-point cells keep the service's text for character targets.
    bool keep_cell_text;
    // Results of UTILITY and EXPLAIN statements kept by the service start with a header row.
    bool utility_result_has_header_row;
};

// HY000 "Unhandled engine version in <what>." for a profile of an unknown kind.
const EngineCapabilities& GetEngineCapabilities(const EngineProfile& engine);
const lumara::query::syntax::TypeVocabulary& GetTypeVocabulary(const EngineProfile& engine);
const lumara::query::syntax::SqlDialect& GetSqlDialect(const EngineProfile& engine);
// Put in front of the query that describes a prepared statement, so the engine's query history tells it apart.
const char* DescribeQueryPrefix(const EngineProfile& engine);

// The Trino-like engine reports declared character lengths in characters of up to four bytes each.
bool UsesDeclaredLengthOctetLength(const EngineProfile& engine);
// SQL_C_WCHAR reads in pieces share the statement's converted text (the Trino-like engine).
bool UsesStatementWideReadCache(const EngineProfile& engine);
