/*
 * Turns Arrow cells into SQL_C_CHAR or SQL_C_WCHAR text for bound columns and for reads in pieces.
 * Two factories choose between two strategies: one accessor renders a cell's text whole, keeps it
 * and hands it out piece by piece, the other formats scalar values into small reusable buffers and
 * writes them in one go. Both factories return null for another C type, and the second also for
 * array types or extension kinds it does not handle, so callers must check the result. Accessors
 * keep per-row scratch state and refer to the array and field without owning them, so both must
 * outlive the accessor.
 */
#include "src/lib/transports/arrow_ipc/arrow_text_accessors.h"

#include "arrow/array.h"
#include "arrow/decimal.h"
#include "arrow/type.h"
#include "src/lib/conversion/general_double_text.h"
#include "src/lib/conversion/numeric_targets.h"
#include "src/lib/conversion/value_text.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/transports/arrow_ipc/arrow_accessor_rows.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_decoder.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_ref.h"
#include "src/lib/transports/arrow_ipc/arrow_value_text.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace lumara::arrow_ipc::accessors {
namespace {

// Serves an array of any type, because it relies on RenderCellText instead of a typed view of the
// values. The price is a string per row, which the one-row cache spreads over the pieces of a long
// value.
class TextArrayAccessor final : public Accessor {
public:
    TextArrayAccessor(const arrow::Array& array, const CharacterTextOptions& options, const arrow::Field* field)
        : array_(array), options_(options.render), field_(field) {}

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t* piece_offset) override {
        // Unions and dictionaries below the column answer nulls by the cell they lead to.
        const auto is_null = [this](int64_t row) { return !ResolveCell(array_, row, field_).row.has_value(); };
        // The null test is passed in because a union or dictionary cell can be null through the
        // cell it leads to, which the outer array's own validity does not show. In the callback k
        // is the element of the target and row the index in the array.
        return CopyEachRowWith(array_.length(), is_null, target, start_row, row_count, diagnostics, row_status,
                               [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                                   // Successive pieces of one cell arrive as separate CopyRows
                                   // calls for the same row. "[1, NULL, 3]" has 12 characters, so
                                   // a 4-byte narrow buffer takes it in four pieces of 3 plus a
                                   // terminator, with one rendering.
                                   if (row != cached_row_) {
                                       // No row is marked as cached while rendering runs: should
                                       // it throw, the next call renders again instead of trusting
                                       // an unfinished entry. Row indexes start at 0, so -1
                                       // matches none.
                                       cached_row_ = -1;
                                       cached_text_ = RenderCellText(array_, row, options_, field_);
                                       cached_row_ = row;
                                   }
                                   return WriteTextPiece(cached_text_, target, k, row, piece_offset, wide_,
                                                         diagnostics);
                               });
    }

private:
    const arrow::Array& array_;
    TextRenderOptions options_;
    const arrow::Field* field_;
    std::string cached_text_;
    // The row whose text cached_text_ holds, or -1 for none. It is an index into this one array,
    // so the cache has no meaning for another batch.
    int64_t cached_row_ = -1;
    WideRowText wide_;
};

// ArrayType must be the array's concrete class, since the constructor casts without a check; the
// type_id switch in MakeValueTextAccessor guarantees the match. Choosing the formatting at compile
// time keeps type tests out of the row loop.
template <typename ArrayType>
class ValueTextAccessor final : public Accessor {
public:
    ValueTextAccessor(const arrow::Array& array, const CharacterTextOptions& options, const arrow::Field* field)
        : array_(static_cast<const ArrayType&>(array)), options_(options), field_(field) {
        if constexpr (std::is_same_v<ArrayType, arrow::Decimal128Array>) {
            // Scale and time unit belong to the column type, so they are read once here and not
            // per row.
            scale_ = array.type()->scale();
        } else if constexpr (kTemporalWithUnit) {
            units_per_second_ = UnitsPerSecond(array.type()->unit());
        }
    }

    int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                     SQLUSMALLINT* row_status, int64_t* piece_offset) override {
        // Only integers have a text bound this small. Wide targets, and narrow ones of 20 bytes or
        // less, take the common path below, which handles cuts and 22003.
        if constexpr (kInteger) {
            // A narrow element with room for any integer's text takes the digits where they go: the text and a
            // terminator, as WriteRenderedText writes a text that fits, without the copy from a staging buffer.
            if (target.c_type == SQL_C_CHAR && target.buffer_length > kLongestIntegerText) {
                return CopyEachRow(array_, target, start_row, row_count, diagnostics, row_status,
                                   [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                                       // The whole text fits on this path, so the value is marked
                                       // as finished at once and no further piece is due.
                                       if (piece_offset) *piece_offset = -1;
                                       // Elements lie buffer_length bytes apart, however short
                                       // their texts: with a length of 24, k = 2 starts at byte
                                       // 48.
                                       char* const out = static_cast<char*>(target.data) + k * target.buffer_length;
                                       // The limit is 20 characters while the element has at least
                                       // 21 bytes, so even the longest integer leaves room for the
                                       // terminator and the conversion cannot run out of space.
                                       char* const end =
                                           std::to_chars(out, out + kLongestIntegerText, array_.Value(row)).ptr;
                                       *end = '\0';
                                       // The length leaves out the terminator: -128 gives 4.
                                       if (target.length_indicators)
                                           WriteUnaligned(target.length_indicators + k, end - out);
                                       return SQL_ROW_SUCCESS;
                                   });
            }
        }
        return CopyEachRow(array_, target, start_row, row_count, diagnostics, row_status,
                           [&](int64_t k, int64_t row) -> SQLUSMALLINT {
                               // The view usually points into this accessor's buffers, which the
                               // next Render overwrites, so it has to be written out before
                               // another row is rendered.
                               if (const auto text = Render(row)) {
                                   return WriteRenderedText(*text, target, k, piece_offset, diagnostics);
                               }
                               // Outside the ODBC ranges the value keeps its rendered text, read like any text.
                               outside_range_text_ = RenderCellText(array_, row, options_.render, field_);
                               // This text may be delivered in pieces, unlike the values above. It
                               // is rendered anew on every call, and piece_offset carries the
                               // position between calls.
                               return WriteTextPiece(outside_range_text_, target, k, row, piece_offset, wide_,
                                                     diagnostics);
                           });
    }

private:
    // Date32 is left out because it counts whole days and has no unit to read.
    static constexpr bool kTemporalWithUnit = std::is_same_v<ArrayType, arrow::Time32Array> ||
                                              std::is_same_v<ArrayType, arrow::Time64Array> ||
                                              std::is_same_v<ArrayType, arrow::TimestampArray>;
    // The arrays Render writes with std::to_chars, and the longest text they give ("-9223372036854775808").
    static constexpr bool kInteger =
        std::is_same_v<ArrayType, arrow::Int8Array> || std::is_same_v<ArrayType, arrow::Int16Array> ||
        std::is_same_v<ArrayType, arrow::Int32Array> || std::is_same_v<ArrayType, arrow::Int64Array>;
    // A sign and 19 digits, without the terminator; the fast path therefore asks for a
    // buffer_length strictly greater than this.
    static constexpr SQLLEN kLongestIntegerText = 20;

    // The row's text, written into the accessor's own buffers; none for a temporal value that has no ODBC form.
    std::optional<std::string_view> Render(int64_t row) {
        if constexpr (std::is_same_v<ArrayType, arrow::BooleanArray>) {
            return array_.Value(row) ? std::string_view("1") : std::string_view("0");
        } else if constexpr (std::is_same_v<ArrayType, arrow::FloatArray>) {
            // Floats have their own formatter, so a stored 0.1f reads as "0.1" and does not show
            // the extra digits it would have once widened to double.
            return FloatToText(array_.Value(row), digits_);
        } else if constexpr (std::is_same_v<ArrayType, arrow::DoubleArray>) {
            return DoubleToGeneralText(array_.Value(row), digits_);
        } else if constexpr (std::is_same_v<ArrayType, arrow::Decimal128Array>) {
            // Fixed notation at the column's scale, as every transport gives a decimal: Arrow's own text turns
            // small values into exponent form ("1E-7"), which applications do not read as a decimal.
            const arrow::Decimal128 value = arrow::Decimal128::FromLittleEndian(array_.GetValue(row));
            // When the direct form yields nothing, the digits are produced at scale 0 and the
            // point is placed afterwards. By either route -12345 at scale 2 reads "-123.45", and
            // 42 at scale -3 reads "42000".
            if (const auto text = FixedDecimalText(value, scale_, decimal_buffer_)) return text;
            WriteFixedDecimal(value.ToChars(0, digits_), scale_, decimal_text_);
            return decimal_text_;
        } else if constexpr (std::is_same_v<ArrayType, arrow::Date32Array>) {
            const auto date = OdbcDateOfDays(array_.Value(row));
            // An empty result sends CopyRows to the rendered text. Day 2932897, the first of year
            // 10000, goes that way, while day -1 is formatted here as 1969-12-31.
            if (!date) return std::nullopt;
            return ::DateText(*date, temporal_);
        } else if constexpr (std::is_same_v<ArrayType, arrow::TimestampArray>) {
            // recent_day_ carries state from one row to the next, so rows in any order, across
            // days and range limits, must still give their own date. Values before 1970 round
            // down: -1 microsecond is 1969-12-31 23:59:59.999999.
            const auto timestamp = OdbcTimestampOf(array_.Value(row), units_per_second_, recent_day_);
            if (!timestamp) return std::nullopt;
            return ::TimestampText(*timestamp, options_.fraction_digits_for_text, options_.utc, temporal_);
        } else if constexpr (kTemporalWithUnit) {
            const auto time = OdbcTimeOfDay(array_.Value(row), units_per_second_);
            if (!time) return std::nullopt;
            return ::TimeText(*time, options_.fraction_digits_for_text, temporal_);
        } else {
            // Integers end up here, and 20 characters always fit the 64 bytes, so the error code
            // needs no look. The text has no terminator; the view's length bounds it.
            const auto written = std::to_chars(digits_, digits_ + sizeof(digits_), array_.Value(row));
            return std::string_view(digits_, static_cast<size_t>(written.ptr - digits_));
        }
    }

    const ArrayType& array_;
    CharacterTextOptions options_;
    const arrow::Field* field_;
    int32_t scale_ = 0;
    int64_t units_per_second_ = 1;
    // Shared scratch for floats, doubles, integers and the digits of the decimal fallback, valid
    // only until the next row is rendered.
    char digits_[64];
    FixedValueText temporal_;
    RecentDay recent_day_;
    FixedDecimalBuffer decimal_buffer_;
    // Kept between rows so that a text costs no allocation once warm.
    std::string decimal_text_;
    std::string outside_range_text_;
    WideRowText wide_;
};

template <typename ArrayType>
std::unique_ptr<Accessor> MakeValueText(const arrow::Array& array, const CharacterTextOptions& options,
                                        const arrow::Field* field) {
    return std::make_unique<ValueTextAccessor<ArrayType>>(array, options, field);
}

}  // namespace

// Tests the C type only; which array types come here is the caller's choice.
std::unique_ptr<Accessor> MakeTextArrayAccessor(const arrow::Array& array, SQLSMALLINT c_type,
                                                const CharacterTextOptions& options, const arrow::Field* field) {
    if (c_type != SQL_C_CHAR && c_type != SQL_C_WCHAR) return nullptr;
    return std::make_unique<TextArrayAccessor>(array, options, field);
}

std::unique_ptr<Accessor> MakeValueTextAccessor(const arrow::Array& array, SQLSMALLINT c_type,
                                                const CharacterTextOptions& options, const arrow::Field* field) {
    if (c_type != SQL_C_CHAR && c_type != SQL_C_WCHAR) return nullptr;
    // Extension kinds (an 8-bit boolean, a 128-bit integer) have texts of their own: the general path keeps them.
    if (LookupExtensionKind(options.render, field) != LosslessExtensionKind::kNone) return nullptr;
    // Each case must name the array class that belongs to its type id, because the accessor casts
    // to it unchecked. A new type also needs a fitting branch in Render, or it falls into the
    // integer one.
    switch (array.type_id()) {
        case arrow::Type::BOOLEAN: return MakeValueText<arrow::BooleanArray>(array, options, field);
        case arrow::Type::INT8: return MakeValueText<arrow::Int8Array>(array, options, field);
        case arrow::Type::INT16: return MakeValueText<arrow::Int16Array>(array, options, field);
        case arrow::Type::INT32: return MakeValueText<arrow::Int32Array>(array, options, field);
        case arrow::Type::INT64: return MakeValueText<arrow::Int64Array>(array, options, field);
        case arrow::Type::FLOAT: return MakeValueText<arrow::FloatArray>(array, options, field);
        case arrow::Type::DOUBLE: return MakeValueText<arrow::DoubleArray>(array, options, field);
        case arrow::Type::DECIMAL128: return MakeValueText<arrow::Decimal128Array>(array, options, field);
        case arrow::Type::DATE32: return MakeValueText<arrow::Date32Array>(array, options, field);
        case arrow::Type::TIME32: return MakeValueText<arrow::Time32Array>(array, options, field);
        case arrow::Type::TIME64: return MakeValueText<arrow::Time64Array>(array, options, field);
        case arrow::Type::TIMESTAMP: return MakeValueText<arrow::TimestampArray>(array, options, field);
        // Unsigned integers, strings and nested types, among others, get null here.
        default: return nullptr;
    }
}

}  // namespace lumara::arrow_ipc::accessors
