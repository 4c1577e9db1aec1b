#pragma once

#include "src/lib/core/case_insensitive_less.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumara::query::syntax {

using NameMap = std::map<std::string, std::string, CaseInsensitiveLess>;

// ODBC function name to the Trino-like engine's name.
const NameMap& FunctionNameMap();
// ODBC interval keyword to the Trino-like engine's quoted unit literal.
const NameMap& IntervalNameMap();
// ODBC SQL type name to the Trino-like engine's type name, for CONVERT.
const NameMap& SqlTypeNameMap();

// The engine name of an ODBC function; throws "HY000" "Couldn't find function for: " + name.
const std::string& MapFunctionName(std::string_view name);

// The engine type of an ODBC SQL type name; logs and throws "HY004" "Invalid SQL data type".
const std::string& OdbcToLumaraType(std::string_view name);

// The keys of the interval map, in map order.
const std::vector<std::string_view>& IntervalNames();

}  // namespace lumara::query::syntax
