#pragma once

#include "src/lib/transports/arrow_ipc/arrow_cell_ref.h"
#include "src/lib/transports/arrow_ipc/lossless_extension.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arrow {
class Decimal128;
}

namespace lumara::arrow_ipc {

// The text of one top-level cell (empty for a null cell). Intervals, durations and times with a time zone
// use the engine's fractional-second digits; everything else is rendered as a value.
std::string RenderCellText(const arrow::Array& array, int64_t row, const TextRenderOptions& options,
                           const arrow::Field* field);
// Appends the text of a resolved cell: nested values with their elements, scalars unquoted.
void AppendValue(std::string& out, const CellRef& cell, const TextRenderOptions& options);
// Appends one member of a nested value: "NULL" for nulls, ambiguous texts quoted.
void AppendElement(std::string& out, const arrow::Array& array, int64_t row, const TextRenderOptions& options,
                   const arrow::Field* field, bool list_element);
// The scalar text of a non-null resolved cell; SqlException HY000 for a type without one.
std::string RenderValueText(const CellRef& cell, const TextRenderOptions& options);

// Formatting pieces, exposed for their tests.
std::string FormatYearMonth(int64_t months);
std::string FormatDayTime(int64_t seconds, int64_t nanoseconds, int16_t digits);
std::string FormatMonthDayNano(int32_t months, int32_t days, int64_t nanoseconds, int16_t digits);
std::string FormatIntervalWords(int64_t months, int64_t days, int64_t microseconds);
std::string FormatDate(int64_t year, uint32_t month, uint32_t day);
std::string FormatTimeOfDay(int64_t seconds);
std::string FormatTimeValue(int64_t value, int64_t units_per_second);
std::string FormatZoneOffset(int32_t offset_seconds);
std::string FormatFloat(double value, bool single_precision);
// Fixed notation of an unscaled integer text ("-" and digits) at a scale, always with the column's scale of
// fraction digits and at least one integer digit: the text of a decimal cell on every transport. Writing into
// `out` keeps its capacity, so a column's texts cost no allocation once warm.
void WriteFixedDecimal(std::string_view digits, int32_t scale, std::string& out);
std::string FormatFixedDecimal(const std::string& digits, int32_t scale);
// WriteFixedDecimal's text of a value, written straight from the value into `buffer` in one pass (a column's
// cells skip the digits' own text and the copies between the two). None for a scale beyond
// +-kFixedDecimalScaleLimit, whose text may not fit: those go through WriteFixedDecimal.
inline constexpr int32_t kFixedDecimalScaleLimit = 64;
using FixedDecimalBuffer = char[128];
std::optional<std::string_view> FixedDecimalText(const arrow::Decimal128& value, int32_t scale,
                                                 FixedDecimalBuffer& buffer);
std::string FormatDecimal(const std::string& digits, int32_t precision, int32_t scale);
std::string EscapeBinary(std::string_view bytes);
void AppendQuotedIfNeeded(std::string& out, const std::string& text);
void AppendQuoted(std::string& out, const std::string& text);

// Units per second of an Arrow time unit.
int64_t UnitsPerSecond(arrow::TimeUnit::type unit);
// Division rounded toward minus infinity, and the remainder that goes with it (0 or more). Inline: the
// temporal accessors call them for every cell.
inline int64_t FloorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? quotient - 1 : quotient;
}
inline int64_t FloorMod(int64_t value, int64_t divisor) {
    const int64_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

}  // namespace lumara::arrow_ipc
