#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string_view>

#include "src/lib/conversion/conversion_target.h"

// Numbers and text into the interval C types. A number fills exactly one field, so only the single-field
// types (YEAR, MONTH, DAY, HOUR, MINUTE, SECOND) accept one; the others refuse with "07006".

// True when the first character that is not white space is "-"; "22018" for an empty or blank text.
bool IsNegativeInterval(std::string_view text);

// Reads a text holding one number (optional sign, digits, and for SQL_C_INTERVAL_SECOND a fraction) into a
// single-field interval value. The caller has trimmed the text.
SQLSMALLINT ConvertSingleFieldIntervalText(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target);

// A number into a single-field interval: "22015" for NaN, infinity, a magnitude above 4294967295 or more
// digits than the leading precision; a cut fraction warns "01S07".
template <typename Source>
SQLSMALLINT ConvertFromArithmeticTypesToInterval(Source value, SQL_INTERVAL_STRUCT& out, ConversionTarget& target);

SQLSMALLINT BitToInterval(uint8_t bit, SQL_INTERVAL_STRUCT& out, ConversionTarget& target);
// Decimal text keeps its fraction digits for SQL_C_INTERVAL_SECOND; other targets read it as a double.
SQLSMALLINT DecimalTextToInterval(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target);
// A single number, or an interval literal ("1 02:03:04", "1-2", "3 days").
SQLSMALLINT TextToInterval(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target);
