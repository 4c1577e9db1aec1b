/*
 * Sends text cells through ConvertTo and compares the state thrown, the warning and the stored
 * value with the expected ones. The TextCase table leaves the target as ConvertTo prepares it,
 * while later tests edit it through a callback that sets trusted_text or the precision and scale.
 * GUID and numeric results are checked field by field, and the last test calls ConvertionWrapper
 * directly.
 */
#include "src/lib/conversion/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/lib/conversion/testing/conversion_test_support.h"

using testing_support::ConvertTo;
using testing_support::Outcome;
using testing_support::StateOf;

namespace {

// An empty state or warning means that none is expected. When state is set, the test never looks
// at warning or stored, so refusal rows simply carry "" and 0 there.
struct TextCase {
    std::string text;
    bool decimal_text;
    SQLSMALLINT c_type;
    const char* state;
    const char* warning;
    double stored;
};

// The type put into the ColumnValue selects the source: the same characters "123.00" are decimal
// text or plain text depending on decimal_text.
ColumnValue SourceOf(const TextCase& c) {
    if (c.decimal_text) return DecimalText{c.text};
    return c.text;
}

// Reads the bytes back as the C type that was asked for. A C type without its own case is read as
// a double, so a new integral type in the table needs a case here. 64-bit values are rounded:
// 18446744073709551615 becomes 2^64, so neighbouring integers compare equal.
double Stored(const Outcome& outcome, SQLSMALLINT c_type) {
    switch (c_type) {
        case SQL_C_STINYINT: return outcome.As<int8_t>();
        case SQL_C_UTINYINT: return outcome.As<uint8_t>();
        case SQL_C_BIT: return outcome.As<uint8_t>();
        case SQL_C_SLONG: return outcome.As<int32_t>();
        case SQL_C_ULONG: return outcome.As<uint32_t>();
        case SQL_C_SBIGINT: return static_cast<double>(outcome.As<int64_t>());
        case SQL_C_UBIGINT: return static_cast<double>(outcome.As<uint64_t>());
        case SQL_C_FLOAT: return outcome.As<float>();
        default: return outcome.As<double>();
    }
}

class TextToNumberTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextToNumberTest, UntrustedText) {
    const TextCase& c = GetParam();
    const Outcome outcome = ConvertTo(SourceOf(c), c.c_type);
    EXPECT_EQ(outcome.state, c.state) << c.text;
    // After a refusal there is no stored value to compare.
    if (!outcome.state.empty()) return;
    EXPECT_EQ(outcome.warning, c.warning) << c.text;
    const double stored = Stored(outcome, c.c_type);
    // NaN is unequal even to itself, so EXPECT_EQ could not match it.
    if (std::isnan(c.stored)) {
        EXPECT_TRUE(std::isnan(stored)) << c.text;
    } else {
        EXPECT_EQ(stored, c.stored) << c.text;
    }
}

// "1.55e1" is 15.5, so it stores 15 with a warning, while "1.5e2" is exactly 150. Hexadecimal is
// refused for integers but read for doubles: "0x1.8p1" is 1.5 times 2. As a float, 1e-40 is
// subnormal and kept, but 1e-50 would become zero and is refused. For SQL_C_BIT, "0.5" is cut to 0
// with a warning, while "-0.5" is refused because a negative source lost a fraction.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToNumberTest,
    ::testing::Values(
        TextCase{" 42 ", false, SQL_C_SLONG, "", "", 42}, TextCase{"+42", false, SQL_C_SLONG, "", "", 42},
        TextCase{"4 2", false, SQL_C_SLONG, "22018", "", 0}, TextCase{"0x1A", false, SQL_C_SLONG, "22018", "", 0},
        TextCase{"1,000", false, SQL_C_SLONG, "22018", "", 0}, TextCase{"", false, SQL_C_SLONG, "22018", "", 0},
        TextCase{"12.5", false, SQL_C_SLONG, "", "01S07", 12}, TextCase{"12.000", false, SQL_C_SLONG, "", "", 12},
        TextCase{".5", false, SQL_C_SLONG, "", "01S07", 0}, TextCase{"1.5e2", false, SQL_C_SLONG, "", "", 150},
        TextCase{"1.55e1", false, SQL_C_SLONG, "", "01S07", 15}, TextCase{"-0", false, SQL_C_ULONG, "", "", 0},
        TextCase{"-5", false, SQL_C_ULONG, "22003", "", 0}, TextCase{"300", false, SQL_C_UTINYINT, "22003", "", 0},
        TextCase{"99999999999999999999", false, SQL_C_SBIGINT, "22003", "", 0},
        TextCase{"18446744073709551615", false, SQL_C_UBIGINT, "", "", 18446744073709551615.0},
        TextCase{"123.45", true, SQL_C_SLONG, "", "01S07", 123}, TextCase{"123.00", true, SQL_C_SLONG, "", "", 123},
        TextCase{"1e-40", false, SQL_C_FLOAT, "", "", 1e-40f}, TextCase{"1e-50", false, SQL_C_FLOAT, "22003", "", 0},
        TextCase{"1e39", false, SQL_C_FLOAT, "22003", "", 0},
        TextCase{"nan", false, SQL_C_DOUBLE, "", "", std::nan("")},
        TextCase{"-Infinity", false, SQL_C_DOUBLE, "", "", -INFINITY},
        TextCase{"0x1.8p1", false, SQL_C_DOUBLE, "", "", 3.0}, TextCase{"abc", false, SQL_C_DOUBLE, "22018", "", 0},
        TextCase{"0.5", false, SQL_C_BIT, "", "01S07", 0}, TextCase{"1.9", false, SQL_C_BIT, "", "01S07", 1},
        TextCase{"1", false, SQL_C_BIT, "", "", 1}, TextCase{"-0.5", false, SQL_C_BIT, "22003", "", 0},
        TextCase{"2", false, SQL_C_BIT, "22003", "", 0}, TextCase{"-1", false, SQL_C_BIT, "22003", "", 0}));

TEST(TextToNumberTest, TrustedTextIsTakenAsItIs) {
    auto trusted = [](ConversionTarget& target) { target.trusted_text = true; };
    EXPECT_EQ(ConvertTo(std::string("-1"), SQL_C_UBIGINT, trusted).state, "22003");
    // The trailing space is not trimmed here, unlike the spaces of " 42 " in the table.
    EXPECT_EQ(ConvertTo(std::string("1.5 "), SQL_C_DOUBLE, trusted).state, "22018");
    EXPECT_EQ(ConvertTo(std::string("12."), SQL_C_SLONG, trusted).As<int32_t>(), 12);
    // A point with no digits after it cuts nothing, so there is no warning.
    EXPECT_EQ(ConvertTo(std::string("12."), SQL_C_SLONG, trusted).warning, "");
    // Trusted for its form only: junk after the digits is refused, never read as the digits.
    for (const char* junk : {"12abc", "1x", "1\tq", "12 3", "-12-"}) {
        // Form is judged before range: "-12-" for an unsigned type and "12abc" for SQL_C_BIT must
        // give "22018", not "22003".
        for (const SQLSMALLINT c_type : {SQL_C_STINYINT, SQL_C_SSHORT, SQL_C_SLONG, SQL_C_ULONG, SQL_C_SBIGINT,
                                         SQL_C_UBIGINT, SQL_C_FLOAT, SQL_C_DOUBLE, SQL_C_BIT}) {
            EXPECT_EQ(ConvertTo(std::string(junk), c_type, trusted).state, "22018") << junk << " " << c_type;
        }
    }
    // The exponent belongs to the number: reading only "1.5" would store 1 with a warning.
    EXPECT_EQ(ConvertTo(std::string("1.5e2"), SQL_C_SLONG, trusted).As<int32_t>(), 150);
    EXPECT_EQ(ConvertTo(std::string("-7"), SQL_C_SBIGINT, trusted).As<int64_t>(), -7);
    const Outcome fraction = ConvertTo(std::string("12.5"), SQL_C_SLONG, trusted);
    EXPECT_EQ(fraction.As<int32_t>(), 12);
    EXPECT_EQ(fraction.warning, "01S07");
}

TEST(TextToNumberTest, DecimalTextWarningWithoutPointIsInvalid) {
    auto trusted = [](ConversionTarget& target) { target.trusted_text = true; };
    // Without a point the leftover "x" cannot be a cut fraction, so the result is an error and not
    // "01S07".
    EXPECT_EQ(ConvertTo(DecimalText{"12x"}, SQL_C_SLONG, trusted).state, "22018");
}

TEST(TextToGuidTest, ParsesThirtySixCharacters) {
    const Outcome outcome = ConvertTo(std::string(" 6F9619FF-8B86-D011-B42D-00C04FC964FF "), SQL_C_GUID);
    ASSERT_EQ(outcome.state, "");
    const auto guid = outcome.As<SQLGUID>();
    // The first three groups are compared as numbers, whatever the machine's byte order; Data4
    // holds the last two groups as bytes in text order.
    EXPECT_EQ(guid.Data1, 0x6F9619FFu);
    EXPECT_EQ(guid.Data2, 0x8B86);
    EXPECT_EQ(guid.Data3, 0xD011);
    const unsigned char data4[8] = {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
    EXPECT_EQ(std::memcmp(guid.Data4, data4, 8), 0);
    // One digit short, then the right length with a "G" that is not hexadecimal.
    EXPECT_EQ(ConvertTo(std::string("6F9619FF-8B86-D011-B42D-00C04FC964F"), SQL_C_GUID).state, "22018");
    EXPECT_EQ(ConvertTo(std::string("6F9619FF-8B86-D011-B42D-00C04FC964FG"), SQL_C_GUID).state, "22018");
}

TEST(TextToNumericTest, PlainTextMustBeANumber) {
    EXPECT_EQ(ConvertTo(std::string("12a"), SQL_C_NUMERIC).state, "22018");
    const Outcome outcome = ConvertTo(std::string("-12.5"), SQL_C_NUMERIC, [](ConversionTarget& target) {
        target.precision = 5;
        target.scale = 2;
    });
    const auto numeric = outcome.As<SQL_NUMERIC_STRUCT>();
    EXPECT_EQ(numeric.sign, 0);
    // -12.5 at scale 2 is the magnitude 1250, or 0x04E2, held lowest byte first as E2 04. The sign
    // is kept apart, with 0 for negative.
    EXPECT_EQ(numeric.val[0] | numeric.val[1] << 8, 1250);
    EXPECT_EQ(numeric.precision, 5);
}

TEST(ConvertionWrapperTest, ReportsConsumedCharacters) {
    const ConvertedInteger result = ConvertionWrapper(" -12abc", true);
    // The bits field is unsigned, so a negative result needs the cast back to its signed form.
    EXPECT_EQ(static_cast<int64_t>(result.bits), -12);
    // The skipped leading space counts too: " -12" is four characters, and "abc" is left to the
    // caller.
    EXPECT_EQ(result.consumed, 4u);
    EXPECT_EQ(StateOf([] { ConvertionWrapper("abc", true); }), "22018");
}

}  // namespace
