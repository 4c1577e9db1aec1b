#pragma once

#include "src/lib/query/escape_sequence_helper/function_name_maps.h"
#include "src/lib/query/escape_sequence_helper/scalar_function.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumara::query::syntax {

// The DuckDB engine's ODBC scalar functions, in table order; built once.
const std::vector<ScalarFunction>& DuckDbScalarFunctions();

// The row of the name, compared without regard to case, or null; unsupported rows are found too.
const ScalarFunction* FindDuckDbScalarFunction(std::string_view name);

// Appends the DuckDB text of one checked call: reorders the arguments by the row's order, then applies
// the row's rewrite or the default form.
void RewriteDuckDbCall(const ScalarFunction& row, std::string& output, ArgumentList& arguments);

// The CONVERT row's rewrite.
void RewriteConvertAsCast(std::string& output, ArgumentList& arguments);

// x evaluated once and bound to __odbc_arg inside the body, however often the body names it.
std::string EvaluateOnce(std::string_view x, std::string_view body);

// The DuckDB unit of an interval keyword (whitespace removed from the token in place), or throws.
const std::string& MapDuckDbTimeToken(std::string_view function_name, std::string& token);

bool IsFracSecondToken(std::string_view token);

// ODBC SQL type name to DuckDB type, for CONVERT.
const NameMap& DuckDbSqlTypeNameMap();
// ODBC interval keyword to DuckDB unit.
const NameMap& DuckDbIntervalUnitMap();

const std::vector<std::string_view>& DuckDbConvertTypeNames();
const std::vector<std::string_view>& DuckDbIntervalNames();

}  // namespace lumara::query::syntax
