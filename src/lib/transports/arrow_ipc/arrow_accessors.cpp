/*
 * Copies runs of rows from Arrow arrays into the C buffers an ODBC application bound. MakeAccessor
 * chooses an accessor by the array's type and the requested C type, and that accessor's CopyRows
 * writes elements, length indicators and row statuses, and for text and bytes keeps the piece
 * offset. Dictionary and union accessors wrap accessors of their inner arrays and pass them one
 * row at a time. Apart from the block copy of fixed-width values, the accessors defined here run
 * in the shared row loop, which handles nulls and captures errors row by row. Accessors refer to
 * their array without owning it, so the array must outlive them.
 */
#include "src/lib/transports/arrow_ipc/arrow_accessors.h"

#include "src/lib/transports/arrow_ipc/arrow_accessor_rows.h"
#include "src/lib/transports/arrow_ipc/arrow_text_accessors.h"

#include "arrow/array.h"
#include "arrow/decimal.h"
#include "arrow/type.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/datetime_text.h"
#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_decoder.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_ref.h"
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"
#include "src/lib/transports/arrow_ipc/arrow_value_text.h"
#include "src/lib/transports/arrow_ipc/lossless_extension.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lumara::arrow_ipc::accessors {
namespace {

// Fixed-width values copied as one block when the C type has the same layout.
template <typename ArrayType>
class PrimitiveArrayAccessor final : public Accessor {
public:
    // The cast is unchecked: MakeAccessor has to pick ArrayType by the array's type id, here and
    // in the accessors below.
    explicit PrimitiveArrayAccessor(const arrow::Array& array) : array_(static_cast<const ArrayType&>(array)) {}

    // Nothing is converted, so no row can fail on its value and the diagnostics go unused. The
    // answer is the number of rows written, 0 when the start lies at or past the end.
    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager&,
                     SQLUSMALLINT* row_status, int64_t*) override {
        using Value = typename ArrayType::value_type;
        const int64_t left = array_.length() - start_row;
        if (left <= 0) return 0;
        // A batch of 1000 rows asked for 100 from row 950 writes 50 and says so.
        const int64_t n = std::min(left, row_count);
        const bool may_have_nulls = array_.null_count() > 0;
        // A null can only be told through an indicator. The whole run is checked before anything
        // is written, so this error leaves the buffers untouched; it ends the call even when the
        // caller takes row statuses.
        if (target.length_indicators == nullptr && may_have_nulls) {
            for (int64_t k = 0; k < n; ++k) {
                if (array_.IsNull(start_row + k)) ThrowNullWithoutIndicator();
            }
        }
        if (target.length_indicators != nullptr) {
            for (int64_t k = 0; k < n; ++k) {
                WriteUnaligned(target.length_indicators + k,
                               may_have_nulls && array_.IsNull(start_row + k) ? SQL_NULL_DATA : SQLLEN{sizeof(Value)});
            }
        }
        // Null rows are copied along with the rest: their elements receive whatever the array
        // holds in those slots, and only the SQL_NULL_DATA indicator says that they mean nothing.
        // raw_values() already accounts for the offset of a sliced array, so start_row is added
        // once. memcpy also allows for an application buffer that is not aligned for Value.
        std::memcpy(target.data, array_.raw_values() + start_row, static_cast<size_t>(n) * sizeof(Value));
        if (row_status) {
            for (int64_t k = 0; k < n; ++k) WriteUnaligned(row_status + k, SQL_ROW_SUCCESS);
        }
        return n;
    }

private:
    const ArrayType& array_;
};

// Unsigned values zero-extended into the next wider signed C type, and booleans as one byte.
template <typename ArrayType, typename Target>
class WideningArrayAccessor final : public Accessor {
public:
    explicit WideningArrayAccessor(const arrow::Array& array) : array_(static_cast<const ArrayType&>(array)) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t*) override {
        auto* elements = static_cast<Target*>(target.data);
        return CopyEachRow(array_, target, start_row, row_count, diagnostics, row_status,
                           [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                               // The array's unsigned type makes the cast extend with zeros: the
                               // byte 200 arrives as 200, where a signed byte would hold -56.
                               // Booleans are packed as bits in Arrow, so Value has to unpack them
                               // one by one and no block copy is possible.
                               WriteUnaligned(elements + k, static_cast<Target>(array_.Value(row)));
                               if (target.length_indicators)
                                   WriteUnaligned(target.length_indicators + k, sizeof(Target));
                               return SQL_ROW_SUCCESS;
                           });
    }

private:
    const ArrayType& array_;
};

// UTF-8 text into SQL_C_CHAR, or converted to UTF-16 for SQL_C_WCHAR, in full pieces.
template <typename ArrayType>
class StringArrayAccessor final : public Accessor {
public:
    explicit StringArrayAccessor(const arrow::Array& array) : array_(static_cast<const ArrayType&>(array)) {}

    // A single piece offset serves the whole run, so it makes sense for one row only: after a cut,
    // a second row would start at the position the first one left.
    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t* piece_offset) override {
        return CopyEachRow(array_, target, start_row, row_count, diagnostics, row_status,
                           [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                               return WriteTextPiece(array_.GetView(row), target, k, row, piece_offset, wide_,
                                                     diagnostics);
                           });
    }

private:
    const ArrayType& array_;
    // State kept between calls, keyed by row number alone. That is enough because the accessor
    // reads one array; under a dictionary the number is the row in the values array.
    WideRowText wide_;
};

// Date32 counts days from 1970-01-01, so 0 is that day and 31 is 1970-02-01.
template <typename ArrayType>
class DateArrayAccessor final : public Accessor {
public:
    explicit DateArrayAccessor(const arrow::Array& array) : array_(static_cast<const ArrayType&>(array)) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t*) override {
        auto* elements = static_cast<SQL_DATE_STRUCT*>(target.data);
        return CopyEachRow(
            array_, target, start_row, row_count, diagnostics, row_status, [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                const std::optional<SQL_DATE_STRUCT> date = OdbcDateOfDays(array_.Value(row));
                // A day count without an ODBC date throws before the element and its indicator are
                // written, so the row leaves nothing half done.
                if (!date) lumara::conversion::ThrowInvalidCharacterValue("ArrowAccessor");
                WriteUnaligned(elements + k, *date);
                if (target.length_indicators) WriteUnaligned(target.length_indicators + k, sizeof(SQL_DATE_STRUCT));
                return SQL_ROW_SUCCESS;
            });
    }

private:
    const ArrayType& array_;
};

// Time32 and Time64 count units since midnight, and one unit holds for the whole array, so its
// size is looked up once at construction.
template <typename ArrayType>
class TimeArrayAccessor final : public Accessor {
public:
    explicit TimeArrayAccessor(const arrow::Array& array)
        : array_(static_cast<const ArrayType&>(array)), units_per_second_(UnitsPerSecond(array.type()->unit())) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t*) override {
        auto* elements = static_cast<SQL_TIME_STRUCT*>(target.data);
        return CopyEachRow(
            array_, target, start_row, row_count, diagnostics, row_status, [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                // With milliseconds, 45296789 gives 45296 seconds, which is 12:34:56; the 789 left
                // over lead to the warning below. Flooring matters for negative input: -1 becomes
                // second -1 and is refused, where plain division would give 0 and pass as
                // midnight.
                const int64_t total = FloorDiv(array_.Value(row), units_per_second_);
                // 86399 is 23:59:59, the last second accepted; 24:00:00 is refused.
                if (total < 0 || total > 86399) lumara::conversion::ThrowInvalidCharacterValue("ArrowAccessor");
                WriteUnaligned(elements + k, SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(total / 3600),
                                                             static_cast<SQLUSMALLINT>(total % 3600 / 60),
                                                             static_cast<SQLUSMALLINT>(total % 60)});
                if (target.length_indicators) WriteUnaligned(target.length_indicators + k, sizeof(SQL_TIME_STRUCT));
                // A time structure has no fraction: the one dropped is said, as on the other transports.
                if (FloorMod(array_.Value(row), units_per_second_) != 0) {
                    // The element and its indicator are already written at this point, so the
                    // warning goes with a usable value.
                    diagnostics.AddRecord(lumara::conversion::kStateFractionalTruncation,
                                          lumara::conversion::kFractionalTruncation, 0);
                    return SQL_ROW_SUCCESS_WITH_INFO;
                }
                return SQL_ROW_SUCCESS;
            });
    }

private:
    const ArrayType& array_;
    int64_t units_per_second_;
};

// Splits a count of units since 1970-01-01 00:00 into date, time of day and nanoseconds. Only the
// unit is read from the type: a time zone there does not shift the fields, so a zoned column,
// which Arrow stores in UTC, comes out in UTC.
class TimestampArrayAccessor final : public Accessor {
public:
    explicit TimestampArrayAccessor(const arrow::Array& array)
        : array_(static_cast<const arrow::TimestampArray&>(array)),
          units_per_second_(UnitsPerSecond(array.type()->unit())) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t*) override {
        auto* elements = static_cast<SQL_TIMESTAMP_STRUCT*>(target.data);
        return CopyEachRow(
            array_, target, start_row, row_count, diagnostics, row_status, [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                const int64_t value = array_.Value(row);
                // These two values are refused whatever the unit, before any arithmetic is done on
                // them.
                if (value == INT64_MAX || value == -INT64_MAX) {
                    lumara::conversion::ThrowInvalidCharacterValue("ArrowAccessor");
                }
                // Flooring keeps the time of day and the fraction positive before 1970. With
                // milliseconds, -1 gives second -1, so day -1, second of day 86399 and remainder
                // 999: 1969-12-31 23:59:59.999.
                const int64_t seconds = FloorDiv(value, units_per_second_);
                const int64_t second_of_day = FloorMod(seconds, 86400);
                const std::optional<SQL_DATE_STRUCT> date = OdbcDateOfDays(FloorDiv(seconds, 86400));
                if (!date) lumara::conversion::ThrowInvalidCharacterValue("ArrowAccessor");
                SQL_TIMESTAMP_STRUCT out{};
                out.year = date->year;
                out.month = date->month;
                out.day = date->day;
                out.hour = static_cast<SQLUSMALLINT>(second_of_day / 3600);
                out.minute = static_cast<SQLUSMALLINT>(second_of_day % 3600 / 60);
                out.second = static_cast<SQLUSMALLINT>(second_of_day % 60);
                // The fraction field counts nanoseconds. With microseconds a remainder of 250000
                // is multiplied by 1000 and gives 250000000, a quarter of a second. Each Arrow
                // unit divides a second into a factor of 10^9, so the division is exact and no
                // digit is lost, which is why no truncation warning is needed here.
                out.fraction =
                    static_cast<SQLUINTEGER>(FloorMod(value, units_per_second_) * (1000000000 / units_per_second_));
                WriteUnaligned(elements + k, out);
                if (target.length_indicators)
                    WriteUnaligned(target.length_indicators + k, sizeof(SQL_TIMESTAMP_STRUCT));
                return SQL_ROW_SUCCESS;
            });
    }

private:
    const arrow::TimestampArray& array_;
    int64_t units_per_second_;
};

// 22003 is of class 22, so the shared row loop records it and marks one row SQL_ROW_ERROR when the
// caller takes statuses; without them it ends the call.
[[noreturn]] void ThrowNumericOverflow(const std::string& text) {
    throw SqlException(text, "22003", SQL_ERROR, 0);
}

[[noreturn]] void ThrowPrecisionOverflow(int32_t precision, int32_t scale) {
    ThrowNumericOverflow("Decimal value does not fit in requested precision " + std::to_string(precision) +
                         " at scale " + std::to_string(scale));
}

// The range is tested first because FitsInPrecision is defined for 1 to 38 only. Callers do arrive
// with zero or less, after subtracting the digits a widening adds, and then nothing fits.
bool FitsInNumericPrecision(const arrow::Decimal128& value, int32_t precision) {
    return precision >= 1 && precision <= 38 && value.FitsInPrecision(precision);
}

// `value` divided by 10^digits, rounded toward zero; a remainder sets `truncated`.
arrow::Decimal128 ReduceScale(const arrow::Decimal128& value, int32_t digits, bool& truncated) {
    // Dividing by 10^2 turns 12345 into 123 and -12345 into -123, both with a remainder.
    // `truncated` is only ever raised here, so a caller that reduces twice keeps the first
    // finding. `digits` may be at most 38, the largest power of ten a Decimal128 has.
    if (digits <= 0) return value;
    arrow::Decimal128 quotient;
    arrow::Decimal128 remainder;
    (void)value.Divide(arrow::Decimal128::GetScaleMultiplier(digits), &quotient, &remainder);
    if (!(remainder == arrow::Decimal128())) truncated = true;
    return quotient;
}

// ODBC wants the unscaled magnitude with its lowest byte first, and the sign apart, 1 for positive
// and 0 for negative. -1.23 at scale 2 gives sign 0, 123 in val[0] and zeros after it.
void WriteNumericStruct(const arrow::Decimal128& value, int32_t precision, int32_t scale, SQL_NUMERIC_STRUCT& out) {
    out.precision = static_cast<SQLCHAR>(precision);
    // The mask keeps the low byte of a negative scale: -2 becomes 254, which read as a signed byte
    // is -2 again.
    out.scale = static_cast<SQLSCHAR>(scale & 0xFF);
    out.sign = value.IsNegative() ? 0 : 1;
    unsigned __int128 magnitude = value.Magnitude();
    for (auto& byte : out.val) {
        byte = static_cast<SQLCHAR>(magnitude & 0xFF);
        magnitude >>= 8;
    }
}

// Decimal128 values at their type's scale, and UInt64 values at scale 0, into SQL_NUMERIC_STRUCT at the
// target's precision and scale; digits dropped on the right are a 01S07 warning.
template <typename ArrayType>
class NumericStructAccessor final : public Accessor {
public:
    explicit NumericStructAccessor(const arrow::Array& array)
        : array_(static_cast<const ArrayType&>(array)), source_scale_(SourceScale(array)) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t*) override {
        auto* elements = static_cast<SQL_NUMERIC_STRUCT*>(target.data);
        // An unset or impossible precision becomes 38 once for the run. The scale is used as the
        // target has it and is checked with each row's value.
        const int32_t precision = ClampNumericPrecision(target.precision);
        return CopyEachRow(
            array_, target, start_row, row_count, diagnostics, row_status, [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                arrow::Decimal128 value;
                bool truncated = false;
                // Throws for a value that does not fit, before the structure is built, so the
                // element of a failed row is left alone.
                RescaleForNumericStruct(ValueAt(row), source_scale_, precision, target.scale, value, truncated);
                SQL_NUMERIC_STRUCT out{};
                WriteNumericStruct(value, precision, target.scale, out);
                WriteUnaligned(elements + k, out);
                if (target.length_indicators) WriteUnaligned(target.length_indicators + k, sizeof(SQL_NUMERIC_STRUCT));
                if (!truncated) return SQL_ROW_SUCCESS;
                diagnostics.AddRecord("01S07", "Fractional data truncated while performing conversion.", 0);
                return SQL_ROW_SUCCESS_WITH_INFO;
            });
    }

private:
    // Integers have no fraction, so their unscaled value stands at scale 0.
    static int32_t SourceScale(const arrow::Array& array) {
        return std::is_same_v<ArrayType, arrow::Decimal128Array> ? array.type()->scale() : 0;
    }
    arrow::Decimal128 ValueAt(int64_t row) const {
        if constexpr (std::is_same_v<ArrayType, arrow::Decimal128Array>) {
            return arrow::Decimal128::FromLittleEndian(array_.GetValue(row));
        } else {
            // The value becomes the low word under a high word of zero. 2^64-1 therefore stays
            // positive; passed through a signed 64-bit integer it would become -1.
            return arrow::Decimal128(0, array_.Value(row));
        }
    }

    const ArrayType& array_;
    int32_t source_scale_;
};

// Bytes into SQL_C_BINARY, without a terminator, piece by piece.
template <typename ArrayType>
class BinaryArrayAccessor final : public Accessor {
public:
    explicit BinaryArrayAccessor(const arrow::Array& array) : array_(static_cast<const ArrayType&>(array)) {}

    // Ten bytes into a buffer of 4 arrive as 4, 4 and 2 bytes. The indicator says 10, 6 and 2,
    // what was left before each piece, and the offset goes to 4, 8 and -1.
    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t* piece_offset) override {
        return CopyEachRow(array_, target, start_row, row_count, diagnostics, row_status,
                           [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                               const std::string_view value = array_.GetView(row);
                               const auto length = static_cast<int64_t>(value.size());
                               const int64_t offset = piece_offset ? std::max<int64_t>(*piece_offset, 0) : 0;
                               // An empty value ends here at offset 0, with indicator 0 and no
                               // copy from a pointer that may be null. An offset at the end of a
                               // longer value is answered the same way.
                               if (offset >= length) {
                                   if (piece_offset) *piece_offset = -1;
                                   if (target.length_indicators) WriteUnaligned(target.length_indicators + k, 0);
                                   return SQL_ROW_SUCCESS;
                               }
                               const int64_t remaining = length - offset;
                               // A buffer length of zero or less copies nothing, yet the remaining
                               // length is reported with 01004 and the offset does not move. A
                               // caller can thus ask for the length first and read afterwards.
                               const int64_t n = std::clamp<int64_t>(target.buffer_length, 0, remaining);
                               if (n > 0) {
                                   std::memcpy(static_cast<char*>(target.data) + k * target.buffer_length,
                                               value.data() + offset, static_cast<size_t>(n));
                               }
                               if (target.length_indicators)
                                   WriteUnaligned(target.length_indicators + k, static_cast<SQLLEN>(remaining));
                               if (n < remaining) {
                                   diagnostics.AddRecord("01004", "Binary data, right truncated", 0);
                                   if (piece_offset) *piece_offset = offset + n;
                                   return SQL_ROW_SUCCESS_WITH_INFO;
                               }
                               if (piece_offset) *piece_offset = -1;
                               return SQL_ROW_SUCCESS;
                           });
    }

private:
    const ArrayType& array_;
};

// Element k of a run written by the accessor of another array from its row `source_row`; answers the row's
// status. Row errors are captured there only when the caller captures them.
SQLUSMALLINT CopyOneRow(Accessor& accessor, const ColumnBuffer& target, int64_t k, int64_t source_row,
                        DiagnosticManager& diagnostics, bool capture_errors, int64_t* piece_offset) {
    // Works on a copy of the target shifted so that element k becomes element 0. The inner
    // accessor counts its elements from 0, while its source row has nothing to do with k.
    ColumnBuffer element = target;
    // The buffer length is the element's size, a fixed-length type's own included (the bound readers take no
    // other, and SQLGetData writes element 0 only), as every accessor steps.
    element.data = static_cast<char*>(target.data) + k * target.buffer_length;
    element.length_indicators = target.length_indicators ? target.length_indicators + k : nullptr;
    SQLUSMALLINT status = SQL_ROW_SUCCESS;
    // With a status pointer the inner loop has recorded a row error itself, and its status comes
    // back as a plain value, so the outer loop does not record the error twice. Without one the
    // inner loop throws, and the outer loop, which has no statuses either, throws on.
    accessor.CopyRows(element, source_row, 1, diagnostics, capture_errors ? &status : nullptr, piece_offset);
    return status;
}

// A dictionary column read through the accessor of its values, made once per batch: each row is the value its
// index names. The indices are checked against the dictionary as they are read.
class DictionaryArrayAccessor final : public Accessor {
public:
    DictionaryArrayAccessor(const arrow::DictionaryArray& array, std::unique_ptr<Accessor> values)
        : array_(array), values_(std::move(values)) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t* piece_offset) override {
        // Nulls can sit on two levels: the row loop deals with a null index, and the accessor of
        // the values with a null entry in the dictionary.
        return CopyEachRow(array_, target, start_row, row_count, diagnostics, row_status,
                           [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                               return CopyOneRow(*values_, target, k, DictionaryIndexAt(array_, row), diagnostics,
                                                 row_status != nullptr, piece_offset);
                           });
    }

private:
    const arrow::DictionaryArray& array_;
    std::unique_ptr<Accessor> values_;
};

// A union column read through one accessor per member, made once per batch: each row goes to the accessor of
// the member its type code names, at the member's row.
class UnionArrayAccessor final : public Accessor {
public:
    UnionArrayAccessor(const arrow::UnionArray& array, std::vector<std::shared_ptr<arrow::Array>> members,
                       std::vector<std::unique_ptr<Accessor>> accessors)
        : array_(array), members_(std::move(members)), accessors_(std::move(accessors)) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t* piece_offset) override {
        return CopyEachRow(
            array_, target, start_row, row_count, diagnostics, row_status, [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                // The child's position selects both the accessor and the member array, so the two
                // vectors must stay in the same order. UnionMemberRow then finds the row inside
                // that member, which need not equal the row of the union.
                const auto child = static_cast<size_t>(UnionChildId(array_, row));
                return CopyOneRow(*accessors_[child], target, k, UnionMemberRow(array_, row, *members_[child]),
                                  diagnostics, row_status != nullptr, piece_offset);
            });
    }

private:
    const arrow::UnionArray& array_;
    // Keeps the member arrays alive for accessors_, which refer to them. Members are destroyed in
    // reverse order of declaration, so the accessors go first; swapping the two fields would turn
    // that round.
    std::vector<std::shared_ptr<arrow::Array>> members_;
    std::vector<std::unique_ptr<Accessor>> accessors_;
};

bool HasBinaryLogicalKind(const arrow::Array& array, const arrow::Field* field) {
    return GetBinaryLogicalKind(*array.type(), field) != BinaryLogicalKind::kNone;
}

// Types whose character form is their rendered text, delivered piece by piece.
bool IsReadAsRenderedText(const arrow::Array& array, const arrow::Field* field) {
    // Asked for character targets only. The same types still have cases of their own in
    // MakeAccessor for other C types, as UINT64 has for SQL_C_NUMERIC.
    switch (array.type_id()) {
        case arrow::Type::INTERVAL_MONTHS:
        case arrow::Type::INTERVAL_DAY_TIME:
        case arrow::Type::INTERVAL_MONTH_DAY_NANO:
        case arrow::Type::DURATION:
        case arrow::Type::LIST:
        case arrow::Type::LARGE_LIST:
        case arrow::Type::FIXED_SIZE_LIST:
        case arrow::Type::STRUCT:
        case arrow::Type::MAP:
        case arrow::Type::UINT8:
        case arrow::Type::UINT16:
        case arrow::Type::UINT32:
        case arrow::Type::UINT64:
        case arrow::Type::FIXED_SIZE_BINARY:
        case arrow::Type::SPARSE_UNION:
        case arrow::Type::DENSE_UNION: return true;
        default: return HasBinaryLogicalKind(array, field);
    }
}

// Needs an accessor for every member, because which member a row uses is known only when the row
// is read. One member that cannot be read as `c_type` therefore makes the whole answer null.
std::unique_ptr<Accessor> MakeUnionAccessor(const arrow::Array& array, SQLSMALLINT c_type,
                                            const CharacterTextOptions& text) {
    const arrow::UnionArray& unions = RequireUnion(array);
    std::vector<std::shared_ptr<arrow::Array>> members;
    std::vector<std::unique_ptr<Accessor>> accessors;
    const auto& fields = array.type()->fields();
    for (int child = 0; child < unions.num_fields(); ++child) {
        members.push_back(UnionMemberArray(unions, child));
        const auto index = static_cast<size_t>(child);
        // The reference goes to the array itself and not to its slot in the vector, so it stays
        // good when the vector grows or is moved.
        accessors.push_back(
            MakeAccessor(*members.back(), c_type, index < fields.size() ? fields[index].get() : nullptr, text));
        if (accessors.back() == nullptr) return nullptr;
    }
    return std::make_unique<UnionArrayAccessor>(unions, std::move(members), std::move(accessors));
}

}  // namespace

// 10 stays 10, while 0, -1 and 39 become 38, the most digits a Decimal128 holds.
int32_t ClampNumericPrecision(int32_t precision) {
    return precision >= 1 && precision <= 38 ? precision : 38;
}

// Changes the unscaled integer so that it means the same number at another scale. 12345 at scale
// 2, that is 123.45, becomes 1234 with `truncated` set at scale 1, and 1234500 at scale 4.
// Fraction digits may be lost with a warning, integer digits may not. When it throws, `result` has
// not been assigned.
void RescaleForNumericStruct(const arrow::Decimal128& value, int32_t source_scale, int32_t precision, int32_t scale,
                             arrow::Decimal128& result, bool& truncated) {
    truncated = false;
    if (source_scale < -38 || source_scale > 38) {
        ThrowNumericOverflow("Source decimal scale is outside the supported range [-38,38].");
    }
    if (scale < -128 || scale > 127) {
        ThrowNumericOverflow("Decimal scale " + std::to_string(scale) +
                             " is outside the SQL_NUMERIC_STRUCT range [-128, 127]");
    }
    // Together with the limit on the source scale this keeps the divisors below within 10^38.
    if (source_scale - scale > 38) {
        ThrowNumericOverflow("Decimal scale " + std::to_string(scale) + " is below the minimum supported scale " +
                             std::to_string(source_scale - 38));
    }
    // Zero is the same at every scale. Without this return the digit count below would refuse it
    // whenever the widening uses up the precision, as with precision 10 from scale 0 to 12.
    if (value == arrow::Decimal128()) {
        result = value;
        return;
    }
    arrow::Decimal128 rescaled = value;
    if (scale < source_scale) {
        // Splits the dropped digits into fraction and integer ones. 1200.500, stored as 1200500 at
        // scale 3, goes to scale -2 in two steps: three fraction digits leave 1200 and set
        // `truncated`, then two integer digits leave 12. 1234.500 would lose the 34 in the second
        // step and throws.
        const int32_t dropped = std::max(source_scale - std::max(scale, 0), 0);
        rescaled = ReduceScale(rescaled, dropped, truncated);
        // A negative scale drops integer digits as well, which must all be zero.
        const int32_t integer_digits = (source_scale - scale) - dropped;
        if (integer_digits > 0) {
            bool lost = false;
            rescaled = ReduceScale(rescaled, integer_digits, lost);
            if (lost) ThrowPrecisionOverflow(precision, scale);
        }
    } else {
        // Tested before multiplying: a value that gains d digits fits the precision only if it now
        // fits in d fewer. With precision 5 and scale 0 to 2, 999 passes and becomes 99900, while
        // 1000 is refused. A widening by more than the precision leaves no digits at all and is
        // refused here too, before Rescale sees it.
        if (!FitsInNumericPrecision(rescaled, precision - (scale - source_scale)))
            ThrowPrecisionOverflow(precision, scale);
        if (scale != source_scale) {
            auto widened = rescaled.Rescale(source_scale, scale);
            if (!widened.ok()) ThrowNumericOverflow(widened.status().ToString());
            rescaled = *widened;
        }
    }
    // Decides for the narrowing branch, which has not looked at the precision yet: 123456 at scale
    // 2 becomes 12345 at scale 1 and is refused for precision 4.
    if (!FitsInNumericPrecision(rescaled, precision)) {
        ThrowNumericOverflow("Rescaled decimal value does not fit in requested precision " + std::to_string(precision));
    }
    result = rescaled;
}

// Answers null when the pair of types has no accessor, so the result must be tested before use.
// The order counts: types read as rendered text are settled first for character targets, then each
// case looks for its exact C type. A `break` leads to the last line, where a character target
// still gets the value's text.
std::unique_ptr<Accessor> MakeAccessor(const arrow::Array& array, SQLSMALLINT c_type, const arrow::Field* field,
                                       const CharacterTextOptions& text) {
    const bool character = c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR;
    if (character && IsReadAsRenderedText(array, field)) return MakeTextArrayAccessor(array, c_type, text, field);
    switch (array.type_id()) {
        case arrow::Type::SPARSE_UNION:
        // Only targets other than characters get here, since a union's character form was settled
        // above.
        case arrow::Type::DENSE_UNION: return MakeUnionAccessor(array, c_type, text);
        case arrow::Type::DICTIONARY: {
            const arrow::DictionaryArray& dictionary = AsDictionaryArray(array);
            // Chooses by the type of the dictionary's values, so a dictionary of strings read as
            // SQL_C_CHAR wraps a string accessor. The null test matters because the wrapper calls
            // the inner accessor without checking it.
            auto values = MakeAccessor(*dictionary.dictionary(), c_type, field, text);
            if (values == nullptr) return nullptr;
            return std::make_unique<DictionaryArrayAccessor>(dictionary, std::move(values));
        }
        case arrow::Type::UINT64:
            // Values from 2^63 on fit no signed 64-bit integer, so there is no widening case like
            // the one for UINT32; the numeric structure has room for all 20 digits.
            if (c_type == SQL_C_NUMERIC) return std::make_unique<NumericStructAccessor<arrow::UInt64Array>>(array);
            break;
        case arrow::Type::DECIMAL128:
            if (c_type == SQL_C_NUMERIC) return std::make_unique<NumericStructAccessor<arrow::Decimal128Array>>(array);
            break;
        case arrow::Type::BINARY:
            // A column with a logical kind is not handed out as raw bytes: for SQL_C_BINARY the
            // `break` then ends in null.
            if (c_type == SQL_C_BINARY && !HasBinaryLogicalKind(array, field)) {
                return std::make_unique<BinaryArrayAccessor<arrow::BinaryArray>>(array);
            }
            break;
        case arrow::Type::LARGE_BINARY:
            if (c_type == SQL_C_BINARY && !HasBinaryLogicalKind(array, field)) {
                return std::make_unique<BinaryArrayAccessor<arrow::LargeBinaryArray>>(array);
            }
            break;
        case arrow::Type::INT8:
            // The block copy needs a C type of the same width and signedness, in this case and the
            // five after it. INT8 asked for as SQL_C_SLONG, for example, gets null.
            if (c_type == SQL_C_STINYINT) return std::make_unique<PrimitiveArrayAccessor<arrow::Int8Array>>(array);
            break;
        case arrow::Type::INT16:
            if (c_type == SQL_C_SSHORT) return std::make_unique<PrimitiveArrayAccessor<arrow::Int16Array>>(array);
            break;
        case arrow::Type::INT32:
            if (c_type == SQL_C_SLONG) return std::make_unique<PrimitiveArrayAccessor<arrow::Int32Array>>(array);
            break;
        case arrow::Type::INT64:
            if (c_type == SQL_C_SBIGINT) return std::make_unique<PrimitiveArrayAccessor<arrow::Int64Array>>(array);
            break;
        case arrow::Type::FLOAT:
            if (c_type == SQL_C_FLOAT) return std::make_unique<PrimitiveArrayAccessor<arrow::FloatArray>>(array);
            break;
        case arrow::Type::DOUBLE:
            if (c_type == SQL_C_DOUBLE) return std::make_unique<PrimitiveArrayAccessor<arrow::DoubleArray>>(array);
            break;
        case arrow::Type::UINT8:
            if (c_type == SQL_C_SSHORT)
                return std::make_unique<WideningArrayAccessor<arrow::UInt8Array, int16_t>>(array);
            break;
        case arrow::Type::UINT16:
            if (c_type == SQL_C_SLONG)
                return std::make_unique<WideningArrayAccessor<arrow::UInt16Array, int32_t>>(array);
            break;
        case arrow::Type::UINT32:
            if (c_type == SQL_C_SBIGINT) {
                return std::make_unique<WideningArrayAccessor<arrow::UInt32Array, int64_t>>(array);
            }
            break;
        case arrow::Type::BOOLEAN:
            if (c_type == SQL_C_BIT)
                return std::make_unique<WideningArrayAccessor<arrow::BooleanArray, uint8_t>>(array);
            break;
        // A 128-bit integer's text is a number's: the general conversion cuts it as one.
        case arrow::Type::STRING:
            if (character && !IsWideIntegerText(*array.type(), field)) {
                return std::make_unique<StringArrayAccessor<arrow::StringArray>>(array);
            }
            // Returns instead of breaking, so that the text of a wide integer does not reach the
            // value text accessor at the end.
            return nullptr;
        case arrow::Type::LARGE_STRING:
            if (character && !IsWideIntegerText(*array.type(), field)) {
                return std::make_unique<StringArrayAccessor<arrow::LargeStringArray>>(array);
            }
            return nullptr;
        case arrow::Type::DATE32:
            // The ODBC 3 and ODBC 2 codes name the same structure, so both take one accessor;
            // times and timestamps below do likewise.
            if (c_type == SQL_C_TYPE_DATE || c_type == SQL_C_DATE) {
                return std::make_unique<DateArrayAccessor<arrow::Date32Array>>(array);
            }
            break;
        case arrow::Type::TIME32:
            if (c_type == SQL_C_TYPE_TIME || c_type == SQL_C_TIME) {
                return std::make_unique<TimeArrayAccessor<arrow::Time32Array>>(array);
            }
            break;
        case arrow::Type::TIME64:
            if (c_type == SQL_C_TYPE_TIME || c_type == SQL_C_TIME) {
                return std::make_unique<TimeArrayAccessor<arrow::Time64Array>>(array);
            }
            break;
        case arrow::Type::TIMESTAMP:
            if (c_type == SQL_C_TYPE_TIMESTAMP || c_type == SQL_C_TIMESTAMP) {
                return std::make_unique<TimestampArrayAccessor>(array);
            }
            break;
        default: break;
    }
    // Serves character targets whose type left the switch without an accessor, such as INT32 or
    // TIMESTAMP read as SQL_C_CHAR. Any other C type has no match by now.
    return character ? MakeValueTextAccessor(array, c_type, text, field) : nullptr;
}

}  // namespace lumara::arrow_ipc::accessors
