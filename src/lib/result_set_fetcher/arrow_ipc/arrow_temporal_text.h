#pragma once

#include "src/lib/conversion/column_value.h"

#include <sql.h>
#include <sqlext.h>

#include <string_view>

namespace lumara::arrow_ipc {

// The texts the general conversion gives dates, times and timestamps read as characters ("2024-02-29",
// "12:34:56.789", "2024-02-29 12:34:56.789000 UTC"), written into a caller's buffer so that a column of them
// is rendered without building a string per cell. `fraction_digits` is the statement's number of fraction
// digits (at most nine are shown); a timestamp shows its fraction when it has one, when the UTC mark follows,
// or when six or more digits are asked for.
using TemporalTextBuffer = char[48];
std::string_view DateText(const SQL_DATE_STRUCT& date, TemporalTextBuffer& buffer);
std::string_view TimeText(const TimeValue& time, int fraction_digits, TemporalTextBuffer& buffer);
std::string_view TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc,
                               TemporalTextBuffer& buffer);

}  // namespace lumara::arrow_ipc
