/*
 * Digits are written from the right into a string of zeros; the fraction text is cut by division
 * first and then formatted the same way.
 */
#include "src/lib/core/zero_padded_format.h"

std::string FormatZeroPadded(int32_t width, int32_t value) {
    std::string text(width > 0 ? static_cast<std::size_t>(width) : 0, '0');
    for (std::size_t at = text.size(); value > 0 && at > 0; value /= 10)
        text[--at] = static_cast<char>('0' + value % 10);
    return text;
}

std::string FormatFractionDigits(uint32_t nanoseconds, int16_t digits) {
    constexpr int16_t kNanosecondDigits = 9;
    if (digits <= 0) return "0";
    const int16_t kept = digits < kNanosecondDigits ? digits : kNanosecondDigits;
    uint32_t divisor = 1;
    for (int16_t i = kept; i < kNanosecondDigits; ++i) divisor *= 10;
    // For 123456789 at 6 digits, kept is 6 and divisor 1000, leaving 123456.
    std::string text = FormatZeroPadded(kept, static_cast<int32_t>(nanoseconds % 1000000000u / divisor));
    text.append(static_cast<std::size_t>(digits - kept), '0');
    return text;
}
