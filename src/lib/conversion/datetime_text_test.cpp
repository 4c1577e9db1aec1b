/*
 * Tests for the text parser, the day arithmetic and the conversions between date, time and
 * timestamp values. Tables of texts go straight to the parser, with the expected fields, error
 * state and warning beside each text. One test compares the parser's one-pass reading with its
 * general reading, and another compares the errors for a parameter with those for a cell. The last
 * test goes through ConvertTo, so it also covers the choice of conversion for a target type and
 * the reported length. Texts that hold only a time depend on the local date, which the tests ask
 * for when they run.
 */
#include "src/lib/conversion/datetime_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "src/lib/conversion/testing/conversion_test_support.h"
#include "src/lib/core/sql_exception.h"

using testing_support::ConvertTo;
using testing_support::Outcome;
using testing_support::StateOf;

namespace {

// Expected fields; year 0 stands for today's local date.
struct Stamp {
    // The constructor is implicit and all its arguments have defaults, so a table row can write
    // {2024, 2, 29} or just {}. The casts are needed because braces refuse to narrow an int to the
    // 16-bit fields.
    Stamp(int year = 0, int month = 0, int day = 0, int hour = 0, int minute = 0, int second = 0, uint32_t fraction = 0)
        : value{static_cast<SQLSMALLINT>(year),
                static_cast<SQLUSMALLINT>(month),
                static_cast<SQLUSMALLINT>(day),
                static_cast<SQLUSMALLINT>(hour),
                static_cast<SQLUSMALLINT>(minute),
                static_cast<SQLUSMALLINT>(second),
                fraction} {}
    SQL_TIMESTAMP_STRUCT value;
};

struct TimestampCase {
    const char* text;
    // An empty state means the text must parse. Otherwise it is the SQLSTATE expected, and the
    // warning and the fields of the row are not looked at.
    const char* state;
    const char* warning;
    Stamp expected;
    // The parser keeps at most nine fraction digits, so 38 sets no limit of its own. Rows about
    // truncation give a smaller number.
    SQLSMALLINT precision = 38;
};

class RetrieveTimestampDataTest : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(RetrieveTimestampDataTest, Parses) {
    const TimestampCase& c = GetParam();
    ConversionTarget target;
    target.precision = c.precision;
    SQL_TIMESTAMP_STRUCT out{};
    EXPECT_EQ(StateOf([&] { RetrieveTimestampData(c.text, out, target); }), c.state) << c.text;
    // A refused text can leave fields behind: the general reading of "2023-02-29" stores the date
    // before it finds the day impossible. There is nothing to compare after an error.
    if (*c.state != '\0') return;
    EXPECT_EQ(testing_support::WarningState(target), c.warning) << c.text;
    SQL_TIMESTAMP_STRUCT expected = c.expected.value;
    // Because 0 is the marker here, this table can't expect a text that really names year 0. Such
    // texts are covered by the tests further down.
    if (expected.year == 0) {
        const CivilDate today = GetCurrentLocalDate();
        expected.year = static_cast<SQLSMALLINT>(today.year);
        expected.month = static_cast<SQLUSMALLINT>(today.month);
        expected.day = static_cast<SQLUSMALLINT>(today.day);
    }
    EXPECT_EQ(out.year, expected.year) << c.text;
    EXPECT_EQ(out.month, expected.month) << c.text;
    EXPECT_EQ(out.day, expected.day) << c.text;
    EXPECT_EQ(out.hour, expected.hour) << c.text;
    EXPECT_EQ(out.minute, expected.minute) << c.text;
    EXPECT_EQ(out.second, expected.second) << c.text;
    EXPECT_EQ(out.fraction, expected.fraction) << c.text;
}

// A zone offset is subtracted to reach UTC: 00:30 at +01:00 becomes 23:30 of the day before, and
// 23:30 at -0130 becomes 01:00 of the next. Offsets end at 18 hours, so +18:30 is refused. In
// ".12x" the x is an error while digits are still being kept, but with precision 2 it comes after
// them and just ends the scan. With precision 3, ".1234" loses a 4 and warns, while ".1230" loses
// only a zero. "09999-01-01" is refused because a five-digit year must be at least 10000.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetrieveTimestampDataTest,
    ::testing::Values(
        TimestampCase{"  2024-02-29 23:59:59.5  ", "", "", {2024, 2, 29, 23, 59, 59, 500000000}},
        TimestampCase{"2023-02-29", "22018", "", {}}, TimestampCase{"2000-02-29", "", "", {2000, 2, 29}},
        TimestampCase{"1900-02-29", "22018", "", {}}, TimestampCase{"12:30:00", "", "", {0, 0, 0, 12, 30, 0}},
        TimestampCase{"2024-01-01 00:30:00+01:00", "", "", {2023, 12, 31, 23, 30, 0}},
        TimestampCase{"2024-01-01 23:30:00-0130", "", "", {2024, 1, 2, 1, 0, 0}},
        TimestampCase{"2024-01-01 10:00:00Z", "", "", {2024, 1, 1, 10, 0, 0}},
        TimestampCase{"2024-01-01 10:00:00 UTC", "", "", {2024, 1, 1, 10, 0, 0}},
        TimestampCase{"2024-01-01 10:00:00+05:30:15", "", "", {2024, 1, 1, 4, 29, 45}},
        TimestampCase{"2024-01-01 10:00:00+18:30", "22018", "", {}},
        TimestampCase{"2024-01-01 10:00:00+1", "22018", "", {}}, TimestampCase{"2024-01-01T10:00:00", "22018", "", {}},
        TimestampCase{"2024-01-01 24:00:00", "22018", "", {}}, TimestampCase{"2024-01-01 23:60:00", "22018", "", {}},
        TimestampCase{"10:00:00.1234", "", "01S07", {0, 0, 0, 10, 0, 0, 123000000}, 3},
        TimestampCase{"10:00:00.1230", "", "", {0, 0, 0, 10, 0, 0, 123000000}, 3},
        TimestampCase{"2024-01-01 10:00:00.123456789", "", "", {2024, 1, 1, 10, 0, 0, 123456789}},
        TimestampCase{"2024-01-01 10:00:00.1234567890", "22018", "", {}},
        TimestampCase{"10:00:00.12x", "22018", "", {}},
        TimestampCase{"10:00:00.12x", "", "", {0, 0, 0, 10, 0, 0, 120000000}, 2},
        TimestampCase{"10:00:00.123456789abc", "", "", {0, 0, 0, 10, 0, 0, 123456789}},
        TimestampCase{"0000-01-01 00:30:00+01:00", "22018", "", {}}, TimestampCase{"2024-1-01", "22018", "", {}},
        TimestampCase{"1:00:00", "22018", "", {}},
        // Years from 10000 to 32767, which a date structure holds, take five digits.
        TimestampCase{"10000-01-01", "", "", {10000, 1, 1}},
        TimestampCase{"32767-12-31 23:59:59.123456789", "", "", {32767, 12, 31, 23, 59, 59, 123456789}},
        TimestampCase{"32768-01-01", "22018", "", {}}, TimestampCase{"09999-01-01", "22018", "", {}},
        TimestampCase{"100000-01-01", "22018", "", {}}));

// The forms the services write are read in one pass; a leading blank sends the same text through the general
// reading, which must give the same fields, warning and error.
TEST(ServiceTimestampFormTest, ReadsAsTheGeneralReadingReads) {
    struct FormCase {
        const char* text;
        SQLSMALLINT precision;
    };
    // The rows mix texts the one-pass reading accepts with near misses that it hands over: a bad
    // field, a wrong separator, a zone, more digits than the precision keeps. No expected result
    // is listed, since the general reading supplies it. A new form added to the one-pass reading
    // needs a row here.
    const FormCase cases[] = {
        {"2024-02-29", 38},
        {"2023-02-29", 38},
        {"0000-02-29", 38},
        {"9999-12-31", 38},
        {"2024-00-10", 38},
        {"2024-13-10", 38},
        {"2024-04-31", 38},
        {"2024-04-00", 38},
        {"2024-02-29 23:59:59", 38},
        {"2024-01-01 24:00:00", 38},
        {"2024-01-01 23:60:00", 38},
        {"2024-01-01 23:59:60", 38},
        {"2024-01-01 00:00:00.5", 38},
        {"2024-01-01 00:00:00.000000001", 38},
        {"2024-01-01 00:00:00.123456789", 38},
        {"2024-01-01 00:00:00.1234567890", 38},
        {"2024-01-01 00:00:00.", 38},
        {"2024-01-01 00:00:00.12x", 38},
        {"2024-01-01 00:00:00.1234", 3},
        {"2024-01-01 00:00:00.1230", 3},
        {"2024-01-01 00:00:00.123", 3},
        {"2024-01-01 00:00:00.5", 0},
        {"2024-01-01 00:00:00+01", 38},
        {"2024-01-01T00:00:00", 38},
        {"2024-01-01 0:00:00", 38},
        {"2024/01/01", 38},
        {"202a-01-01", 38},
        {"2024-01-01 00:00:00,5", 38},
    };
    for (const FormCase& c : cases) {
        const auto read = [&](const std::string& text, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target) {
            target.precision = c.precision;
            return StateOf([&] { RetrieveTimestampData(text, out, target); });
        };
        // The start values are not zero, so a field that only one of the readings writes shows up
        // as a difference. Each reading also has its own target, because a warning is set only if
        // there is none yet and would otherwise carry over.
        SQL_TIMESTAMP_STRUCT service{1, 2, 3, 4, 5, 6, 7};
        SQL_TIMESTAMP_STRUCT general = service;
        ConversionTarget service_target;
        ConversionTarget general_target;
        // The blank stands where the first digit of the year is expected, so the one-pass reading
        // gives up whatever the length of the text. The general reading then trims it.
        EXPECT_EQ(read(c.text, service, service_target), read(std::string(" ") + c.text, general, general_target))
            << c.text;
        EXPECT_EQ(testing_support::WarningState(service_target), testing_support::WarningState(general_target))
            << c.text;
        // Comparing bytes works because the structure has no padding: six 16-bit fields and a
        // 32-bit fraction fill its 16 bytes. It holds for refused texts too, since the one-pass
        // reading leaves the structure untouched when it gives up.
        EXPECT_EQ(std::memcmp(&service, &general, sizeof(service)), 0) << c.text;
    }
    // Only the date fields of a date alone are written.
    SQL_TIMESTAMP_STRUCT kept{1, 2, 3, 4, 5, 6, 7};
    ConversionTarget target;
    RetrieveTimestampData("2024-02-29", kept, target);
    // The time fields keep their old values, so a caller that wants midnight must clear the
    // structure first. TextToDate does, as it would otherwise take leftovers for a time part and
    // warn.
    EXPECT_EQ(kept.hour, 4);
    EXPECT_EQ(kept.fraction, 7u);
}

TEST(CivilDaysTest, RoundTripsTheEpochNeighbourhood) {
    EXPECT_EQ(CivilFromDays(0).year, 1970);
    const CivilDate before = CivilFromDays(-1);
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.month, 12u);
    EXPECT_EQ(before.day, 31u);
    // From 1970 to 2000 there are 30 * 365 + 7 leap days = 10957 days, and January and February
    // 2000 add 31 + 29. The sum is right only if 2000 counts as a leap year.
    EXPECT_EQ(DaysFromCivil(CivilDate{2000, 3, 1}), 11017);
    // The round trip shows that the two functions undo each other, but an error common to both
    // would pass, which is why fixed dates are checked above. The range runs from before year 0 to
    // after year 10000, so it also reaches negative eras, where the division must round down.
    for (int64_t days = -800000; days <= 3000000; days += 997) {
        EXPECT_EQ(DaysFromCivil(CivilFromDays(days)), days);
    }
}

// A text of a date's shape whose field is out of range, read for a parameter (the target names it), is refused as
// the same field of a structure is, naming the parameter and the field; read from a cell it names no moment, and
// year 0 reads as written. A text that is no date, or no date or time of the kind asked for, is 22018 either way.
TEST(DateTimeTextTest, AFieldOutOfRangeIsNamedForAParameter) {
    enum Kind { kDate, kTime, kTimestamp };
    struct Case {
        const char* text;
        Kind kind;
        // Either the state, a blank and the whole message, or the bare state for "22018".
        const char* for_parameter;
        const char* from_a_cell;
    };
    // The order of the checks decides several rows. "25:00:00" read as a date lacks a date, and
    // that is found before its hour is judged, so it is "22018" even for a parameter.
    // "2020-02-30x" fails at the x, before its day is judged.
    const Case cases[] = {
        {"2020-02-30", kDate, "22008 Datetime field overflow. Parameter 3 has day 30; 2020-02 has 29 days.", "22018"},
        {"2019-02-29 10:00:00", kTimestamp,
         "22008 Datetime field overflow. Parameter 3 has day 29; 2019-02 has 28 days.", "22018"},
        {"2020-13-01", kTimestamp, "22008 Datetime field overflow. Parameter 3 has month 13; months are 1 to 12.",
         "22018"},
        {"2020-00-10", kDate, "22008 Datetime field overflow. Parameter 3 has month 0; months are 1 to 12.", "22018"},
        {"2020-01-01 24:00:00", kTimestamp,
         "22008 Datetime field overflow. Parameter 3 has hour 24; hours are 0 to 23.", "22018"},
        {"2020-01-01 10:60:00", kTimestamp,
         "22008 Datetime field overflow. Parameter 3 has minute 60; minutes are 0 to 59.", "22018"},
        {"24:00:00", kTime, "22008 Datetime field overflow. Parameter 3 has hour 24; hours are 0 to 23.", "22018"},
        {"10:00:60.5", kTime, "22008 Datetime field overflow. Parameter 3 has second 60; seconds are 0 to 59.",
         "22018"},
        // The fields are checked before a zone offset moves them.
        {"2020-02-30 23:00:00-02:00", kTimestamp,
         "22008 Datetime field overflow. Parameter 3 has day 30; 2020-02 has 29 days.", "22018"},
        {"0000-01-01", kDate, "22008 Datetime field overflow. Parameter 3 has year 0; the years of a date start at 1.",
         ""},
        {"  2020-02-30  ", kDate, "22008 Datetime field overflow. Parameter 3 has day 30; 2020-02 has 29 days.",
         "22018"},
        {"2020-02-30x", kDate, "22018", "22018"},
        {"2020-1x-01", kDate, "22018", "22018"},
        {"2020-02-30T10:00:00", kTimestamp, "22018", "22018"},
        {"2020-02-30 25:00", kTimestamp, "22018", "22018"},
        {"tomorrow", kDate, "22018", "22018"},
        {"25:00:00", kDate, "22018", "22018"},
        {"2020-02-30", kTime, "22018", "22018"},
        {"2020-02-29 23:59:59", kTimestamp, "", ""},
    };
    const auto outcome = [](const Case& c, std::string_view subject) -> std::string {
        ConversionTarget target;
        // The subject alone selects the rule: with one, a field out of range goes to the checks
        // for structures, and without one it is an invalid text.
        target.datetime_subject = subject;
        try {
            SQL_DATE_STRUCT date{};
            SQL_TIME_STRUCT time{};
            SQL_TIMESTAMP_STRUCT timestamp{};
            switch (c.kind) {
                case kDate: TextToDate(c.text, date, target); break;
                case kTime: TextToTime(c.text, time, target); break;
                case kTimestamp: TextToTimestamp(c.text, timestamp, target); break;
            }
        } catch (const SqlException& error) {
            // The message is kept for other states, so the parameter, the field and the limits are
            // all compared word for word.
            return error.GetSqlState() == "22018" ? "22018" : error.GetSqlState() + " " + error.what();
        }
        return "";
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c, "Parameter 3"), c.for_parameter) << c.text;
        EXPECT_EQ(outcome(c, ""), c.from_a_cell) << c.text;
    }
}

TEST(DateTimeTargetsTest, TextAndValuesIntoDateTimeTargets) {
    const Outcome date = ConvertTo(std::string("2024-02-29"), SQL_C_TYPE_DATE);
    EXPECT_EQ(date.As<SQL_DATE_STRUCT>().day, 29);
    // The length of a date structure, three 16-bit fields.
    EXPECT_EQ(date.indicator, 6);
    EXPECT_EQ(ConvertTo(std::string("2024-02-29 10:00:00"), SQL_C_TYPE_DATE).warning, "01S07");
    // A time alone names no date, also when its zone offset carries a minus sign.
    for (const char* time_only : {"10:00:00", "10:00:00-05:00", "10:00:00+05:00", "10:00:00.5-05"}) {
        // Both the older and the newer ODBC code for a date target must refuse the text.
        EXPECT_EQ(ConvertTo(std::string(time_only), SQL_C_DATE).state, "22018") << time_only;
        EXPECT_EQ(ConvertTo(std::string(time_only), SQL_C_TYPE_DATE).state, "22018") << time_only;
    }
    // The offset moves 10:00 to 15:00 UTC, still on the 29th. A time from 19:00 on would give
    // March 1.
    EXPECT_EQ(ConvertTo(std::string("2024-02-29 10:00:00-05:00"), SQL_C_TYPE_DATE).As<SQL_DATE_STRUCT>().day, 29);
    EXPECT_EQ(ConvertTo(std::string("2024-02-29"), SQL_C_TYPE_TIME).state, "22018");
    const Outcome time = ConvertTo(std::string("10:11:12.5"), SQL_C_TYPE_TIME);
    // The half second is cut, not rounded, so the second stays 12.
    EXPECT_EQ(time.warning, "01S07");
    EXPECT_EQ(time.As<SQL_TIME_STRUCT>().second, 12);

    // One nanosecond after midnight is the smallest part that can be lost. It is enough for a
    // warning as a date and as a time, and a timestamp target keeps it.
    SQL_TIMESTAMP_STRUCT timestamp{2024, 5, 6, 0, 0, 0, 1};
    EXPECT_EQ(ConvertTo(timestamp, SQL_C_TYPE_DATE).warning, "01S07");
    EXPECT_EQ(ConvertTo(timestamp, SQL_C_TYPE_TIME).warning, "01S07");
    EXPECT_EQ(ConvertTo(timestamp, SQL_C_TIMESTAMP).As<SQL_TIMESTAMP_STRUCT>().fraction, 1u);

    const Outcome from_date = ConvertTo(SQL_DATE_STRUCT{2024, 5, 6}, SQL_C_TYPE_TIMESTAMP);
    EXPECT_EQ(from_date.As<SQL_TIMESTAMP_STRUCT>().day, 6);
    EXPECT_EQ(from_date.indicator, 16);

    const TimeValue clock{7, 8, 9, 500};
    const Outcome with_fraction = ConvertTo(clock, SQL_C_TYPE_TIMESTAMP);
    const CivilDate today = GetCurrentLocalDate();
    EXPECT_EQ(with_fraction.As<SQL_TIMESTAMP_STRUCT>().year, today.year);
    EXPECT_EQ(with_fraction.As<SQL_TIMESTAMP_STRUCT>().fraction, 500u);
    // With time_fraction off, TimeToTimestamp writes a zero fraction. Unlike TimeToTime, it sets
    // no warning for the part it drops.
    const Outcome without =
        ConvertTo(clock, SQL_C_TYPE_TIMESTAMP, [](ConversionTarget& t) { t.time_fraction = false; });
    EXPECT_EQ(without.As<SQL_TIMESTAMP_STRUCT>().fraction, 0u);

    // A time structure has no fraction: a time that had one is cut with a warning, one without is whole.
    const Outcome cut = ConvertTo(clock, SQL_C_TYPE_TIME);
    EXPECT_EQ(cut.warning, "01S07");
    EXPECT_EQ(cut.As<SQL_TIME_STRUCT>().second, 9);
    EXPECT_EQ(ConvertTo(TimeValue{7, 8, 9, 0}, SQL_C_TYPE_TIME).warning, "");

    // The year takes five digits, so this text is too long for the one-pass reading and reaches
    // the date target through the general one.
    const Outcome five_digit_year = ConvertTo(std::string("10000-01-01"), SQL_C_TYPE_DATE);
    EXPECT_EQ(five_digit_year.state, "");
    EXPECT_EQ(five_digit_year.As<SQL_DATE_STRUCT>().year, 10000);
}

}  // namespace
