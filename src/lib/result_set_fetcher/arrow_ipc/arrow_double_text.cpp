#include "src/lib/result_set_fetcher/arrow_ipc/arrow_double_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lumara::arrow_ipc {
namespace {

constexpr int kPrecision = 15;

std::string_view PreciseGeneralText(double value, char (&buffer)[64]) {
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, kPrecision);
    return std::string_view(buffer, static_cast<size_t>(written.ptr - buffer));
}

}  // namespace

// Why the shortest digits serve: a double lies within 2^-53 of its value (relative) of any text that reads
// back to it, far less than half a unit of the 15th digit (at least 5e-16 relative). So shortest digits of 15
// or fewer are already the 15-digit rounding. With 16 or 17 digits, the 15-digit rounding of the value and of
// the digits can differ only when a rounding midpoint (a 16-digit number ending in 5) lies between them; such
// a midpoint also reads back to the value, so the shortest digits would have been that midpoint itself (16
// digits ending in 5, left to the precise rounding) or shorter.
std::string_view DoubleToGeneralText(double value, char (&buffer)[64]) {
    if (!std::isnormal(value)) return PreciseGeneralText(value, buffer);
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof(shortest), value, std::chars_format::scientific);
    // "[-]d[.ddd]e[+-]xx"
    const char* at = shortest;
    const bool negative = *at == '-';
    if (negative) ++at;
    char digits[24];
    int count = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.') digits[count++] = *at;
    }
    int exponent = 0;
    std::from_chars(at + 1 + (at[1] == '+'), written.ptr, exponent);
    if (count > kPrecision) {
        if (count == kPrecision + 1 && digits[kPrecision] == '5') return PreciseGeneralText(value, buffer);
        const bool up = digits[kPrecision] >= '5';
        count = kPrecision;
        if (up) {
            int i = count - 1;
            while (i >= 0 && digits[i] == '9') --i;
            if (i < 0) {
                // 999...9 became 1000...0: one digit, one more in the exponent.
                digits[0] = '1';
                count = 1;
                ++exponent;
            } else {
                ++digits[i];
                count = i + 1;
            }
        }
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    char* out = buffer;
    if (negative) *out++ = '-';
    if (exponent < -4 || exponent >= kPrecision) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<size_t>(count - 1));
            out += count - 1;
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
        std::memcpy(out, digits, static_cast<size_t>(count));
        out += count;
    } else {
        const int integral = exponent + 1;
        if (count <= integral) {
            std::memcpy(out, digits, static_cast<size_t>(count));
            out += count;
            for (int i = count; i < integral; ++i) *out++ = '0';
        } else {
            std::memcpy(out, digits, static_cast<size_t>(integral));
            out += integral;
            *out++ = '.';
            std::memcpy(out, digits + integral, static_cast<size_t>(count - integral));
            out += count - integral;
        }
    }
    return std::string_view(buffer, static_cast<size_t>(out - buffer));
}

}  // namespace lumara::arrow_ipc
