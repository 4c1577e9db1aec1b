/*
 * Turns one Arrow cell into the driver's Column, either as a typed value or as text.
 * DecodeArrowCell resolves the cell, picks its SQL type from the leaf type, the union or the
 * extension kind, and then hands it to StoreTypedValue or to the text renderer. The temporal
 * converters report a value outside their range as an empty optional; local wrappers turn that
 * into an exception, which DecodeArrowCell catches to fall back to text. The only state kept
 * between conversions is the RecentDay that a caller passes in.
 */
#include "src/lib/transports/arrow_ipc/arrow_cell_decoder.h"

#include "arrow/array.h"
#include "arrow/decimal.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/datetime_text.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_ref.h"
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"
#include "src/lib/transports/arrow_ipc/arrow_value_text.h"

#include <sqlext.h>

#include <string>

namespace lumara::arrow_ipc {
namespace {

[[noreturn]] void ThrowInvalidCast() {
    lumara::conversion::ThrowInvalidCharacterValue("ArrowCellDecoder");
}

// This and the next two wrappers change an empty result into an exception, because StoreTypedValue
// has no other way to tell its caller that no structure can hold the value.
SQL_DATE_STRUCT DateOfDays(int64_t days) {
    const auto date = OdbcDateOfDays(days);
    if (!date) ThrowInvalidCast();
    return *date;
}

TimeValue DecodeTimeOfDay(int64_t value, int64_t units_per_second) {
    const auto time = OdbcTimeOfDay(value, units_per_second);
    if (!time) ThrowInvalidCast();
    return *time;
}

SQL_TIMESTAMP_STRUCT TimestampOf(int64_t value, int64_t units_per_second) {
    const auto timestamp = OdbcTimestampOf(value, units_per_second);
    if (!timestamp) ThrowInvalidCast();
    return *timestamp;
}

// Unsigned types go to the next signed type that holds their whole range: UINT8 reaches 255 and
// becomes SMALLINT, UINT32 reaches 4294967295 and becomes BIGINT. UINT64 can pass the BIGINT
// maximum, so it becomes DECIMAL. StoreTypedValue must store the matching C++ type for each of
// these.
SQLSMALLINT SqlTypeOfLeaf(arrow::Type::type id) {
    switch (id) {
        case arrow::Type::BOOLEAN: return SQL_BIT;
        case arrow::Type::UINT8:
        case arrow::Type::INT16: return SQL_SMALLINT;
        case arrow::Type::INT8: return SQL_TINYINT;
        case arrow::Type::UINT16:
        case arrow::Type::INT32: return SQL_INTEGER;
        case arrow::Type::UINT32:
        case arrow::Type::INT64: return SQL_BIGINT;
        case arrow::Type::UINT64:
        case arrow::Type::DECIMAL128: return SQL_DECIMAL;
        case arrow::Type::FLOAT: return SQL_REAL;
        case arrow::Type::DOUBLE: return SQL_DOUBLE;
        case arrow::Type::BINARY:
        case arrow::Type::LARGE_BINARY: return SQL_VARBINARY;
        case arrow::Type::DATE32: return SQL_TYPE_DATE;
        case arrow::Type::TIMESTAMP: return SQL_TYPE_TIMESTAMP;
        case arrow::Type::TIME32:
        case arrow::Type::TIME64: return SQL_TYPE_TIME;
        // Also the answer for types that DecodeArrowCell later refuses, so a result from here does
        // not mean that the type can be served.
        default: return SQL_VARCHAR;
    }
}

SQLSMALLINT SqlTypeOfExtension(LosslessExtensionKind kind) {
    switch (kind) {
        case LosslessExtensionKind::kBool8: return SQL_BIT;
        case LosslessExtensionKind::kHugeInt:
        case LosslessExtensionKind::kUHugeInt: return SQL_DECIMAL;
        default: return SQL_VARCHAR;
    }
}

// Expects a resolved, non-null row and a column already reset to the SQL type of the leaf. Each id
// that ClassifyArrowType puts in class 0 needs a case here, or its cells end in the throw at the
// bottom. The integer casts widen to the type SqlTypeOfLeaf announced.
void StoreTypedValue(Column& column, const arrow::Array& array, int64_t row) {
    ColumnValue& value = column.MutableValue();
    const arrow::DataType& type = *array.type();
    switch (type.id()) {
        case arrow::Type::BOOLEAN:
            value = BitValue{static_cast<uint8_t>(static_cast<const arrow::BooleanArray&>(array).Value(row))};
            return;
        case arrow::Type::INT8: value = static_cast<const arrow::Int8Array&>(array).Value(row); return;
        case arrow::Type::UINT8:
            value = static_cast<int16_t>(static_cast<const arrow::UInt8Array&>(array).Value(row));
            return;
        case arrow::Type::INT16: value = static_cast<const arrow::Int16Array&>(array).Value(row); return;
        case arrow::Type::UINT16:
            value = static_cast<int32_t>(static_cast<const arrow::UInt16Array&>(array).Value(row));
            return;
        case arrow::Type::INT32: value = static_cast<const arrow::Int32Array&>(array).Value(row); return;
        case arrow::Type::UINT32:
            value = static_cast<int64_t>(static_cast<const arrow::UInt32Array&>(array).Value(row));
            return;
        case arrow::Type::INT64: value = static_cast<const arrow::Int64Array&>(array).Value(row); return;
        case arrow::Type::UINT64:
            value = DecimalText{std::to_string(static_cast<const arrow::UInt64Array&>(array).Value(row))};
            return;
        case arrow::Type::FLOAT: value = static_cast<const arrow::FloatArray&>(array).Value(row); return;
        case arrow::Type::DOUBLE: value = static_cast<const arrow::DoubleArray&>(array).Value(row); return;
        case arrow::Type::DECIMAL128: {
            // Arrow's own decimal text switches to exponent form for small values; applications read a
            // decimal's text as fixed notation with its column's scale, as the other transports give it.
            const auto& decimals = static_cast<const arrow::Decimal128Array&>(array);
            // The unscaled integer and the scale are passed separately: 12345 with scale 2 stands
            // for 123.45.
            value = DecimalText{
                FormatFixedDecimal(arrow::Decimal128::FromLittleEndian(decimals.GetValue(row)).ToIntegerString(),
                                   decimals.type()->scale())};
            return;
        }
        case arrow::Type::STRING:
            // Copies the characters, so the Column does not depend on the lifetime of the batch's
            // buffers.
            value = std::string(static_cast<const arrow::StringArray&>(array).GetView(row));
            return;
        case arrow::Type::LARGE_STRING:
            value = std::string(static_cast<const arrow::LargeStringArray&>(array).GetView(row));
            return;
        case arrow::Type::BINARY:
            value = BinaryValue{std::string(static_cast<const arrow::BinaryArray&>(array).GetView(row)), true};
            return;
        case arrow::Type::LARGE_BINARY:
            value = BinaryValue{std::string(static_cast<const arrow::LargeBinaryArray&>(array).GetView(row)), true};
            return;
        case arrow::Type::DATE32: value = DateOfDays(static_cast<const arrow::Date32Array&>(array).Value(row)); return;
        case arrow::Type::TIMESTAMP:
            value =
                TimestampOf(static_cast<const arrow::TimestampArray&>(array).Value(row), UnitsPerSecond(type.unit()));
            return;
        case arrow::Type::TIME32:
            value =
                DecodeTimeOfDay(static_cast<const arrow::Time32Array&>(array).Value(row), UnitsPerSecond(type.unit()));
            return;
        case arrow::Type::TIME64:
            value =
                DecodeTimeOfDay(static_cast<const arrow::Time64Array&>(array).Value(row), UnitsPerSecond(type.unit()));
            return;
        default: ThrowUnsupportedArrowType(type, "");
    }
}

// The types whose values can lie outside the ODBC structures; only these may fall back to text
// when the typed conversion fails.
bool IsTemporal(arrow::Type::type id) {
    return id == arrow::Type::DATE32 || id == arrow::Type::TIMESTAMP || id == arrow::Type::TIME32 ||
           id == arrow::Type::TIME64;
}

}  // namespace

// The upper year bound is the largest SQLSMALLINT, so the narrowing cast of the year cannot wrap.
std::optional<SQL_DATE_STRUCT> OdbcDateOfDays(int64_t days) {
    const CivilDate date = CivilFromDays(days);
    // Year 0 (1 BC) reads as the other transports read the service's text of it ("0000-01-01"); the years
    // before it, whose text is the engine's BC form, no transport reads into a structure.
    if (date.year < 0 || date.year > 32767) return std::nullopt;
    return SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(date.year), static_cast<SQLUSMALLINT>(date.month),
                           static_cast<SQLUSMALLINT>(date.day)};
}

// Flooring matters for negative input: -1 millisecond floors to second -1 and is refused, where
// truncation would give second 0 and accept it. 86400 seconds, or 24:00:00, is refused too. For
// example, 45296789 at 1000 units per second is second 45296, which gives 12:34:56 and a fraction
// of 789000000 nanoseconds. The unit must divide 1000000000 evenly for the fraction to be exact.
std::optional<TimeValue> OdbcTimeOfDay(int64_t value, int64_t units_per_second) {
    const int64_t seconds = FloorDiv(value, units_per_second);
    if (seconds < 0 || seconds > 86399) return std::nullopt;
    return TimeValue{static_cast<uint16_t>(seconds / 3600), static_cast<uint16_t>(seconds % 3600 / 60),
                     static_cast<uint16_t>(seconds % 60),
                     static_cast<uint32_t>(FloorMod(value, units_per_second) * (1000000000 / units_per_second))};
}

std::optional<SQL_TIMESTAMP_STRUCT> OdbcTimestampOf(int64_t value, int64_t units_per_second) {
    // A new RecentDay holds INT64_MIN, which no division by 86400 can produce, so the first
    // comparison misses and the date is computed.
    RecentDay recent;
    return OdbcTimestampOf(value, units_per_second, recent);
}

namespace {

// Inlined with each unit as a constant, so that its divisions become multiplications: a column converts
// every cell.
[[gnu::always_inline]] inline std::optional<SQL_TIMESTAMP_STRUCT> TimestampInUnit(int64_t value,
                                                                                  int64_t units_per_second,
                                                                                  RecentDay& recent) {
    // Both divisions floor, so times before the epoch keep a positive time of day: -1 millisecond
    // becomes second -1, day -1 and second of day 86399, which is 1969-12-31 23:59:59 with a
    // fraction of 999000000.
    const int64_t seconds = FloorDiv(value, units_per_second);
    const int64_t days = FloorDiv(seconds, 86400);
    // Remainders, not differences of products: near the smallest count the products leave the 64-bit range.
    const int64_t second_of_day = FloorMod(seconds, 86400);
    // An out-of-range day is remembered as well, as an empty date, so a run of such rows does not
    // repeat the calendar work. The day and its date must be updated together.
    if (days != recent.days) {
        recent.days = days;
        recent.date = OdbcDateOfDays(days);
    }
    const auto& date = recent.date;
    if (!date) return std::nullopt;
    SQL_TIMESTAMP_STRUCT timestamp{};
    timestamp.year = date->year;
    timestamp.month = date->month;
    timestamp.day = date->day;
    timestamp.hour = static_cast<SQLUSMALLINT>(second_of_day / 3600);
    timestamp.minute = static_cast<SQLUSMALLINT>(second_of_day % 3600 / 60);
    timestamp.second = static_cast<SQLUSMALLINT>(second_of_day % 60);
    timestamp.fraction =
        static_cast<SQLUINTEGER>(FloorMod(value, units_per_second) * (1000000000 / units_per_second));
    return timestamp;
}

}  // namespace

std::optional<SQL_TIMESTAMP_STRUCT> OdbcTimestampOf(int64_t value, int64_t units_per_second, RecentDay& recent) {
    // Must come before the conversion: as nanoseconds, INT64_MAX would otherwise pass as an
    // ordinary timestamp in the year 2262.
    if (value == INT64_MAX || value == -INT64_MAX) return std::nullopt;
    // Each arm computes the same result; the literals only give the compiler a constant divisor,
    // and the default handles other units by real division.
    switch (units_per_second) {
        case 1: return TimestampInUnit(value, 1, recent);
        case 1000: return TimestampInUnit(value, 1000, recent);
        case 1000000: return TimestampInUnit(value, 1000000, recent);
        case 1000000000: return TimestampInUnit(value, 1000000000, recent);
        default: return TimestampInUnit(value, units_per_second, recent);
    }
}

// The numbers are arrow::Type ids, as DecodeArrowCell passes them. An id that is not listed is
// refused, so a new type stays unserved until it is added. DecodeArrowCell asks for the class only
// after unions, extension kinds and wide integers are dealt with, so an id in class 2 can still be
// served by one of those paths.
int ClassifyArrowType(int type_id) {
    switch (type_id) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 18:
        case 19:
        case 20:
        case 23:
        case 34:
        case 35: return 0;
        case 21:
        case 22:
        case 25:
        case 26:
        case 30:
        case 32:
        case 33:
        case 36:
        case 37: return 1;
        default: return 2;
    }
}

// TIME32 is not tested because Arrow gives it only seconds or milliseconds.
bool IsNanosecondTemporal(const arrow::DataType& type) {
    const arrow::DataType& value_type = UnwrapDictionaryType(type);
    return (value_type.id() == arrow::Type::TIMESTAMP || value_type.id() == arrow::Type::TIME64) &&
           value_type.unit() == arrow::TimeUnit::NANO;
}

// The returned view points into the array's buffers, so the array must stay alive while the view
// is in use. The resolved cell must be STRING or LARGE_STRING: whatever is not LARGE_STRING is
// read as STRING without a check.
std::optional<std::string_view> TextOfCell(const arrow::Array& array, int64_t row, const arrow::Field* field) {
    const CellRef cell = ResolveCell(array, row, field);
    if (!cell.row) return std::nullopt;
    if (cell.array->type()->id() == arrow::Type::LARGE_STRING) {
        return static_cast<const arrow::LargeStringArray&>(*cell.array).GetView(*cell.row);
    }
    return static_cast<const arrow::StringArray&>(*cell.array).GetView(*cell.row);
}

// The order of the branches matters: null, union, extension kind, wide integer, text class,
// refusal, and last the typed value. Each earlier branch takes cells that a later one would store
// differently or refuse.
Column DecodeArrowCell(const arrow::Array& array, int64_t row, const TextRenderOptions& options,
                       const arrow::Field* field) {
    const CellRef cell = ResolveCell(array, row, field);
    const arrow::DataType& leaf_type = *cell.array->type();
    // Looks at the resolved field, not the parameter: inside a union, the metadata that counts
    // belongs to the selected member.
    const LosslessExtensionKind extension = LookupExtensionKind(options, cell.field);
    const bool logical_binary = GetBinaryLogicalKind(leaf_type, cell.field) != BinaryLogicalKind::kNone;
    SQLSMALLINT sql_type = SqlTypeOfLeaf(leaf_type.id());
    // Rows of one union can select members of different types, so all its cells share VARCHAR
    // whatever the leaf type is.
    if (cell.via_union || logical_binary) {
        sql_type = SQL_VARCHAR;
    } else if (extension != LosslessExtensionKind::kNone) {
        sql_type = SqlTypeOfExtension(extension);
    }
    Column column;
    // Set before the null test, so that a null cell also carries a SQL type.
    column.ResetForType(sql_type, false);
    if (!cell.row) {
        column.SetNull();
        return column;
    }
    const int64_t leaf_row = *cell.row;
    if (cell.via_union) {
        // Renders from the original array and row rather than the resolved leaf, so the renderer
        // sees the union itself.
        column.MutableValue() = RenderCellText(array, row, options, field);
        return column;
    }
    if (extension != LosslessExtensionKind::kNone) {
        switch (extension) {
            case LosslessExtensionKind::kBool8:
                // Any non-zero byte counts as true, so a stored 2 becomes 1.
                column.MutableValue() = BitValue{
                    static_cast<uint8_t>(static_cast<const arrow::Int8Array&>(*cell.array).Value(leaf_row) != 0)};
                break;
            case LosslessExtensionKind::kHugeInt:
            case LosslessExtensionKind::kUHugeInt:
                column.MutableValue() = DecimalText{FormatExtension128(
                    extension, static_cast<const arrow::FixedSizeBinaryArray&>(*cell.array).GetView(leaf_row))};
                break;
            case LosslessExtensionKind::kUuid:
                // Shares the 128-bit formatter with the huge integers but stays a plain string,
                // matching the VARCHAR chosen for this kind.
                column.MutableValue() = FormatExtension128(
                    extension, static_cast<const arrow::FixedSizeBinaryArray&>(*cell.array).GetView(leaf_row));
                break;
            default: column.MutableValue() = RenderCellText(*cell.array, leaf_row, options, cell.field); break;
        }
        return column;
    }
    if (IsWideIntegerText(leaf_type, cell.field)) {
        // The type chosen earlier came from the leaf id alone; the column is reset to DECIMAL
        // before the digits are stored.
        column.ResetForType(SQL_DECIMAL, false);
        column.MutableValue() = DecimalText{RenderCellText(*cell.array, leaf_row, options, cell.field)};
        return column;
    }
    const int type_class = ClassifyArrowType(leaf_type.id());
    // Without the first test, a logical kind on a BINARY leaf would go on to StoreTypedValue and
    // put raw bytes into a column declared VARCHAR.
    if (logical_binary || type_class == 1) {
        column.MutableValue() = RenderCellText(*cell.array, leaf_row, options, cell.field);
        return column;
    }
    // A null cell has already returned, so only a cell with a value raises this error.
    if (type_class == 2) ThrowUnsupportedArrowType(leaf_type, cell.field ? cell.field->name() : std::string());
    try {
        StoreTypedValue(column, *cell.array, leaf_row);
    } catch (const SqlException& error) {
        // Only data errors, whose SQLSTATE starts with 22, lead to text; searching from position 0
        // means that HY022 would not match. Other failures go on to the caller.
        if (!IsTemporal(leaf_type.id()) || error.GetSqlState().rfind("22", 0) != 0) throw;
        // The column keeps its date or time SQL type and is given only the text form of the value.
        column.ResetForType(sql_type, false);
        column.SetTextOnly(RenderCellText(*cell.array, leaf_row, options, cell.field));
    }
    return column;
}

}  // namespace lumara::arrow_ipc
