/*
 * Runs both formatters over tables of inputs with exact expected texts, covering widths narrower
 * than the value and precisions past nanoseconds.
 */
#include "src/lib/core/zero_padded_format.h"

#include <gtest/gtest.h>

namespace {

TEST(ZeroPaddedFormat, KeepsTheLowestDigitsOfTheWidth) {
    // At width 2, 123 loses its leading digit because filling starts at the right. A value of -5
    // never enters the digit loop, so the zeros stay.
    const std::tuple<int32_t, int32_t, const char*> cases[] = {
        {2, 7, "07"}, {2, 59, "59"}, {2, 123, "23"}, {2, -5, "00"}, {2, 0, "00"}, {4, 2024, "2024"}, {0, 5, ""},
    };
    for (const auto& [width, value, expected] : cases) {
        EXPECT_EQ(FormatZeroPadded(width, value), expected) << width << " " << value;
    }
}

TEST(ZeroPaddedFormat, FractionDigitsKeepTheirPlaceAtEveryPrecision) {
    const std::tuple<uint32_t, int16_t, const char*> cases[] = {
        {5000000, 3, "005"},
        {123456789, 6, "123456"},
        {123456789, 9, "123456789"},
        {123456789, 0, "0"},
        {999999999, 1, "9"},
        // Beyond nanoseconds the value stays the same: 5 ms, not 5 microseconds.
        {5000000, 12, "005000000000"},
        {123456789, 10, "1234567890"},
    };
    for (const auto& [nanoseconds, digits, expected] : cases) {
        EXPECT_EQ(FormatFractionDigits(nanoseconds, digits), expected) << nanoseconds << " " << digits;
    }
}

}  // namespace
