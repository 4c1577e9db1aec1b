/*
 * Checks how Decimal128 turns into text, changes scale and tests precision. Small helpers build
 * the 128-bit inputs, for which C++ has no literals. One test compares short values with
 * hand-written results, one runs a table through ToChars and ToIntegerString, and the last
 * compares ToIntegerString with a plain one-digit-at-a-time conversion.
 */
#include "arrow/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace arrow {
namespace {

// The halves go in separately, the high one signed and the low one unsigned: -1 becomes high -1
// and low 2^64 - 1.
Decimal128 Of(__int128 value) {
    return Decimal128(static_cast<int64_t>(value >> 64), static_cast<uint64_t>(static_cast<unsigned __int128>(value)));
}

// n may go up to 38: 10^38 still fits in a signed 128-bit integer, 10^39 overflows.
__int128 PowerOfTen(int n) {
    __int128 value = 1;
    for (int i = 0; i < n; ++i) value *= 10;
    return value;
}

TEST(Decimal128Test, TextAndRescaling) {
    EXPECT_EQ(Decimal128(12345).ToString(2), "123.45");
    EXPECT_EQ(Decimal128(5).ToString(3), "0.005");
    EXPECT_EQ(Decimal128(-123).ToString(3), "-0.123");
    EXPECT_EQ(Decimal128(12345).ToString(-2), "1.2345E+6");
    EXPECT_EQ(Decimal128(-1).ToIntegerString(), "-1");
    EXPECT_EQ(Decimal128(INT64_MIN, 0).ToIntegerString(), "-170141183460469231731687303715884105728");
    EXPECT_EQ(Decimal128(15).Rescale(1, 3).ValueOrDie(), Decimal128(1500));
    // 15 at scale 1 is 1.5, and scale 0 has no place for the final 5.
    EXPECT_FALSE(Decimal128(15).Rescale(1, 0).ok());
    EXPECT_FALSE(Decimal128::GetScaleMultiplier(38).Rescale(0, 2).ok());
    EXPECT_TRUE(Decimal128(99).FitsInPrecision(2));
    // The bound itself is outside: precision 2 covers -99 to 99.
    EXPECT_FALSE(Decimal128(-100).FitsInPrecision(2));
}

// Digits of magnitudes on both sides of 64 bits, with zeros inside and at the ends of 19-digit runs, and the
// two extremes of the 128-bit range.
TEST(Decimal128Test, TextOfMagnitudesAcrossSixtyFourBits) {
    const __int128 two_to_64 = static_cast<__int128>(1) << 64;
    const __int128 max = static_cast<__int128>((~static_cast<unsigned __int128>(0)) >> 1);
    struct Case {
        __int128 value;
        int32_t scale;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "0"},
        {7, 0, "7"},
        {-7, 0, "-7"},
        {12345, 2, "123.45"},
        {-5, 3, "-0.005"},
        {two_to_64 - 1, 0, "18446744073709551615"},
        {two_to_64, 0, "18446744073709551616"},
        {-two_to_64, 0, "-18446744073709551616"},
        {PowerOfTen(19), 0, "10000000000000000000"},
        {PowerOfTen(20), 0, "100000000000000000000"},
        {PowerOfTen(38) + 1, 0, "100000000000000000000000000000000000001"},
        {PowerOfTen(38) - 1, 10, "9999999999999999999999999999.9999999999"},
        {-(PowerOfTen(38) - 1), 38, "-0.99999999999999999999999999999999999999"},
        {PowerOfTen(21) + PowerOfTen(19) + 9, 2, "10100000000000000000.09"},
        {max, 0, "170141183460469231731687303715884105727"},
        {-max - 1, 0, "-170141183460469231731687303715884105728"},
    };
    for (const Case& c : cases) {
        Decimal128::TextBuffer buffer;
        EXPECT_EQ(Of(c.value).ToChars(c.scale, buffer), c.text) << c.text;
        // ToIntegerString takes no scale, so its text is compared only where the scale is 0.
        if (c.scale == 0) {
            EXPECT_EQ(Of(c.value).ToIntegerString(), c.text);
        }
    }
}

// The digits of every digit count, of both signs, against the digits taken off one at a time: powers of ten,
// the numbers just below them (all nines), and numbers with every digit position different.
TEST(Decimal128Test, DigitsOfEveryLength) {
    const auto digits_of = [](__int128 value) {
        // Negated as unsigned, since the lowest 128-bit value has no positive counterpart.
        unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value) : value;
        std::string text;
        // Runs at least once, so zero gives "0" and not an empty text.
        do {
            text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
            magnitude /= 10;
        } while (magnitude != 0);
        return value < 0 ? "-" + text : text;
    };
    for (int length = 0; length <= 38; ++length) {
        __int128 mixed = 0;
        // The digits run 3, 0, 7, 4, 1, 8, 5, 2, 9, 6 and repeat, so length 3 gives 307.
        for (int digit = 0; digit < length; ++digit) mixed = mixed * 10 + (digit * 7 + 3) % 10;
        for (const __int128 magnitude : {PowerOfTen(length), PowerOfTen(length) - 1, mixed}) {
            for (const __int128 value : {magnitude, -magnitude}) {
                EXPECT_EQ(Of(value).ToIntegerString(), digits_of(value)) << digits_of(value);
            }
        }
    }
}

}  // namespace
}  // namespace arrow
