/*
 * Tests the number-to-text functions with pinned texts and with properties checked over many
 * generated values. For finite non-zero values the properties are that the text reads back as the
 * value, that one digit fewer does not, and that the exponent form starts at the right powers of
 * ten. The decimal-text path is held to the text obtained by reading the input as a double and
 * rendering that. The generators use fixed seeds, so a failing value comes up again on the next
 * run.
 */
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

// The returned view points into the local buffer, so it is copied into a string before the buffer
// goes away.
std::string FastText(double value) {
    char buffer[64];
    return std::string(DoubleToGeneralText(value, buffer));
}

std::string FloatText(float value) {
    char buffer[64];
    return std::string(FloatToGeneralText(value, buffer));
}

// The significant digits of a text ("-1.25e-07" has 3) and the power of ten of the first.
struct TextDigits {
    int count = 0;
    int exponent = 0;
    bool exponent_form = false;
};

// Works on the characters alone. "-1.25e-07" gives the digits "125", count 3 and exponent 1 - 1 -
// 0 - 7 = -7; "0.05" gives "005", whose first non-zero digit is at 2, so count 1 and exponent 1 -
// 1 - 2 = -2. The exponent means nothing for a text of zeros only, so callers pass texts of
// non-zero values.
TextDigits DigitsOf(const std::string& text) {
    TextDigits out;
    const std::size_t e = text.find('e');
    out.exponent_form = e != std::string::npos;
    const std::string mantissa = text.substr(text[0] == '-' ? 1 : 0, e == std::string::npos ? std::string::npos
                                                                                              : e - (text[0] == '-'));
    const std::size_t point = mantissa.find('.');
    const std::string whole = mantissa.substr(0, point);
    std::string all = whole + (point == std::string::npos ? "" : mantissa.substr(point + 1));
    const std::size_t first = all.find_first_not_of('0');
    const std::size_t last = all.find_last_not_of('0');
    // Zeros at either end are not significant: "1000" counts 1 digit.
    out.count = first == std::string::npos ? 0 : static_cast<int>(last - first + 1);
    out.exponent = static_cast<int>(whole.size()) - 1 - static_cast<int>(first) +
                   (out.exponent_form ? std::atoi(text.c_str() + e + 1) : 0);
    return out;
}

// What the text of a finite, non-zero value must be: it reads back as the value, no text of one digit fewer
// does (the correctly rounded one would if any did), and it takes the exponent form exactly outside
// [1e-4, 10^exponent_from).
template <typename Value>
void ExpectShortestExactText(Value value, const std::string& text, int exponent_from) {
    // A float is read with strtof, which rounds the decimal once; going through a double would
    // round twice and could land on a neighbouring float.
    const Value read = sizeof(Value) == sizeof(double) ? static_cast<Value>(std::strtod(text.c_str(), nullptr))
                                                       : static_cast<Value>(std::strtof(text.c_str(), nullptr));
    ASSERT_EQ(read, value) << text;
    const TextDigits digits = DigitsOf(text);
    ASSERT_LE(digits.count, sizeof(Value) == sizeof(double) ? 17 : 9) << text;
    if (digits.count > 1) {
        char shorter[64];
        // %e writes one digit before the point, so a precision of count - 2 prints count - 1
        // digits. For 0.30000000000000004 (17 digits) the 16-digit text reads as 0.3, a different
        // double, so the 17th digit is needed.
        std::snprintf(shorter, sizeof(shorter), "%.*e", digits.count - 2, static_cast<double>(value));
        const Value shorter_read = sizeof(Value) == sizeof(double)
                                       ? static_cast<Value>(std::strtod(shorter, nullptr))
                                       : static_cast<Value>(std::strtof(shorter, nullptr));
        ASSERT_NE(shorter_read, value) << text << " could be " << shorter;
    }
    // 0.0001 has exponent -4 and stays plain, while 0.00001 has -5 and must take the exponent
    // form.
    ASSERT_EQ(digits.exponent_form, digits.exponent < -4 || digits.exponent >= exponent_from) << text;
}

TEST(DoubleToGeneralTextTest, PinnedTexts) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.0 / 3.0, "-0.6666666666666666"},
        {0.30000000000000004, "0.30000000000000004"},
        {3.141592653589793, "3.141592653589793"},
        {9007199254740992.0, "9007199254740992"},
        {123.45, "123.45"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e15, "1000000000000000"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {-2.5e100, "-2.5e+100"},
        {1.5e-7, "1.5e-07"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {-DBL_MAX, "-1.7976931348623157e+308"},
        {DBL_TRUE_MIN, "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    // Comparing texts tells "-0" from "0", which comparing the numbers would not.
    for (const Case& c : cases) EXPECT_EQ(FastText(c.value), c.text) << c.text;
}

TEST(FloatToGeneralTextTest, PinnedTexts) {
    struct Case {
        float value;
        const char* text;
    };
    // Near 123456789 floats lie 8 apart, so that literal is stored as 123456792. Its shortest
    // digits are 12345679, and a zero fills the last place of "123456790".
    const Case cases[] = {
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {16777216.0f, "16777216"},
        {123456789.0f, "123456790"},
        {1e9f, "1e+09"},
        {FLT_MAX, "3.4028235e+38"},
        {FLT_MIN, "1.1754944e-38"},
        {FLT_TRUE_MIN, "1e-45"},
        {-0.0f, "-0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatText(c.value), c.text) << c.text;
}

// The extremes of the range (subnormals included), values beside powers of ten and many values of every
// magnitude and sign give their shortest exact text.
TEST(DoubleToGeneralTextTest, EveryValueGivesItsShortestExactText) {
    std::vector<double> values = {DBL_MIN, -DBL_MIN, DBL_MIN / 2, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MAX, -DBL_MAX,
                                  0.1234567890123455, 0.5, 2.5e-5, 1e22, 1e23, 9.999999999999999e22, 1e-5,
                                  9.99995e-5, 99999999999999.95, 0.30000000000000004};
    std::mt19937_64 random(20241217);
    for (int i = 0; i < 50000; ++i) {
        // Random bits taken as a double spread over signs and binary exponents alike. Infinities,
        // NaN and zeros are left out because the digit check has no meaning for them.
        const uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isfinite(value) && value != 0) values.push_back(value);
        values.push_back(i / 7.0 + 1);
        // The shift leaves 53 bits, which a double holds exactly, and ldexp then only moves the
        // binary exponent by -100 to 99.
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(i % 200) - 100));
    }
    for (int exponent = -300; exponent <= 300; ++exponent) {
        const double power = std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr);
        // The neighbours test both sides of each switch of form: 1e17 takes the exponent form and
        // the double just below it does not.
        for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e308)}) {
            values.push_back(value);
        }
    }
    for (const double value : values) ExpectShortestExactText(value, FastText(value), 17);
}

TEST(FloatToGeneralTextTest, EveryValueGivesItsShortestExactText) {
    std::mt19937 random(20261219);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        if (!std::isfinite(value) || value == 0) continue;
        ExpectShortestExactText(value, FloatText(value), 9);
    }
}

// The text-digit path answers what rendering the double the text reads as gives, or nothing.
void ExpectSameAsReadAndRendered(const std::string& text) {
    char buffer[64];
    std::string_view rendered;
    // A refusal passes here, since the function may decline a text; which texts it must answer is
    // pinned in the table below.
    if (!DecimalTextToGeneralText(text, buffer, rendered)) return;
    ASSERT_EQ(std::string(rendered), FastText(std::strtod(text.c_str(), nullptr))) << text;
}

TEST(DecimalTextToGeneralTextTest, PinnedTexts) {
    struct Case {
        const char* text;
        const char* rendered;  // null: left to the general conversion
    };
    // Trailing zeros don't count against the 15 digits: "123456789012345000" is answered,
    // "1234567890123456" is not. The last entry is refused for its length, 25 characters against a
    // limit of 24.
    const Case cases[] = {
        {"0", "0"},
        {"-0.000", "-0"},
        {"007.50", "7.5"},
        {"-2.5", "-2.5"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"0.000012345678901234", "1.2345678901234e-05"},
        {"123456789012345", "123456789012345"},
        {"123456789012345000", "1.23456789012345e+17"},
        {"1.000000000000000000000", "1"},
        {"100000000000000000000000", "1e+23"},
        {"0.30000000000000004", nullptr},
        {"142857.14285714287", nullptr},
        {"1234567890123456", nullptr},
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
        // Stops the test on a mismatch, so the comparison below never meets a null expected text.
        ASSERT_EQ(answered, c.rendered != nullptr) << c.text;
        if (answered) {
            EXPECT_EQ(rendered, c.rendered) << c.text;
        }
    }
}

// Texts as services write doubles (shortest digits, fixed digits cut at many places) and random digit runs
// with the point anywhere.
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
            // to_chars writes no terminating zero, so the end pointer sets the length.
            texts.emplace_back(shortest, written.ptr);
            char printed[512];
            // Cutting at 0 to 24 decimals gives rounded texts as well as ones with too many digits
            // or characters, which the function refuses.
            std::snprintf(printed, sizeof(printed), "%.*f", static_cast<int>(i % 25), value);
            texts.emplace_back(printed);
        }
        std::string digits;
        // At most 23 digits, so that with a point the text still fits the 24-character limit.
        const int length = 1 + static_cast<int>(random() % 23);
        for (int d = 0; d < length; ++d) digits.push_back(static_cast<char>('0' + random() % 10));
        const std::size_t point = random() % (digits.size() + 1);
        // A point at either end would be refused, so those positions leave a whole number instead.
        if (point > 0 && point < digits.size()) digits.insert(point, ".");
        texts.push_back(digits);
    }
    for (const std::string& text : texts) ExpectSameAsReadAndRendered(text);
}

}  // namespace
