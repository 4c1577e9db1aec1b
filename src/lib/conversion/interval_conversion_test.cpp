/*
 * Runs tables of sources through the conversion and compares the error state, the warning and the
 * filled fields. Each table row becomes a named test, with two leading digits and six fraction
 * digits unless it says otherwise. Two further tests convert a stored interval between types and
 * check the small helpers directly.
 */
#include "src/lib/conversion/interval_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/lib/conversion/interval_text.h"
#include "src/lib/conversion/testing/conversion_test_support.h"

using testing_support::ConvertTo;
using testing_support::Outcome;
using testing_support::StateOf;

namespace {

// An expected interval: sign, then year/month or day/hour/minute/second/fraction.
struct Expected {
    int sign;
    // Fields left out of an initializer are 0, so a row also demands that the unused fields it
    // leaves out are 0.
    uint32_t fields[5];
};

// Rows are filled by position, so the order of the members cannot change without changing the
// rows.
struct IntervalCase {
    const char* name;
    ColumnValue source;
    SQLSMALLINT c_type;
    // An empty text means success; for any other state the warning and the expected fields are not
    // looked at.
    const char* state;
    const char* warning;
    Expected expected;
    SQLSMALLINT leading_precision = 2;
    SQLSMALLINT fraction_precision = 6;
};

// An interval C type is its code plus 100, which gives both the expected interval_type and the
// choice of union member to read.
void ExpectInterval(const SQL_INTERVAL_STRUCT& value, SQLSMALLINT c_type, const Expected& expected) {
    EXPECT_EQ(value.interval_type, c_type - 100);
    EXPECT_EQ(value.interval_sign, expected.sign);
    const int code = c_type - 100;
    if (code == SQL_IS_YEAR || code == SQL_IS_MONTH || code == SQL_IS_YEAR_TO_MONTH) {
        EXPECT_EQ(value.intval.year_month.year, expected.fields[0]);
        EXPECT_EQ(value.intval.year_month.month, expected.fields[1]);
    } else {
        const SQL_DAY_SECOND_STRUCT& f = value.intval.day_second;
        EXPECT_EQ(f.day, expected.fields[0]);
        EXPECT_EQ(f.hour, expected.fields[1]);
        EXPECT_EQ(f.minute, expected.fields[2]);
        EXPECT_EQ(f.second, expected.fields[3]);
        EXPECT_EQ(f.fraction, expected.fields[4]);
    }
}

class IntervalTargetTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalTargetTest, Converts) {
    const IntervalCase& c = GetParam();
    // The precisions of the row go in through the callback, since they belong to the target and
    // not to the source value.
    const Outcome outcome = ConvertTo(c.source, c.c_type, [&](ConversionTarget& target) {
        target.precision = c.leading_precision;
        target.leading_precision = true;
        target.interval_fraction_precision = c.fraction_precision;
    });
    // The size of SQL_INTERVAL_STRUCT: 4 bytes of type, 2 of sign, 2 of padding and 20 for five
    // 32-bit fields. It is checked ahead of the state, so refused conversions must report it too.
    EXPECT_EQ(outcome.indicator, 28);
    EXPECT_EQ(outcome.state, c.state);
    if (!outcome.state.empty()) return;
    EXPECT_EQ(outcome.warning, c.warning);
    ExpectInterval(outcome.As<SQL_INTERVAL_STRUCT>(), c.c_type, c.expected);
}

constexpr SQLSMALLINT kYear = SQL_C_INTERVAL_YEAR, kMonth = SQL_C_INTERVAL_MONTH, kDay = SQL_C_INTERVAL_DAY,
                      kHour = SQL_C_INTERVAL_HOUR, kMinute = SQL_C_INTERVAL_MINUTE, kSecond = SQL_C_INTERVAL_SECOND,
                      kYearToMonth = SQL_C_INTERVAL_YEAR_TO_MONTH, kDayToHour = SQL_C_INTERVAL_DAY_TO_HOUR,
                      kDayToMinute = SQL_C_INTERVAL_DAY_TO_MINUTE,
                      kDayToSecond = SQL_C_INTERVAL_DAY_TO_SECOND, kHourToMinute = SQL_C_INTERVAL_HOUR_TO_MINUTE,
                      kMinuteToSecond = SQL_C_INTERVAL_MINUTE_TO_SECOND;

// The number 4294967296 is given precision 38 so that the 32-bit range refuses it and not the
// count of digits. The fraction is counted in units of the fraction precision: 0.5 is 500000 at
// six digits, 2.675 at two digits is 67 with a warning, and 90.25 at nine is 250000000. A
// multi-field target refuses a number with "07006" whatever its value.
INSTANTIATE_TEST_SUITE_P(
    Numbers, IntervalTargetTest,
    ::testing::Values(IntervalCase{"Int32DayFits", int32_t{99}, kDay, "", "", {0, {99}}},
                      IntervalCase{"Int32DayTooLong", int32_t{100}, kDay, "22015", "", {}},
                      IntervalCase{"NegativeDay", int32_t{-5}, kDay, "", "", {1, {5}}},
                      IntervalCase{"UInt64Beyond32Bits", uint64_t{4294967296}, kYear, "22015", "", {}, 38},
                      IntervalCase{"DoubleHourCut", 1.5, kHour, "", "01S07", {0, {0, 1}}},
                      IntervalCase{"DoubleSecondKeepsFraction", 1.5, kSecond, "", "", {0, {0, 0, 0, 1, 500000}}},
                      IntervalCase{"NegativeQuarterSecond", -0.25, kSecond, "", "", {1, {0, 0, 0, 0, 250000}}},
                      IntervalCase{"SecondPrecisionZero", 1.5, kSecond, "", "01S07", {0, {0, 0, 0, 1, 0}}, 2, 0},
                      IntervalCase{"SecondBeyondMicroseconds", 1.0000004, kSecond, "", "01S07", {0, {0, 0, 0, 1, 0}}},
                      // Binary doubles just above a decimal fraction are that fraction, not a cut one.
                      IntervalCase{"DecimalFractionOfADouble", 1.1, kSecond, "", "", {0, {0, 0, 0, 1, 100000}}},
                      IntervalCase{"DecimalFractionBelowOne", 0.3, kSecond, "", "", {0, {0, 0, 0, 0, 300000}}},
                      IntervalCase{"FractionCutToTwoDigits", 2.675, kSecond, "", "01S07", {0, {0, 0, 0, 2, 67}}, 2, 2},
                      IntervalCase{
                          "SecondScaledToNanoseconds", 90.25, kSecond, "", "", {0, {0, 0, 0, 90, 250000000}}, 2, 9},
                      IntervalCase{"NumberToDayToSecond", int32_t{1}, kDayToSecond, "07006", "", {}},
                      IntervalCase{"NumberToMinuteToSecond", 1.0, kMinuteToSecond, "07006", "", {}},
                      IntervalCase{"BitToMinute", BitValue{1}, kMinute, "", "", {0, {0, 0, 1}}},
                      IntervalCase{"BitToHourToMinute", BitValue{1}, kHourToMinute, "07006", "", {}},
                      IntervalCase{"NanToDay", std::nan(""), kDay, "22015", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Literals are regrouped to the target's fields: 3 days and 4 hours are 3 * 24 + 4 = 76 hours,
// 90:30.5 is 1 hour 30 minutes, and both warn about the part cut off. Mixed signs are summed
// first, so 1 day less half a second is 23:59:59.5. A precision of 12 takes the digit limit out of
// play, which leaves the 32-bit range for "4294967296 days" and the malformed-text error for the
// fields that hold a stray point or letter.
INSTANTIATE_TEST_SUITE_P(
    Texts, IntervalTargetTest,
    ::testing::Values(
        IntervalCase{"PaddedDay", std::string(" 12 "), kDay, "", "", {0, {12}}},
        IntervalCase{"LiteralDayToSecond", std::string("1 02:03:04"), kDayToSecond, "", "", {0, {1, 2, 3, 4, 0}}},
        IntervalCase{"Blank", std::string("   "), kDay, "22018", "", {}},
        IntervalCase{"NegativeSingleDay", std::string("-5"), kDay, "", "", {1, {5}}},
        IntervalCase{"SingleSecondFraction", std::string("1.5"), kSecond, "", "", {0, {0, 0, 0, 1, 500000}}},
        IntervalCase{"PointForMinute", std::string("1.5"), kMinute, "22018", "", {}},
        IntervalCase{"SingleForMultiField", std::string("5"), kDayToHour, "22018", "", {}},
        IntervalCase{"EmptyIntegralPart", std::string("-.5"), kSecond, "22018", "", {}},
        IntervalCase{"PlusFifteenMinutes", std::string("+15"), kMinute, "", "", {0, {0, 0, 15}}},
        IntervalCase{"YearsAndMonths", std::string("1 year 2 months"), kYearToMonth, "", "", {0, {1, 2}}},
        IntervalCase{"YearsAndMonthsAsMonths", std::string("1 year 2 months"), kMonth, "", "", {0, {0, 14}}},
        IntervalCase{"YearsAndMonthsAsYear", std::string("1 year 2 months"), kYear, "", "01S07", {0, {1, 0}}},
        IntervalCase{"DashForm", std::string("1-2"), kYearToMonth, "", "", {0, {1, 2}}},
        IntervalCase{"NegativeDashForm", std::string("-1-2"), kYearToMonth, "", "", {1, {1, 2}}},
        IntervalCase{"MonthTwelve", std::string("1-12"), kYearToMonth, "22018", "", {}},
        IntervalCase{
            "DaysAndTime", std::string("3 days 04:05:06.789"), kDayToSecond, "", "", {0, {3, 4, 5, 6, 789000}}},
        IntervalCase{"DaysAndTimeAsHours", std::string("3 days 04:05:06.789"), kHour, "", "01S07", {0, {0, 76}}},
        IntervalCase{"CountThenTime", std::string("3 04:05:06"), kDayToSecond, "", "", {0, {3, 4, 5, 6, 0}}},
        IntervalCase{"CountThenHours", std::string("3 04"), kDayToHour, "", "", {0, {3, 4}}},
        IntervalCase{"MinutesAndSeconds", std::string("90:30.5"), kMinuteToSecond, "", "", {0, {0, 0, 90, 30, 500000}}},
        IntervalCase{"MinutesAndSecondsAsHourToMinute",
                     std::string("90:30.5"),
                     kHourToMinute,
                     "",
                     "01S07",
                     {0, {0, 1, 30, 0, 0}}},
        IntervalCase{"HoursAndMinutes", std::string("10:30"), kHourToMinute, "", "", {0, {0, 10, 30}}},
        IntervalCase{"HoursAndMinutesAsDayToSecond", std::string("10:30"), kDayToSecond, "22018", "", {}},
        IntervalCase{"DayTwice", std::string("1 day 2 days"), kDay, "22018", "", {}},
        IntervalCase{"CapitalUnit", std::string("1 Day"), kDay, "22018", "", {}},
        IntervalCase{"FractionAgainstSign",
                     std::string("1 days -00:00:00.5"),
                     kDayToSecond,
                     "",
                     "",
                     {0, {0, 23, 59, 59, 500000}}},
        IntervalCase{"NegativeHalfSecond", std::string("-00:00:00.5"), kDayToSecond, "", "", {1, {0, 0, 0, 0, 500000}}},
        IntervalCase{"ManyDaysShortPrecision", std::string("100000 days"), kDay, "22015", "", {}},
        IntervalCase{"ManyDaysLongPrecision", std::string("100000 days"), kDay, "", "", {0, {100000}}, 6},
        IntervalCase{"DaysBeyond32Bits", std::string("4294967296 days"), kDay, "22015", "", {}, 12},
        // A field that is no number is refused as such, however many digits it starts with.
        IntervalCase{"LongFieldWithAPoint", std::string("3 12:4294967296.5"), kDayToMinute, "22018", "", {}, 12},
        IntervalCase{"LongSingleFieldWithALetter", std::string("42949672960x"), kDay, "22018", "", {}, 12},
        IntervalCase{"DaysToYear", std::string("3 days"), kYear, "22018", "", {}},
        IntervalCase{"HoursIsNoUnit", std::string("2 hours"), kHour, "22018", "", {}},
        IntervalCase{"DecimalExponentSecond", DecimalText{"1.5E1"}, kSecond, "", "", {0, {0, 0, 0, 15, 0}}},
        IntervalCase{"DecimalNegativeSecond", DecimalText{"-1.25"}, kSecond, "", "", {1, {0, 0, 0, 1, 250000}}},
        IntervalCase{"DecimalToMinute", DecimalText{"7.9"}, kMinute, "", "01S07", {0, {0, 0, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntervalValueTest, StoredIntervalsConvertBetweenTypes) {
    Column column;
    column.ResetForType(SQL_INTERVAL_DAY_TO_SECOND, false);
    column.SetValueFromText("3 04:05:06.789", true);
    // An assertion, because std::get below would throw if the column held its value in another
    // form.
    ASSERT_FALSE(column.IsTextOnly());
    const auto stored = std::get<SQL_INTERVAL_STRUCT>(column.Value());
    EXPECT_EQ(stored.intval.day_second.fraction, 789000u);

    // Three fraction digits turn the stored 789000 into 789 without loss.
    const Outcome same =
        ConvertTo(stored, kDayToSecond, [](ConversionTarget& target) { target.interval_fraction_precision = 3; });
    ExpectInterval(same.As<SQL_INTERVAL_STRUCT>(), kDayToSecond, {0, {3, 4, 5, 6, 789}});
    // 3 * 1440 + 4 * 60 + 5 = 4565 minutes, which needs a leading precision of 4; the 6.789
    // seconds left over cause the warning.
    const Outcome minutes = ConvertTo(stored, SQL_C_INTERVAL_MINUTE, [](ConversionTarget& target) {
        target.precision = 4;
        target.leading_precision = true;
    });
    EXPECT_EQ(minutes.warning, "01S07");
    ExpectInterval(minutes.As<SQL_INTERVAL_STRUCT>(), SQL_C_INTERVAL_MINUTE, {0, {0, 0, 4565}});
    // A day-time interval has no year. A stored value is refused by its type with "07006", while
    // the text "3 days" for a year is refused as bad text with "22018".
    EXPECT_EQ(ConvertTo(stored, kYear).state, "07006");

    // A source marked as a single-field hour is not converted even to a day, and the outcome is a
    // runtime message instead of a five-character state.
    SQL_INTERVAL_STRUCT odd = stored;
    odd.interval_type = SQL_IS_HOUR;
    EXPECT_EQ(ConvertTo(odd, kDay).state, "runtime:Conversion to interval type not supported.");
}

TEST(IntervalOperationsTest, SignLeadingPrecisionAndCodes) {
    EXPECT_TRUE(IsNegativeInterval("  -3"));
    EXPECT_FALSE(IsNegativeInterval("+3"));
    // White space alone has no first character to judge, so it throws instead of answering false.
    EXPECT_EQ(StateOf([] { IsNegativeInterval(" \t"); }), "22018");
    // The precision counts decimal digits: 99 fits into 2 and 100 does not, and 0 fits into 1.
    EXPECT_EQ(StateOf([] { VerifyLeadingPrecisionAndThrow(99, 2); }), "");
    EXPECT_EQ(StateOf([] { VerifyLeadingPrecisionAndThrow(100, 2); }), "22015");
    EXPECT_EQ(StateOf([] { VerifyLeadingPrecisionAndThrow(0, 1); }), "");
    // 13 is the highest interval code; the next number yields -1 and no exception, unlike the
    // reverse lookup below.
    EXPECT_EQ(IntervalCodeToCType(13), SQL_C_INTERVAL_MINUTE_TO_SECOND);
    EXPECT_EQ(IntervalCodeToCType(14), -1);
    // The message ends in the number of the refused C type; SQL_C_CHAR is 1.
    EXPECT_EQ(StateOf([] { IntervalCTypeToCode(SQL_C_CHAR); }), "runtime:Not an interval type:1");
}

}  // namespace
