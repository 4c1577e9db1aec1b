/*
 * Converts numbers, numeric structures and text to the numeric C types through ConvertTo and
 * checks the state, warning, result code and stored value. One parameterized test,
 * StoresOrRefuses, serves three tables of NumericCase rows. Numeric-structure targets have tests
 * of their own, because their precision, scale, sign and bytes are checked separately. The last
 * test calls FloatToText directly.
 */
#include "src/lib/conversion/numeric_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "src/lib/conversion/testing/conversion_test_support.h"

using testing_support::ConvertTo;
using testing_support::Outcome;

namespace {

// One conversion of a number into a numeric C type: the state thrown, the warning, and the stored value
// read back as a double (or the numeric structure's fields).
struct NumericCase {
    // Becomes part of the test's name, so it must be unique within its table and, once spaces are
    // removed, hold only letters, digits and underscores.
    const char* name;
    // The C++ type of the initializer chooses the source type, which is why the rows spell out
    // int8_t{-1} or uint32_t{...} instead of plain literals.
    ColumnValue value;
    SQLSMALLINT c_type;
    const char* state;
    const char* warning;
    // Compared only when state is empty; refusal rows put 0 here.
    double stored;
};

// Integers of up to 32 bits and floats fit a double exactly, but 64-bit ones may round.
// SQL_C_DOUBLE takes the default branch, and so would any C type added to a table without a case
// here.
double StoredAsDouble(const Outcome& outcome, SQLSMALLINT c_type) {
    switch (c_type) {
        case SQL_C_STINYINT: return outcome.As<int8_t>();
        case SQL_C_UTINYINT: return outcome.As<uint8_t>();
        case SQL_C_BIT: return outcome.As<uint8_t>();
        case SQL_C_SSHORT: return outcome.As<int16_t>();
        case SQL_C_USHORT: return outcome.As<uint16_t>();
        case SQL_C_SLONG: return outcome.As<int32_t>();
        case SQL_C_ULONG: return outcome.As<uint32_t>();
        case SQL_C_SBIGINT: return static_cast<double>(outcome.As<int64_t>());
        case SQL_C_UBIGINT: return static_cast<double>(outcome.As<uint64_t>());
        case SQL_C_FLOAT: return outcome.As<float>();
        default: return outcome.As<double>();
    }
}

class NumericTargetTest : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericTargetTest, StoresOrRefuses) {
    const NumericCase& c = GetParam();
    const Outcome outcome = ConvertTo(c.value, c.c_type);
    EXPECT_EQ(outcome.state, c.state);
    // A refused conversion has no warning, result code or value worth comparing.
    if (!outcome.state.empty()) return;
    EXPECT_EQ(outcome.warning, c.warning);
    // The result code must agree with the warning: a non-empty warning text calls for
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(outcome.result, *c.warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    const double stored = StoredAsDouble(outcome, c.c_type);
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(c.stored)) {
        EXPECT_TRUE(std::isnan(stored));
    } else {
        // Zero and negative zero compare equal here, so a row expecting 0 does not check the sign
        // of a floating zero.
        EXPECT_EQ(stored, c.stored);
    }
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Range is judged after truncation: -128.9 becomes -128 and fits a signed byte, while 128.0 does
// not. 2^63 equals the exclusive upper limit of SQL_C_SBIGINT and is refused, whereas
// 18446744073709549568, which is 2^64 - 2048, still fits SQL_C_UBIGINT. 9007199254740993 is 2^53 +
// 1, which a double cannot hold, so it rounds to 2^53. For float targets NaN passes but infinity
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericTargetTest,
    ::testing::Values(
        NumericCase{"Int16MinusOneToUShort", int16_t{-1}, SQL_C_USHORT, "22003", "", 0},
        NumericCase{"UInt32To SLong", uint32_t{2147483648u}, SQL_C_SLONG, "22003", "", 0},
        NumericCase{"Int64MinCopied", std::numeric_limits<int64_t>::min(), SQL_C_SBIGINT, "", "",
                    -9223372036854775808.0},
        NumericCase{"Int32ToTinyOverflow", int32_t{128}, SQL_C_STINYINT, "22003", "", 0},
        NumericCase{"Int32ToUTiny", int32_t{255}, SQL_C_UTINYINT, "", "", 255},
        NumericCase{"UInt64ToSBigint", std::numeric_limits<uint64_t>::max(), SQL_C_SBIGINT, "22003", "", 0},
        NumericCase{"Double127Point9", 127.9, SQL_C_STINYINT, "", "01S07", 127},
        NumericCase{"DoubleMinus128Point9", -128.9, SQL_C_STINYINT, "", "01S07", -128},
        NumericCase{"Double128", 128.0, SQL_C_STINYINT, "22003", "", 0},
        NumericCase{"DoubleMinus0Point7ToULong", -0.7, SQL_C_ULONG, "", "01S07", 0},
        NumericCase{"DoubleMinusOneToULong", -1.0, SQL_C_ULONG, "22003", "", 0},
        NumericCase{"Double2Pow63ToSBigint", 9223372036854775808.0, SQL_C_SBIGINT, "22003", "", 0},
        NumericCase{"LargestDoubleBelow2Pow64", 18446744073709549568.0, SQL_C_UBIGINT, "", "", 18446744073709549568.0},
        NumericCase{"NanToSLong", kNan, SQL_C_SLONG, "22003", "", 0},
        NumericCase{"NanToFloat", kNan, SQL_C_FLOAT, "", "", kNan},
        NumericCase{"InfinityToFloat", kInf, SQL_C_FLOAT, "22003", "", 0},
        NumericCase{"DoubleTooLargeForFloat", 3.5e38, SQL_C_FLOAT, "22003", "", 0},
        NumericCase{"Int64Above2Pow53ToDouble", int64_t{9007199254740993}, SQL_C_DOUBLE, "", "", 9007199254740992.0},
        NumericCase{"FloatWidensExactly", 0.1f, SQL_C_DOUBLE, "", "", static_cast<double>(0.1f)},
        NumericCase{"BitFrom1Point5", 1.5, SQL_C_BIT, "", "01S07", 1},
        NumericCase{"BitFromMinus0Point5", -0.5, SQL_C_BIT, "22003", "", 0},
        NumericCase{"BitFrom2", int32_t{2}, SQL_C_BIT, "22003", "", 0},
        NumericCase{"BitFromMinusZero", -0.0, SQL_C_BIT, "", "", 0},
        NumericCase{"BitFrom0Point5", 0.5, SQL_C_BIT, "", "01S07", 0},
        NumericCase{"BitFromMinusOne", int8_t{-1}, SQL_C_BIT, "22003", "", 0},
        NumericCase{"BitFromUInt8One", uint8_t{1}, SQL_C_BIT, "", "", 1}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest does not accept spaces in parameter names, and "UInt32To SLong" has one.
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

// Builds magnitude times ten to the power of minus scale: Numeric(12345, 2, true, 5) is -123.45.
// The sign byte is 0 for negative and 1 for positive.
SQL_NUMERIC_STRUCT Numeric(uint64_t magnitude, int scale, bool negative, int precision) {
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = static_cast<SQLCHAR>(precision);
    numeric.scale = static_cast<SQLSCHAR>(scale);
    numeric.sign = negative ? 0 : 1;
    // The lowest byte comes first, so 12345, or 0x3039, is stored as 39 30. The upper eight bytes
    // stay zero from the initializer.
    for (int i = 0; i < 8; ++i) numeric.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
    return numeric;
}

// The limits differ by sign: 2147483648 fits SQL_C_SLONG only when negative. A negative scale
// multiplies, so 5 at scale -2 is 500. -0.4 is cut to 0 and accepted by an unsigned type, but -1
// is not. 10 at scale 1 is exactly 1, so the bit is stored without a warning.
INSTANTIATE_TEST_SUITE_P(
    NumericStructSources, NumericTargetTest,
    ::testing::Values(
        NumericCase{"ScaledToSLong", Numeric(12345, 2, false, 5), SQL_C_SLONG, "", "01S07", 123},
        NumericCase{"NegativeScaledToSLong", Numeric(12345, 2, true, 5), SQL_C_SLONG, "", "01S07", -123},
        NumericCase{"NegativeMinToSLong", Numeric(2147483648u, 0, true, 10), SQL_C_SLONG, "", "", -2147483648.0},
        NumericCase{"PositiveBeyondSLong", Numeric(2147483648u, 0, false, 10), SQL_C_SLONG, "22003", "", 0},
        NumericCase{"NegativeScaleMultiplies", Numeric(5, -2, false, 1), SQL_C_SLONG, "", "", 500},
        NumericCase{"MinusPoint4ToUTiny", Numeric(4, 1, true, 1), SQL_C_UTINYINT, "", "01S07", 0},
        NumericCase{"MinusOneToUTiny", Numeric(1, 0, true, 1), SQL_C_UTINYINT, "22003", "", 0},
        NumericCase{"ToDouble", Numeric(12345, 2, true, 5), SQL_C_DOUBLE, "", "", -123.45},
        NumericCase{"ToBit", Numeric(10, 1, false, 2), SQL_C_BIT, "", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A negative value is refused by an unsigned type only when its whole part is not zero, whatever the source.
INSTANTIATE_TEST_SUITE_P(
    NegativeTextSources, NumericTargetTest,
    ::testing::Values(NumericCase{"DecimalMinusHalfToULong", DecimalText{"-0.5"}, SQL_C_ULONG, "", "01S07", 0},
                      NumericCase{"DecimalMinusTinyToUBigint", DecimalText{"-0.000000001"}, SQL_C_UBIGINT, "", "01S07",
                                  0},
                      NumericCase{"DecimalMinusOnePointFiveToULong", DecimalText{"-1.5"}, SQL_C_ULONG, "22003", "", 0},
                      NumericCase{"TextMinusHalfToUTiny", std::string("-0.5"), SQL_C_UTINYINT, "", "01S07", 0},
                      NumericCase{"TextMinusHalfExponentToULong", std::string("-5e-1"), SQL_C_ULONG, "", "01S07", 0},
                      NumericCase{"TextMinusZeroToULong", std::string("-0"), SQL_C_ULONG, "", "", 0},
                      NumericCase{"TextMinusOneToUBigint", std::string("-1"), SQL_C_UBIGINT, "22003", "", 0},
                      NumericCase{"TextMinusHalfToSLong", std::string("-0.5"), SQL_C_SLONG, "", "01S07", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumericStructTargetTest, MagnitudeOf2Pow64IsOutOfRangeForEveryIntegralTarget) {
    SQL_NUMERIC_STRUCT numeric = Numeric(0, 0, false, 20);
    // Byte 8 has the weight 2^64, one more than uint64_t can hold. Code that read only the lower
    // eight bytes would see 0 and wrongly succeed. The value has 20 digits, hence the precision.
    numeric.val[8] = 1;
    EXPECT_EQ(ConvertTo(numeric, SQL_C_UBIGINT).state, "22003");
    EXPECT_EQ(ConvertTo(numeric, SQL_C_SBIGINT).state, "22003");
}

TEST(NumericStructTargetTest, BuildsFromIntegersAndFloats) {
    // Makes a callback that sets both fields on the target. The inner lambda copies precision and
    // scale because it is used after this call has returned.
    auto with = [](int precision, int scale) {
        return [=](ConversionTarget& target) {
            target.precision = static_cast<SQLSMALLINT>(precision);
            target.scale = static_cast<SQLSMALLINT>(scale);
        };
    };
    // 100 has three digits and precision 2 allows two, so it is refused; -99 below just fits.
    EXPECT_EQ(ConvertTo(int32_t{100}, SQL_C_NUMERIC, with(2, 0)).state, "22003");
    Outcome negative = ConvertTo(int32_t{-99}, SQL_C_NUMERIC, with(2, 0));
    auto numeric = negative.As<SQL_NUMERIC_STRUCT>();
    // The size of the structure: precision, scale and sign take one byte each and the value takes
    // 16.
    EXPECT_EQ(negative.indicator, 19);
    EXPECT_EQ(numeric.precision, 2);
    EXPECT_EQ(numeric.scale, 0);
    EXPECT_EQ(numeric.sign, 0);
    EXPECT_EQ(numeric.val[0], 99);

    // A scale other than 0 sends the integer through a DecimalDigits record instead of packing its
    // bytes directly. 5 at scale 2 is held as 500, or 0x01F4, which takes two bytes.
    numeric = ConvertTo(int32_t{5}, SQL_C_NUMERIC, with(38, 2)).As<SQL_NUMERIC_STRUCT>();
    EXPECT_EQ(numeric.scale, 2);
    EXPECT_EQ(numeric.val[0] | (numeric.val[1] << 8), 500);

    // At scale 0 no digit of 0.1 is left, so zero is stored with a warning instead of being
    // refused.
    Outcome tenth = ConvertTo(0.1f, SQL_C_NUMERIC, with(38, 0));
    EXPECT_EQ(tenth.warning, "01S07");
    EXPECT_EQ(tenth.As<SQL_NUMERIC_STRUCT>().val[0], 0);
    // A value cut to zero is a positive zero, whatever its source.
    for (const ColumnValue& cut : {ColumnValue{-0.1f}, ColumnValue{DecimalText{"-0.000000001"}}}) {
        Outcome zero = ConvertTo(cut, SQL_C_NUMERIC, with(38, 0));
        EXPECT_EQ(zero.warning, "01S07");
        EXPECT_EQ(zero.As<SQL_NUMERIC_STRUCT>().sign, 1);
        EXPECT_EQ(zero.As<SQL_NUMERIC_STRUCT>().val[0], 0);
    }

    // NaN and infinity have no decimal digits, so they are refused whatever the target's
    // precision.
    EXPECT_EQ(ConvertTo(kNan, SQL_C_NUMERIC).state, "22003");
    EXPECT_EQ(ConvertTo(-kInf, SQL_C_NUMERIC).state, "22003");

    const SQL_NUMERIC_STRUCT source = Numeric(12345, 2, false, 10);
    // Precision and scale match the source, so the whole structure must arrive byte for byte.
    Outcome copied = ConvertTo(source, SQL_C_NUMERIC, with(10, 2));
    EXPECT_EQ(std::memcmp(copied.bytes, &source, sizeof(source)), 0);
    // Only the scale differs, which is enough to force a rescale. 123.45 is cut to 123.4, and the
    // magnitude 1234 is 0x04D2.
    Outcome rescaled = ConvertTo(source, SQL_C_NUMERIC, with(10, 1));
    EXPECT_EQ(rescaled.warning, "01S07");
    EXPECT_EQ(rescaled.As<SQL_NUMERIC_STRUCT>().val[0], 0xD2);  // 1234
}

TEST(FloatToTextTest, ShortestExactTextInTheClassicLocale) {
    // The nearest float is 123456792, yet the eight digits 12345679 are enough to read it back,
    // and a zero fills the last place.
    EXPECT_EQ(FloatToText(123456789.0f), "123456790");
    EXPECT_EQ(FloatToText(1e10f), "1e+10");
    EXPECT_EQ(FloatToText(0.1f), "0.1");
    EXPECT_EQ(FloatToText(0.1), "0.1");
    // The exponent is written with a sign and at least two digits.
    EXPECT_EQ(FloatToText(1e-5), "1e-05");
    EXPECT_EQ(FloatToText(123456789012345678.0), "1.2345678901234568e+17");
    // All 17 digits are needed here, because "0.3" reads back as a different double.
    EXPECT_EQ(FloatToText(0.30000000000000004), "0.30000000000000004");
    EXPECT_EQ(FloatToText(-2.5), "-2.5");
}

}  // namespace
