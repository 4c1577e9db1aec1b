/*
 * Reads text into integers, floating values, bits, numeric structures and GUIDs. Integers and
 * floating values first try std::from_chars on the text itself; what that does not take goes to
 * the C library's functions on a NUL-terminated copy under the classic locale, where errors and
 * special cases are told apart. The target's trusted_text flag decides whether the form of a text
 * is checked beforehand, and the target also carries the truncation warning that the functions
 * set, clear and return through Result.
 */
#include "src/lib/conversion/number_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "src/lib/conversion/c_locale.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/interval_conversion.h"
#include "src/lib/conversion/numeric_targets.h"
#include "src/lib/conversion/text_operations.h"

namespace {

// The text must begin at the point. ".00" and a lone "." pass, while an empty text does not.
bool OnlyZerosAfterPoint(std::string_view rest) noexcept {
    if (rest.empty() || rest.front() != '.') return false;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] != '0') return false;
    }
    return true;
}

int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Skips leading white space because strtoull_l does so too and would accept a minus behind it.
bool StartsWithMinus(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i])) ++i;
    return i < text.size() && text[i] == '-';
}

// Plain integer text ("-?[0-9]+") whose value fits T, as the service writes integer cells, read without
// copies or locale; false for every other text, which the C library's reading then takes with its own
// errors and warnings.
template <typename T>
bool TryReadPlainInteger(std::string_view text, T& out) noexcept {
    using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
    Wide value = 0;
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    // The text is read in 64 bits first and then tested against T, so "300" for int8_t is turned
    // down here and gets its range error from the slower path. On failure out stays untouched.
    if (error != std::errc() || end != last || !std::in_range<T>(value)) return false;
    out = static_cast<T>(value);
    return true;
}

// The same for floating text: only a finite, normal result is taken; zero, subnormal, infinite and NaN
// results and any text the reading does not consume whole go the C library's way, which tells underflow
// and the special forms apart.
template <typename T>
bool TryReadPlainFloating(std::string_view text, T& out) noexcept {
    T value = 0;
    const char* const last = text.data() + text.size();
    // from_chars takes neither leading white space nor a plus sign, so such texts also fall to the
    // C library.
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last || !std::isnormal(value)) return false;
    out = value;
    return true;
}

}  // namespace

// Returns the 64 bits together with the number of characters read, so the caller can judge what
// follows the digits. For a signed reading the bits are the two's complement form and have to be
// cast back to int64_t.
ConvertedInteger ConvertionWrapper(std::string_view text, bool is_signed) {
    const NulTerminatedText copy(text);
    const char* begin = copy.c_str();
    char* end = nullptr;
    // The C functions leave errno alone on success, so an old value would look like an error of
    // this call.
    errno = 0;
    ConvertedInteger result;
    if (is_signed) {
        result.bits = static_cast<uint64_t>(strtoll_l(begin, &end, 10, ClassicCLocale()));
    } else {
        result.bits = strtoull_l(begin, &end, 10, ClassicCLocale());
    }
    const int error = errno;
    if (end == begin) lumara::conversion::ThrowInvalidCharacterValue("ConvertionWrapper");
    if (error == ERANGE) lumara::conversion::ThrowNumericOutOfRange("ConvertionWrapper");
    if (error != 0) throw std::runtime_error("Unknown error occurred during integral conversion.");
    // Counts leading white space and the sign as well as the digits, so it is an offset into the
    // given text.
    result.consumed = static_cast<std::size_t>(end - begin);
    return result;
}

// Reads the whole part and then judges the rest: "12.00" gives 12, "12.50" gives 12 with a
// warning, and "1e3" is read again as a double.
template <typename T>
SQLSMALLINT StringToIntegralProxy(std::string_view text, T& out, ConversionTarget& target) {
    if (TryReadPlainInteger(text, out)) return target.Result();
    const NulTerminatedText normalized(text, LeadingDecimalPointPosition(text));
    const std::string_view work(normalized.c_str(), normalized.size());
    const ConvertedInteger converted = ConvertionWrapper(work, std::is_signed_v<T>);
    const std::string_view rest = work.substr(converted.consumed);
    if (!rest.empty() && !OnlyZerosAfterPoint(rest)) {
        // Only the form of a cell from the service is trusted: what follows the digits must be the rest of
        // the same number (a fraction or an exponent), never other characters read as if absent.
        const std::string_view number = TrimNumberText(work);
        bool has_exponent = false;
        if (!IsPlainNumberText(number, &has_exponent)) {
            lumara::conversion::ThrowInvalidCharacterValue("StringToIntegralProxy");
        }
        if (has_exponent) {
            // The digits in front of an exponent are not the value: "1e3" would otherwise come out
            // as 1.
            return ConvertNumberToIntegral(ParseFloatTextAcceptingDenormals<double>(number), out, target);
        }
        target.SetWarningIfNone(lumara::conversion::kStateFractionalTruncation,
                                lumara::conversion::kFractionalTruncation);
    }
    bool fits;
    if constexpr (std::is_signed_v<T>) {
        // Tests the 64-bit value against the narrower type before the cast below, which would drop
        // the high bits without notice.
        fits = std::in_range<T>(static_cast<int64_t>(converted.bits));
    } else {
        // strtoull negates a "-" value modulo 2^64; a negative value must not wrap into range.
        const bool negative = converted.bits != 0 && StartsWithMinus(work);
        fits = !negative && converted.bits <= std::numeric_limits<T>::max();
    }
    if (!fits) {
        // A cut fraction may already have set the warning: "300.5" for int8_t is warned about
        // first and then fails on its range, and the error must not leave that warning behind.
        target.ClearWarning();
        lumara::conversion::ThrowNumericOutOfRange("StringToIntegralProxy");
    }
    if constexpr (std::is_signed_v<T>) {
        out = static_cast<T>(static_cast<int64_t>(converted.bits));
    } else {
        out = static_cast<T>(converted.bits);
    }
    return target.Result();
}

// Checks the form of the whole trimmed text before any digit is read, then joins
// StringToIntegralProxy for text without an exponent.
template <typename T>
SQLSMALLINT StringToIntegralProxyUnsafe(std::string_view text, T& out, ConversionTarget& target) {
    // A negative text is refused by its whole part, not by its sign: -0.5 into an unsigned type is 0 with a
    // cut fraction, as for a signed one.
    const std::string_view trimmed = TrimNumberText(text);
    bool has_exponent = false;
    if (!IsPlainNumberText(trimmed, &has_exponent)) {
        lumara::conversion::ThrowInvalidCharacterValue("StringToIntegralProxyUnsafe");
    }
    // Decided before ConvertionWrapper sees the digits, as the part before the exponent may not
    // fit 64 bits although the value does: 99999999999999999999e-10 is about 1e10.
    if (has_exponent) {
        const double value = ParseFloatTextAcceptingDenormals<double>(trimmed);
        return ConvertNumberToIntegral(value, out, target);
    }
    return StringToIntegralProxy(trimmed, out, target);
}

// Returns a value only if the whole text was read. Leading white space is skipped by the C
// library, but characters left after the number are refused.
template <typename T>
T ParseFloatTextAcceptingDenormals(std::string_view text) {
    T fast;
    if (TryReadPlainFloating(text, fast)) return fast;
    const NulTerminatedText copy(text);
    const char* begin = copy.c_str();
    char* end = nullptr;
    errno = 0;
    T value;
    // A float is read directly, since going through double would round twice and could give a
    // neighbouring value.
    if constexpr (std::is_same_v<T, float>) {
        value = strtof_l(begin, &end, ClassicCLocale());
    } else {
        value = strtod_l(begin, &end, ClassicCLocale());
    }
    const int error = errno;
    if (end == begin) lumara::conversion::ThrowInvalidCharacterValue("ParseFloatTextAcceptingDenormals");
    if (error == ERANGE) {
        // ERANGE can stand for overflow, underflow to zero or a subnormal result, and only the
        // last is kept. For float, 1e-40 is accepted while 1e50 and 1e-60 are out of range.
        const bool subnormal = std::isfinite(value) && value != 0 && std::fabs(value) < std::numeric_limits<T>::min();
        if (!subnormal) lumara::conversion::ThrowNumericOutOfRange("ParseFloatTextAcceptingDenormals");
    }
    if (*end != '\0') lumara::conversion::ThrowInvalidCharacterValue("ParseFloatTextAcceptingDenormals");
    return value;
}

template <typename T>
SQLSMALLINT TextToFloating(std::string_view text, T& out, ConversionTarget& target) {
    if (target.trusted_text) {
        out = ParseFloatTextAcceptingDenormals<T>(text);
        return target.Result();
    }
    const std::string_view trimmed = TrimNumberText(text);
    // The form is checked because strtod_l accepts more than these three forms, such as "nan"
    // followed by characters in parentheses.
    if (!IsPlainNumberText(trimmed) && !IsHexFloatText(trimmed) && !IsNanOrInfinityText(trimmed)) {
        lumara::conversion::ThrowInvalidCharacterValue("convert");
    }
    out = ParseFloatTextAcceptingDenormals<T>(trimmed);
    return target.Result();
}

// Ignores what the two readers return, because the warning may still change below; the result is
// taken from the target at the end.
template <typename T>
SQLSMALLINT TextToIntegral(std::string_view text, bool is_decimal_text, T& out, ConversionTarget& target) {
    if (target.trusted_text) {
        StringToIntegralProxy(text, out, target);
    } else {
        StringToIntegralProxyUnsafe(text, out, target);
    }
    // For decimal text a warning needs a point to explain it, so without one the text is refused.
    // If only zeros follow the point nothing was lost and the warning goes. Text with an exponent
    // is left out, since its digits do not show what was cut.
    if (is_decimal_text && target.has_warning && text.find_first_of("eE") == std::string_view::npos) {
        const std::size_t point = text.find('.');
        if (point == std::string_view::npos) {
            target.ClearWarning();
            lumara::conversion::ThrowInvalidCharacterValue("convert");
        }
        if (OnlyZerosAfterPoint(text.substr(point))) target.ClearWarning();
    }
    return target.Result();
}

SQLSMALLINT TextToBit(std::string_view text, bool is_decimal_text, uint8_t& out, ConversionTarget& target) {
    int8_t byte = 0;
    TextToIntegral(text, is_decimal_text, byte, target);
    // The text is passed on as well because the byte cannot show every sign: -0.5 and 0.5 both
    // leave 0. Values outside the range of int8_t have already failed in TextToIntegral.
    CheckBooleanAndThrow(byte, target, IsNegativeInterval(text));
    out = static_cast<uint8_t>(byte);
    return target.Result();
}

SQLSMALLINT TextToNumeric(std::string_view text, bool is_decimal_text, SQL_NUMERIC_STRUCT& out,
                          ConversionTarget& target) {
    if (!is_decimal_text && !target.trusted_text && !IsPlainNumberText(text)) {
        lumara::conversion::ThrowInvalidCharacterValue("convert");
    }
    // Cleared only after the form check, so a text refused there leaves out as it was.
    out = SQL_NUMERIC_STRUCT{};
    return DecimalTextToNumericStruct(text, out, target);
}

SQLSMALLINT TextToGuid(std::string_view text, SQLGUID& out, ConversionTarget& target) {
    // Exactly 8-4-4-4-12 hexadecimal digits: a scanner pattern would also take shorter fields or a sign.
    const std::string_view trimmed = TrimNumberText(text);
    // This length makes the indexing below stay in bounds: 16 pairs of digits and 4 dashes are
    // exactly 36 characters.
    if (trimmed.size() != 36) lumara::conversion::ThrowInvalidCharacterValue("convert");
    uint8_t bytes[16];
    std::size_t position = 0;
    for (uint8_t& byte : bytes) {
        // A dash can stand only before a pair, so testing at the start of each byte finds all
        // four.
        if (position == 8 || position == 13 || position == 18 || position == 23) {
            if (trimmed[position] != '-') lumara::conversion::ThrowInvalidCharacterValue("convert");
            ++position;
        }
        const int high = HexDigitValue(trimmed[position]);
        const int low = HexDigitValue(trimmed[position + 1]);
        if (high < 0 || low < 0) lumara::conversion::ThrowInvalidCharacterValue("convert");
        byte = static_cast<uint8_t>(high * 16 + low);
        position += 2;
    }
    // Nothing is written to out until every digit has been checked. The first three fields are
    // numbers built from the high byte down, whatever the host's byte order: "00112233-4455" gives
    // 0x00112233 and 0x4455. Data4 is a plain byte array and keeps the text's order.
    out.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    out.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    out.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) out.Data4[i] = bytes[8 + i];
    return target.Result();
}

// The template bodies are in this source file, so other files can link only to the types
// instantiated here; a further integer type needs its own line below.
#define LUMARA_INTEGRAL_TEXT_INSTANCES(T)                                                         \
    template SQLSMALLINT StringToIntegralProxy<T>(std::string_view, T&, ConversionTarget&);       \
    template SQLSMALLINT StringToIntegralProxyUnsafe<T>(std::string_view, T&, ConversionTarget&); \
    template SQLSMALLINT TextToIntegral<T>(std::string_view, bool, T&, ConversionTarget&);
LUMARA_INTEGRAL_TEXT_INSTANCES(int8_t)
LUMARA_INTEGRAL_TEXT_INSTANCES(uint8_t)
LUMARA_INTEGRAL_TEXT_INSTANCES(int16_t)
LUMARA_INTEGRAL_TEXT_INSTANCES(uint16_t)
LUMARA_INTEGRAL_TEXT_INSTANCES(int32_t)
LUMARA_INTEGRAL_TEXT_INSTANCES(uint32_t)
LUMARA_INTEGRAL_TEXT_INSTANCES(int64_t)
LUMARA_INTEGRAL_TEXT_INSTANCES(uint64_t)
#undef LUMARA_INTEGRAL_TEXT_INSTANCES

template float ParseFloatTextAcceptingDenormals<float>(std::string_view);
template double ParseFloatTextAcceptingDenormals<double>(std::string_view);
template SQLSMALLINT TextToFloating<float>(std::string_view, float&, ConversionTarget&);
template SQLSMALLINT TextToFloating<double>(std::string_view, double&, ConversionTarget&);
