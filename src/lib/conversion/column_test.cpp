/*
 * Checks how a cell or parameter held by a Column is parsed, converted into an application's
 * buffer, or refused with an SQLSTATE. A usual test builds a Column, gives it text, a typed value
 * or application data, describes a buffer with TargetFor, and compares the buffer, indicator,
 * answer and state afterwards. StateOf turns a thrown refusal into its state and gives an empty
 * string when nothing is thrown, so refusals are compared like any other result. Two larger tests
 * run the same read along two routes and require equal outcomes, which lets the quick routes
 * change only as long as the general conversion agrees. Cell text is parsed at the first read, so
 * the order of storing, setting flags and reading matters throughout.
 */
#include "src/lib/conversion/column.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "src/lib/conversion/conversion_dispatch.h"
#include "src/lib/conversion/testing/conversion_test_support.h"

using testing_support::ColumnFromText;
using testing_support::StateOf;
using testing_support::TargetFor;
using testing_support::WarningState;

namespace {

// A NULL cell is reported through the indicator alone: the read succeeds, marks the target done
// and leaves the data buffer as it was, which the preset 77 shows. Without an indicator there is
// nowhere to report NULL, so the same read is refused with 22002.
TEST(ColumnNullTest, NullCellGivesNullDataWithIndicatorAnd22002Without) {
    Column column;
    column.ResetForType(SQL_INTEGER, false);
    column.SetValueFromText("", false);
    int32_t buffer = 77;
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_SLONG, &buffer, 4, &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    EXPECT_TRUE(target.done);
    EXPECT_EQ(buffer, 77);

    ConversionTarget without = TargetFor(SQL_C_SLONG, &buffer, 4, nullptr);
    EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(without); }), "22002");

    // The next non-NULL cell parses normally.
    column.SetValueFromText("42", true);
    // The target still has its done flag set from the NULL read, yet it must take the new value. A
    // conversion that stopped on that flag here would leave 77 in the buffer.
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_EQ(buffer, 42);
    EXPECT_EQ(indicator, 4);
}

// One refused pair of column type and C type. Besides the state, the indicator is pinned, because
// some refusals come after the fixed length of the C type has been stored and others come before
// anything is written.
struct RefusalCase {
    SQLSMALLINT sql_type;
    const char* cell;
    SQLSMALLINT c_type;
    const char* state;
    SQLLEN indicator_after;  // -99: untouched
};

class DispatchRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The 64-byte buffer is larger than any of the C types in the matrix, so a refusal comes from the
// pair of types or the cell's text and not from lack of room.
TEST_P(DispatchRefusalTest, RefusesWithStateAndLength) {
    const RefusalCase& c = GetParam();
    Column column = ColumnFromText(c.sql_type, c.cell);
    char buffer[64] = {};
    SQLLEN indicator = -99;
    ConversionTarget target = TargetFor(c.c_type, buffer, sizeof(buffer), &indicator);
    EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(target); }), c.state);
    EXPECT_EQ(indicator, c.indicator_after);
}

// An indicator other than -99 is the size of the requested C type: 6 for the date and time
// structures (three 16-bit fields), 16 for a timestamp, 8 for a double, and 19 for
// SQL_NUMERIC_STRUCT (precision, scale and sign of one byte each, then 16 value bytes). Cells from
// binary columns, and cells that have kept their text only, are refused with the indicator
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Matrix, DispatchRefusalTest,
    ::testing::Values(RefusalCase{SQL_INTEGER, "5", SQL_C_DEFAULT, "07006", -99},
                      RefusalCase{SQL_INTEGER, "5", SQL_C_TYPE_DATE, "07006", 6},
                      RefusalCase{SQL_INTEGER, "5", SQL_C_TYPE_TIMESTAMP, "07006", 16},
                      RefusalCase{SQL_TYPE_TIME, "10:11:12", SQL_C_LONG, "07006", 4},
                      RefusalCase{SQL_TYPE_TIME, "10:11:12", SQL_C_TYPE_DATE, "07006", 6},
                      RefusalCase{SQL_TYPE_DATE, "2024-01-02", SQL_C_TYPE_TIME, "07006", 6},
                      RefusalCase{SQL_VARBINARY, "0a1b", SQL_C_LONG, "07006", -99},
                      RefusalCase{SQL_VARBINARY, "0a1b", SQL_C_TYPE_DATE, "07006", -99},
                      RefusalCase{SQL_GUID, "6F9619FF-8B86-D011-B42D-00C04FC964FF", SQL_C_DOUBLE, "07006", 8},
                      RefusalCase{SQL_GUID, "6F9619FF-8B86-D011-B42D-00C04FC964FF", SQL_C_NUMERIC, "07006", 19},
                      RefusalCase{SQL_INTERVAL_DAY_TO_SECOND, "1 02:03:04", SQL_C_LONG, "07006", 4},
                      // A year-month text in a day-to-second column keeps its text only: a binary target cannot
                      // have its bytes, a number target cannot parse it.
                      RefusalCase{SQL_INTERVAL_DAY_TO_SECOND, "1-0", SQL_C_BINARY, "07006", -99},
                      RefusalCase{SQL_INTERVAL_DAY_TO_SECOND, "1-0", SQL_C_LONG, "22018", -99},
                      RefusalCase{SQL_TYPE_TIMESTAMP, "garbage", SQL_C_TYPE_TIMESTAMP, "22018", -99}));

// A timestamp may be read as only one of its halves, but what is dropped must be reported. The
// date read loses 07:08:09.5 and warns with 01S07; the time read keeps 07:08:09 and still answers
// with a warning because the half second is lost.
TEST(ColumnDispatchTest, TimestampReadsAsDateAndTime) {
    Column column = ColumnFromText(SQL_TYPE_TIMESTAMP, "2024-05-06 07:08:09.5");
    SQL_DATE_STRUCT date{};
    SQLLEN indicator = 0;
    // The buffer length is 0 on purpose: for fixed-size C types the length is not consulted, and
    // the structure is written in full.
    ConversionTarget date_target = TargetFor(SQL_C_TYPE_DATE, &date, 0, &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(date_target), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(WarningState(date_target), "01S07");
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.day, 6);
    SQL_TIME_STRUCT time{};
    ConversionTarget time_target = TargetFor(SQL_C_TIME, &time, 0, &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(time_target), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(time.hour, 7);
    EXPECT_EQ(time.second, 9);
    EXPECT_EQ(indicator, 6);
}

// A binary read of a GUID delivers the 16 bytes of the SQLGUID structure as they lie in memory,
// not the bytes in the order of the text. On a little-endian machine the first field, 6F9619FF,
// therefore starts with the byte FF.
TEST(ColumnDispatchTest, GuidCopiesToGuidAndBinary) {
    Column column = ColumnFromText(SQL_GUID, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    SQLGUID guid{};
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_GUID, &guid, 0, &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_EQ(guid.Data1, 0x6F9619FFu);
    unsigned char bytes[16] = {};
    ConversionTarget binary = TargetFor(SQL_C_BINARY, bytes, sizeof(bytes), &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(binary), SQL_SUCCESS);
    EXPECT_EQ(indicator, 16);
    EXPECT_EQ(std::memcmp(bytes, &guid, 16), 0);
}

// Month 13 does not parse, so the cell becomes text only instead of throwing. A character target
// then gets the service's text unchanged, with a plain success and no warning.
TEST(ColumnDispatchTest, TextOnlyTimestampServesRawTextToCharacterTargets) {
    Column column = ColumnFromText(SQL_TYPE_TIMESTAMP, "2024-13-01 00:00:00");
    EXPECT_TRUE(column.IsTextOnly());
    char buffer[32] = {};
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "2024-13-01 00:00:00");
}

// With the cell text kept, a character read delivers the service's digits and not a rendering of
// the float. The 4-byte buffer takes three characters and a terminator, so the seven characters of
// "1.03125" arrive as "1.0", then "312", and the first call reports the full length 7. Leaving the
// last piece unread does not disturb a later numeric read of the same cell.
TEST(ColumnDispatchTest, KeptRealTextIsServedVerbatimAndPiecewise) {
    Column column = ColumnFromText(SQL_REAL, "1.03125", true);
    char buffer[4] = {};
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
    target.piecewise = true;
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, "1.0");
    EXPECT_EQ(indicator, 7);
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, "312");
    double value = 0;
    ConversionTarget number = TargetFor(SQL_C_DOUBLE, &value, 0, &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(number), SQL_SUCCESS);
    EXPECT_DOUBLE_EQ(value, 1.03125);
}

// A kept text cut through its integral digits (all of an exponent form) is out of range, as the driver's own
// rendering of the number would be, not a shorter number.
TEST(ColumnDispatchTest, KeptNumberTextCutThroughItsIntegralDigitsIsOutOfRange) {
    // Five bytes leave room for four characters. "1234567.5" has seven digits before the point, so
    // a cut would show 1234, a different number. "1.0E-5" would lose its exponent and read as
    // 1.0E, so none of its characters may be dropped.
    for (const char* text : {"1234567.5", "1.0E-5"}) {
        Column column = ColumnFromText(SQL_DOUBLE, text, true);
        char buffer[5] = {};
        SQLLEN indicator = 0;
        ConversionTarget target = TargetFor(SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
        EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(target); }), "22003") << text;
    }
}

TEST(ColumnDispatchTest, BitReadsAsNumericSbigintAndDouble) {
    Column column = ColumnFromText(SQL_BIT, "true");
    SQL_NUMERIC_STRUCT numeric{};
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_NUMERIC, &numeric, 0, &indicator);
    // The requested precision 10 and scale 2 have no effect on a bit: the structure comes back
    // with precision 1 and scale 0. Sign 1 means positive, and the value lies in the lowest byte,
    // val[0].
    target.precision = 10;
    target.scale = 2;
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_EQ(numeric.precision, 1);
    EXPECT_EQ(numeric.scale, 0);
    EXPECT_EQ(numeric.sign, 1);
    EXPECT_EQ(numeric.val[0], 1);
    int64_t big = 0;
    ConversionTarget big_target = TargetFor(SQL_C_SBIGINT, &big, 0, &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(big_target), SQL_SUCCESS);
    EXPECT_EQ(big, 1);
    EXPECT_EQ(indicator, 8);
    double value = 0;
    ConversionTarget double_target = TargetFor(SQL_C_DOUBLE, &value, 0, &indicator);
    column.TransformDataToUserBuffer(double_target);
    EXPECT_EQ(value, 1.0);
}

// A missing data pointer is a request for the length and not an error. The length is that of the C
// type asked for, 8 for SQL_C_SBIGINT, although the column itself holds a 32-bit integer.
TEST(ColumnDispatchTest, NullDataPointerStillReceivesFixedLength) {
    Column column = ColumnFromText(SQL_INTEGER, "7");
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_SBIGINT, nullptr, 0, &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_EQ(indicator, 8);
}

// A number read into its own C type takes a shorter road than the general conversion; it must end exactly
// where that conversion ends, and every other pair must still take the conversion (a narrower or
// differently signed target refuses or converts the extremes). Each value is read with a buffer and an
// indicator, without a buffer and without an indicator.
TEST(ColumnDispatchTest, NumbersReadIntoEveryFixedNumberTypeAgreeWithTheGeneralConversion) {
    // Naming the alternative with in_place_type fixes which one is stored; a bare number could
    // select another numeric alternative or be ambiguous. The limits of the integer types are used
    // because they are where a narrower or differently signed target must refuse: the int8_t
    // minimum, -128, fits every signed target but no unsigned one.
    const std::vector<ColumnValue> values = {
        ColumnValue{std::in_place_type<int8_t>, std::numeric_limits<int8_t>::min()},
        ColumnValue{std::in_place_type<uint8_t>, std::numeric_limits<uint8_t>::max()},
        ColumnValue{std::in_place_type<int16_t>, std::numeric_limits<int16_t>::min()},
        ColumnValue{std::in_place_type<uint16_t>, std::numeric_limits<uint16_t>::max()},
        ColumnValue{std::in_place_type<int32_t>, std::numeric_limits<int32_t>::min()},
        ColumnValue{std::in_place_type<int32_t>, 7},
        ColumnValue{std::in_place_type<uint32_t>, std::numeric_limits<uint32_t>::max()},
        ColumnValue{std::in_place_type<int64_t>, std::numeric_limits<int64_t>::min()},
        ColumnValue{std::in_place_type<uint64_t>, std::numeric_limits<uint64_t>::max()},
        ColumnValue{std::in_place_type<float>, -2.5f},
        ColumnValue{std::in_place_type<double>, 1e300},
        ColumnValue{std::in_place_type<double>, -0.75},
    };
    // SQL_FLOAT and SQL_BIGINT name a double and a 64-bit column but no C type: reads into them are refused.
    const SQLSMALLINT c_types[] = {SQL_C_STINYINT, SQL_C_TINYINT, SQL_C_UTINYINT, SQL_C_SSHORT,
                                   SQL_C_SHORT,    SQL_C_USHORT,  SQL_C_SLONG,    SQL_C_LONG,
                                   SQL_C_ULONG,    SQL_C_SBIGINT, SQL_C_UBIGINT,  SQL_C_FLOAT,
                                   SQL_C_DOUBLE,   SQL_C_BIT,     SQL_FLOAT,      SQL_BIGINT};
    // The preset answer -1 and indicator -99 are values a successful read of these numbers does
    // not produce, so a field that one route writes and the other leaves alone shows up as a
    // difference.
    struct Read {
        std::string state;
        SQLSMALLINT result = -1;
        SQLLEN indicator = -99;
        unsigned char bytes[16];
    };
    // The buffer is filled with 0xAB before the read. The widest number here takes 8 of the 16
    // bytes, so a route that writes beyond its C type, or writes before refusing, changes bytes
    // that the final comparison covers.
    const auto read = [](const std::function<SQLSMALLINT(ConversionTarget&)>& convert, SQLSMALLINT c_type,
                         bool with_buffer, bool with_indicator) {
        Read outcome;
        std::memset(outcome.bytes, 0xAB, sizeof outcome.bytes);
        ConversionTarget target = TargetFor(c_type, with_buffer ? outcome.bytes : nullptr, sizeof outcome.bytes,
                                            with_indicator ? &outcome.indicator : nullptr);
        // When the conversion throws, the assignment does not happen and the result keeps its -1.
        // Two routes that both refuse therefore also compare equal in their result.
        outcome.state = StateOf([&] { outcome.result = convert(target); });
        return outcome;
    };
    for (const ColumnValue& value : values) {
        for (const SQLSMALLINT c_type : c_types) {
            // A buffer and an indicator may each be missing, and a quick route has to test both
            // pointers before writing. The combination without either is not tried.
            for (const auto& [with_buffer, with_indicator] : {std::pair{true, true}, {false, true}, {true, false}}) {
                const std::string label = "alternative " + std::to_string(value.index()) + " as C type " +
                                          std::to_string(c_type) + (with_buffer ? "" : " without buffer") +
                                          (with_indicator ? "" : " without indicator");
                Column column;
                // MutableValue marks the cell present, and assigning the variant also switches its
                // alternative, so no ResetForType is needed. There is no cell text to parse on
                // this path.
                column.MutableValue() = value;
                const Read fast =
                    read([&](ConversionTarget& target) { return column.TransformDataToUserBuffer(target); }, c_type,
                         with_buffer, with_indicator);
                // The reference outcome comes from calling ConvertValue on the bare value, with no
                // Column in between, so no shortcut inside Column can affect it.
                const Read general =
                    read([&](ConversionTarget& target) { return ConvertValue(value, target, nullptr, 0); }, c_type,
                         with_buffer, with_indicator);
                EXPECT_EQ(general.state, fast.state) << label;
                EXPECT_EQ(general.result, fast.result) << label;
                EXPECT_EQ(general.indicator, fast.indicator) << label;
                // All 16 bytes are compared, after refusals as well, so the untouched filler has
                // to match as strictly as the number.
                EXPECT_EQ(0, std::memcmp(general.bytes, fast.bytes, sizeof fast.bytes)) << label;
            }
        }
    }
}

// A character read of a cell not parsed yet may copy the cell's text instead of parsing and rendering it. Each
// such read must end exactly where the read of the same cell parsed first ends: same bytes written (past the
// text included), length, answer, warning, done flag and refusal, for usual texts and for texts that parse to
// a value rendered otherwise, fail to parse or do not fit.
TEST(ColumnDispatchTest, CharacterReadsOfUnparsedCellsAgreeWithReadsOfParsedCells) {
    // The type is the code handed to the column. C type codes such as SQL_C_USHORT appear beside
    // SQL ones because they share one table, and it is these codes that select the unsigned
    // alternatives.
    struct Cells {
        SQLSMALLINT type;
        std::vector<std::string> texts;
    };
    // The texts sit on both sides of the point where copying stops being right. 2147483647 fits an
    // int32 and 2147483648 does not; "007", "+7" and "-0" parse as integers whose usual form is a
    // different text. "2023-02-29" is well formed but not a day. " 2024-01-0" has the ten
    // characters of a proper date and "2020-01-01 0:00:000" the nineteen of a proper timestamp, so
    // a check of the length alone would accept them.
    const std::vector<Cells> table = {
        {SQL_INTEGER,
         {"0", "7", "-7", "-0", "+7", "007", "123456789", "-123456789", "2147483647", "-2147483648", "2147483648",
          "1234567890", " 1", "1 ", "1.0", "abc", "-"}},
        {SQL_SMALLINT, {"9999", "-9999", "32767", "-32768", "32768", "00"}},
        {SQL_TINYINT, {"99", "-99", "127", "-128", "128", "-1"}},
        {SQL_BIGINT,
         {"999999999999999999", "-999999999999999999", "9223372036854775807", "-9223372036854775808",
          "9223372036854775808", "12345678901234567890"}},
        {SQL_C_UTINYINT, {"99", "255", "256", "-1", "0"}},
        {SQL_C_USHORT, {"9999", "65535", "-0"}},
        {SQL_C_ULONG, {"123456789", "4294967295", "4294967296", "-5"}},
        {SQL_C_UBIGINT, {"999999999999999999", "18446744073709551615", "18446744073709551616"}},
        {SQL_BIT, {"true", "false", "t", "True", ""}},
        {SQL_DOUBLE,
         {"0",
          "-0",
          "0.14285714285714285",
          "-1763.5714285714287",
          "00.50",
          "123456789012345678901234",
          "1234567890123456789012345",
          "0.0000000000000000000001",
          "1e300",
          "1.5E-7",
          "NaN",
          "Infinity",
          "-",
          "1.",
          ".5",
          "1.5 ",
          "1..5",
          "abc",
          "",
          "9.9999999999999999",
          "-999999999999999.9",
          "0.1000000000000005",
          "0.000012345678901234567",
          "0.00012345678901234567",
          "1234567890123456",
          "100000000000000000000000"}},
        {SQL_REAL,
         {"3.25", "-0.1", "123456789012345678901234", "0.0000000000000000000001", "1e39", "1e-46", "x",
          "1" + std::string(39, '0'), "0." + std::string(46, '0') + "1"}},
        {SQL_TYPE_DATE,
         {"2024-02-29", "2023-02-29", "0000-01-01", "0001-01-01", "9999-12-31", "2024-13-01", "2024-00-10",
          "2024-04-31", "2024-1-01", "2024-01-01 10:00:00", "abcd-ef-gh", "-024-01-01", " 2024-01-0"}},
        {SQL_TYPE_TIMESTAMP,
         {"2020-01-01 00:00:00",
          "2024-02-29 23:59:59",
          "0000-01-01 00:00:00",
          "9999-12-31 23:59:59",
          "2023-02-29 12:00:00",
          "2020-02-30 00:00:00",
          "2020-13-01 00:00:00",
          "2020-01-01 24:00:00",
          "2020-01-01 23:60:00",
          "2020-01-01 23:59:60",
          "2020-01-01T00:00:00",
          "2020-01-01 0:00:000",
          "2020-01-01 00:00:00.000",
          "2020-01-01 00:00:00.5",
          "2020-01-01 00:00:00.123456789",
          "2020-01-01 00:00:00.000000001",
          "2020-01-01 00:00:00.1234567891",
          "2020-01-01 00:00:00.",
          "2020-01-01 00:00:00.12a",
          "2020-01-01 00:00:00+01:00",
          "2020-01-01",
          "not a time"}},
        {SQL_TYPE_TIME, {"10:11:12", "10:11:12.5", "25:00:00"}},
        {SQL_INTERVAL_DAY_TO_SECOND, {"1 02:03:04", "1-0"}},
        {SQL_INTERVAL_YEAR_TO_MONTH, {"1-2", "x"}},
    };
    // Beyond the bytes and the length, the warning and the done flag are recorded, since a caller
    // reading in pieces depends on them to know whether more data follows.
    struct Read {
        std::string state;
        SQLSMALLINT result = -1;
        std::string warning;
        SQLLEN indicator = -99;
        bool done = false;
        unsigned char bytes[96];
    };
    // One character read: C type, buffer length, whether a buffer is given, whether it is read in pieces, and how
    // temporal values show as text (fraction digits and UTC mark).
    struct ReadSetting {
        SQLSMALLINT c_type;
        // Counted in bytes for wide reads too, and passed on even when no buffer is given.
        SQLLEN buffer_length;
        bool with_buffer;
        bool piecewise;
        SQLSMALLINT fraction_digits;
        bool utc;

        // Names every setting in the failure message; with so many combinations run in nested
        // loops, a bare mismatch could not be traced to its read.
        std::string Describe() const {
            return "C type " + std::to_string(c_type) + " into " + std::to_string(buffer_length) +
                   (with_buffer ? "" : " without buffer") + (piecewise ? " piecewise" : "") + " fraction digits " +
                   std::to_string(fraction_digits) + (utc ? " UTC" : "");
        }
    };
    // Builds the reads for a text of the given number of characters. The lengths lie around the
    // exact fit: for the 10 characters of "2024-02-29", 11 bytes hold the narrow text with its
    // terminator and 10 cut it by one, while 22 and 20 do the same for UTF-16. Lengths 3, 1 and 0
    // cover a wide buffer with an odd byte, room for a narrow terminator alone, and no room at
    // all.
    const auto settings_for = [](SQLLEN size) {
        std::vector<ReadSetting> settings;
        for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
            for (const SQLLEN length :
                 {SQLLEN{96}, size + 1, size, 2 * size + 2, 2 * size, SQLLEN{3}, SQLLEN{1}, SQLLEN{0}}) {
                settings.push_back({c_type, length, true, false, 3, false});
                settings.push_back({c_type, length, true, true, 3, false});
                settings.push_back({c_type, length, false, false, 3, false});
            }
            // Twelve digits ask for more than the nine a fraction in billionths of a second can
            // hold.
            for (const auto& [digits, utc] :
                 {std::pair<SQLSMALLINT, bool>{0, false}, {6, false}, {9, false}, {12, false}, {6, true}}) {
                settings.push_back({c_type, 96, true, false, digits, utc});
                // Eight bytes beyond the text are just enough for a narrow point, six digits and
                // the terminator, so a timestamp stored without a fraction would fit at six digits
                // and be cut at nine.
                settings.push_back({c_type, size + 8, true, false, digits, utc});
            }
        }
        return settings;
    };
    const auto read = [](Column& column, const ReadSetting& setting) {
        Read outcome;
        std::memset(outcome.bytes, 0xAB, sizeof outcome.bytes);
        ConversionTarget target = TargetFor(setting.c_type, setting.with_buffer ? outcome.bytes : nullptr,
                                            setting.buffer_length, &outcome.indicator);
        target.piecewise = setting.piecewise;
        target.fraction_digits_for_text = setting.fraction_digits;
        target.utc = setting.utc;
        // The warning and done flag are taken from the target after the call, so they are recorded
        // whether it returned or threw.
        outcome.state = StateOf([&] { outcome.result = column.TransformDataToUserBuffer(target); });
        outcome.warning = WarningState(target);
        outcome.done = target.done;
        return outcome;
    };
    for (const Cells& cells : table) {
        for (const std::string& text : cells.texts) {
            for (const bool keep_cell_text : {false, true}) {
                for (const ReadSetting& setting : settings_for(static_cast<SQLLEN>(text.size()))) {
                    const std::string label = "type " + std::to_string(cells.type) + " text '" + text + "' as " +
                                              setting.Describe() + (keep_cell_text ? " kept" : "");
                    // A new column is needed for every setting: a read that has to parse the cell
                    // leaves it parsed, and later reads of the same column would no longer
                    // exercise the unparsed route.
                    Column unparsed = ColumnFromText(cells.type, text, keep_cell_text);
                    const Read fast = read(unparsed, setting);
                    Column parsed = ColumnFromText(cells.type, text, keep_cell_text);
                    Read general;
                    // Value forces the parse, so the following read finds nothing pending and
                    // takes the general route. If the parse itself is refused, that state is the
                    // one the direct read has to give.
                    general.state = StateOf([&] { parsed.Value(); });
                    if (general.state.empty()) general = read(parsed, setting);
                    EXPECT_EQ(general.state, fast.state) << label;
                    // After a refusal the remaining fields are not compared, because the reference
                    // may have failed in the parse and never have performed a read.
                    if (!general.state.empty()) continue;
                    EXPECT_EQ(general.result, fast.result) << label;
                    EXPECT_EQ(general.warning, fast.warning) << label;
                    EXPECT_EQ(general.indicator, fast.indicator) << label;
                    EXPECT_EQ(general.done, fast.done) << label;
                    EXPECT_EQ(0, std::memcmp(general.bytes, fast.bytes, sizeof fast.bytes)) << label;
                }
            }
        }
    }
}

// One cell text under one decoding format, with either the bytes it must give or the state that
// refuses it.
struct CellIntakeCase {
    SQLSMALLINT sql_type;
    int32_t binary_format;
    const char* cell;
    // A std::string and not a C string, because decoded bytes may contain a zero: the blob case
    // expects five bytes with a zero in third place.
    std::string expected_bytes;  // for binary cells
    const char* state;           // "" when accepted
};

class BinaryIntakeTest : public ::testing::TestWithParam<CellIntakeCase> {};

TEST_P(BinaryIntakeTest, DecodesOrRefuses) {
    const CellIntakeCase& c = GetParam();
    Column column;
    column.SetBinaryTextFormat(c.binary_format);
    column.ResetForType(c.sql_type, false);
    // Storing the text does not parse it, so Value has to be called inside the guarded block as
    // well; that call is where a bad text throws. The format is set earlier because it decides how
    // this parse reads the text.
    const std::string state = StateOf([&] {
        column.SetValueFromText(c.cell, true);
        column.Value();
    });
    EXPECT_EQ(state, c.state);
    if (state.empty()) {
        const auto& binary = std::get<BinaryValue>(column.Value());
        EXPECT_EQ(binary.bytes, c.expected_bytes);
        // With kKeepHexText the bytes are the hexadecimal letters themselves, so "0a 1b" gives the
        // four characters 0A1B and not two bytes. The decoded flag is what tells the two forms
        // apart.
        EXPECT_EQ(binary.decoded, c.binary_format != kKeepHexText);
    }
}

// Spaces are ignored wherever they stand, even inside a pair, so "0 a1b" equals "0a 1B". An odd
// number of digits, a letter that is no digit, and a tab are refused. kKeepHexText is more lenient
// about white space and drops a newline too. A geometry text with a trailing space is refused.
INSTANTIATE_TEST_SUITE_P(Formats, BinaryIntakeTest,
                         ::testing::Values(CellIntakeCase{SQL_VARBINARY, kSpacedHexPairs, "0a 1B", "\x0a\x1b", ""},
                                           CellIntakeCase{SQL_VARBINARY, kSpacedHexPairs, "0 a1b", "\x0a\x1b", ""},
                                           CellIntakeCase{SQL_VARBINARY, kSpacedHexPairs, "0a1", "", "22018"},
                                           CellIntakeCase{SQL_VARBINARY, kSpacedHexPairs, "0g", "", "22018"},
                                           CellIntakeCase{SQL_VARBINARY, kSpacedHexPairs, "0a\t1b", "", "22018"},
                                           CellIntakeCase{SQL_VARBINARY, kKeepHexText, "0a 1b\n", "0A1B", ""},
                                           CellIntakeCase{SQL_VARBINARY, kDuckDbBlobEscapes, "AB\\x00\\xFFz",
                                                          std::string("AB\x00\xFFz", 5), ""},
                                           CellIntakeCase{SQL_VARBINARY, kGeometryWkt, "POINT (1 2) ", "", "22018"}));

// The comparison is exact and never refuses: "True", "1" and an empty text all read as 0. The
// empty text is passed as present, so it is a false bit and not NULL.
TEST(ColumnIntakeTest, BitCellsReadOnlyLowerCaseTrue) {
    for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, int>>{
             {"true", 1}, {"True", 0}, {"false", 0}, {"1", 0}, {"", 0}}) {
        Column column = ColumnFromText(SQL_BIT, text);
        EXPECT_EQ(std::get<BitValue>(column.Value()).value, expected) << text;
    }
}

TEST(ColumnIntakeTest, TimeCellKeepsFractionOnlyWithTheFlag) {
    Column column;
    column.ResetForType(SQL_TYPE_TIME, false);
    column.SetValueFromText("12:34:56.789", true);
    // This reference points into the column, so its fields are checked before the next cell
    // replaces the value. The fraction counts billionths of a second: .789 becomes 789000000.
    const TimeValue& time = std::get<TimeValue>(column.Value());
    EXPECT_EQ(time.hour, 12);
    EXPECT_EQ(time.second, 56);
    EXPECT_EQ(time.fraction, 789000000u);
    // The flag acts when a cell is parsed, and the first cell has been parsed already, so the text
    // is stored again to see the effect.
    column.SetTimeFraction(false);
    column.SetValueFromText("12:34:56.789", true);
    EXPECT_EQ(std::get<TimeValue>(column.Value()).fraction, 0u);
    // Digits without colons are no time, so the cell keeps its text only. Storing NULL next must
    // clear both the text-only mark and the raw text, or the following row would be served the
    // text of this one.
    column.SetValueFromText("123456", true);
    EXPECT_TRUE(column.IsTextOnly());
    column.SetValueFromText("", false);
    EXPECT_FALSE(column.IsTextOnly());
    EXPECT_FALSE(column.HasRawText());
}

// A cell is parsed when it is first read: storing a bad cell succeeds, and every read of it is refused
// (a second read must not find a half-parsed value), until the next cell replaces it.
TEST(ColumnIntakeTest, UnparsableCellsAreRefusedAtEachRead) {
    struct Case {
        SQLSMALLINT sql_type;
        const char* cell;
        const char* state;
    };
    // 22018 marks text that is not a number, including one with a trailing space, and 22003 a
    // number the type cannot hold. 99999999999 is too large for 32 bits; 1e-400 is too small for a
    // double, and is refused and not rounded to zero.
    for (const Case& c : {Case{SQL_INTEGER, "abc", "22018"}, Case{SQL_INTEGER, "99999999999", "22003"},
                          Case{SQL_DOUBLE, "1.5 ", "22018"}, Case{SQL_DOUBLE, "1e-400", "22003"}}) {
        Column column;
        column.ResetForType(c.sql_type, false);
        EXPECT_EQ(StateOf([&] { column.SetValueFromText(c.cell, true); }), "") << c.cell;
        int64_t value = 0;
        SQLLEN indicator = 0;
        ConversionTarget target = TargetFor(SQL_C_SBIGINT, &value, 8, &indicator);
        EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(target); }), c.state) << c.cell;
        EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(target); }), c.state) << c.cell;
        // "7" is valid for both column types in the list, and it is read through the same target
        // that was just refused twice.
        column.SetValueFromText("7", true);
        EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
        EXPECT_EQ(value, 7);
    }
}

// The direct readings of plain number text agree with the C library's in value, range and refusal.
TEST(ColumnIntakeTest, NumberCellsReadAsTheCLibraryReadsThem) {
    struct IntegerCase {
        SQLSMALLINT sql_type;
        const char* cell;
        int64_t expected;
    };
    // Plain digits are mixed with forms a simple digit loop does not cover: a leading space, a
    // plus sign, and "12.000", which counts as an integer because its fraction is zero. The limits
    // -32768 and -2147483648 check that a minimum is accepted even though its positive counterpart
    // would overflow the type.
    for (const IntegerCase& c :
         {IntegerCase{SQL_INTEGER, "2147483647", 2147483647}, IntegerCase{SQL_INTEGER, "-2147483648", -2147483648LL},
          IntegerCase{SQL_INTEGER, "007", 7}, IntegerCase{SQL_SMALLINT, "-32768", -32768},
          IntegerCase{SQL_BIGINT, "-9223372036854775807", -9223372036854775807LL}, IntegerCase{SQL_INTEGER, " 12", 12},
          IntegerCase{SQL_INTEGER, "+12", 12}, IntegerCase{SQL_INTEGER, "12.000", 12}}) {
        Column column;
        column.ResetForType(c.sql_type, false);
        column.SetValueFromText(c.cell, true);
        int64_t value = 0;
        SQLLEN length = 0;
        // The widest signed C type is used as the target so that each expected value fits, and a
        // refusal can come from reading the cell alone.
        ConversionTarget target = TargetFor(SQL_C_SBIGINT, &value, 8, &length);
        EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(target); }), "") << c.cell;
        EXPECT_EQ(value, c.expected) << c.cell;
    }
    // 4.9e-324 is the smallest subnormal double and must be accepted, while 1e-400 in the test
    // above is refused as out of range. 2.2250738585072014e-308 is the smallest normal double,
    // where the two kinds meet.
    for (const char* cell : {"3.25", "-0", "1e300", "4.9e-324", "2.2250738585072014e-308", "0.1",
                             "-1.7976931348623157e308", "inf", "-nan", ".5", "1."}) {
        Column column;
        column.ResetForType(SQL_DOUBLE, false);
        column.SetValueFromText(cell, true);
        double value = 0;
        SQLLEN length = 0;
        ConversionTarget target = TargetFor(SQL_C_DOUBLE, &value, 8, &length);
        EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(target); }), "") << cell;
        const double expected = std::strtod(cell, nullptr);
        // The bits are compared because == would hide or invent differences: -0 equals 0, so a
        // lost sign would pass, and a NaN is unequal even to itself, so "-nan" would fail.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << cell;
    }
    Column small;
    small.ResetForType(SQL_SMALLINT, false);
    // One more than the largest 16-bit signed integer, which is 32767.
    small.SetValueFromText("32768", true);
    EXPECT_EQ(StateOf([&] { small.Value(); }), "22003");
}

TEST(ColumnParameterTest, WideDataIsStoredAsUtf8) {
    Column column;
    column.ResetForType(SQL_C_WCHAR, true);
    const char16_t text[] = u"h\u00e9llo";
    // The length is in bytes: five UTF-16 units make 10. The stored text has six bytes, because
    // the accented letter takes two in UTF-8.
    SQLLEN length = 10;
    ConversionTarget target = TargetFor(SQL_VARCHAR, const_cast<char16_t*>(text), 0, &length);
    // When loading a parameter, the application's C type is taken from sql_type, not from the type
    // given to TargetFor, which here is the SQL type.
    target.sql_type = SQL_C_WCHAR;
    column.LoadFromApplicationBuffer(target);
    EXPECT_EQ(std::get<std::string>(column.Value()), "h\xc3\xa9llo");
    // The target holds a pointer to this variable, so changing it is enough to make the second
    // load find the end by the terminator. Without the append flag that load replaces the text;
    // otherwise it would appear twice.
    length = SQL_NTS;
    column.LoadFromApplicationBuffer(target);
    EXPECT_EQ(std::get<std::string>(column.Value()), "h\xc3\xa9llo");
}

// SQL_DEFAULT_PARAM makes the parameter present while its data is ignored: the application's 9 is
// not read, and the value stays at the zero that ResetForType left.
TEST(ColumnParameterTest, DefaultParameterCopiesNothingButIsPresent) {
    Column column;
    column.ResetForType(SQL_C_SLONG, true);
    int32_t value = 9;
    SQLLEN indicator = SQL_DEFAULT_PARAM;
    ConversionTarget target = TargetFor(SQL_INTEGER, &value, 0, &indicator);
    target.sql_type = SQL_C_SLONG;
    column.LoadFromApplicationBuffer(target);
    EXPECT_TRUE(column.HasValue());
    EXPECT_EQ(std::get<int32_t>(column.Value()), 0);
}

// Wide pieces are assembled before they are converted: an odd byte and a surrogate pair split across
// pieces must survive.
TEST(ColumnParameterTest, WidePiecesSplitAnywhereAssembleIntact) {
    // Five UTF-16 units, 10 bytes: the letter a, the two halves of a surrogate pair, the letter b,
    // and an accented letter.
    const std::u16string text = u"a\U0001F600b\u00e9";
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // Tries every pair of cuts with the second at or after the first. A cut at byte 3 splits the
    // first surrogate in the middle, and one at byte 4 separates the two surrogates. When both
    // cuts are equal the middle piece has length 0 and must add nothing.
    for (std::size_t split_one = 1; split_one < bytes.size(); ++split_one) {
        for (std::size_t split_two = split_one; split_two < bytes.size(); ++split_two) {
            Column column;
            column.ResetForType(SQL_C_WCHAR, true);
            for (const auto& [from, to] : {std::pair{std::size_t{0}, split_one}, std::pair{split_one, split_two},
                                           std::pair{split_two, bytes.size()}}) {
                SQLLEN length = static_cast<SQLLEN>(to - from);
                ConversionTarget piece = TargetFor(SQL_VARCHAR, bytes.data() + from, 0, &length);
                piece.sql_type = SQL_C_WCHAR;
                piece.append = true;
                column.LoadFromApplicationBuffer(piece);
            }
            // This call is required before Value, which parses pending cell text but does not
            // convert collected wide pieces.
            column.CompleteAppendedPieces();
            // The expected text is written as two literals because a hexadecimal escape takes
            // every hexadecimal digit that follows, and the letter b would be read as part of the
            // escape before it.
            EXPECT_EQ(std::get<std::string>(column.Value()),
                      "a\xf0\x9f\x98\x80"
                      "b\xc3\xa9")
                << split_one << " " << split_two;
        }
    }
}

// Narrow pieces are joined in the order they are loaded. The first one is appended to the empty
// text left by ResetForType, so it needs no special treatment.
TEST(ColumnParameterTest, CharacterPiecesAppend) {
    Column column;
    column.ResetForType(SQL_C_CHAR, true);
    for (const char* piece : {"abc", "def"}) {
        SQLLEN length = 3;
        ConversionTarget target = TargetFor(SQL_VARCHAR, const_cast<char*>(piece), 0, &length);
        target.sql_type = SQL_C_CHAR;
        target.append = true;
        column.LoadFromApplicationBuffer(target);
    }
    EXPECT_EQ(std::get<std::string>(column.Value()), "abcdef");
}

// CompleteAppendedPieces is deliberately not called here: the conversion has to finish the pending
// pieces itself before it reads the value, or the buffer would stay empty.
TEST(ColumnParameterTest, ConversionCompletesPendingWidePieces) {
    Column column;
    column.ResetForType(SQL_C_WCHAR, true);
    const char16_t text[] = u"xy";
    SQLLEN length = 4;
    ConversionTarget piece = TargetFor(SQL_VARCHAR, const_cast<char16_t*>(text), 0, &length);
    piece.sql_type = SQL_C_WCHAR;
    piece.append = true;
    column.LoadFromApplicationBuffer(piece);
    char buffer[8] = {};
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "xy");
}

}  // namespace
