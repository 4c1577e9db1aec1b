/*
 * Converts numbers, decimal text and SQL_NUMERIC_STRUCT values to text, floating, bit and
 * numeric-structure targets. A value bound for a structure becomes a DecimalDigits record, which
 * is fitted to the target's precision and scale and then packed; a structure that already matches
 * is copied instead. Refusals are thrown, while warnings collect on the target, so Result() is
 * read last, after the steps that may set one.
 */
#include "src/lib/conversion/numeric_targets.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "compat/thread/per_thread.h"
#include "src/lib/conversion/general_double_text.h"
#include "src/lib/conversion/number_text.h"

namespace {

// The largest uint64_t has 20 digits, so 24 bytes suffice. std::to_chars writes no terminator,
// hence the digits are taken up to result.ptr. Zero gives "0" with precision 1.
DecimalDigits DigitsOfMagnitude(uint64_t magnitude, bool negative) {
    DecimalDigits record;
    record.sign = negative ? 0 : 1;
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), magnitude);
    record.digits.assign(buffer, result.ptr);
    record.precision = static_cast<int32_t>(record.digits.size());
    record.scale = 0;
    return record;
}

}  // namespace

std::string FloatToText(float value) {
    char buffer[64];
    return std::string(FloatToGeneralText(value, buffer));
}
std::string FloatToText(double value) {
    char buffer[64];
    return std::string(DoubleToGeneralText(value, buffer));
}
std::string_view FloatToText(float value, char (&buffer)[64]) {
    return FloatToGeneralText(value, buffer);
}
std::string_view FloatToText(double value, char (&buffer)[64]) {
    return DoubleToGeneralText(value, buffer);
}

// The warning is the only trace of a cut fraction, so the caller must convert first. -0.5 arrives
// as byte 0 with a warning and is refused; -0.0 arrives without one and passes.
void CheckBooleanAndThrow(int8_t value, ConversionTarget& target, bool source_is_negative) {
    const bool is_bit = value == 0 || value == 1;
    if (!is_bit || (source_is_negative && target.has_warning)) {
        target.ClearWarning();
        lumara::conversion::ThrowNumericOutOfRange("CheckBooleanAndThrow");
    }
}

DecimalDigits DecimalDigitsFromNumber(int64_t value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest int64_t valid: its magnitude 2^63 does
    // not fit the signed type.
    return DigitsOfMagnitude(negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), negative);
}

DecimalDigits DecimalDigitsFromNumber(uint64_t value) {
    return DigitsOfMagnitude(value, false);
}
DecimalDigits DecimalDigitsFromNumber(float value) {
    // The float overload matters: 0.1f gives the digits of "0.1", but widened to double it would
    // give "0.10000000149011612".
    return ParseDecimalText(FloatToText(value));
}
DecimalDigits DecimalDigitsFromNumber(double value) {
    return ParseDecimalText(FloatToText(value));
}

// The order matters: the record is fitted before it is packed, and the sign is settled last
// because the zero test reads the packed bytes.
SQLSMALLINT DecimalDigitsToNumericStruct(DecimalDigits& record, SQL_NUMERIC_STRUCT& numeric, ConversionTarget& target) {
    AdjustPrecisionAndScale(record, target);
    TransformToNumeric(record, numeric);
    numeric.precision = static_cast<SQLCHAR>(target.precision & 0xFF);
    // The mask keeps a negative scale intact: -2 becomes 254, which the signed byte reads as -2
    // again.
    numeric.scale = static_cast<SQLSCHAR>(target.scale & 0xFF);
    // A value cut to zero is zero: a structure has no negative zero, and -0.4 read as a whole number is 0.
    const bool zero =
        std::all_of(std::begin(numeric.val), std::end(numeric.val), [](SQLCHAR byte) { return byte == 0; });
    numeric.sign = zero ? 1 : static_cast<SQLCHAR>(record.sign);
    return target.Result();
}

SQLSMALLINT FloatingToNumericStruct(double value, bool single_precision, SQL_NUMERIC_STRUCT& numeric,
                                    ConversionTarget& target) {
    char buffer[64];
    // Casting back to float loses nothing when the value was widened from one, and it restores the
    // short float text.
    const std::string_view text =
        single_precision ? FloatToGeneralText(static_cast<float>(value), buffer) : DoubleToGeneralText(value, buffer);
    constinit static compat::thread::PerThread<DecimalDigits> records;
    DecimalDigits& record = records.Get();
    ParseDecimalText(text, record);
    return DecimalDigitsToNumericStruct(record, numeric, target);
}

SQLSMALLINT DecimalTextToNumericStruct(std::string_view text, SQL_NUMERIC_STRUCT& numeric, ConversionTarget& target) {
    // The working record is kept per thread so that converting a cell allocates nothing once warm, and where the
    // process's exit leaves it (compat/thread/per_thread.h): a program's exit handler may still convert a cell.
    constinit static compat::thread::PerThread<DecimalDigits> records;
    DecimalDigits& record = records.Get();
    ParseDecimalText(text, record);
    return DecimalDigitsToNumericStruct(record, numeric, target);
}

SQLSMALLINT NumericToFloat(const SQL_NUMERIC_STRUCT& numeric, float& out, ConversionTarget& target) {
    // Parsing straight to float rounds once; going through double could round twice.
    out = ParseFloatTextAcceptingDenormals<float>(NumericToString(numeric));
    return target.Result();
}

SQLSMALLINT NumericToDouble(const SQL_NUMERIC_STRUCT& numeric, double& out, ConversionTarget& target) {
    out = ParseFloatTextAcceptingDenormals<double>(NumericToString(numeric));
    return target.Result();
}

SQLSMALLINT NumericToBit(const SQL_NUMERIC_STRUCT& numeric, uint8_t& out, ConversionTarget& target) {
    // The limits are those of a signed byte, so the narrowing below cannot lose bits; 0 and 1 are
    // picked out afterwards.
    const IntegralValue value = NumericToIntegralValue(numeric, 127, 128, target);
    const int8_t byte =
        value.negative ? static_cast<int8_t>(0 - value.magnitude) : static_cast<int8_t>(value.magnitude);
    // The structure's own sign is passed, so -0.4 still counts as negative after its whole part
    // became 0, and is refused.
    CheckBooleanAndThrow(byte, target, numeric.sign == 0);
    out = static_cast<uint8_t>(byte);
    return target.Result();
}

SQLSMALLINT NumericToNumeric(const SQL_NUMERIC_STRUCT& numeric, SQL_NUMERIC_STRUCT& out, ConversionTarget& target) {
    // Equal precision and scale need no digit work. Otherwise the value is rescaled through text:
    // 123.45 at scale 1 becomes 123.4 with a warning.
    if (numeric.precision == target.precision && numeric.scale == target.scale) {
        std::memcpy(&out, &numeric, sizeof(out));
        return target.Result();
    }
    return DecimalTextToNumericStruct(NumericToString(numeric), out, target);
}

SQLSMALLINT DoubleToFloat(double value, float& out, ConversionTarget& target) {
    constexpr double kFloatMax = 3.4028234663852886e38;
    // The check must precede the cast, since casting a double beyond float's range is undefined.
    // Both comparisons are false for NaN, which therefore passes.
    if (value > kFloatMax || value < -kFloatMax) lumara::conversion::ThrowNumericOutOfRange("convert");
    out = static_cast<float>(value);
    return target.Result();
}
