#include "src/lib/conversion/general_double_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string FastText(double value) {
    char buffer[64];
    return std::string(DoubleToGeneralText(value, buffer));
}

// printf's %.15g through the standard library's precise rounding: what both fast paths must give.
std::string PreciseText(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
    return std::string(buffer, written.ptr);
}

TEST(DoubleToGeneralTextTest, PinnedTexts) {
    struct Case {
        double value;
        const char* text;
    };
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

// Against the precise rounding: the extremes of the range (subnormals included), values whose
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
    std::mt19937_64 random(20241217);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
        values.push_back(i / 7.0);
        values.push_back(static_cast<double>(i) * 0.1);
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(i % 200) - 100));
    }
    // Exact ties one place past the 15th digit (printf rounds them to even), and the values beside them.
    for (int i = 0; i < 2000; ++i) {
        for (const double base : {1e14, 999999999998000.0, 123456789012.0}) {
            const double tie = base + i + (base < 1e12 ? 0.0625 : 0.5);
            values.push_back(tie);
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, 1e300));
            values.push_back(-tie);
        }
    }
    for (int exponent = -310; exponent <= 308; ++exponent) {
        for (const char* mantissa : {"1", "9.99999999999999", "9.999999999999995", "5", "1.000000000000005"}) {
            values.push_back(std::strtod((std::string(mantissa) + "e" + std::to_string(exponent)).c_str(), nullptr));
        }
    }
    for (const double value : values) {
        ASSERT_EQ(FastText(value), PreciseText(value)) << std::hexfloat << value;
    }
}

// The text-digit path answers what reading the text and rendering the double give, or nothing.
void ExpectSameAsReadAndRendered(const std::string& text) {
    char buffer[64];
    std::string_view rendered;
    if (!DecimalTextToGeneralText(text, buffer, rendered)) return;
    ASSERT_EQ(std::string(rendered), PreciseText(std::strtod(text.c_str(), nullptr))) << text;
}

TEST(DecimalTextToGeneralTextTest, PinnedTexts) {
    struct Case {
        const char* text;
        const char* rendered;  // null: left to the general conversion
    };
    const Case cases[] = {
        {"0", "0"},
        {"-0.000", "-0"},
        {"007.50", "7.5"},
        {"142857.14285714287", "142857.142857143"},
        {"0.14285714285714285", "0.142857142857143"},
        {"-2.5", "-2.5"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"0.000012345678901234567", "1.23456789012346e-05"},
        {"123456789012345", "123456789012345"},
        {"1234567890123456", "1.23456789012346e+15"},
        {"999999999999999.9", "1e+15"},
        {"9.9999999999999999", "10"},
        {"100000000000000000000000", "1e+23"},
        {"0.1000000000000005", nullptr},
        {"1.0000000000000004999", "1"},
        {"1.00000000000000499", nullptr},
        {"1.00000000000000476", nullptr},
        {"1.00000000000000475", "1"},
        {"9.99999999999999379", "9.99999999999999"},
        {"9.99999999999999380", nullptr},
        {"9.999999999999995", nullptr},
        {"", nullptr},
        {"-", nullptr},
        {"1.", nullptr},
        {".5", nullptr},
        {"1e5", nullptr},
        {"+1", nullptr},
        {" 1", nullptr},
        {"1.2.3", nullptr},
        {"nan", nullptr},
        {"1000000000000000000000000", nullptr},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::string_view rendered;
        const bool answered = DecimalTextToGeneralText(c.text, buffer, rendered);
        ASSERT_EQ(answered, c.rendered != nullptr) << c.text;
        if (answered) {
            EXPECT_EQ(rendered, c.rendered) << c.text;
        }
    }
}

// Texts as services write doubles (shortest digits, fixed digits cut at many places), texts beside every
// rounding midpoint, and random digit runs with the point anywhere.
TEST(DecimalTextToGeneralTextTest, SameTextAsReadingAndRendering) {
    std::mt19937_64 random(20261218);
    std::vector<std::string> texts;
    for (int i = 0; i < 50000; ++i) {
        const double magnitudes[] = {i / 7.0, static_cast<double>(i) * 0.1,
                                     std::ldexp(static_cast<double>(random() >> 11), -52),
                                     std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(i % 120) - 100)};
        for (const double magnitude : magnitudes) {
            const double value = i % 2 == 0 ? magnitude : -magnitude;
            char shortest[64];
            const auto written = std::to_chars(shortest, shortest + sizeof(shortest), value, std::chars_format::fixed);
            texts.emplace_back(shortest, written.ptr);
            char printed[512];
            std::snprintf(printed, sizeof(printed), "%.*f", static_cast<int>(i % 25), value);
            texts.emplace_back(printed);
        }
        std::string digits;
        const int length = 1 + static_cast<int>(random() % 23);
        for (int d = 0; d < length; ++d) digits.push_back(static_cast<char>('0' + random() % 10));
        const std::size_t point = random() % (digits.size() + 1);
        if (point > 0 && point < digits.size()) digits.insert(point, ".");
        texts.push_back(digits);
    }
    for (int i = 0; i < 20000; ++i) {
        std::string digits = std::to_string(100000000000000ULL + random() % 900000000000000ULL);
        for (const char* tail : {"5", "50", "499", "501", "4999999", "5000001", "38", "62", "37", "63", "88", "12"}) {
            for (const int point : {1, 3, 15}) {
                std::string text = digits + tail;
                text.insert(static_cast<std::size_t>(point), ".");
                texts.push_back(text);
                texts.push_back("0.00" + digits.substr(3) + tail);
            }
        }
    }
    for (const std::string& text : texts) ExpectSameAsReadAndRendered(text);
}

}  // namespace
