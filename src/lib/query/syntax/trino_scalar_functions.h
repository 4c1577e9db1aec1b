#pragma once

#include "src/lib/query/escape_sequence_helper/scalar_function.h"

#include <string_view>
#include <vector>

namespace lumara::query::syntax {

// The Trino-like engine's ODBC scalar functions, in table order; built once.
const std::vector<ScalarFunction>& TrinoScalarFunctions();

// The row of the name, compared without regard to case, or null.
const ScalarFunction* FindTrinoScalarFunction(std::string_view name);

}  // namespace lumara::query::syntax
