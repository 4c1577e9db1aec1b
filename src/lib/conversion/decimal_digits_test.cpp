/*
 * Exercises the decimal conversions in stages: text is parsed into a DecimalDigits record, the
 * record is brought to a target's scale or cut to 38 digits, digits are packed into
 * SQL_NUMERIC_STRUCT, and a structure is written back as text. The scaling and rounding tests
 * build their records with ParseDecimalText, so a parsing failure shows up there too, while the
 * packing test fills in the digit text by hand. Refusals are compared as SQL states obtained
 * through StateOf. The last tests classify number text, the final one while a guard object holds
 * the process in a Turkish locale.
 */
#include "src/lib/conversion/decimal_digits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/testing/conversion_test_support.h"
#include "src/lib/conversion/testing/decimal_column_rounding.h"

using testing_support::StateOf;
using testing_support::StoredInDecimalColumn;

namespace {

// One text and the record expected from it. The precision is not the length of the digit text:
// "1.5e-3" keeps the digits "15", but its scale is 1 + 3 = 4 and no integer digits remain, so the
// precision is 4 as well.
struct ParseCase {
    const char* text;
    uint32_t sign;
    const char* digits;
    int32_t precision;
    int32_t scale;
};

class ParseDecimalTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDecimalTextTest, Parses) {
    const ParseCase& c = GetParam();
    const DecimalDigits record = ParseDecimalText(c.text);
    EXPECT_EQ(record.sign, c.sign);
    EXPECT_EQ(record.digits, c.digits);
    EXPECT_EQ(record.precision, c.precision);
    EXPECT_EQ(record.scale, c.scale);
}

// 123e-1 is 12.3: three digits, not four.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimalTextTest,
                         ::testing::Values(ParseCase{"-00012.3400", 0, "123400", 6, 4},
                                           ParseCase{"1.5e3", 1, "1500", 4, 0}, ParseCase{"1.2345e2", 1, "12345", 5, 2},
                                           ParseCase{"1.5e-3", 1, "15", 4, 4}, ParseCase{"123e-1", 1, "123", 3, 1},
                                           ParseCase{"0", 1, "", 0, 0}, ParseCase{"1e", 1, "1", 1, 0},
                                           ParseCase{"1e+", 1, "1", 1, 0}, ParseCase{"1E5", 1, "100000", 6, 0},
                                           ParseCase{"  +7.  ", 1, "7", 1, 0}));

// The texts fail at different points: "12 34" stops at the space and leaves characters behind, "."
// ends without a digit, "1e1001" passes the exponent limit of 1000, and "1e5-" has a sign after an
// exponent digit.
TEST(ParseDecimalTextTest, RefusesMalformedText) {
    for (const char* text : {"1e5e1", "1.2.3", "+-1", "12 34", ".", "1e1001", "", "  ", "1e5-", "abc"}) {
        EXPECT_EQ(StateOf([&] { ParseDecimalText(text); }), "22018") << text;
    }
}

TEST(AdjustPrecisionAndScaleTest, PadsDropsAndRefuses) {
    ConversionTarget target;
    target.precision = 10;
    target.scale = 2;
    // Parsed as digits "123400" with scale 4. Scale 2 drops two zeros, which loses nothing, so no
    // warning is set; scale 1 below also drops the 4, and that sets the warning.
    DecimalDigits record = ParseDecimalText("-00012.3400");
    AdjustPrecisionAndScale(record, target);
    EXPECT_EQ(record.digits, "1234");
    EXPECT_EQ(record.precision, 4);
    EXPECT_FALSE(target.has_warning);

    target.scale = 1;
    record = ParseDecimalText("-00012.3400");
    AdjustPrecisionAndScale(record, target);
    EXPECT_EQ(record.digits, "123");
    EXPECT_STREQ(target.warning_sql_state, "01S07");
    EXPECT_STREQ(target.warning_message, "Data converted with truncation of fractional digits.");

    ConversionTarget narrow;
    narrow.precision = 5;
    record = ParseDecimalText("123456");
    EXPECT_EQ(StateOf([&] { AdjustPrecisionAndScale(record, narrow); }), "22003");
    // A pure fraction is exempt from the precision check: precision and scale are both 8 here, so
    // the record passes although the target allows 5 digits.
    narrow.scale = 8;
    record = ParseDecimalText(".12345678");
    EXPECT_EQ(StateOf([&] { AdjustPrecisionAndScale(record, narrow); }), "");

    ConversionTarget zero;
    // The parser skips leading zeros, so "0" arrives with empty digit text, and the adjustment has
    // to put one digit back.
    record = ParseDecimalText("0");
    AdjustPrecisionAndScale(record, zero);
    EXPECT_EQ(record.digits, "0");
}

// More digits than a decimal holds: trailing zeros go first, then the fraction is cut toward zero, and moved away
// from it only where the last digit kept would be 0 or 5 and a digit cut is not zero. No carry arises, so the whole
// digits stay those given.
TEST(RoundToMostDecimalDigitsTest, DropsZerosThenRoundsTowardTheLastDigitsOddness) {
    const std::string zeros(36, '0');
    const std::string nines(36, '9');
    struct Case {
        std::string text;
        std::string sent;
        bool changed;
    };
    // In "-5e-39" the only digit lies in place 39. The cut leaves no digits, a 0 is put in, and
    // since a last digit of 0 moves away from zero it becomes 1 in place 38. The final case has 40
    // whole digits, so it comes back unchanged for the precision check to refuse.
    const Case cases[] = {
        {"1.5" + zeros + "0000", "1.5" + zeros, false},
        {"0e-50", "0.00" + zeros, false},
        {"10e-50", "0.0" + zeros + "1", true},
        {"-5e-39", "-0.0" + zeros + "1", true},
        {"4e-39", "0.0" + zeros + "1", true},
        {"0." + zeros + "0149", "0.0" + zeros + "1", true},
        {"9." + nines + "999", "9." + nines + "9", true},
        {"0." + nines + "999", "0." + nines + "99", true},
        {"1.2" + zeros.substr(1) + "45", "1.2" + zeros.substr(1) + "4", true},
        {"1.0" + zeros + "01", "1.0" + zeros.substr(1) + "1", true},
        {"0.0" + zeros + "53", "0.0" + zeros + "6", true},
        {"-2.4" + nines + "5", "-2.4" + nines, true},
        {"12.5", "12.5", false},
        {"1" + zeros + "000.5", "1" + zeros + "000.5", false},
    };
    for (const Case& c : cases) {
        DecimalDigits record = ParseDecimalText(c.text);
        EXPECT_EQ(RoundToMostDecimalDigits(record), c.changed) << c.text;
        EXPECT_EQ(PlainDecimalText(record), c.sent) << c.text;
        // Precision and scale must match what the parser derives from the written text. The digit
        // texts are not compared because they can differ: "0e-50" ends with none, while its text
        // reads back as 38 zeros.
        const DecimalDigits again = ParseDecimalText(c.sent);
        EXPECT_EQ(record.precision, again.precision) << c.text;
        EXPECT_EQ(record.scale, again.scale) << c.text;
    }
}

// Brought within 38 digits and then rounded by a column to fewer fractional digits, a value is stored as rounded once:
// rounded half away from zero twice, 2.4999...95 became 2.5 and then 3.
TEST(RoundToMostDecimalDigitsTest, AColumnOfFewerDigitsRoundsTheValueAsGiven) {
    const std::string nines(36, '9');
    for (const std::string& text : std::initializer_list<std::string>{
             "2.4" + nines + "5", "-2.4" + nines + "5", "1.0000" + std::string(33, '4') + "9" + "5",
             "1.0000" + std::string(32, '9') + "95", "9." + nines + "99", "0." + nines + "999", "0.5" + nines + "01",
             "7.25" + std::string(35, '0') + "1", "3.1415926535897932384626433832795028841971"}) {
        DecimalDigits sent = ParseDecimalText(text);
        RoundToMostDecimalDigits(sent);
        // The loop stops short of the record's own scale, where the cut may differ from rounding:
        // 2.4999...95 is cut to a last digit of 9, while rounding half away from zero would carry
        // up to 2.5.
        for (int32_t scale = 0; scale < sent.scale; ++scale) {
            EXPECT_EQ(StoredInDecimalColumn(PlainDecimalText(sent), scale), StoredInDecimalColumn(text, scale))
                << text << " to " << scale << " fractional digits";
        }
    }
}

TEST(TransformToNumericTest, RefusesBeyond128Bits) {
    // The structure starts zeroed because TransformToNumeric128 accumulates onto the magnitude
    // already in val.
    SQL_NUMERIC_STRUCT numeric{};
    DecimalDigits record;
    record.digits = "340282366920938463463374607431768211455";  // 2^128 - 1
    TransformToNumeric128(record, numeric);
    for (const SQLCHAR byte : numeric.val) EXPECT_EQ(byte, 0xFF);
    SQL_NUMERIC_STRUCT overflow{};
    // This is 2^128, which has 39 digits and so passes the digit count; adding the last 6
    // overflows. The 40-digit value after it is refused by the count alone. Both throw before
    // anything is stored, so the structure can be reused.
    record.digits = "340282366920938463463374607431768211456";
    EXPECT_EQ(StateOf([&] { TransformToNumeric128(record, overflow); }), "22003");
    record.digits = "1" + std::string(39, '0');
    EXPECT_EQ(StateOf([&] { TransformToNumeric128(record, overflow); }), "22003");
    // Leading zeros add no magnitude.
    SQL_NUMERIC_STRUCT zero{};
    record.digits = std::string(48, '0');
    EXPECT_EQ(StateOf([&] { TransformToNumeric128(record, zero); }), "");
}

TEST(NumericToStringTest, WritesTheDecimalValue) {
    auto numeric = [](uint64_t magnitude, int scale, bool negative, int precision) {
        SQL_NUMERIC_STRUCT value{};
        value.precision = static_cast<SQLCHAR>(precision);
        value.scale = static_cast<SQLSCHAR>(scale);
        value.sign = negative ? 0 : 1;
        // Fills the low eight bytes, least significant first; the upper eight stay zero.
        for (int i = 0; i < 8; ++i) value.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
        return value;
    };
    EXPECT_EQ(NumericToString(numeric(12345, 2, false, 5)), "123.45");
    EXPECT_EQ(NumericToString(numeric(5, 3, false, 3)), "0.005");
    EXPECT_EQ(NumericToString(numeric(5, -2, false, 1)), "500");
    // A zero keeps its minus sign. Precision 0 returns "0" before the magnitude 7 is looked at,
    // and a zero with a negative scale gets no zeros appended.
    EXPECT_EQ(NumericToString(numeric(0, 0, true, 1)), "-0");
    EXPECT_EQ(NumericToString(numeric(7, 0, false, 0)), "0");
    EXPECT_EQ(NumericToString(numeric(0, -3, true, 1)), "-0");
    // A structure claiming fewer digits than its magnitude holds still shows its value.
    EXPECT_EQ(NumericToString(numeric(12345, 2, false, 3)), "123.45");
}

TEST(NumberTextChecksTest, ClassifiesText) {
    for (const char* text : {"1e+5", ".5", "5.  ", " -3", "1E-2"}) EXPECT_TRUE(IsPlainNumberText(text)) << text;
    // "1e" is refused here although ParseDecimalText reads it as 1: this check wants digits after
    // an exponent marker. "+.e1" fails for having no digit before the exponent.
    for (const char* text : {"1e", "+.e1", "1 2", "", "1e5-", "0x10"}) EXPECT_FALSE(IsPlainNumberText(text)) << text;
    EXPECT_TRUE(IsHexFloatText("-0x1.8p3"));
    EXPECT_FALSE(IsHexFloatText("0x18"));
    EXPECT_TRUE(IsNanOrInfinityText("-Infinity"));
    EXPECT_TRUE(IsNanOrInfinityText("NaN"));
    EXPECT_FALSE(IsNanOrInfinityText("infinit"));
}

// The Turkish locale, compiled for this test into a temporary folder: under it the C library lowers 'I' to
// itself (its lower case is the dotless i), which classification by <cctype> would trip over.
class TurkishLocale {
public:
    // Each early return leaves active_ false, which the test reads as the locale being
    // unavailable. The process id in the folder name keeps test processes running side by side
    // apart.
    TurkishLocale() {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("lumara_locale_" + std::to_string(::getpid()));
        folder_ = folder.string();
        std::error_code error;
        if (!std::filesystem::create_directories(folder, error)) return;
        const std::string command = "localedef -i tr_TR -f UTF-8 '" + folder_ + "/tr_TR.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        const char* previous = std::setlocale(LC_ALL, nullptr);
        // Copied at once, because a later setlocale call may overwrite the string the pointer
        // refers to.
        previous_ = previous != nullptr ? previous : "C";
        ::setenv("LOCPATH", folder_.c_str(), 1);
        // LOCPATH has to be set before this call, since the C library searches it while loading
        // the locale.
        active_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    }
    ~TurkishLocale() {
        // The process leaves the Turkish locale before the folder holding it is deleted. The
        // error_code overload keeps a failed removal from throwing out of the destructor.
        std::setlocale(LC_ALL, previous_.c_str());
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool Active() const { return active_; }

private:
    std::string folder_;
    std::string previous_;
    bool active_ = false;
};

TEST(NumberTextChecksTest, ClassificationIgnoresTheProcessLocale) {
    TurkishLocale turkish;
    if (!turkish.Active()) {
        // With CI set a missing locale fails the test, so the check cannot drop out unnoticed
        // there; elsewhere it is skipped.
        if (std::getenv("CI") != nullptr) FAIL() << "localedef could not build tr_TR (package locales)";
        GTEST_SKIP() << "localedef could not build tr_TR (package locales)";
    }
    for (const char* text : {"INF", "Infinity", "-INFINITY", "NaN", "NAN"}) {
        EXPECT_TRUE(IsNanOrInfinityText(text)) << text;
    }
}

}  // namespace
