#pragma once

#include <sql.h>

#include <cstdint>

#include "src/lib/conversion/column_value.h"

struct ConversionTarget;
struct WideTextCache;

// The conversion of one ColumnValue alternative into the C type the target names: one switch over the C
// type per alternative, over the source-by-target matrix of ODBC's SQL-to-C conversions. Fixed-size targets
// receive their size through the length/indicator pointer before the conversion runs (so it is in place
// even when the conversion throws) and are converted into a zero-filled local, copied to the buffer only
// when the data pointer is not null. A C type outside the accepted list, or any type but SQL_C_CHAR,
// SQL_C_WCHAR and SQL_C_BINARY for a binary value, is refused with "07006" without writing a length; a
// supported type the matrix refuses stores its size first and then throws "07006".
//
// `wide_cache` and `wide_cache_key` serve wide text read in pieces when the target brings no cache.
SQLSMALLINT ConvertValue(const ColumnValue& value, ConversionTarget& target, WideTextCache* wide_cache,
                         uint64_t wide_cache_key);
