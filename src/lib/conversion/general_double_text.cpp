#include "src/lib/conversion/general_double_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Significant digits that always name one double alone: a text of at most 15 reads back as a double whose
// shortest digits are that text's own.
constexpr int kAlwaysExactDigits = 15;
// The powers of ten from which %g with a type's most digits (17 for a double, 9 for a float) writes the
// exponent form.
constexpr int kDoubleExponentFrom = 17;
constexpr int kFloatExponentFrom = 9;

// The significant digits of a magnitude (no sign) and the power of ten of the first one. The array leaves
// room past the digits for whole 32-byte copies from any of them.
struct Digits {
    char digits[56] = {};
    int count = 0;
    int exponent = 0;
};

// Zeros, infinities and NaN: "0", "-0", "inf", "-inf", "nan".
template <typename Value>
std::string_view SpecialText(Value value, char (&buffer)[64]) {
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string_view(buffer, static_cast<size_t>(written.ptr - buffer));
}

// The shortest digits that read back as the value, from the standard library's shortest scientific form
// "[-]d[.ddd]e[+-]xx".
template <typename Value>
Digits ShortestDigits(Value value) {
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof(shortest), value, std::chars_format::scientific);
    Digits out;
    const char* at = shortest;
    if (*at == '-') ++at;
    for (; *at != 'e'; ++at) {
        if (*at != '.') out.digits[out.count++] = *at;
    }
    std::from_chars(at + 1 + (at[1] == '+'), written.ptr, out.exponent);
    return out;
}

// The text of `digits` (significant digits, the first not zero unless the value is zero, and the power of ten
// of the first one) as %g lays it out: trailing zeros dropped, exponent form below 1e-4 and from 10^exponent_from.
std::string_view WriteGeneralText(bool negative, const Digits& digits, int exponent_from, char (&buffer)[64]) {
    int count = digits.count;
    const int exponent = digits.exponent;
    while (count > 1 && digits.digits[count - 1] == '0') --count;

    char* out = buffer;
    if (negative) *out++ = '-';
    // The digits (at most 17) go by fixed 32-byte copies (inline stores, no library call); the buffers have
    // room for the bytes past the count, which the next writes or the returned length leave out.
    const auto copy_digits = [&out](const char* from, int n) {
        std::memcpy(out, from, 32);
        out += n;
    };
    if (exponent < -4 || exponent >= exponent_from) {
        *out++ = digits.digits[0];
        if (count > 1) {
            *out++ = '.';
            copy_digits(digits.digits + 1, count - 1);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) *out++ = '0';
        out = std::to_chars(out, buffer + sizeof(buffer), magnitude).ptr;
    } else if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) *out++ = '0';
        copy_digits(digits.digits, count);
    } else {
        const int integral = exponent + 1;
        if (count <= integral) {
            copy_digits(digits.digits, count);
            for (int i = count; i < integral; ++i) *out++ = '0';
        } else {
            copy_digits(digits.digits, integral);
            *out++ = '.';
            copy_digits(digits.digits + integral, count - integral);
        }
    }
    return std::string_view(buffer, static_cast<size_t>(out - buffer));
}

template <typename Value>
std::string_view ShortestGeneralText(Value value, int exponent_from, char (&buffer)[64]) {
    if (!std::isfinite(value) || value == 0) return SpecialText(value, buffer);
    return WriteGeneralText(std::signbit(value), ShortestDigits(value), exponent_from, buffer);
}

}  // namespace

std::string_view DoubleToGeneralText(double value, char (&buffer)[64]) {
    return ShortestGeneralText(value, kDoubleExponentFrom, buffer);
}

std::string_view FloatToGeneralText(float value, char (&buffer)[64]) {
    return ShortestGeneralText(value, kFloatExponentFrom, buffer);
}

// Why the text's digits serve: reading a text gives the double nearest to it, within half a unit of its last
// bit, 2^-53 of its magnitude. Two texts of at most 15 significant digits differ by at least 10^-15 of their
// magnitude, more than the 2^-52 that all texts reading as one double lie within, so no other text of 15 digits
// or fewer reads as that double: its shortest digits are the text's own. The plain texts here, 1e-22 to below
// 1e24, are far from the subnormal doubles, whose bits are fewer.
bool DecimalTextToGeneralText(std::string_view text, char (&buffer)[64], std::string_view& rendered) {
    constexpr std::size_t kMaxSize = 24;
    if (text.empty() || text.size() > kMaxSize) return false;
    const char* at = text.data();
    const char* const end = at + text.size();
    const bool negative = *at == '-';
    if (negative) ++at;
    const char* const first = at;
    if (first == end) return false;
    // One pass, the count in a local: stores through the digit array would otherwise make the compiler
    // reload a member count after each.
    Digits digits;
    int count = 0;
    const char* point = nullptr;
    const char* first_significant = nullptr;
    for (; at != end; ++at) {
        const char c = *at;
        if (c == '.') {
            if (point != nullptr || at == first) return false;
            point = at;
            continue;
        }
        if (static_cast<unsigned char>(c - '0') > 9) return false;
        if (first_significant == nullptr) {
            if (c == '0') continue;
            first_significant = at;
        }
        digits.digits[count++] = c;
    }
    if (point == end - 1) return false;
    if (first_significant == nullptr) {
        rendered = negative ? std::string_view("-0") : std::string_view("0");
        return true;
    }
    const char* const whole_end = point != nullptr ? point : end;
    digits.count = count;
    digits.exponent = first_significant < whole_end ? static_cast<int>(whole_end - first_significant) - 1
                                                    : -static_cast<int>(first_significant - whole_end);
    while (digits.count > 1 && digits.digits[digits.count - 1] == '0') --digits.count;
    if (digits.count > kAlwaysExactDigits) return false;
    rendered = WriteGeneralText(negative, digits, kDoubleExponentFrom, buffer);
    return true;
}
