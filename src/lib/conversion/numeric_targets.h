#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/decimal_digits.h"

// Numbers into the numeric C types (integral of every width, SQL_C_FLOAT, SQL_C_DOUBLE, SQL_C_BIT,
// SQL_C_NUMERIC), following ODBC's SQL-to-C rules: a value the target cannot hold is refused with "22003",
// cut fractional digits give the warning "01S07" and the cut value is still stored. The functions write
// only their destination and the target's warning; each answers the target's result (1 with a warning).
// They serve the result conversions and the execution-parameter code alike.

// The shortest text that reads back as the float or double (see DoubleToGeneralText): "123456790", "0.1",
// "0.30000000000000004".
std::string FloatToText(float value);
std::string FloatToText(double value);
// The same texts written into `buffer`, for a caller that renders many values without allocating.
std::string_view FloatToText(float value, char (&buffer)[64]);
std::string_view FloatToText(double value, char (&buffer)[64]);

// The bit rule: the byte must be 0 or 1, and a negative source must not have had a fraction cut.
// Otherwise clears the warning and throws "22003".
void CheckBooleanAndThrow(int8_t value, ConversionTarget& target, bool source_is_negative);

// The decimal digits of a number (floating values through their FloatToText text).
DecimalDigits DecimalDigitsFromNumber(int64_t value);
DecimalDigits DecimalDigitsFromNumber(uint64_t value);
DecimalDigits DecimalDigitsFromNumber(float value);
DecimalDigits DecimalDigitsFromNumber(double value);

// Decimal text to SQL_NUMERIC_STRUCT with the target's precision and scale.
SQLSMALLINT DecimalTextToNumericStruct(std::string_view text, SQL_NUMERIC_STRUCT& numeric, ConversionTarget& target);
// Packs a record (adjusted in place) with the target's precision and scale.
SQLSMALLINT DecimalDigitsToNumericStruct(DecimalDigits& record, SQL_NUMERIC_STRUCT& numeric, ConversionTarget& target);

// A finite floating value, through its shortest exact text (that of a float when `single_precision`), to
// SQL_C_NUMERIC.
SQLSMALLINT FloatingToNumericStruct(double value, bool single_precision, SQL_NUMERIC_STRUCT& numeric,
                                    ConversionTarget& target);

// SQL_NUMERIC_STRUCT sources.
SQLSMALLINT NumericToFloat(const SQL_NUMERIC_STRUCT& numeric, float& out, ConversionTarget& target);
SQLSMALLINT NumericToDouble(const SQL_NUMERIC_STRUCT& numeric, double& out, ConversionTarget& target);
SQLSMALLINT NumericToBit(const SQL_NUMERIC_STRUCT& numeric, uint8_t& out, ConversionTarget& target);
SQLSMALLINT NumericToNumeric(const SQL_NUMERIC_STRUCT& numeric, SQL_NUMERIC_STRUCT& out, ConversionTarget& target);

// Double to float: "22003" beyond the float range (infinities included); NaN passes.
SQLSMALLINT DoubleToFloat(double value, float& out, ConversionTarget& target);

namespace numeric_detail {

template <typename T>
constexpr bool kIsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The fraction-cut warning of floating sources.
inline void SetFractionWarning(ConversionTarget& target) {
    target.SetWarningIfNone(lumara::conversion::kStateFractionalTruncation, lumara::conversion::kFractionalTruncation);
}

// Lower and upper limits of an integral type as doubles: the upper one is exclusive (2^bits for
// unsigned types, 2^(bits-1) for signed ones), which a double represents exactly.
template <typename T>
constexpr double ExclusiveUpperLimit() {
    return std::is_signed_v<T> ? -static_cast<double>(std::numeric_limits<T>::min())
                               : static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
}

}  // namespace numeric_detail

// Integral or floating source to an integral target. Integral values are stored when they fit, else
// "22003". Floating values are truncated toward zero; NaN or a truncated value outside the target's range
// is refused with "22003"; a cut fraction sets "01S07".
template <typename Target, typename Source>
SQLSMALLINT ConvertNumberToIntegral(Source value, Target& out, ConversionTarget& target) {
    static_assert(std::is_integral_v<Target> && numeric_detail::kIsNumber<Source>);
    if constexpr (std::is_floating_point_v<Source>) {
        const double source = static_cast<double>(value);
        const double truncated = std::trunc(source);
        if (std::isnan(source) || truncated < static_cast<double>(std::numeric_limits<Target>::min()) ||
            truncated >= numeric_detail::ExclusiveUpperLimit<Target>()) {
            lumara::conversion::ThrowNumericOutOfRange("convert");
        }
        out = static_cast<Target>(truncated);
        if (truncated != source) numeric_detail::SetFractionWarning(target);
    } else {
        if (!std::in_range<Target>(value)) lumara::conversion::ThrowNumericOutOfRange("convert");
        out = static_cast<Target>(value);
    }
    return target.Result();
}

// Integral source to SQL_C_FLOAT or SQL_C_DOUBLE (rounding to nearest, never refused); float to double
// exactly; double to float through DoubleToFloat.
template <typename Target, typename Source>
SQLSMALLINT ConvertNumberToFloating(Source value, Target& out, ConversionTarget& target) {
    static_assert(std::is_floating_point_v<Target> && numeric_detail::kIsNumber<Source>);
    if constexpr (std::is_same_v<Target, float> && std::is_same_v<Source, double>) {
        return DoubleToFloat(value, out, target);
    } else {
        out = static_cast<Target>(value);
        return target.Result();
    }
}

// Number to SQL_C_BIT: through a signed 8-bit value, then the bit rule.
template <typename Source>
SQLSMALLINT ConvertNumberToBit(Source value, uint8_t& out, ConversionTarget& target) {
    int8_t byte = 0;
    ConvertNumberToIntegral(value, byte, target);
    bool negative = false;
    if constexpr (std::is_signed_v<Source>) negative = value < 0;
    CheckBooleanAndThrow(byte, target, negative);
    out = static_cast<uint8_t>(byte);
    return target.Result();
}

// Number to SQL_C_NUMERIC with the target's precision and scale.
template <typename Source>
SQLSMALLINT ConvertNumberToNumeric(Source value, SQL_NUMERIC_STRUCT& out, ConversionTarget& target) {
    if constexpr (std::is_floating_point_v<Source>) {
        if (!std::isfinite(value)) lumara::conversion::ThrowNumericOutOfRange("convert");
        return FloatingToNumericStruct(static_cast<double>(value), std::is_same_v<Source, float>, out, target);
    } else {
        using Wide = std::conditional_t<std::is_signed_v<Source>, int64_t, uint64_t>;
        const Wide wide = static_cast<Wide>(value);
        if (target.scale != 0) {
            DecimalDigits record = DecimalDigitsFromNumber(wide);
            return DecimalDigitsToNumericStruct(record, out, target);
        }
        uint64_t magnitude;
        if constexpr (std::is_signed_v<Source>) {
            magnitude = wide < 0 ? 0 - static_cast<uint64_t>(wide) : static_cast<uint64_t>(wide);
        } else {
            magnitude = wide;
        }
        int digit_count = 1;
        for (uint64_t rest = magnitude / 10; rest != 0; rest /= 10) ++digit_count;
        if (target.precision < digit_count) lumara::conversion::ThrowNumericOutOfRange("convert");
        out.precision = static_cast<SQLCHAR>(target.precision);
        out.scale = static_cast<SQLSCHAR>(target.scale);
        out.sign = wide < 0 ? 0 : 1;
        for (int i = 0; i < 8; ++i) out.val[i] = static_cast<SQLCHAR>((magnitude >> (8 * i)) & 0xFF);
        return target.Result();
    }
}

// SQL_NUMERIC_STRUCT to an integral target: fraction cut with "01S07", "22003" beyond the target's limits.
template <typename Target>
SQLSMALLINT NumericToIntegral(const SQL_NUMERIC_STRUCT& numeric, Target& out, ConversionTarget& target) {
    static_assert(std::is_integral_v<Target>);
    const uint64_t positive_limit = static_cast<uint64_t>(std::numeric_limits<Target>::max());
    uint64_t negative_limit = 0;
    if constexpr (std::is_signed_v<Target>) {
        negative_limit = static_cast<uint64_t>(std::numeric_limits<Target>::max()) + 1;
    }
    const IntegralValue value = NumericToIntegralValue(numeric, positive_limit, negative_limit, target);
    if (value.negative) {
        out = static_cast<Target>(0 - value.magnitude);
    } else {
        out = static_cast<Target>(value.magnitude);
    }
    return target.Result();
}
