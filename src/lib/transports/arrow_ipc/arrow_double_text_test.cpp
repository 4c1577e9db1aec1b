/*
 * Checks that DoubleToGeneralText writes the same characters as FloatToText, the general
 * conversion of a double, which serves as the reference. One test pins texts written out by hand,
 * so a mistake shared by both converters would still show; the other builds a large list of values
 * and compares the two converters on each. Both tests go through one helper that returns the text
 * as an owned string.
 */
#include "src/lib/transports/arrow_ipc/arrow_double_text.h"

#include "src/lib/conversion/numeric_targets.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace lumara::arrow_ipc {
namespace {

// Copies the view into a string before the local buffer goes out of scope; the view itself could
// point into dead stack memory.
std::string FastText(double value) {
    char buffer[64];
    return std::string(DoubleToGeneralText(value, buffer));
}

TEST(DoubleToGeneralTextTest, PinnedTexts) {
    struct Case {
        double value;
        const char* text;
    };
    // Rounding to 15 digits comes before the choice of notation: 999999999999999.9 rounds up to a
    // 16-digit number and so prints as 1e+15, while 0.0001 is the smallest power of ten still
    // written without an exponent.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {123.45, "123.45"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e15, "1e+15"},
        {1e16, "1e+16"},
        {123456789012345.6, "123456789012346"},
        {999999999999999.9, "1e+15"},
        {9.9999999999999995, "10"},
        {-2.5e100, "-2.5e+100"},
        {1.5e-7, "1.5e-07"},
        {DBL_MAX, "1.79769313486232e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(FastText(c.value), c.text) << c.text;
}

// Against the general conversion's own text: the extremes of the range (subnormals included), values whose
// digits carry into a new power of ten or end on a rounding midpoint, and many values of every magnitude and
// sign.
TEST(DoubleToGeneralTextTest, SameTextAsTheGeneralConversion) {
    std::vector<double> values = {DBL_MIN,
                                  -DBL_MIN,
                                  DBL_MIN / 2,
                                  DBL_TRUE_MIN,
                                  -DBL_TRUE_MIN,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  0.1234567890123455,
                                  0.5,
                                  2.5e-5,
                                  1e22,
                                  1e23,
                                  9.999999999999999e22,
                                  1e-5,
                                  9.99995e-5,
                                  99999999999999.95,
                                  0.30000000000000004,
                                  std::nan("")};
    // The fixed seed gives the same values on each run, so a mismatch can be reproduced.
    std::mt19937_64 random(20241217);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t bits = random();
        double value;
        // Random bits taken as a double spread over the whole exponent range and can also be NaN
        // or subnormal.
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
        values.push_back(i / 7.0);
        values.push_back(static_cast<double>(i) * 0.1);
        // The shift leaves 53 bits, the width of a double's significand, so the cast is exact;
        // ldexp then scales by 2^-100 up to 2^99.
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(i % 200) - 100));
    }
    // Exact ties one place past the 15th digit (printf rounds them to even), and the values beside them.
    for (int i = 0; i < 2000; ++i) {
        for (const double base : {1e14, 999999999998000.0, 123456789012.0}) {
            // The 5 must be the 16th digit and exact in binary: 1e14 has 15 integer digits, so .5
            // does it, while 123456789012 has 12, so .0625 does. The middle base reaches
            // 999999999999999.5 at i = 1999, where rounding carries to 1e+15.
            const double tie = base + i + (base < 1e12 ? 0.0625 : 0.5);
            values.push_back(tie);
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, 1e300));
            values.push_back(-tie);
        }
    }
    // Starts among the subnormals; at 308 the mantissas 5 and above exceed DBL_MAX, so strtod
    // returns infinity and that text is compared too.
    for (int exponent = -310; exponent <= 308; ++exponent) {
        for (const char* mantissa : {"1", "9.99999999999999", "9.999999999999995", "5", "1.000000000000005"}) {
            values.push_back(std::strtod((std::string(mantissa) + "e" + std::to_string(exponent)).c_str(), nullptr));
        }
    }
    for (const double value : values) {
        char expected[64];
        ASSERT_EQ(FastText(value), std::string(FloatToText(value, expected))) << std::hexfloat << value;
    }
}

}  // namespace
}  // namespace lumara::arrow_ipc
