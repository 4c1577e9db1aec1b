#include "src/lib/conversion/general_double_text.h"

#include "src/lib/conversion/decimal_digit_tables.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kPrecision = 15;

// The significant digits of a magnitude (no sign) and the power of ten of the first one. The array leaves
// room past the digits for whole 16-byte copies.
struct Digits {
    char digits[40] = {};
    int count = 0;
    int exponent = 0;
};

std::string_view PreciseGeneralText(double value, char (&buffer)[64]) {
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, kPrecision);
    return std::string_view(buffer, static_cast<size_t>(written.ptr - buffer));
}

// Rounds `digits` (more than 15 of them) up at the 15th: 999...9 becomes 1000...0, one digit and one more in
// the exponent.
void RoundUpAtPrecision(Digits& digits) {
    int i = kPrecision - 1;
    while (i >= 0 && digits.digits[i] == '9') --i;
    if (i < 0) {
        digits.digits[0] = '1';
        digits.count = 1;
        ++digits.exponent;
        return;
    }
    ++digits.digits[i];
    digits.count = i + 1;
}

// Why the shortest digits serve: a double lies within 2^-53 of its value (relative) of any text that reads
// back to it, far less than half a unit of the 15th digit (at least 5e-16 relative). So shortest digits of 15
// or fewer are already the 15-digit rounding. With 16 or 17 digits, the 15-digit rounding of the value and of
// the digits can differ only when a rounding midpoint (a 16-digit number ending in 5) lies between them; such
// a midpoint also reads back to the value, so the shortest digits would have been that midpoint itself (16
// digits ending in 5, left to the precise rounding) or shorter.
bool ShortestDigits(double value, Digits& out) {
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof(shortest), value, std::chars_format::scientific);
    // "[-]d[.ddd]e[+-]xx"
    const char* at = shortest;
    if (*at == '-') ++at;
    out.count = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.') out.digits[out.count++] = *at;
    }
    std::from_chars(at + 1 + (at[1] == '+'), written.ptr, out.exponent);
    if (out.count > kPrecision) {
        if (out.count == kPrecision + 1 && out.digits[kPrecision] == '5') return false;
        if (out.digits[kPrecision] >= '5') {
            RoundUpAtPrecision(out);
        } else {
            out.count = kPrecision;
        }
    }
    return true;
}

// The 15 digits of a magnitude from 1e-5 to below 1e15 in exact integer arithmetic, several times cheaper
// than finding the shortest digits: the value is m * 2^e (m an integer of 53 bits), so m * 10^shift fits 128
// bits, and its shift right by -e splits it into the whole digits and an exact remainder that decides the
// rounding. An exact tie, and magnitudes outside the range, answer false.
bool ScaledDigits(double magnitude, Digits& out) {
    uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof(bits));
    const int binary_exponent = static_cast<int>(bits >> 52) - 1075;
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    if (binary_exponent > 0 || binary_exponent < -127) return false;
    // floor(log10(magnitude)) to within one: 78913 / 2^18 is log10(2) to six digits.
    int exponent = ((binary_exponent + 52) * 78913) >> 18;
    constexpr uint64_t kLowest = 100000000000000ULL;
    constexpr uint64_t kBeyond = 1000000000000000ULL;
    unsigned __int128 scaled = 0;
    uint64_t whole = 0;
    for (int attempt = 0;; ++attempt) {
        const int shift = (kPrecision - 1) - exponent;
        if (attempt == 3 || shift < 0 || shift > 19) return false;
        scaled = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[shift];
        whole = static_cast<uint64_t>(scaled >> -binary_exponent);
        if (whole >= kBeyond) {
            ++exponent;
        } else if (whole < kLowest) {
            --exponent;
        } else {
            break;
        }
    }
    if (binary_exponent < 0) {
        const unsigned __int128 remainder = scaled & ((static_cast<unsigned __int128>(1) << -binary_exponent) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (-binary_exponent - 1);
        if (remainder == half) return false;
        if (remainder > half) ++whole;
    }
    if (whole == kBeyond) {
        whole = kLowest;
        ++exponent;
    }
    // Two halves of 7 and 8 digits, each written in pairs, so that the divisions do not wait on each other.
    const auto pair = [&out](int at, uint32_t value) {
        std::memcpy(out.digits + at, kDecimalDigitPairs + 2 * value, 2);
    };
    const auto high = static_cast<uint32_t>(whole / 100000000);
    const auto low = static_cast<uint32_t>(whole % 100000000);
    out.digits[0] = static_cast<char>('0' + high / 1000000);
    pair(1, high / 10000 % 100);
    pair(3, high / 100 % 100);
    pair(5, high % 100);
    pair(7, low / 1000000);
    pair(9, low / 10000 % 100);
    pair(11, low / 100 % 100);
    pair(13, low % 100);
    out.count = kPrecision;
    out.exponent = exponent;
    return true;
}

// The text of `digits` (significant digits, the first not zero unless the value is zero, and the power of ten
// of the first one) as %.15g lays it out: trailing zeros dropped, exponent form below 1e-4 and from 1e15.
std::string_view WriteGeneralText(bool negative, const Digits& digits, char (&buffer)[64]) {
    int count = digits.count;
    const int exponent = digits.exponent;
    while (count > 1 && digits.digits[count - 1] == '0') --count;

    char* out = buffer;
    if (negative) *out++ = '-';
    // The digits go by fixed 16-byte copies (inline stores, no library call); the buffers have room for the
    // bytes past the count, which the next writes or the returned length leave out.
    const auto copy_digits = [&out](const char* from, int n) {
        std::memcpy(out, from, 16);
        out += n;
    };
    if (exponent < -4 || exponent >= kPrecision) {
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

}  // namespace

std::string_view DoubleToGeneralText(double value, char (&buffer)[64]) {
    if (!std::isnormal(value)) return PreciseGeneralText(value, buffer);
    Digits digits;
    if (!ScaledDigits(std::fabs(value), digits) && !ShortestDigits(value, digits)) {
        return PreciseGeneralText(value, buffer);
    }
    return WriteGeneralText(value < 0, digits, buffer);
}

// Why the text's digits serve: reading a text gives the double nearest to it, so the double lies within
// 2^-53 of the text's magnitude (relative), and a magnitude below (d + 1) * 10^X (d the first digit, X its
// power of ten) is within 0.0112 * (d + 1) units of the 15th digit. A text of 15 significant digits or fewer
// is therefore its double's own 15-digit rounding (the property that makes 15 the digits a double always
// keeps). With more, the double rounds the way the text does unless the digits past the 15th lie within
// that distance of one half: those texts (the digits 16-18 read as thousandths within 12 * (d + 1) of 500)
// are left to the general conversion. The extremes of the plain texts, 1e-22 and below 1e24, are far from
// the subnormal doubles, where the distance would be larger.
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
    if (digits.count > kPrecision) {
        const auto digit_at = [&digits](int at) { return at < digits.count ? digits.digits[at] - '0' : 0; };
        const int thousandths = digit_at(kPrecision) * 100 + digit_at(kPrecision + 1) * 10 + digit_at(kPrecision + 2);
        const int margin = 12 * (digits.digits[0] - '0' + 1);
        if (thousandths >= 500 - margin && thousandths < 500 + margin) return false;
        if (thousandths >= 500) {
            RoundUpAtPrecision(digits);
        } else {
            digits.count = kPrecision;
        }
    }
    rendered = WriteGeneralText(negative, digits, buffer);
    return true;
}
