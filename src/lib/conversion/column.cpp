#include "src/lib/conversion/column.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "src/lib/conversion/buffer_output.h"
#include "src/lib/conversion/character_targets.h"
#include "src/lib/conversion/conversion_dispatch.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/datetime_text.h"
#include "src/lib/conversion/duckdb_blob_escapes.h"
#include "src/lib/conversion/general_double_text.h"
#include "src/lib/conversion/geometry_wkt_to_wkb.h"
#include "src/lib/conversion/interval_conversion.h"
#include "src/lib/conversion/interval_text.h"
#include "src/lib/conversion/number_text.h"
#include "src/lib/conversion/numeric_targets.h"
#include "src/lib/conversion/text_operations.h"
#include "src/lib/conversion/value_text.h"
#include "src/lib/core/ascii_classes.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/core/unaligned_access.h"

namespace {

namespace index = column_value_index;

// The alternative that holds a number exactly as the fixed-size C type stores it, or std::variant_npos: a
// read of such a value into that C type is a copy, with nothing to check or convert. C types only:
// AlternativeFor also takes SQL type codes, some of which (SQL_FLOAT, SQL_BIGINT) are no C type at all.
constexpr std::size_t SameRepresentationAlternative(SQLSMALLINT c_type) noexcept {
    switch (c_type) {
        case SQL_C_STINYINT:
        case SQL_C_TINYINT: return index::kInt8;
        case SQL_C_UTINYINT: return index::kUInt8;
        case SQL_C_SSHORT:
        case SQL_C_SHORT: return index::kInt16;
        case SQL_C_USHORT: return index::kUInt16;
        case SQL_C_SLONG:
        case SQL_C_LONG: return index::kInt32;
        case SQL_C_ULONG: return index::kUInt32;
        case SQL_C_SBIGINT: return index::kInt64;
        case SQL_C_UBIGINT: return index::kUInt64;
        case SQL_C_FLOAT: return index::kFloat;
        case SQL_C_DOUBLE: return index::kDouble;
        default: return std::variant_npos;
    }
}

template <std::size_t Index>
SQLSMALLINT CopyNumber(const ColumnValue& value, ConversionTarget& target) noexcept {
    const auto& number = *std::get_if<Index>(&value);
    if (target.data != nullptr) std::memcpy(target.data, &number, sizeof number);
    if (target.length_indicator != nullptr) WriteUnaligned(target.length_indicator, SQLLEN{sizeof number});
    return target.Result();
}

// Writes a value whose alternative is SameRepresentationAlternative(target.c_type).
SQLSMALLINT CopySameRepresentation(const ColumnValue& value, ConversionTarget& target) noexcept {
    switch (value.index()) {
        case index::kInt8: return CopyNumber<index::kInt8>(value, target);
        case index::kUInt8: return CopyNumber<index::kUInt8>(value, target);
        case index::kInt16: return CopyNumber<index::kInt16>(value, target);
        case index::kUInt16: return CopyNumber<index::kUInt16>(value, target);
        case index::kInt32: return CopyNumber<index::kInt32>(value, target);
        case index::kUInt32: return CopyNumber<index::kUInt32>(value, target);
        case index::kInt64: return CopyNumber<index::kInt64>(value, target);
        case index::kUInt64: return CopyNumber<index::kUInt64>(value, target);
        case index::kFloat: return CopyNumber<index::kFloat>(value, target);
        default: return CopyNumber<index::kDouble>(value, target);
    }
}

// Replaces the value with the alternative `Index`, zero or empty; an alternative already in place is
// reset where it stands, so strings keep their capacity from row to row.
template <std::size_t Index>
void ResetTo(ColumnValue& value) {
    using T = std::variant_alternative_t<Index, ColumnValue>;
    if (value.index() == Index) {
        T& current = *std::get_if<Index>(&value);
        if constexpr (std::is_same_v<T, std::string>) {
            current.clear();
        } else if constexpr (std::is_same_v<T, DecimalText>) {
            current.text.clear();
        } else if constexpr (std::is_same_v<T, BinaryValue>) {
            current.bytes.clear();
            current.decoded = false;
        } else if constexpr (std::is_trivial_v<T>) {
            std::memset(&current, 0, sizeof(T));
        } else {
            current = T{};
        }
        return;
    }
    if constexpr (std::is_trivial_v<T>) {
        T zero;
        std::memset(&zero, 0, sizeof(T));
        value.template emplace<Index>(zero);
    } else {
        value.template emplace<Index>();
    }
}

std::size_t AlternativeFor(SQLSMALLINT type, bool numeric_as_structure) noexcept {
    switch (type) {
        case SQL_SMALLINT:
        case SQL_C_SSHORT: return index::kInt16;
        case SQL_C_USHORT: return index::kUInt16;
        case SQL_INTEGER:
        case SQL_C_SLONG: return index::kInt32;
        case SQL_C_ULONG: return index::kUInt32;
        case SQL_REAL: return index::kFloat;
        case SQL_FLOAT:
        case SQL_DOUBLE: return index::kDouble;
        case SQL_C_UTINYINT: return index::kUInt8;
        case SQL_TINYINT:
        case SQL_C_STINYINT: return index::kInt8;
        case SQL_BIGINT:
        case SQL_C_SBIGINT: return index::kInt64;
        case SQL_C_UBIGINT: return index::kUInt64;
        case SQL_TIME:
        case SQL_TYPE_TIME: return index::kTime;
        case SQL_DATE:
        case SQL_TYPE_DATE: return index::kDate;
        case SQL_NUMERIC:
        case SQL_DECIMAL: return numeric_as_structure ? index::kNumeric : index::kDecimalText;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return index::kTimestamp;
        case SQL_BIT: return index::kBit;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return index::kBinary;
        case SQL_GUID: return index::kGuid;
        case SQL_INTERVAL_YEAR_TO_MONTH:
        case SQL_INTERVAL_DAY_TO_SECOND: return index::kInterval;
        default: return index::kText;
    }
}

template <std::size_t... Indexes>
void ResetToIndex(ColumnValue& value, std::size_t target, std::index_sequence<Indexes...>) {
    static_cast<void>(((target == Indexes ? (ResetTo<Indexes>(value), true) : false) || ...));
}

// The local target of the cell intake: the service's text is canonical and its warnings are dropped.
ConversionTarget CellIntakeTarget(bool time_fraction) {
    ConversionTarget target;
    target.trusted_text = true;
    target.time_fraction = time_fraction;
    return target;
}

std::size_t WideLength(const char* data) noexcept {
    std::size_t units = 0;
    char16_t unit;
    while (true) {
        std::memcpy(&unit, data + units * 2, sizeof(unit));
        if (unit == 0) return units;
        ++units;
    }
}

std::size_t ByteLength(const ConversionTarget& target, bool wide) noexcept {
    if (target.data == nullptr) return 0;
    const SQLLEN length = target.length_indicator != nullptr ? ReadUnaligned(target.length_indicator) : SQL_NTS;
    if (length == SQL_NTS) {
        const char* data = static_cast<const char*>(target.data);
        return wide ? WideLength(data) * 2 : std::strlen(data);
    }
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// The application's wide parameter text; a lone surrogate is refused as narrow text that is not UTF-8 is.
std::string WideBytesToUtf8(const char* data, std::size_t byte_count) {
    std::u16string units(byte_count / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    return Utf16TextToUtf8(units, "A wide text parameter");
}

// The most digits an integer text may have and be in range of the alternative whatever its digits; 0 for an
// alternative that holds no integer.
constexpr std::size_t DigitsAlwaysInRange(std::size_t alternative) noexcept {
    switch (alternative) {
        case index::kInt8:
        case index::kUInt8: return 2;
        case index::kInt16:
        case index::kUInt16: return 4;
        case index::kInt32:
        case index::kUInt32: return 9;
        case index::kInt64:
        case index::kUInt64: return 18;
        default: return 0;
    }
}

constexpr bool IsSignedAlternative(std::size_t alternative) noexcept {
    return alternative == index::kInt8 || alternative == index::kInt16 || alternative == index::kInt32 ||
           alternative == index::kInt64;
}

bool AllDecimalDigits(std::string_view text) noexcept {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The text an integer renders as: an optional minus (signed types only), then "0" or digits without a leading
// zero, no more of them than `max_digits`. "-0", "+1", "007" or " 1" parse to values that render otherwise.
bool IsRenderedIntegerText(std::string_view text, bool is_signed, std::size_t max_digits) noexcept {
    const bool negative = is_signed && !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > max_digits) return false;
    if (digits.front() == '0') return digits.size() == 1 && !negative;
    return AllDecimalDigits(digits);
}

// "-" (optional), digits, then "." and digits (optional), at most 24 characters: a text every floating-point
// parse takes without refusal or range error, for doubles and floats alike.
bool IsPlainDecimalText(std::string_view text) noexcept {
    constexpr std::size_t kMaxSize = 24;
    if (text.size() > kMaxSize) return false;
    const std::string_view unsigned_text = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    const std::size_t point = unsigned_text.find('.');
    const std::string_view whole = unsigned_text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : unsigned_text.substr(point + 1);
    return !whole.empty() && !fraction.empty() && AllDecimalDigits(whole) && AllDecimalDigits(fraction);
}

// "YYYY-MM-DD": what a date renders as when its text parses, and its own text when it does not.
bool IsDateShapedText(std::string_view text) noexcept {
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && AllDecimalDigits(text.substr(0, 4)) &&
           AllDecimalDigits(text.substr(5, 2)) && AllDecimalDigits(text.substr(8, 2));
}

// Two digits at `at` of a text checked to hold digits there.
uint32_t TwoDigits(std::string_view text, std::size_t at) noexcept {
    return static_cast<uint32_t>(text[at] - '0') * 10 + static_cast<uint32_t>(text[at + 1] - '0');
}

// "YYYY-MM-DD HH:MM:SS", then "." and one to nine digits or nothing, naming a real date and time of day: such a
// text parses into exactly these fields. `fraction` receives the fraction's digits.
bool IsValidTimestampText(std::string_view text, std::string_view& fraction) noexcept {
    constexpr std::size_t kSecondsSize = 19;
    fraction = text.size() > kSecondsSize + 1 ? text.substr(kSecondsSize + 1) : std::string_view();
    if ((text.size() != kSecondsSize &&
         (fraction.empty() || fraction.size() > 9 || text[kSecondsSize] != '.' || !AllDecimalDigits(fraction))) ||
        !IsDateShapedText(text.substr(0, 10)) || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
        !AllDecimalDigits(text.substr(11, 2)) || !AllDecimalDigits(text.substr(14, 2)) ||
        !AllDecimalDigits(text.substr(17, 2))) {
        return false;
    }
    const CivilDate date{static_cast<int64_t>(TwoDigits(text, 0) * 100 + TwoDigits(text, 2)), TwoDigits(text, 5),
                         TwoDigits(text, 8)};
    return IsPossibleCivilDate(date) && TwoDigits(text, 11) <= 23 && TwoDigits(text, 14) <= 59 &&
           TwoDigits(text, 17) <= 59;
}

template <typename T>
void CopyBytesFrom(const ConversionTarget& target, T& out) noexcept {
    if (target.data != nullptr) std::memcpy(&out, target.data, sizeof(T));
}

}  // namespace

Column::Column() = default;

// Members are destroyed in reverse order of declaration: the raw text before the value's own string.
Column::~Column() = default;

void Column::ValueChanged() noexcept {
    ++generation_;
    own_wide_cache_.Clear();
}

void Column::ResetForType(SQLSMALLINT type, bool numeric_as_structure) {
    parse_pending_ = false;
    ResetToIndex(value_, AlternativeFor(type, numeric_as_structure),
                 std::make_index_sequence<std::variant_size_v<ColumnValue>>());
    if (value_.index() == index::kInterval) {
        std::get_if<index::kInterval>(&value_)->interval_type =
            type == SQL_INTERVAL_YEAR_TO_MONTH ? SQL_IS_YEAR_TO_MONTH : SQL_IS_DAY_TO_SECOND;
    }
    pending_wide_bytes_.clear();
    pending_wide_active_ = false;
    ValueChanged();
}

ColumnValue& Column::MutableValue() noexcept {
    parse_pending_ = false;
    has_value_ = true;
    has_raw_text_ = false;
    text_only_ = false;
    ValueChanged();
    return value_;
}

void Column::SetNull() noexcept {
    parse_pending_ = false;
    has_value_ = false;
    has_raw_text_ = false;
    text_only_ = false;
    ValueChanged();
}

void Column::KeepRawText(std::string_view text) {
    if (!keep_cell_text_) return;
    raw_text_.assign(text);
    has_raw_text_ = true;
}

void Column::SetTextOnly(std::string_view text) {
    parse_pending_ = false;
    has_value_ = true;
    ValueChanged();
    raw_text_.assign(text);
    has_raw_text_ = false;
    text_only_ = true;
}

void Column::SetValueFromText(std::string_view text, bool present) {
    has_value_ = present;
    has_raw_text_ = false;
    text_only_ = false;
    parse_pending_ = false;
    ValueChanged();
    if (value_.valueless_by_exception()) throw std::runtime_error("bad variant access");
    if (!present) return;
    switch (value_.index()) {
        case index::kText: std::get_if<index::kText>(&value_)->assign(text); return;
        case index::kDecimalText: std::get_if<index::kDecimalText>(&value_)->text.assign(text); return;
        default:
            cell_text_.assign(text);
            parse_pending_ = true;
            return;
    }
}

// A cell that fails to parse stays pending, so every read of it fails alike instead of a later read
// finding a half-written value.
void Column::ParseStoredCellText() {
    ParseCellText(cell_text_);
    parse_pending_ = false;
}

void Column::ParseCellText(std::string_view text) {
    ConversionTarget target = CellIntakeTarget(time_fraction_);
    switch (value_.index()) {
        case index::kInt8: StringToIntegralProxy(text, *std::get_if<index::kInt8>(&value_), target); return;
        case index::kUInt8: StringToIntegralProxy(text, *std::get_if<index::kUInt8>(&value_), target); return;
        case index::kInt16: StringToIntegralProxy(text, *std::get_if<index::kInt16>(&value_), target); return;
        case index::kUInt16: StringToIntegralProxy(text, *std::get_if<index::kUInt16>(&value_), target); return;
        case index::kInt32: StringToIntegralProxy(text, *std::get_if<index::kInt32>(&value_), target); return;
        case index::kUInt32: StringToIntegralProxy(text, *std::get_if<index::kUInt32>(&value_), target); return;
        case index::kInt64: StringToIntegralProxy(text, *std::get_if<index::kInt64>(&value_), target); return;
        case index::kUInt64: StringToIntegralProxy(text, *std::get_if<index::kUInt64>(&value_), target); return;
        case index::kFloat:
            KeepRawText(text);
            *std::get_if<index::kFloat>(&value_) = ParseFloatTextAcceptingDenormals<float>(text);
            return;
        case index::kDouble:
            KeepRawText(text);
            *std::get_if<index::kDouble>(&value_) = ParseFloatTextAcceptingDenormals<double>(text);
            return;
        case index::kTime:
        case index::kDate:
        case index::kTimestamp:
        case index::kInterval: ParseTemporalCellText(text); return;
        case index::kNumeric: {
            SQL_NUMERIC_STRUCT numeric{};
            DecimalTextToNumericStruct(text, numeric, target);
            *std::get_if<index::kNumeric>(&value_) = numeric;
            return;
        }
        case index::kBit:
            std::get_if<index::kBit>(&value_)->value = (!text.empty() && text.front() == 't') ? 1 : 0;
            return;
        case index::kBinary: {
            BinaryValue& binary = *std::get_if<index::kBinary>(&value_);
            switch (binary_text_format_) {
                case kKeepHexText:
                    binary.bytes.clear();
                    for (const char c : text) {
                        if (!IsWhiteSpace(c)) binary.bytes.push_back(AsciiUpper(c));
                    }
                    binary.decoded = false;
                    return;
                case kSpacedHexPairs: binary.bytes = DecodeSpacedHexPairs(text, false); break;
                case kDuckDbBlobEscapes: binary.bytes = DecodeDuckDbBlobEscapes(text); break;
                case kGeometryWkt: binary.bytes = ConvertWktToWkb(text); break;
                default: return;
            }
            binary.decoded = true;
            return;
        }
        case index::kGuid: {
            SQLGUID guid{};
            TextToGuid(text, guid, target);
            *std::get_if<index::kGuid>(&value_) = guid;
            return;
        }
        default: throw std::runtime_error("bad variant access");
    }
}

void Column::ParseTemporalCellText(std::string_view text) {
    KeepRawText(text);
    ConversionTarget target = CellIntakeTarget(time_fraction_);
    try {
        switch (value_.index()) {
            case index::kTime: {
                SQL_TIME_STRUCT time{};
                uint32_t fraction = 0;
                ConvertFromStringToTime(text, time, fraction, target);
                *std::get_if<index::kTime>(&value_) =
                    TimeValue{time.hour, time.minute, time.second, time_fraction_ ? fraction : 0};
                return;
            }
            case index::kDate: {
                SQL_DATE_STRUCT date{};
                TextToDate(text, date, target);
                *std::get_if<index::kDate>(&value_) = date;
                return;
            }
            case index::kTimestamp: {
                SQL_TIMESTAMP_STRUCT timestamp{};
                RetrieveTimestampData(text, timestamp, target);
                *std::get_if<index::kTimestamp>(&value_) = timestamp;
                return;
            }
            default: {
                SQL_INTERVAL_STRUCT& interval = *std::get_if<index::kInterval>(&value_);
                target.c_type = interval.interval_type == SQL_IS_YEAR_TO_MONTH ? SQL_C_INTERVAL_YEAR_TO_MONTH
                                                                               : SQL_C_INTERVAL_DAY_TO_SECOND;
                SQL_INTERVAL_STRUCT parsed = ZeroInterval();
                TextToInterval(text, parsed, target);
                interval = parsed;
                return;
            }
        }
    } catch (const SqlException&) {
        raw_text_.assign(text);
        text_only_ = true;
    }
}

void Column::LoadFromApplicationBuffer(ConversionTarget& target) {
    if (value_.valueless_by_exception()) throw std::runtime_error("bad variant access");
    parse_pending_ = false;
    has_raw_text_ = false;
    text_only_ = false;
    ValueChanged();
    if (target.length_indicator != nullptr && ReadUnaligned(target.length_indicator) == SQL_DEFAULT_PARAM) {
        has_value_ = true;
        return;
    }
    switch (value_.index()) {
        case index::kInt16: CopyBytesFrom(target, *std::get_if<index::kInt16>(&value_)); break;
        case index::kUInt16: CopyBytesFrom(target, *std::get_if<index::kUInt16>(&value_)); break;
        case index::kInt32: CopyBytesFrom(target, *std::get_if<index::kInt32>(&value_)); break;
        case index::kUInt32: CopyBytesFrom(target, *std::get_if<index::kUInt32>(&value_)); break;
        case index::kFloat: CopyBytesFrom(target, *std::get_if<index::kFloat>(&value_)); break;
        case index::kDouble: CopyBytesFrom(target, *std::get_if<index::kDouble>(&value_)); break;
        case index::kUInt8: CopyBytesFrom(target, *std::get_if<index::kUInt8>(&value_)); break;
        case index::kInt8: CopyBytesFrom(target, *std::get_if<index::kInt8>(&value_)); break;
        case index::kInt64: CopyBytesFrom(target, *std::get_if<index::kInt64>(&value_)); break;
        case index::kUInt64: CopyBytesFrom(target, *std::get_if<index::kUInt64>(&value_)); break;
        case index::kTime: {
            SQL_TIME_STRUCT time{};
            if (target.data == nullptr) break;
            std::memcpy(&time, target.data, sizeof(time));
            TimeValue& value = *std::get_if<index::kTime>(&value_);
            value.hour = time.hour;
            value.minute = time.minute;
            value.second = time.second;
            break;
        }
        case index::kDate: CopyBytesFrom(target, *std::get_if<index::kDate>(&value_)); break;
        case index::kNumeric: CopyBytesFrom(target, *std::get_if<index::kNumeric>(&value_)); break;
        case index::kTimestamp: CopyBytesFrom(target, *std::get_if<index::kTimestamp>(&value_)); break;
        case index::kBit: CopyBytesFrom(target, std::get_if<index::kBit>(&value_)->value); break;
        case index::kGuid: CopyBytesFrom(target, *std::get_if<index::kGuid>(&value_)); break;
        case index::kInterval: CopyBytesFrom(target, *std::get_if<index::kInterval>(&value_)); break;
        case index::kText:
        case index::kBinary: LoadCharacterData(target); break;
        case index::kDecimalText:
            if (target.data != nullptr) {
                std::get_if<index::kDecimalText>(&value_)->text = *static_cast<const std::string*>(target.data);
            }
            break;
    }
    has_value_ = true;
}

void Column::LoadCharacterData(const ConversionTarget& target) {
    const bool is_text = value_.index() == index::kText;
    std::string& destination =
        is_text ? *std::get_if<index::kText>(&value_) : std::get_if<index::kBinary>(&value_)->bytes;
    if (!target.append) {
        destination.clear();
        pending_wide_bytes_.clear();
        pending_wide_active_ = false;
    }
    const bool wide = is_text && target.sql_type == SQL_C_WCHAR;
    const std::size_t byte_count = ByteLength(target, wide);
    const char* data = static_cast<const char*>(target.data);
    if (wide && target.append) {
        // Pieces may split a UTF-16 unit or a surrogate pair: collect the raw bytes and convert them once.
        pending_wide_bytes_.append(data, byte_count);
        pending_wide_active_ = true;
    } else if (wide) {
        destination = WideBytesToUtf8(data, byte_count);
    } else if (byte_count != 0) {
        destination.append(data, byte_count);
    }
}

void Column::CompleteAppendedPieces() {
    if (!pending_wide_active_) return;
    if (value_.index() == index::kText) {
        std::get_if<index::kText>(&value_)->append(
            WideBytesToUtf8(pending_wide_bytes_.data(), pending_wide_bytes_.size()));
    }
    pending_wide_bytes_.clear();
    pending_wide_active_ = false;
    ValueChanged();
}

SQLSMALLINT Column::TransformDataToUserBuffer(ConversionTarget& target) {
    // Tested here so that a result cell, which never has pieces, pays no call.
    if (pending_wide_active_) CompleteAppendedPieces();
    if (!has_value_) {
        if (target.length_indicator == nullptr) {
            lumara::conversion::ThrowConversionError("TransformDataToUserBuffer",
                                                     lumara::conversion::kNullWithoutIndicator,
                                                     lumara::conversion::kStateNullWithoutIndicator);
        }
        WriteUnaligned(target.length_indicator, SQL_NULL_DATA);
        target.done = true;
        return SQL_SUCCESS;
    }
    const bool character_target = target.c_type == SQL_C_CHAR || target.c_type == SQL_C_WCHAR;
    if (parse_pending_ && character_target) {
        SQLSMALLINT answer;
        if (ReadPendingCellAsText(target, answer)) return answer;
    }
    ParsePendingCell();
    // A cell whose text did not parse into its type has no bytes to give a binary target: that is a
    // conversion the value does not support, not a text that failed a cast.
    if (text_only_ && target.c_type == SQL_C_BINARY)
        lumara::conversion::ThrowConversionNotSupported("TransformDataToUserBuffer");
    if (text_only_ && !character_target) {
        lumara::conversion::ThrowConversionError("TransformDataToUserBuffer",
                                                 lumara::conversion::kInvalidCharacterValue,
                                                 lumara::conversion::kStateInvalidCharacter);
    }
    if (text_only_ && character_target) return TextToCharacter(raw_text_, target, OwnWideCacheFor(target), generation_);
    if (has_raw_text_ && character_target) {
        return KeptValueTextToCharacter(raw_text_, target, OwnWideCacheFor(target), generation_);
    }
    if (value_.index() == SameRepresentationAlternative(target.c_type)) return CopySameRepresentation(value_, target);
    if (value_.valueless_by_exception()) throw std::runtime_error("bad variant access");
    return ConvertValue(value_, target, OwnWideCacheFor(target), generation_);
}

// Reading an application's column as text is the common case of bound rowsets: a cell that would be parsed only
// to be written back as the same characters is copied instead. Every branch gives the very bytes, length,
// warning and error the parse and conversion would, through the same copy function.
bool Column::ReadPendingCellAsText(ConversionTarget& target, SQLSMALLINT& answer) {
    const std::string_view text = cell_text_;
    const std::size_t alternative = value_.index();
    switch (alternative) {
        case index::kBit:
            answer = RenderedTextToCharacter(!text.empty() && text.front() == 't' ? "1" : "0", target);
            return true;
        case index::kFloat:
        case index::kDouble: {
            // A kept text is what character reads of a number that parses serve.
            if (keep_cell_text_) {
                if (!IsPlainDecimalText(text)) return false;
                answer = KeptValueTextToCharacter(text, target, OwnWideCacheFor(target), generation_);
                return true;
            }
            // Otherwise a double shows its 15-digit rendering, which the text's digits mostly tell by themselves.
            char buffer[64];
            std::string_view rendered;
            if (alternative != index::kDouble || !DecimalTextToGeneralText(text, buffer, rendered)) return false;
            answer = RenderedTextToCharacter(rendered, target);
            return true;
        }
        case index::kTime:
        case index::kDate:
        case index::kTimestamp:
        case index::kInterval:
            // A kept text is what every character read of the cell serves, whether it parses or not. Whether a
            // cut of it is out of range depends on whether it parses, which the general path finds out.
            if (keep_cell_text_) {
                if (!FitsNarrowBufferWhole(text, target) || target.piecewise_offset != 0) return false;
                answer = TextToCharacter(text, target, OwnWideCacheFor(target), generation_);
                return true;
            }
            // A date in its usual form renders as its text when it parses and is served as its text when it
            // does not; the two copies differ only when the text is cut or read on from a later piece.
            if (alternative == index::kDate && target.c_type == SQL_C_CHAR && target.piecewise_offset == 0 &&
                target.buffer_length > static_cast<SQLLEN>(text.size()) && IsDateShapedText(text)) {
                answer = RenderedTextToCharacter(text, target);
                return true;
            }
            // A valid timestamp's fields come straight from its text, without the general parser.
            if (alternative == index::kTimestamp && !target.utc) {
                std::string_view fraction;
                if (!IsValidTimestampText(text, fraction)) return false;
                SQL_TIMESTAMP_STRUCT timestamp{};
                timestamp.year = static_cast<SQLSMALLINT>(TwoDigits(text, 0) * 100 + TwoDigits(text, 2));
                timestamp.month = static_cast<SQLUSMALLINT>(TwoDigits(text, 5));
                timestamp.day = static_cast<SQLUSMALLINT>(TwoDigits(text, 8));
                timestamp.hour = static_cast<SQLUSMALLINT>(TwoDigits(text, 11));
                timestamp.minute = static_cast<SQLUSMALLINT>(TwoDigits(text, 14));
                timestamp.second = static_cast<SQLUSMALLINT>(TwoDigits(text, 17));
                for (std::size_t at = 0; at < 9; ++at) {
                    timestamp.fraction = timestamp.fraction * 10 +
                                         (at < fraction.size() ? static_cast<SQLUINTEGER>(fraction[at] - '0') : 0);
                }
                FixedValueText rendered;
                answer = RenderedTextToCharacter(
                    TimestampText(timestamp, target.fraction_digits_for_text, false, rendered), target);
                return true;
            }
            return false;
        default: {
            const std::size_t digits = DigitsAlwaysInRange(alternative);
            if (digits == 0 || !IsRenderedIntegerText(text, IsSignedAlternative(alternative), digits)) return false;
            answer = RenderedTextToCharacter(text, target);
            return true;
        }
    }
}
