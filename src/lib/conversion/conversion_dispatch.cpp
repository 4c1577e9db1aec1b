/*
 * Converts one `ColumnValue` into the C type an application asked for. The requested C type code
 * is first reduced to a `Kind`, then the variant index picks a converter for the source type, and
 * that converter switches on the `Kind`. Fixed-size results are built in a zeroed local by
 * `WriteFixed` and copied out, while character and binary results go to helpers that take the
 * `ConversionTarget` directly. That target is the shared state: it holds the output pointers and
 * settings such as precision and scale, and the BIT converter overwrites some of them. Pairs that
 * are not supported end in an exception, not a return code.
 */
#include "src/lib/conversion/conversion_dispatch.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "src/lib/conversion/character_targets.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/datetime_text.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/interval_conversion.h"
#include "src/lib/conversion/interval_text.h"
#include "src/lib/conversion/number_text.h"
#include "src/lib/conversion/numeric_targets.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/conversion/value_text.h"
#include "src/lib/core/unaligned_access.h"

namespace {

namespace index = column_value_index;

// The order matters: `IsIntegral` tests the range from `kInt8` to `kUInt64` by comparison. Another
// kind placed inside that range would be sent to `WithIntegralTarget` and written there as a
// `uint64_t`.
enum class Kind {
    kChar,
    kWChar,
    kBinary,
    kInt8,
    kUInt8,
    kInt16,
    kUInt16,
    kInt32,
    kUInt32,
    kInt64,
    kUInt64,
    kFloat,
    kDouble,
    kBit,
    kNumeric,
    kDate,
    kTime,
    kTimestamp,
    kGuid,
    kInterval,
    kUnsupported,
};

// Maps the many ODBC codes onto the few kinds the converters tell apart. A code not listed, such
// as `SQL_C_DEFAULT`, becomes `kUnsupported`, so the caller must resolve it to a concrete type
// beforehand.
Kind KindOf(SQLSMALLINT c_type) noexcept {
    switch (c_type) {
        case SQL_C_CHAR: return Kind::kChar;
        case SQL_C_WCHAR: return Kind::kWChar;
        case SQL_C_BINARY: return Kind::kBinary;
        // The codes that name no signedness count as signed, here and for SHORT and LONG below.
        case SQL_C_STINYINT:
        case SQL_C_TINYINT: return Kind::kInt8;
        case SQL_C_UTINYINT: return Kind::kUInt8;
        case SQL_C_SSHORT:
        case SQL_C_SHORT: return Kind::kInt16;
        case SQL_C_USHORT: return Kind::kUInt16;
        // LONG in an ODBC type code means 32 bits, even on platforms where the C type `long` has
        // 64.
        case SQL_C_SLONG:
        case SQL_C_LONG: return Kind::kInt32;
        case SQL_C_ULONG: return Kind::kUInt32;
        case SQL_C_SBIGINT: return Kind::kInt64;
        case SQL_C_UBIGINT: return Kind::kUInt64;
        case SQL_C_FLOAT: return Kind::kFloat;
        case SQL_C_DOUBLE: return Kind::kDouble;
        case SQL_C_BIT: return Kind::kBit;
        case SQL_C_NUMERIC: return Kind::kNumeric;
        // The date, time and timestamp codes each come in an ODBC 2 and an ODBC 3 form that name
        // the same structure, so both share a kind.
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE: return Kind::kDate;
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME: return Kind::kTime;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: return Kind::kTimestamp;
        case SQL_C_GUID: return Kind::kGuid;
        default:
            // The interval codes are consecutive, 101 to 113, so a range test covers them. They
            // share one kind because their structure is the same; the exact subtype stays readable
            // in `target.c_type`.
            if (c_type >= SQL_C_INTERVAL_YEAR && c_type <= SQL_C_INTERVAL_MINUTE_TO_SECOND) return Kind::kInterval;
            return Kind::kUnsupported;
    }
}

void StoreLength(ConversionTarget& target, SQLLEN length) noexcept {
    // A null pointer means the application wants no length. The store is an unaligned one because
    // an application may bind the indicator at any address, for example inside a packed row.
    if (target.length_indicator != nullptr) WriteUnaligned(target.length_indicator, length);
}

// Runs a conversion into a zero-filled local of the target's type and copies it out.
template <typename Dest, typename Convert>
SQLSMALLINT WriteFixed(ConversionTarget& target, Convert&& convert) {
    // Stored before the conversion so that the length is already there if `convert` throws. The
    // data buffer is then still untouched, because the copy comes last.
    StoreLength(target, sizeof(Dest));
    Dest local;
    // Clears padding and unused union members too, so the bytes copied out hold no stack
    // leftovers, and fields that `convert` does not set read as zero.
    std::memset(&local, 0, sizeof(local));
    const SQLSMALLINT result = convert(local);
    // The copy is bytewise because the application buffer need not be aligned for `Dest`. With a
    // null buffer the conversion still runs and its result code is still returned.
    if (target.data != nullptr) std::memcpy(target.data, &local, sizeof(Dest));
    // The conversions can reach the target as well, so the size is stored again; on a normal
    // return the indicator holds `sizeof(Dest)` whatever they wrote to it.
    StoreLength(target, sizeof(Dest));
    return result;
}

// For values that already have the target's type or fit it exactly. No conversion step can report
// a loss, so the code returned is what `target.Result()` gives.
template <typename Dest>
SQLSMALLINT CopyFixed(const Dest& value, ConversionTarget& target) {
    return WriteFixed<Dest>(target, [&](Dest& out) {
        out = value;
        return target.Result();
    });
}

// A pair the matrix refuses for a C type the dispatch knows.
[[noreturn]] void RefuseAfterSize(ConversionTarget& target) {
    // Must come before the throw, which does not return. The application therefore finds the size
    // for its C type in the indicator even though the conversion failed, as it does when a
    // conversion throws inside `WriteFixed`.
    StoreLength(target, FixedSizeOfCType(target.c_type));
    lumara::conversion::ThrowConversionNotSupported("convert");
}

// Runs `convert(out)` with `out` of the integral type that the target kind names.
template <typename Convert>
SQLSMALLINT WithIntegralTarget(Kind kind, ConversionTarget& target, Convert&& convert) {
    // The kind fixes both width and signedness of the local. `convert` is instantiated for all
    // eight types, so it has to be a generic lambda whose body compiles for each of them.
    switch (kind) {
        case Kind::kInt8: return WriteFixed<int8_t>(target, convert);
        case Kind::kUInt8: return WriteFixed<uint8_t>(target, convert);
        case Kind::kInt16: return WriteFixed<int16_t>(target, convert);
        case Kind::kUInt16: return WriteFixed<uint16_t>(target, convert);
        case Kind::kInt32: return WriteFixed<int32_t>(target, convert);
        case Kind::kUInt32: return WriteFixed<uint32_t>(target, convert);
        case Kind::kInt64: return WriteFixed<int64_t>(target, convert);
        // Stands for `kUInt64`. Callers check `IsIntegral` first; any other kind arriving here
        // would have eight bytes written to its buffer, whatever its real size.
        default: return WriteFixed<uint64_t>(target, convert);
    }
}

bool IsIntegral(Kind kind) noexcept {
    // `kBit` lies outside the range although its target is a single byte, so each converter
    // handles it in a case of its own.
    return kind >= Kind::kInt8 && kind <= Kind::kUInt64;
}

// The text a character target shows for a number, written into `buffer`.
template <typename Number>
std::string_view NumberText(Number value, char (&buffer)[64]) {
    if constexpr (std::is_floating_point_v<Number>) {
        return FloatToText(value, buffer);
    } else {
        // `to_chars` ignores the locale and writes 8-bit integers as numbers, so an `int8_t` of 65
        // gives "65" and not "A". The longest 64-bit value takes 20 characters, so 64 are enough
        // and the error code needs no check.
        const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);
        // No terminator is written, so the length comes from the end pointer: -42 leaves it at
        // `buffer + 3`, a view of 3 characters. The view points into the caller's buffer and is
        // valid only as long as that buffer.
        return std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer));
    }
}

// Serves the ten plain number alternatives, integral and floating. The source type stays a
// template parameter, so the helpers see the original width and sign and not a widened copy.
template <typename Number>
SQLSMALLINT ConvertNumber(Number value, Kind kind, ConversionTarget& target) {
    if (IsIntegral(kind)) {
        return WithIntegralTarget(kind, target, [&](auto& out) { return ConvertNumberToIntegral(value, out, target); });
    }
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar: {
            char buffer[64];
            return RenderedTextToCharacter(NumberText(value, buffer), target);
        }
        // Binary targets get the number's own memory, in host byte order and at the source width:
        // an `int16_t` supplies 2 bytes, a `double` 8.
        case Kind::kBinary: return FixedBytesToBinary(&value, sizeof(value), target);
        case Kind::kFloat:
            return WriteFixed<float>(target, [&](float& out) { return ConvertNumberToFloating(value, out, target); });
        case Kind::kDouble:
            return WriteFixed<double>(target, [&](double& out) { return ConvertNumberToFloating(value, out, target); });
        case Kind::kBit:
            return WriteFixed<uint8_t>(target, [&](uint8_t& out) { return ConvertNumberToBit(value, out, target); });
        case Kind::kNumeric:
            return WriteFixed<SQL_NUMERIC_STRUCT>(
                target, [&](SQL_NUMERIC_STRUCT& out) { return ConvertNumberToNumeric(value, out, target); });
        case Kind::kInterval:
            return WriteFixed<SQL_INTERVAL_STRUCT>(target, [&](SQL_INTERVAL_STRUCT& out) {
                return ConvertFromArithmeticTypesToInterval(value, out, target);
            });
        // Dates, times, timestamps and GUIDs end here. `RefuseAfterSize` is marked `[[noreturn]]`,
        // so the branch needs no return value.
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertBit(BitValue bit, Kind kind, ConversionTarget& target) {
    if (IsIntegral(kind)) {
        return WithIntegralTarget(kind, target, [&](auto& out) {
            // A bit is 0 or 1 and fits every integral type, so a plain cast replaces the range
            // checks that other numbers need.
            out = static_cast<std::remove_reference_t<decltype(out)>>(bit.value);
            return target.Result();
        });
    }
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar: return RenderedTextToCharacter(BitText(bit), target);
        case Kind::kBinary: return FixedBytesToBinary(&bit.value, 1, target);
        case Kind::kFloat: return CopyFixed(static_cast<float>(bit.value), target);
        case Kind::kDouble: return CopyFixed(static_cast<double>(bit.value), target);
        case Kind::kBit: return CopyFixed(bit.value, target);
        case Kind::kNumeric:
            // One digit without a fraction holds 0 or 1. These settings replace whatever the
            // caller put in the target and remain after the call, so a target reused for another
            // value must have them set again.
            target.precision = 1;
            target.scale = 0;
            return WriteFixed<SQL_NUMERIC_STRUCT>(target, [&](SQL_NUMERIC_STRUCT& out) {
                return ConvertNumberToNumeric(static_cast<int8_t>(bit.value), out, target);
            });
        case Kind::kInterval:
            return WriteFixed<SQL_INTERVAL_STRUCT>(
                target, [&](SQL_INTERVAL_STRUCT& out) { return BitToInterval(bit.value, out, target); });
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertNumericStruct(const SQL_NUMERIC_STRUCT& numeric, Kind kind, ConversionTarget& target) {
    if (IsIntegral(kind)) {
        return WithIntegralTarget(kind, target, [&](auto& out) { return NumericToIntegral(numeric, out, target); });
    }
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar: return RenderedTextToCharacter(NumericToString(numeric), target);
        case Kind::kBinary: return FixedBytesToBinary(&numeric, sizeof(numeric), target);
        case Kind::kFloat:
            return WriteFixed<float>(target, [&](float& out) { return NumericToFloat(numeric, out, target); });
        case Kind::kDouble:
            return WriteFixed<double>(target, [&](double& out) { return NumericToDouble(numeric, out, target); });
        case Kind::kBit:
            return WriteFixed<uint8_t>(target, [&](uint8_t& out) { return NumericToBit(numeric, out, target); });
        case Kind::kNumeric:
            return WriteFixed<SQL_NUMERIC_STRUCT>(
                target, [&](SQL_NUMERIC_STRUCT& out) { return NumericToNumeric(numeric, out, target); });
        // Intervals are refused here together with the date, time and GUID kinds, although
        // `ConvertNumber` and `ConvertDecimalText` accept them.
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertText(const std::string& text, Kind kind, ConversionTarget& target, WideTextCache* wide_cache,
                        uint64_t wide_cache_key) {
    if (IsIntegral(kind)) {
        // The `false` marks ordinary text. `ConvertDecimalText` calls the same helpers for
        // integral, bit and numeric targets with `true`, so a change to one of them affects both
        // sources.
        return WithIntegralTarget(kind, target, [&](auto& out) { return TextToIntegral(text, false, out, target); });
    }
    switch (kind) {
        case Kind::kChar:
        // The only place where the wide text cache and its key are used; the other converters do
        // not receive them.
        case Kind::kWChar: return TextToCharacter(text, target, wide_cache, wide_cache_key);
        case Kind::kBinary: return BytesToBinary(text, target);
        case Kind::kFloat:
            return WriteFixed<float>(target, [&](float& out) { return TextToFloating(text, out, target); });
        case Kind::kDouble:
            return WriteFixed<double>(target, [&](double& out) { return TextToFloating(text, out, target); });
        case Kind::kBit:
            return WriteFixed<uint8_t>(target, [&](uint8_t& out) { return TextToBit(text, false, out, target); });
        case Kind::kNumeric:
            return WriteFixed<SQL_NUMERIC_STRUCT>(
                target, [&](SQL_NUMERIC_STRUCT& out) { return TextToNumeric(text, false, out, target); });
        case Kind::kDate:
            return WriteFixed<SQL_DATE_STRUCT>(target,
                                               [&](SQL_DATE_STRUCT& out) { return TextToDate(text, out, target); });
        case Kind::kTime:
            return WriteFixed<SQL_TIME_STRUCT>(target,
                                               [&](SQL_TIME_STRUCT& out) { return TextToTime(text, out, target); });
        case Kind::kTimestamp:
            return WriteFixed<SQL_TIMESTAMP_STRUCT>(
                target, [&](SQL_TIMESTAMP_STRUCT& out) { return TextToTimestamp(text, out, target); });
        case Kind::kGuid:
            return WriteFixed<SQLGUID>(target, [&](SQLGUID& out) { return TextToGuid(text, out, target); });
        case Kind::kInterval:
            return WriteFixed<SQL_INTERVAL_STRUCT>(
                target, [&](SQL_INTERVAL_STRUCT& out) { return TextToInterval(text, out, target); });
        // The cases above cover all supported kinds, and `ConvertValue` turns away `kUnsupported`
        // beforehand, so this branch only guards against a kind added later.
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertDecimalText(const std::string& text, Kind kind, ConversionTarget& target) {
    if (IsIntegral(kind)) {
        return WithIntegralTarget(kind, target, [&](auto& out) { return TextToIntegral(text, true, out, target); });
    }
    switch (kind) {
        case Kind::kChar:
        // The service's digits are passed on as they came, without being parsed and formatted
        // again.
        case Kind::kWChar: return RenderedTextToCharacter(text, target);
        case Kind::kBinary: {
            // A decimal's binary form is an `SQL_NUMERIC_STRUCT`, the same layout that
            // `ConvertNumericStruct` hands out, and not the characters of the text. Precision and
            // scale come from the parsed text; the target's own settings are not consulted here.
            const DecimalDigits record = ParseDecimalText(text);
            SQL_NUMERIC_STRUCT numeric{};
            TransformToNumeric(record, numeric);
            numeric.precision = static_cast<SQLCHAR>(record.precision);
            numeric.scale = static_cast<SQLSCHAR>(record.scale);
            // Copied without translation, so the parsed record has to follow the ODBC convention
            // for this field: 1 for positive, 0 for negative.
            numeric.sign = static_cast<SQLCHAR>(record.sign);
            return FixedBytesToBinary(&numeric, sizeof(numeric), target);
        }
        case Kind::kFloat:
            return WriteFixed<float>(target, [&](float& out) { return TextToFloating(text, out, target); });
        case Kind::kDouble:
            return WriteFixed<double>(target, [&](double& out) { return TextToFloating(text, out, target); });
        case Kind::kBit:
            return WriteFixed<uint8_t>(target, [&](uint8_t& out) { return TextToBit(text, true, out, target); });
        case Kind::kNumeric:
            return WriteFixed<SQL_NUMERIC_STRUCT>(
                target, [&](SQL_NUMERIC_STRUCT& out) { return TextToNumeric(text, true, out, target); });
        case Kind::kInterval:
            return WriteFixed<SQL_INTERVAL_STRUCT>(
                target, [&](SQL_INTERVAL_STRUCT& out) { return DecimalTextToInterval(text, out, target); });
        default: RefuseAfterSize(target);
    }
}

// There is no integral check in this converter or in those for dates, timestamps, GUIDs and
// intervals: number kinds fall through to the default and are refused.
SQLSMALLINT ConvertTime(const TimeValue& time, Kind kind, ConversionTarget& target) {
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar: {
            FixedValueText text;
            return RenderedTextToCharacter(TimeText(time, target.fraction_digits_for_text, text), target);
        }
        case Kind::kBinary: {
            // The structure has no room for the fraction, so it is dropped without a special
            // result code: 10:20:30.5 becomes the three fields 10, 20 and 30, 6 bytes in all.
            const SQL_TIME_STRUCT bytes{time.hour, time.minute, time.second};
            return FixedBytesToBinary(&bytes, sizeof(bytes), target);
        }
        case Kind::kTime:
            return WriteFixed<SQL_TIME_STRUCT>(target,
                                               [&](SQL_TIME_STRUCT& out) { return TimeToTime(time, out, target); });
        case Kind::kTimestamp:
            return WriteFixed<SQL_TIMESTAMP_STRUCT>(
                target, [&](SQL_TIMESTAMP_STRUCT& out) { return TimeToTimestamp(time, out, target); });
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertDate(const SQL_DATE_STRUCT& date, Kind kind, ConversionTarget& target) {
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar: {
            FixedValueText text;
            return RenderedTextToCharacter(DateText(date, text), target);
        }
        case Kind::kBinary: return FixedBytesToBinary(&date, sizeof(date), target);
        case Kind::kDate: return CopyFixed(date, target);
        case Kind::kTimestamp:
            return WriteFixed<SQL_TIMESTAMP_STRUCT>(
                target, [&](SQL_TIMESTAMP_STRUCT& out) { return DateToTimestamp(date, out, target); });
        // `kTime` is refused here along with the numbers, while a timestamp target is accepted.
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertTimestamp(const SQL_TIMESTAMP_STRUCT& timestamp, Kind kind, ConversionTarget& target) {
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar: {
            FixedValueText text;
            // The text depends on two target settings, the number of fraction digits and the `utc`
            // flag, so the same timestamp can read differently from one target to another.
            return RenderedTextToCharacter(TimestampText(timestamp, target.fraction_digits_for_text, target.utc, text),
                                           target);
        }
        case Kind::kBinary: return FixedBytesToBinary(&timestamp, sizeof(timestamp), target);
        // Going to a date or a time leaves part of the timestamp behind, so these two cases return
        // the helper's own result code. The same-type copy below has nothing to lose.
        case Kind::kDate:
            return WriteFixed<SQL_DATE_STRUCT>(
                target, [&](SQL_DATE_STRUCT& out) { return TimestampToDate(timestamp, out, target); });
        case Kind::kTime:
            return WriteFixed<SQL_TIME_STRUCT>(
                target, [&](SQL_TIME_STRUCT& out) { return TimestampToTime(timestamp, out, target); });
        case Kind::kTimestamp: return CopyFixed(timestamp, target);
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertGuid(const SQLGUID& guid, Kind kind, ConversionTarget& target) {
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar: return RenderedTextToCharacter(GuidToText(guid), target);
        // These are the bytes as they lie in memory, so the integer fields follow host byte order:
        // a `Data1` of 0x00112233 starts with 33 22 11 00 on a little-endian machine.
        case Kind::kBinary: return FixedBytesToBinary(&guid, sizeof(guid), target);
        case Kind::kGuid: return CopyFixed(guid, target);
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertInterval(const SQL_INTERVAL_STRUCT& interval, Kind kind, ConversionTarget& target) {
    switch (kind) {
        case Kind::kChar:
        case Kind::kWChar:
            return RenderedTextToCharacter(
                IntervalToText(interval, target.sql_type, target.interval_fraction_precision), target);
        case Kind::kBinary: return FixedBytesToBinary(&interval, sizeof(interval), target);
        // Not a plain copy, although both sides use the same structure: all interval subtypes
        // share this kind, so a day-to-second value may be requested as hours alone.
        case Kind::kInterval:
            return WriteFixed<SQL_INTERVAL_STRUCT>(
                target, [&](SQL_INTERVAL_STRUCT& out) { return ConvertIntervalToInterval(interval, out, target); });
        default: RefuseAfterSize(target);
    }
}

SQLSMALLINT ConvertBinary(const BinaryValue& binary, Kind kind, ConversionTarget& target) {
    switch (kind) {
        case Kind::kChar:
        // The whole `BinaryValue` is passed because its `decoded` flag matters to character
        // output. The binary case below needs only the bytes.
        case Kind::kWChar: return BinaryToCharacter(binary, target);
        case Kind::kBinary: return BytesToBinary(binary.bytes, target);
        // Throws without storing a size first, so the length indicator keeps its earlier content,
        // unlike refusals that go through `RefuseAfterSize`.
        default: lumara::conversion::ThrowConversionNotSupported("convert_data");
    }
}

}  // namespace

SQLSMALLINT ConvertValue(const ColumnValue& value, ConversionTarget& target, WideTextCache* wide_cache,
                         uint64_t wide_cache_key) {
    const Kind kind = KindOf(target.c_type);
    // Checked before the value is looked at, so an unknown C type leaves both the data buffer and
    // the length indicator unwritten.
    if (kind == Kind::kUnsupported) lumara::conversion::ThrowConversionNotSupported("convert_data");
    // `index()` has just named the active alternative, so each `get_if` below yields a non-null
    // pointer and is dereferenced without a check. A constant that no longer matched its position
    // in the variant would select the wrong type.
    switch (value.index()) {
        case index::kInt16: return ConvertNumber(*std::get_if<index::kInt16>(&value), kind, target);
        case index::kUInt16: return ConvertNumber(*std::get_if<index::kUInt16>(&value), kind, target);
        case index::kInt32: return ConvertNumber(*std::get_if<index::kInt32>(&value), kind, target);
        case index::kUInt32: return ConvertNumber(*std::get_if<index::kUInt32>(&value), kind, target);
        case index::kFloat: return ConvertNumber(*std::get_if<index::kFloat>(&value), kind, target);
        case index::kDouble: return ConvertNumber(*std::get_if<index::kDouble>(&value), kind, target);
        case index::kUInt8: return ConvertNumber(*std::get_if<index::kUInt8>(&value), kind, target);
        case index::kInt8: return ConvertNumber(*std::get_if<index::kInt8>(&value), kind, target);
        case index::kInt64: return ConvertNumber(*std::get_if<index::kInt64>(&value), kind, target);
        case index::kUInt64: return ConvertNumber(*std::get_if<index::kUInt64>(&value), kind, target);
        case index::kText:
            return ConvertText(*std::get_if<index::kText>(&value), kind, target, wide_cache, wide_cache_key);
        case index::kTime: return ConvertTime(*std::get_if<index::kTime>(&value), kind, target);
        case index::kDate: return ConvertDate(*std::get_if<index::kDate>(&value), kind, target);
        case index::kNumeric: return ConvertNumericStruct(*std::get_if<index::kNumeric>(&value), kind, target);
        case index::kTimestamp: return ConvertTimestamp(*std::get_if<index::kTimestamp>(&value), kind, target);
        case index::kDecimalText:
            return ConvertDecimalText(std::get_if<index::kDecimalText>(&value)->text, kind, target);
        case index::kBit: return ConvertBit(*std::get_if<index::kBit>(&value), kind, target);
        case index::kBinary: return ConvertBinary(*std::get_if<index::kBinary>(&value), kind, target);
        case index::kGuid: return ConvertGuid(*std::get_if<index::kGuid>(&value), kind, target);
        case index::kInterval: return ConvertInterval(*std::get_if<index::kInterval>(&value), kind, target);
        // All twenty alternatives have a case, so this is reached only when the variant holds no
        // value, which happens if an earlier assignment to it threw; `index()` is then
        // `variant_npos`.
        default: throw std::runtime_error("bad variant access");
    }
}
