#include "src/lib/query/execution_parameters.h"

#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "compat/unicode/utf.h"
#include "src/lib/conversion/column.h"
#include "src/lib/conversion/conversion_dispatch.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/datetime_fields.h"
#include "src/lib/conversion/datetime_text.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/interval_text.h"
#include "src/lib/conversion/numeric_targets.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/conversion/text_operations.h"
#include "src/lib/conversion/value_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/query/syntax/literal_renderer.h"

namespace {

namespace index = column_value_index;
using lumara::query::syntax::LiteralRenderer;

constexpr const char* kFunction = "ContructExecutionParameters";
constexpr uint32_t kMaxTimestampFraction = 999999999;
// The fractional digits of a second a time or timestamp structure holds: nanoseconds.
constexpr SQLSMALLINT kStructureFractionDigits = 9;
// Leading-field digits of an interval parameter whose SQL type declares none: every 32-bit field value.
constexpr SQLSMALLINT kUndeclaredIntervalLeadingPrecision = 10;

bool IndicatorIs(const ConversionTarget& target, SQLLEN value) noexcept {
    return target.length_indicator != nullptr && ReadUnaligned(target.length_indicator) == value;
}

// The ten integer, float and double alternatives lead the value table.
bool IsNumberKind(std::size_t kind) noexcept {
    return kind <= index::kUInt64;
}

void ThrowOnBadDataAndIndexPointers(const ConversionTarget& target) {
    if (target.data != nullptr || target.append) return;
    if (IndicatorIs(target, SQL_NULL_DATA) || IndicatorIs(target, SQL_DEFAULT_PARAM)) return;
    ThrowSqlException("Data buffer is NULL, and SQL_DEFAULT_PARAM/SQL_NULL_DATA not set.", "HY009");
}

void CheckIfDataIsSetOrThrow(const Column& value) {
    if (!value.HasValue()) ThrowSqlException("Column not initialized.", "HY000");
}

bool IsAcceptedPair(std::size_t source, std::size_t scratch) noexcept {
    if (source == index::kBinary) return true;
    switch (scratch) {
        case index::kText:
        case index::kBinary: return true;
        case index::kDate: return source == index::kText || source == index::kDate || source == index::kTimestamp;
        case index::kTime: return source == index::kText || source == index::kTime || source == index::kTimestamp;
        case index::kTimestamp:
            return source == index::kText || source == index::kDate || source == index::kTime ||
                   source == index::kTimestamp;
        case index::kInterval:
            return IsNumberKind(source) || source == index::kText || source == index::kBit ||
                   source == index::kInterval;
        case index::kGuid: return source == index::kText || source == index::kGuid;
        default:
            return IsNumberKind(source) || source == index::kText || source == index::kNumeric || source == index::kBit;
    }
}

// The C type whose conversion fills the scratch alternative.
SQLSMALLINT ConversionCType(const ColumnValue& scratch) noexcept {
    switch (scratch.index()) {
        case index::kInt8: return SQL_C_STINYINT;
        case index::kInt16: return SQL_C_SSHORT;
        case index::kInt32: return SQL_C_SLONG;
        case index::kInt64: return SQL_C_SBIGINT;
        case index::kFloat: return SQL_C_FLOAT;
        case index::kDouble: return SQL_C_DOUBLE;
        case index::kNumeric: return SQL_C_NUMERIC;
        case index::kBit: return SQL_C_BIT;
        case index::kDate: return SQL_C_TYPE_DATE;
        case index::kTimestamp: return SQL_C_TYPE_TIMESTAMP;
        case index::kGuid: return SQL_C_GUID;
        case index::kInterval:
            return std::get_if<index::kInterval>(&scratch)->interval_type == SQL_IS_YEAR_TO_MONTH
                       ? SQL_C_INTERVAL_YEAR_TO_MONTH
                       : SQL_C_INTERVAL_DAY_TO_SECOND;
        default: return 0;
    }
}

// The bytes of a fixed-size value as the application would hold them.
std::string FixedValueBytes(const ColumnValue& value) {
    if (const auto* time = std::get_if<index::kTime>(&value)) {
        const SQL_TIME_STRUCT plain{time->hour, time->minute, time->second};
        return std::string(reinterpret_cast<const char*>(&plain), sizeof(plain));
    }
    return std::visit(
        [](const auto& alternative) -> std::string {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_trivially_copyable_v<T>) {
                return std::string(reinterpret_cast<const char*>(&alternative), sizeof(T));
            } else {
                return std::string();
            }
        },
        value);
}

// A binary value taken as a fixed-size kind: its byte count must be the kind's size.
void CopyBinaryIntoFixedKind(const std::string& bytes, ColumnValue& scratch) {
    if (auto* time = std::get_if<index::kTime>(&scratch)) {
        SQL_TIME_STRUCT plain{};
        if (bytes.size() == sizeof(plain)) {
            std::memcpy(&plain, bytes.data(), sizeof(plain));
            *time = TimeValue{plain.hour, plain.minute, plain.second, 0};
            return;
        }
        LOG_NOTHROW(Logger::TRACE, kFunction, "Binary size:", bytes.size(), "Type size:", sizeof(plain));
        ThrowSqlException("Binary size doesn't match type size.", "22003");
    }
    std::visit(
        [&bytes](auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_trivially_copyable_v<T>) {
                if (bytes.size() != sizeof(T)) {
                    LOG_NOTHROW(Logger::TRACE, kFunction, "Binary size:", bytes.size(), "Type size:", sizeof(T));
                    ThrowSqlException("Binary size doesn't match type size.", "22003");
                }
                std::memcpy(&alternative, bytes.data(), sizeof(T));
            }
        },
        scratch);
}

void VerifyTimestampFractionIsValid(const SQL_TIMESTAMP_STRUCT& timestamp) {
    if (timestamp.fraction > kMaxTimestampFraction) ThrowSqlException("Invalid datetime format", "22007");
}

// Whether a fraction of a second (in nanoseconds) has digits that are not zero beyond its first `digits`.
bool HasDigitsBeyond(uint32_t nanoseconds, int digits) noexcept {
    uint32_t unit = 1;
    for (int cut = 9 - digits; cut > 0; --cut) unit *= 10;
    return nanoseconds % unit != 0;
}

// The fewest fractional digits that write a fraction of a second (in nanoseconds) whole.
int FractionDigitsHeld(uint32_t nanoseconds) noexcept {
    int digits = 0;
    while (digits < 9 && HasDigitsBeyond(nanoseconds, digits)) ++digits;
    return digits;
}

// The digits of a value sent as a decimal: those of its text or structure, or of the shortest text that reads
// back as its float or double; none for a value of another kind, or one the conversion refuses.
std::optional<DecimalDigits> DecimalDigitsOf(const ColumnValue& value) {
    switch (value.index()) {
        case index::kText: return ParseDecimalText(*std::get_if<index::kText>(&value));
        case index::kNumeric: return ParseDecimalText(NumericToString(*std::get_if<index::kNumeric>(&value)));
        case index::kFloat: {
            const float number = *std::get_if<index::kFloat>(&value);
            if (!std::isfinite(number)) return std::nullopt;
            return DecimalDigitsFromNumber(number);
        }
        case index::kDouble: {
            const double number = *std::get_if<index::kDouble>(&value);
            if (!std::isfinite(number)) return std::nullopt;
            return DecimalDigitsFromNumber(number);
        }
        default: return std::nullopt;
    }
}

// A decimal value of more digits than a decimal holds, as it is sent: the text of its digits brought within them,
// and the warning when that changed its value.
struct RoundedDecimal {
    ColumnValue value;
    std::optional<ParameterWarning> warning;
};

// A decimal parameter is sent with every fractional digit the application gave: its declared scale only pads. A
// binding that names no scale declares 0, and a cut to it stored 12345.6789 as 12345 behind a warning the binding
// never shows; sent whole, the digits are kept or rounded by the column's own type, as the engine does with the
// same digits in SQL text. The whole digits stay bounded by the declared ones, counted on the value as given. Digits
// beyond the 38 a decimal holds no column keeps either: trailing zeros among them are dropped, which keeps the value
// exact, and a value still longer is sent within 38 digits, cut so that the column's own rounding to fewer digits
// stores what it would store of the value as given (rounded half away from zero twice, 2.4999...95 was stored as
// 3), with a warning naming the parameter; refused, it would fail inserts that its column can hold. The declared
// scale pads as far as those 38 digits reach (a binding that describes 1.5 followed by 40 zeros declares 41 of them).
std::optional<RoundedDecimal> SendTheDigitsADecimalHolds(const ColumnValue& value, ConversionTarget& local,
                                                         std::size_t number) {
    std::optional<DecimalDigits> digits = DecimalDigitsOf(value);
    if (!digits) return std::nullopt;
    const int32_t whole = digits->precision - digits->scale;
    std::optional<RoundedDecimal> rounded;
    if (digits->precision > kMostDecimalDigits) {
        rounded.emplace();
        if (RoundToMostDecimalDigits(*digits)) {
            rounded->warning = ParameterWarning{
                lumara::conversion::kStateFractionalTruncation,
                std::string(lumara::conversion::kFractionalDigitsTruncation) + " Parameter " + std::to_string(number) +
                    " is sent rounded to " + std::to_string(digits->scale) +
                    " fractional digits; a decimal holds at most " + std::to_string(kMostDecimalDigits) + " digits."};
        }
        rounded->value.emplace<index::kText>(PlainDecimalText(*digits));
    }
    const int32_t declared_whole = std::max<int32_t>(local.precision, 0) - local.scale;
    const int32_t scale =
        std::min(std::max<int32_t>(digits->scale, local.scale), std::max(kMostDecimalDigits - whole, digits->scale));
    local.precision = static_cast<SQLSMALLINT>(std::min(declared_whole + scale, kMostDecimalDigits));
    local.scale = static_cast<SQLSMALLINT>(scale);
    return rounded;
}

// Whether a text is read as a time or timestamp, whose reading cuts (and warns of) only fractional digits.
bool IsTextReadAsTimeOfDay(std::size_t source, std::size_t scratch) noexcept {
    return source == index::kText && (scratch == index::kTime || scratch == index::kTimestamp);
}

// Converts the application's value into the scratch value of the SQL type's kind. The conversion runs on a
// target of its own, so a warning it raises belongs to this parameter alone.
SQLSMALLINT ConvertParameterValue(const ColumnValue& source, ColumnValue& scratch, ConversionTarget& local) {
    const std::size_t from = source.index();
    const std::size_t to = scratch.index();
    if (!IsAcceptedPair(from, to)) lumara::conversion::ThrowConversionNotSupported(kFunction);
    // A bit byte other than 0 or 1 is no value (refused by the rule of every conversion into a bit; no other byte
    // reads as 0 or 1 as a signed byte): whatever type it is sent as, it would be sent as another one.
    if (const auto* bit = std::get_if<index::kBit>(&source)) {
        CheckBooleanAndThrow(static_cast<int8_t>(bit->value), local, false);
    }

    if (to == index::kText) {
        // A timestamp's text for a character column keeps every digit its fraction carries: cut, the column would
        // hold another moment than the application gave, without a word.
        if (const auto* timestamp = std::get_if<index::kTimestamp>(&source)) {
            local.fraction_digits_for_text = static_cast<SQLSMALLINT>(FractionDigitsHeld(timestamp->fraction));
        }
        // Bytes for a character column that reach here are text (see SentTarget): the characters they are.
        *std::get_if<index::kText>(&scratch) =
            from == index::kBinary ? std::get_if<index::kBinary>(&source)->bytes : ValueToText(source, local);
        return local.Result();
    }
    if (to == index::kBinary) {
        std::string& bytes = std::get_if<index::kBinary>(&scratch)->bytes;
        if (from == index::kBinary) {
            bytes = std::get_if<index::kBinary>(&source)->bytes;
        } else if (from == index::kText) {
            bytes = *std::get_if<index::kText>(&source);
        } else {
            bytes = FixedValueBytes(source);
        }
        return local.Result();
    }
    if (from == index::kBinary) {
        CopyBinaryIntoFixedKind(std::get_if<index::kBinary>(&source)->bytes, scratch);
        return local.Result();
    }
    if (from == to && to != index::kNumeric && to != index::kInterval) {
        scratch = source;
        return local.Result();
    }
    // Read from text, a time or timestamp keeps every digit its structure holds, as one bound as the structure does:
    // its literal then keeps the digits the engine's type holds. Cut to the binding's declared digits, the text lost
    // digits the structure keeps, and a binding that names none declares 0.
    if (IsTextReadAsTimeOfDay(from, to)) local.precision = kStructureFractionDigits;
    if (to == index::kTime) {
        // Kept apart from the dispatch, whose time target has no fraction: a time text keeps its fraction.
        SQL_TIME_STRUCT time{};
        uint32_t fraction = 0;
        if (from == index::kText) {
            ConvertFromStringToTime(*std::get_if<index::kText>(&source), time, fraction, local);
            if (!local.time_fraction) fraction = 0;
        } else {
            TimestampToTime(*std::get_if<index::kTimestamp>(&source), time, local);
        }
        *std::get_if<index::kTime>(&scratch) = TimeValue{time.hour, time.minute, time.second, fraction};
        return local.Result();
    }

    SQLLEN length = 0;
    // SQLBindParameter gives interval types no precision; a leading precision of 0 would refuse every value.
    if (to == index::kInterval && local.precision <= 0) local.precision = kUndeclaredIntervalLeadingPrecision;
    local.c_type = ConversionCType(scratch);
    local.data = std::visit([](auto& alternative) -> SQLPOINTER { return &alternative; }, scratch);
    local.buffer_length = FixedSizeOfCType(local.c_type);
    local.length_indicator = &length;
    return ConvertValue(source, local, nullptr, 0);
}

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t CharacterCount(const std::string& text) noexcept {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// A text longer than its declared column would be cut by the engine; values sent in pieces are exempt. A
// character column's size counts characters, so multi-byte characters count once. Bytes bound with a declared
// length of 0 are not limited by it, as bytes for a binary column are not.
void VerifyConvertedData(const std::string& text, const ConversionTarget& target) {
    if (target.append) return;
    if (target.sql_type == SQL_C_BINARY && target.buffer_length <= 0) return;
    const SQLLEN declared = target.buffer_length < 0 ? 0 : target.buffer_length;
    if (CharacterCount(text) > static_cast<std::size_t>(declared)) {
        ThrowSqlException("String data, right-truncated", "22001");
    }
}

void VerifyBinaryParameterFits(const std::string& bytes, const ConversionTarget& target) {
    if (target.buffer_length > 0 && bytes.size() > static_cast<std::size_t>(target.buffer_length)) {
        ThrowSqlException("String data, right-truncated", "22001");
    }
}

// Character data bound for a binary parameter is hexadecimal text.
std::string BinaryParameterBytes(const BinaryValue& value, const ConversionTarget& target) {
    std::string bytes = target.sql_type == SQL_C_CHAR || target.sql_type == SQL_C_WCHAR
                            ? DecodeSpacedHexPairs(value.bytes, true)
                            : value.bytes;
    VerifyBinaryParameterFits(bytes, target);
    return bytes;
}

template <typename T>
std::string FloatingText(T value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return FloatToText(value);
}

std::string ParameterValueText(const ColumnValue& value, const ConversionTarget& target,
                               const LiteralRenderer& renderer) {
    switch (value.index()) {
        case index::kInt8: return std::to_string(*std::get_if<index::kInt8>(&value));
        case index::kInt16: return std::to_string(*std::get_if<index::kInt16>(&value));
        case index::kInt32: return std::to_string(*std::get_if<index::kInt32>(&value));
        case index::kInt64: return std::to_string(*std::get_if<index::kInt64>(&value));
        case index::kFloat: return FloatingText(*std::get_if<index::kFloat>(&value));
        case index::kDouble: return FloatingText(*std::get_if<index::kDouble>(&value));
        case index::kText: return *std::get_if<index::kText>(&value);
        case index::kDate: return DateToText(*std::get_if<index::kDate>(&value));
        // A time keeps the digits the engine's times hold, always written.
        case index::kTime: return TimeToText(*std::get_if<index::kTime>(&value), renderer.TimestampFractionDigits());
        case index::kTimestamp: return renderer.TimestampText(*std::get_if<index::kTimestamp>(&value));
        case index::kNumeric: return NumericToString(*std::get_if<index::kNumeric>(&value));
        case index::kBinary: return BinaryParameterBytes(*std::get_if<index::kBinary>(&value), target);
        case index::kGuid: return GuidToText(*std::get_if<index::kGuid>(&value));
        default: return ValueToText(value, target);
    }
}

// The value a defaulted parameter sends: the kind's zero, but dates start at 1900-01-01.
void ApplyDefaultValue(ColumnValue& scratch) {
    if (auto* date = std::get_if<index::kDate>(&scratch)) {
        *date = SQL_DATE_STRUCT{1900, 1, 1};
    } else if (auto* timestamp = std::get_if<index::kTimestamp>(&scratch)) {
        *timestamp = SQL_TIMESTAMP_STRUCT{1900, 1, 1, 0, 0, 0, 0};
    }
}

// The parameter's own conversion target: the caller's descriptions with a fresh warning.
ConversionTarget LocalTarget(const ConversionTarget& target) {
    ConversionTarget local = target;
    local.ClearWarning();
    local.trusted_text = false;
    return local;
}

// A time or timestamp literal, and a day-time interval's seconds, keep as many fractional digits as the
// engine's timestamps hold. Digits that are not zero beyond them are cut, which the application is told (01S07)
// so that it need not find out from the stored value; none for any other value, or a fraction that fits.
// `cut_in_reading` says that the value's text had digits that are not zero past those of its structure.
std::optional<ParameterWarning> FractionCutWarning(const ColumnValue& value, std::size_t number,
                                                   const LiteralRenderer& renderer, bool cut_in_reading) {
    uint32_t nanoseconds = 0;
    if (const auto* timestamp = std::get_if<index::kTimestamp>(&value)) {
        nanoseconds = timestamp->fraction;
    } else if (const auto* time = std::get_if<index::kTime>(&value)) {
        nanoseconds = time->fraction;
    } else if (const auto* interval = std::get_if<index::kInterval>(&value);
               interval != nullptr && interval->interval_type != SQL_IS_YEAR_TO_MONTH) {
        // Microseconds, checked to be under a million.
        nanoseconds = interval->intval.day_second.fraction * 1000;
    } else {
        return std::nullopt;
    }
    const int digits = renderer.TimestampFractionDigits();
    if (!cut_in_reading && !HasDigitsBeyond(nanoseconds, digits)) return std::nullopt;
    return ParameterWarning{lumara::conversion::kStateFractionalTruncation,
                            std::string(lumara::conversion::kFractionalTruncation) + " Parameter " +
                                std::to_string(number) + " is sent with " + std::to_string(digits) +
                                " fractional digits of its seconds, all the engine's literal holds."};
}

// A date, time or timestamp names a date and a time of day, and its fraction (or a day-time interval's) stays
// within a second: whatever SQL type it is sent as, it would be sent as another moment. Checked on the
// application's value, and again on the value as converted, which may have come as text, as a structure's bytes
// (SQL_C_BINARY, read as the structure) or in pieces: year 0000 parses as text, and bytes are whatever they are.
void VerifyDateTimeFields(const ColumnValue& value, std::size_t number) {
    if (const auto* date = std::get_if<index::kDate>(&value)) {
        VerifyDateFields(*date, "Parameter " + std::to_string(number));
    } else if (const auto* time = std::get_if<index::kTime>(&value)) {
        VerifyTimeFields(*time, "Parameter " + std::to_string(number));
    } else if (const auto* timestamp = std::get_if<index::kTimestamp>(&value)) {
        VerifyTimestampFields(*timestamp, "Parameter " + std::to_string(number));
        VerifyTimestampFractionIsValid(*timestamp);
    } else if (const auto* interval = std::get_if<index::kInterval>(&value);
               interval != nullptr && interval->interval_type != SQL_IS_YEAR_TO_MONTH) {
        VerifyIntervalFractionFits(interval->intval.day_second.fraction, kIntervalStructFractionDigits);
    }
}

// Bytes that can be characters: UTF-8 without a zero byte, which no character literal holds.
bool IsText(std::string_view bytes) noexcept {
    return bytes.find('\0') == std::string_view::npos &&
           compat::unicode::CheckUtf8(bytes).error == compat::unicode::UtfError::kNone;
}

// The description a parameter is sent by. Bytes bound as SQL_C_BINARY for a character column (as a binding that
// cannot learn a marker's type binds every binary value) go as the characters they are when they are text;
// other bytes cannot be text, and go as the engine's binary literal, so that the column's own type decides what
// they become: a binary column stores them byte for byte. (The target's c_type names the parameter's SQL type,
// its sql_type the C type.)
ConversionTarget SentTarget(const ConversionTarget& target, Column& value) {
    ConversionTarget sent = target;
    if (target.sql_type != SQL_C_BINARY || !IsCharacterSqlType(target.c_type) || !value.HasValue()) return sent;
    if (const auto* binary = std::get_if<index::kBinary>(&value.Value()); binary != nullptr && !IsText(binary->bytes)) {
        sent.c_type = SQL_VARBINARY;
    }
    return sent;
}

}  // namespace

ExecutionParameterList ContructExecutionParameters(std::span<Column* const> values, std::span<ConversionTarget> targets,
                                                   const LiteralRenderer& renderer) {
    LOG_NOTHROW(Logger::TRACE, kFunction);
    if (values.size() != targets.size()) ThrowSqlException("Incorrect parameters size.", "HY000");
    const std::size_t count = values.size();

    std::vector<ConversionTarget> sent;
    sent.reserve(count);
    std::vector<Column> scratch(count);
    for (std::size_t i = 0; i < count; ++i) {
        sent.push_back(SentTarget(targets[i], *values[i]));
        ThrowOnBadDataAndIndexPointers(sent[i]);
        if (!IndicatorIs(sent[i], SQL_NULL_DATA)) scratch[i].ResetForType(sent[i].c_type, true);
    }

    ExecutionParameterList list;
    for (std::size_t i = 0; i < count; ++i) {
        const ConversionTarget& target = sent[i];
        if (IndicatorIs(target, SQL_NULL_DATA)) continue;
        Column& value = *values[i];
        value.CompleteAppendedPieces();
        CheckIfDataIsSetOrThrow(value);
        ColumnValue& converted = scratch[i].MutableValue();
        if (IndicatorIs(target, SQL_DEFAULT_PARAM)) {
            ApplyDefaultValue(converted);
            continue;
        }
        // The application's narrow text is UTF-8, or the engine would hold other characters than it sent.
        // Bytes meant for a binary column meet this too when they are bound as text.
        if (const auto* text = std::get_if<index::kText>(&value.Value());
            text != nullptr && target.sql_type == SQL_C_CHAR) {
            RequireUtf8Text(*text, "Parameter " + std::to_string(i + 1),
                            "bytes for a binary column go as SQL_C_BINARY");
        }
        VerifyDateTimeFields(value.Value(), i + 1);
        ConversionTarget local = LocalTarget(target);
        // A date, time or timestamp read from text names its field out of range as a structure's does.
        const std::string subject = "Parameter " + std::to_string(i + 1);
        local.datetime_subject = subject;
        std::optional<RoundedDecimal> rounded;
        if (converted.index() == index::kNumeric) rounded = SendTheDigitsADecimalHolds(value.Value(), local, i + 1);
        const SQLSMALLINT result = ConvertParameterValue(rounded ? rounded->value : value.Value(), converted, local);
        VerifyDateTimeFields(converted, i + 1);
        // Digits a time's text cut in reading are told as those its literal cuts, naming the parameter.
        const bool cut_in_reading =
            local.has_warning && IsTextReadAsTimeOfDay(value.Value().index(), converted.index());
        if (result == SQL_SUCCESS_WITH_INFO && local.has_warning && !cut_in_reading) {
            list.warnings.push_back({local.warning_sql_state, local.warning_message});
        } else if (rounded && rounded->warning) {
            list.warnings.push_back(std::move(*rounded->warning));
        } else if (auto cut = FractionCutWarning(converted, i + 1, renderer, cut_in_reading)) {
            list.warnings.push_back(std::move(*cut));
        }
        if (IsCharacterSqlType(target.c_type)) VerifyConvertedData(*std::get_if<index::kText>(&converted), target);
    }

    list.literals.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ConversionTarget& target = sent[i];
        if (IndicatorIs(target, SQL_NULL_DATA)) {
            list.literals.push_back("NULL");
        } else {
            CheckIfDataIsSetOrThrow(scratch[i]);
            const ColumnValue& value = scratch[i].Value();
            // An interval's literal form is the engine's: its text alone no engine casts.
            const auto* interval = std::get_if<index::kInterval>(&value);
            list.literals.push_back(
                interval != nullptr
                    ? renderer.IntervalLiteral(*interval)
                    : FormatParameterLiteral(ParameterValueText(value, target, renderer), target, renderer));
        }
        LOG_NOTHROW(Logger::TRACE, kFunction, "Execution parameter: ", list.literals.back());
    }
    return list;
}

std::vector<std::string> BuildNullParameterList(std::size_t count) {
    return std::vector<std::string>(count, "NULL");
}

std::string QuotedLiteral(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        ThrowSqlException("String parameter value contains an embedded NUL character.", "HY000");
    }
    std::string literal;
    literal.reserve(text.size() + 2);
    literal.push_back('\'');
    for (const char c : text) {
        literal.push_back(c);
        if (c == '\'') literal.push_back('\'');
    }
    literal.push_back('\'');
    return literal;
}

std::string BooleanLiteral(std::string_view text) {
    if (text == "1") return "TRUE";
    if (text == "0") return "FALSE";
    ThrowSqlException("Bit parameter value is neither 0 nor 1.", "HY000");
}

std::string TypedLiteral(std::string_view keyword, std::string_view text) {
    std::string literal(keyword);
    literal.push_back(' ');
    literal += QuotedLiteral(text);
    return literal;
}

std::string FormatParameterLiteral(const std::string& value_text, const ConversionTarget& target,
                                   const LiteralRenderer& renderer) {
    if (IndicatorIs(target, SQL_NULL_DATA)) return "NULL";
    switch (target.c_type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
        case SQL_INTERVAL_YEAR_TO_MONTH:
        case SQL_INTERVAL_DAY_TO_SECOND: return QuotedLiteral(value_text);
        case SQL_NUMERIC:
        case SQL_DECIMAL: return renderer.DecimalLiteral(value_text);
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_BIGINT: return value_text;
        case SQL_FLOAT:
        case SQL_DOUBLE: return TypedLiteral("DOUBLE", value_text);
        case SQL_REAL: return TypedLiteral("REAL", value_text);
        case SQL_DATE:
        case SQL_TYPE_DATE: return TypedLiteral("DATE", value_text);
        case SQL_TIME:
        case SQL_TYPE_TIME: return TypedLiteral("TIME", value_text);
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return TypedLiteral("TIMESTAMP", value_text);
        case SQL_BIT: return BooleanLiteral(value_text);
        // Both engines have a UUID type with this literal form; the value text is the GUID's canonical form.
        case SQL_GUID: return TypedLiteral("UUID", value_text);
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return renderer.BinaryLiteral(value_text);
        default: ThrowSqlException("Invalid SQL data type", "HY004");
    }
}
