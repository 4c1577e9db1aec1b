#pragma once

#include "src/lib/conversion/column.h"
#include "src/lib/transports/arrow_ipc/lossless_extension.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace arrow {
class Array;
class DataType;
class Field;
}  // namespace arrow

namespace lumara::arrow_ipc {

// The ODBC form of a temporal Arrow value; none outside the ODBC ranges (years 1 to 32767, one day), and for
// the timestamps that stand for the two infinities.
std::optional<SQL_DATE_STRUCT> OdbcDateOfDays(int64_t days);
std::optional<TimeValue> OdbcTimeOfDay(int64_t value, int64_t units_per_second);
std::optional<SQL_TIMESTAMP_STRUCT> OdbcTimestampOf(int64_t value, int64_t units_per_second);
// The date of the day count last converted: the rows of a timestamp column mostly fall on the day of the row
// before, so a column read in runs converts each day once.
struct RecentDay {
    int64_t days = INT64_MIN;
    std::optional<SQL_DATE_STRUCT> date;
};
std::optional<SQL_TIMESTAMP_STRUCT> OdbcTimestampOf(int64_t value, int64_t units_per_second, RecentDay& recent);

// 0: decoded into a typed value; 1: served as the cell's text; 2: refused.
int ClassifyArrowType(int type_id);

// TIMESTAMP or TIME64 in nanoseconds, after dictionary value types are followed.
bool IsNanosecondTemporal(const arrow::DataType& type);

// The text of a cell of a text column (a dictionary is followed to its value); none for a null cell.
std::optional<std::string_view> TextOfCell(const arrow::Array& array, int64_t row, const arrow::Field* field);

// One cell of a batch column (a union or dictionary is followed to its value) as the driver's value holder.
// Values without a faithful typed form (union cells, nested values, intervals, extension kinds) become text;
// temporal values outside the ODBC ranges become text-only cells. Throws SqlException HY000 for a type the
// driver cannot serve.
Column DecodeArrowCell(const arrow::Array& array, int64_t row, const TextRenderOptions& options,
                       const arrow::Field* field);

}  // namespace lumara::arrow_ipc
