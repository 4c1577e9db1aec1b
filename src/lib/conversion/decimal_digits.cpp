#include "src/lib/conversion/decimal_digits.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/ascii_classes.h"
#include "src/lib/core/logger.h"

namespace {

using UInt128 = unsigned __int128;

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

UInt128 MagnitudeOf(const SQL_NUMERIC_STRUCT& numeric) noexcept {
    UInt128 value = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) value = (value << 8) | numeric.val[i];
    return value;
}

void StoreMagnitude(UInt128 value, SQL_NUMERIC_STRUCT& numeric) noexcept {
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
        numeric.val[i] = static_cast<SQLCHAR>(value & 0xFF);
        value >>= 8;
    }
}

std::string DecimalText(UInt128 value) {
    char buffer[40];
    int position = sizeof(buffer);
    do {
        buffer[--position] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return std::string(buffer + position, sizeof(buffer) - position);
}

// The digits the value needs: its scale plus the integer digits after leading zeros. Counting from the digit
// text alone would also count zeros that an exponent moved in front of the point ("0.05e1") or digits an
// exponent moved behind it ("123e-1" needs three digits, not four).
int32_t SignificantPrecision(const DecimalDigits& record) noexcept {
    const int32_t total = static_cast<int32_t>(record.digits.size());
    int32_t integer_digits = total - record.scale;
    int32_t first = 0;
    while (integer_digits > 0 && record.digits[static_cast<std::size_t>(first)] == '0') {
        ++first;
        --integer_digits;
    }
    return record.scale + (integer_digits > 0 ? integer_digits : 0);
}

}  // namespace

void ThrowOnNumericParseError(std::string_view text) {
    LOG_NOTHROW(Logger::TRACE, "ThrowOnNumericParseError", "Invalid character value:", text);
    lumara::conversion::ThrowInvalidCharacterValue("ThrowOnNumericParseError");
}

DecimalDigits ParseDecimalText(std::string_view text) {
    DecimalDigits record;
    ParseDecimalText(text, record);
    return record;
}

void ParseDecimalText(std::string_view text, DecimalDigits& result) {
    result.digits.clear();
    result.sign = 1;
    result.precision = 0;
    result.scale = 0;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && IsAsciiSpace(text[i])) ++i;
    if (i == size) ThrowOnNumericParseError(text);

    const char first = text[i];
    if (first == '-' || first == '+') ++i;
    bool seen_digit = false;
    while (i < size && text[i] == '0') {
        ++i;
        seen_digit = true;
    }

    int32_t fraction_digits = 0;
    bool seen_point = false;
    bool seen_exponent = false;
    bool seen_exponent_sign = false;
    bool seen_exponent_digit = false;
    bool negative_exponent = false;
    int32_t exponent = 0;
    for (; i < size && text[i] != ' '; ++i) {
        const char c = text[i];
        if (IsDigit(c) && !seen_exponent) {
            result.digits.push_back(c);
            if (seen_point) ++fraction_digits;
            seen_digit = true;
        } else if (c == '.' && !seen_point && !seen_exponent) {
            seen_point = true;
        } else if ((c == 'e' || c == 'E') && !seen_exponent) {
            seen_exponent = true;
        } else if ((c == '+' || c == '-') && seen_exponent && !seen_exponent_sign && !seen_exponent_digit) {
            seen_exponent_sign = true;
            negative_exponent = c == '-';
        } else if (IsDigit(c) && seen_exponent) {
            seen_exponent_digit = true;
            exponent = exponent * 10 + (c - '0');
            if (exponent > 1000) ThrowOnNumericParseError(text);
        } else {
            ThrowOnNumericParseError(text);
        }
    }
    while (i < size && text[i] == ' ') ++i;
    if (i != size || !seen_digit) ThrowOnNumericParseError(text);

    if (!negative_exponent) {
        const int32_t padding = exponent - fraction_digits;
        if (padding > 0) {
            result.digits.append(static_cast<std::size_t>(padding), '0');
            result.scale = 0;
        } else {
            result.scale = -padding;
        }
    } else {
        result.scale = fraction_digits + exponent;
    }
    result.precision = SignificantPrecision(result);
    result.sign = first == '-' ? 0 : 1;
}

void AdjustPrecisionAndScale(DecimalDigits& record, ConversionTarget& target) {
    // A numeric structure holds at most 38 digits, whatever precision the target asks for: a 39-digit value
    // such as a HUGEINT's 2^127 - 1 fits its 16 bytes but no precision it can report.
    const int32_t target_precision = std::min<int32_t>(target.precision, kMostDecimalDigits);
    const int32_t target_scale = target.scale;
    if (record.scale < target_scale) {
        record.digits.append(static_cast<std::size_t>(target_scale - record.scale), '0');
        record.scale = target_scale;
        record.precision = SignificantPrecision(record);
    }
    while (record.scale > target_scale && !record.digits.empty()) {
        const char dropped = record.digits.back();
        record.digits.pop_back();
        --record.scale;
        --record.precision;
        if (dropped != '0') {
            target.SetWarningIfNone(lumara::conversion::kStateFractionalTruncation,
                                    lumara::conversion::kFractionalDigitsTruncation);
        }
    }
    if (record.digits.empty()) record.digits.push_back('0');
    if (record.precision > target_precision && record.precision != record.scale) {
        target.ClearWarning();
        lumara::conversion::ThrowNumericOutOfRange("AdjustPrecisionAndScale");
    }
}

bool RoundToMostDecimalDigits(DecimalDigits& record) {
    // A trailing digit of the fraction beyond the digit text is one of the zeros an exponent moved in ("0e-50").
    while (record.precision > kMostDecimalDigits && record.scale > 0 &&
           (record.digits.empty() || record.digits.back() == '0')) {
        if (!record.digits.empty()) record.digits.pop_back();
        --record.scale;
        --record.precision;
    }
    const int32_t whole_digits = record.precision - record.scale;
    if (record.precision <= kMostDecimalDigits || whole_digits > kMostDecimalDigits) return false;

    const int32_t kept_scale = kMostDecimalDigits - whole_digits;
    const std::size_t dropped = static_cast<std::size_t>(record.scale - kept_scale);
    // Every digit may lie beyond the kept ones, the first dropped one a zero in front of them. The last digit is
    // not zero (trailing zeros are gone), so the value changes.
    record.digits.resize(dropped < record.digits.size() ? record.digits.size() - dropped : 0);
    record.scale = kept_scale;
    // The column the value is meant for rounds it again, to its own digits. Cut toward zero, the value keeps what
    // that rounding needs: whether the digits beyond the column's reach half of its last one. Only a last digit kept
    // of 0 or 5 could make a value cut look exactly like a whole or a half, and there the cut moves it one away
    // from zero (the digit becomes 1 or 6). So no carry arises, the whole digits stay those given, and a column of
    // fewer digits stores the value as if it had rounded the digits given.
    if (record.digits.empty()) record.digits.push_back('0');
    char& last = record.digits.back();
    if (last == '0' || last == '5') ++last;
    record.precision = SignificantPrecision(record);
    return true;
}

std::string PlainDecimalText(const DecimalDigits& record) {
    std::string digits = record.digits.empty() ? "0" : record.digits;
    if (record.scale > 0) {
        while (static_cast<int32_t>(digits.size()) <= record.scale) digits.insert(digits.begin(), '0');
        digits.insert(digits.end() - record.scale, '.');
    }
    if (record.sign == 0) digits.insert(digits.begin(), '-');
    return digits;
}

void TransformToNumeric128(const DecimalDigits& record, SQL_NUMERIC_STRUCT& numeric) {
    // Leading zeros add no magnitude: a zero scaled by an exponent ("0e35") still fits.
    const std::size_t first_significant = record.digits.find_first_not_of('0');
    const std::size_t significant =
        first_significant == std::string::npos ? 0 : record.digits.size() - first_significant;
    if (significant >= 40) lumara::conversion::ThrowNumericOutOfRange("TransformToNumeric128");
    UInt128 value = MagnitudeOf(numeric);
    for (const char c : record.digits) {
        UInt128 next;
        if (__builtin_mul_overflow(value, static_cast<UInt128>(10), &next) ||
            __builtin_add_overflow(next, static_cast<UInt128>(c - '0'), &next)) {
            lumara::conversion::ThrowNumericOutOfRange("TransformToNumeric128");
        }
        value = next;
    }
    StoreMagnitude(value, numeric);
}

void TransformToNumeric64(const DecimalDigits& record, SQL_NUMERIC_STRUCT& numeric) {
    uint64_t value = 0;
    for (const char c : record.digits) value = value * 10 + static_cast<uint64_t>(c - '0');
    for (int i = 0; i < 8; ++i) numeric.val[i] = static_cast<SQLCHAR>((value >> (8 * i)) & 0xFF);
}

void TransformToNumeric(const DecimalDigits& record, SQL_NUMERIC_STRUCT& numeric) {
    if (record.digits.size() > 18) {
        TransformToNumeric128(record, numeric);
    } else {
        TransformToNumeric64(record, numeric);
    }
}

IntegralValue NumericToIntegralValue(const SQL_NUMERIC_STRUCT& numeric, uint64_t positive_limit,
                                     uint64_t negative_limit, ConversionTarget& target) {
    UInt128 magnitude = MagnitudeOf(numeric);
    bool lost_fraction = false;
    for (int step = 0; step < numeric.scale; ++step) {
        if (magnitude % 10 != 0) lost_fraction = true;
        magnitude /= 10;
    }
    if ((magnitude >> 64) != 0) lumara::conversion::ThrowNumericOutOfRange("NumericToIntegralValue");
    uint64_t value = static_cast<uint64_t>(magnitude);
    for (int step = 0; step < -numeric.scale; ++step) {
        if (value > 1844674407370955161ULL) lumara::conversion::ThrowNumericOutOfRange("NumericToIntegralValue");
        value *= 10;
    }
    IntegralValue result;
    result.negative = numeric.sign == 0 && value != 0;
    result.magnitude = value;
    if (value > (result.negative ? negative_limit : positive_limit)) {
        lumara::conversion::ThrowNumericOutOfRange("NumericToIntegralValue");
    }
    if (lost_fraction) {
        target.SetWarningIfNone(lumara::conversion::kStateFractionalTruncation,
                                lumara::conversion::kFractionalTruncation);
    }
    return result;
}

std::string NumericToString(const SQL_NUMERIC_STRUCT& numeric) {
    if (numeric.precision == 0) return "0";
    const std::string digits = DecimalText(MagnitudeOf(numeric));
    const int32_t digit_count = static_cast<int32_t>(digits.size());
    const int32_t scale = numeric.scale;
    std::string text;
    text.reserve(digits.size() + 4 + (scale < 0 ? -scale : scale));
    if (numeric.sign == 0) text.push_back('-');
    if (scale <= 0) {
        text += digits;
        if (scale < 0 && digits != "0") text.append(static_cast<std::size_t>(-scale), '0');
        return text;
    }
    // The value is defined by magnitude and scale alone, so every digit of the magnitude is written even
    // when the structure claims a smaller precision.
    const int32_t integer_digits = digit_count - scale;
    if (integer_digits < 1) {
        text.push_back('0');
        text.push_back('.');
        text.append(static_cast<std::size_t>(-integer_digits), '0');
        text += digits;
    } else {
        text.append(digits, 0, static_cast<std::size_t>(integer_digits));
        text.push_back('.');
        text.append(digits, static_cast<std::size_t>(integer_digits), std::string::npos);
    }
    return text;
}

bool IsPlainNumberText(std::string_view text, bool* has_exponent) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && IsAsciiSpace(text[i])) ++i;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    bool seen_point = false;
    bool seen_exponent = false;
    bool seen_exponent_sign = false;
    int mantissa_digits = 0;
    int exponent_digits = 0;
    for (; i < size && text[i] != ' '; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            (seen_exponent ? exponent_digits : mantissa_digits) += 1;
        } else if (c == '.' && !seen_point && !seen_exponent) {
            seen_point = true;
        } else if ((c == 'e' || c == 'E') && !seen_exponent) {
            seen_exponent = true;
        } else if ((c == '+' || c == '-') && seen_exponent && !seen_exponent_sign && exponent_digits == 0 &&
                   (text[i - 1] == 'e' || text[i - 1] == 'E')) {
            seen_exponent_sign = true;
        } else {
            return false;
        }
    }
    for (; i < size; ++i) {
        if (text[i] != ' ') return false;
    }
    if (has_exponent != nullptr) *has_exponent = seen_exponent;
    return mantissa_digits > 0 && (!seen_exponent || exponent_digits > 0);
}

bool IsHexFloatText(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (text.size() < i + 2 || text[i] != '0' || (text[i + 1] != 'x' && text[i + 1] != 'X')) return false;
    i += 2;
    if (i >= text.size()) return false;
    return text.find_first_of("pP", i) != std::string_view::npos;
}

bool IsNanOrInfinityText(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    std::string lowered(text);
    for (char& c : lowered) c = AsciiLower(c);
    return lowered == "nan" || lowered == "inf" || lowered == "infinity";
}
