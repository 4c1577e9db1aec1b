/*
 * Fills ODBC interval structures from numbers and text. A number is checked for range, split into
 * sign and magnitude and stored in the one field its target type names. Text holding a single
 * number is split at the decimal point: the whole part takes the same path and the fraction digits
 * are added afterwards. Text with blanks, dashes or colons inside goes to the interval literal
 * parser instead. The conversion target carries the type, the precisions and the pending warning
 * through these steps, so the order in which that warning is cleared and set matters.
 */
#include "src/lib/conversion/interval_conversion.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/interval_text.h"
#include "src/lib/conversion/number_text.h"
#include "src/lib/conversion/numeric_targets.h"
#include "src/lib/conversion/text_operations.h"

namespace {

// Year and month share a union with the day-to-second fields, so the code decides which member is
// written. The other fields keep what they held.
void SetField(SQL_INTERVAL_STRUCT& out, int code, uint32_t value) noexcept {
    switch (code) {
        case SQL_IS_YEAR: out.intval.year_month.year = value; break;
        case SQL_IS_MONTH: out.intval.year_month.month = value; break;
        case SQL_IS_DAY: out.intval.day_second.day = value; break;
        case SQL_IS_HOUR: out.intval.day_second.hour = value; break;
        case SQL_IS_MINUTE: out.intval.day_second.minute = value; break;
        default: out.intval.day_second.second = value; break;
    }
}

}  // namespace

bool IsNegativeInterval(std::string_view text) {
    for (const char c : text) {
        if (!IsWhiteSpace(c)) return c == '-';
    }
    lumara::conversion::ThrowInvalidCharacterValue("IsNegativeInterval");
}

template <typename Source>
SQLSMALLINT ConvertFromArithmeticTypesToInterval(Source value, SQL_INTERVAL_STRUCT& out, ConversionTarget& target) {
    const int code = IntervalCTypeToCode(target.c_type);
    out.interval_type = static_cast<SQLINTERVAL>(code);
    if (code > SQL_IS_SECOND) lumara::conversion::ThrowConversionNotSupported("ConvertFromArithmeticTypesToInterval");
    const double as_double = static_cast<double>(value);
    // Also keeps the negation below well defined, since the smallest int64_t is already refused
    // here.
    if (!std::isfinite(as_double) || as_double > 4294967295.0 || as_double < -4294967295.0) {
        lumara::conversion::ThrowIntervalFieldOverflow("ConvertFromArithmeticTypesToInterval");
    }
    bool negative = false;
    // The sign comes from the value and not from the magnitude, so -0.25 seconds is negative with
    // a whole part of 0.
    if constexpr (std::is_signed_v<Source>) negative = value < 0;
    out.interval_sign = negative ? SQL_TRUE : SQL_FALSE;

    uint32_t magnitude = 0;
    if constexpr (std::is_floating_point_v<Source>) {
        ConvertNumberToIntegral(std::fabs(as_double), magnitude, target);
    } else if constexpr (std::is_signed_v<Source>) {
        const int64_t wide = value;
        ConvertNumberToIntegral(wide < 0 ? -wide : wide, magnitude, target);
    } else {
        ConvertNumberToIntegral(value, magnitude, target);
    }
    VerifyLeadingPrecisionAndThrow(magnitude, target.precision);
    if (code != SQL_IS_SECOND) {
        SetField(out, code, magnitude);
        return target.Result();
    }

    // The whole-number conversion warns about a cut fraction, but for seconds the fraction is kept
    // in its own field. Only digits lost there may warn again.
    target.ClearWarning();
    out.intval.day_second.fraction = 0;
    if constexpr (std::is_floating_point_v<Source>) {
        // The fraction's digits are those of the value's shortest decimal text: 1.1 has the fraction "1",
        // not the 0.10000000000000009 of its binary form, which would cut to 100000 with a truncation
        // warning for a fraction that was whole.
        char text[400];
        // Fixed notation never prints an exponent, and even the smallest double needs fewer than
        // 400 characters.
        const auto written =
            std::to_chars(std::begin(text), std::end(text), std::fabs(as_double), std::chars_format::fixed);
        const std::string_view shown(text, static_cast<std::size_t>(written.ptr - text));
        const std::size_t point = shown.find('.');
        // A whole value such as 2.0 is printed as "2" and keeps the fraction 0.
        if (point != std::string_view::npos) {
            out.intval.day_second.fraction = IntervalFractionFromDigits(shown.substr(point + 1), target);
        }
    }
    out.intval.day_second.second = magnitude;
    return target.Result();
}

SQLSMALLINT ConvertSingleFieldIntervalText(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view integral = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const bool fraction_is_digits = fraction.find_first_not_of("0123456789") == std::string_view::npos;
    const bool point_allowed = target.c_type == SQL_C_INTERVAL_SECOND;
    // An empty fraction passes this test, so a text without a point gets through; "1.5" for
    // minutes is refused rather than cut.
    if (!fraction_is_digits || (point != std::string_view::npos && !point_allowed)) {
        lumara::conversion::ThrowInvalidCharacterValue("ConvertSingleFieldIntervalText");
    }
    const int code = IntervalCTypeToCode(target.c_type);
    // Multi-field types end here with the error for bad text; the numeric conversion would report
    // them as an unsupported conversion.
    if (code < SQL_IS_YEAR || code > SQL_IS_SECOND) {
        lumara::conversion::ThrowInvalidCharacterValue("ConvertSingleFieldIntervalText");
    }
    const int64_t field = IntervalFieldFromDigits(integral);
    // Works on a local value so that a failure leaves the caller's structure untouched.
    SQL_INTERVAL_STRUCT value = ZeroInterval();
    ConvertFromArithmeticTypesToInterval<int64_t>(negative ? -field : field, value, target);
    if (code == SQL_IS_SECOND) {
        // Has to follow the numeric call, which sets the fraction to 0 and clears the warning. The
        // sign is set again because "-0.5" passes its whole part as the integer 0, which counts as
        // positive.
        value.intval.day_second.fraction = IntervalFractionFromDigits(fraction, target);
        value.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    }
    out = value;
    return target.Result();
}

SQLSMALLINT BitToInterval(uint8_t bit, SQL_INTERVAL_STRUCT& out, ConversionTarget& target) {
    return ConvertFromArithmeticTypesToInterval(static_cast<int8_t>(bit), out, target);
}

SQLSMALLINT DecimalTextToInterval(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target) {
    // Read as a double, "7.9" for minutes becomes 7 with a warning, where plain text with a point
    // is refused.
    if (target.c_type != SQL_C_INTERVAL_SECOND) {
        return ConvertFromArithmeticTypesToInterval(ParseFloatTextAcceptingDenormals<double>(text), out, target);
    }
    std::string normalized = NormalizeLeadingDecimalPoint(text);
    // The single-field reader knows no exponent, so "1.5E1" is first rewritten in plain digits as
    // 15. The trimmed view points into the string being replaced and must not be used after the
    // assignment.
    if (normalized.find_first_of("eE") != std::string::npos) {
        const std::string_view trimmed = TrimWhiteSpace(normalized);
        if (!IsPlainNumberText(trimmed)) lumara::conversion::ThrowInvalidCharacterValue("convert");
        normalized = PlainDecimalText(ParseDecimalText(trimmed));
    }
    return ConvertSingleFieldIntervalText(TrimWhiteSpace(normalized), out, target);
}

SQLSMALLINT TextToInterval(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target) {
    const std::string_view trimmed = TrimWhiteSpace(text);
    if (trimmed.empty()) lumara::conversion::ThrowInvalidCharacterValue("convert");
    std::string_view unsigned_part = trimmed;
    // Dropping the sign first keeps "-5" a single number, while "1-2" still counts as a literal.
    // The emptiness test above makes front() valid.
    if (unsigned_part.front() == '+' || unsigned_part.front() == '-') unsigned_part.remove_prefix(1);
    if (unsigned_part.find_first_of(" -:") != std::string_view::npos) return ParseIntervalText(trimmed, out, target);
    return ConvertSingleFieldIntervalText(trimmed, out, target);
}

// The template's body is visible only in this source file, so a further source type needs its own
// line here or its callers fail to link.
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<int8_t>(int8_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<uint8_t>(uint8_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<int16_t>(int16_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<uint16_t>(uint16_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<int32_t>(int32_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<uint32_t>(uint32_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<int64_t>(int64_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<uint64_t>(uint64_t, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<float>(float, SQL_INTERVAL_STRUCT&, ConversionTarget&);
template SQLSMALLINT ConvertFromArithmeticTypesToInterval<double>(double, SQL_INTERVAL_STRUCT&, ConversionTarget&);
