/*
 * Converts column values into narrow, wide and binary buffers and checks the bytes, the length,
 * the return code and the SQLSTATE together. Single conversions come first, then reads in pieces,
 * where one target is passed again and again so that its offset and done flag carry the progress.
 * The last test runs the inline copies and the general copies over the same grid of inputs and
 * demands equal outcomes, so a change to either side has to be made in both.
 */
#include "src/lib/conversion/character_targets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/lib/conversion/buffer_output.h"
#include "src/lib/conversion/testing/conversion_test_support.h"
#include "src/lib/conversion/value_text.h"
#include "src/lib/core/string_converter.h"

using testing_support::ColumnFromText;
using testing_support::StateOf;
using testing_support::TargetFor;
using testing_support::WarningState;

namespace {

// One conversion to SQL_C_CHAR and what it must leave behind. The state is the SQLSTATE of a
// thrown error and is empty when nothing is thrown, even if a warning was set.
struct RenderCase {
    const char* name;
    ColumnValue value;
    SQLLEN buffer_length;
    const char* state;
    // Rows that expect an error carry -1, and the result is not compared for them.
    SQLSMALLINT result;
    const char* text;  // buffer contents
    // The full length of the rendering, not the number of characters copied.
    SQLLEN indicator;
};

class RenderedCharacterTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedCharacterTest, CopiesOrReports) {
    const RenderCase& c = GetParam();
    Column column;
    column.MutableValue() = c.value;
    // The filler lets the string comparison below fail if the terminator is missing, since the
    // buffer would then read on into x characters.
    std::vector<char> buffer(64, 'x');
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_CHAR, buffer.data(), c.buffer_length, &indicator);
    SQLSMALLINT result = -1;
    EXPECT_EQ(StateOf([&] { result = column.TransformDataToUserBuffer(target); }), c.state);
    EXPECT_TRUE(target.done || *c.state != '\0');
    if (*c.state == '\0') {
        EXPECT_EQ(result, c.result);
    }
    // Compared after an error too: the cut text is written before the 22003 is thrown, as "-1234"
    // in the first case shows.
    EXPECT_STREQ(buffer.data(), c.text);
    EXPECT_EQ(indicator, c.indicator);
}

// "-12345" needs 7 bytes with its terminator, so 6 lose a digit of the integral part, an error,
// while "123.456" in 6 bytes loses only decimals, a warning. Cutting "1.25e+10" is an error
// because losing the exponent changes the magnitude. The nearest float to 123456789 is 123456792,
// and "123456790" reads back as that same float. Years have at least four digits, after the sign
// if there is one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderedCharacterTest,
    ::testing::Values(RenderCase{"IntegerCutIsOutOfRange", int32_t{-12345}, 6, "22003", -1, "-1234", 6},
                      RenderCase{"IntegerFits", int32_t{-12345}, 7, "", SQL_SUCCESS, "-12345", 6},
                      RenderCase{"FractionCutWarns", 0.5, 2, "", SQL_SUCCESS_WITH_INFO, "0", 3},
                      RenderCase{"FractionNoRoomForIntegral", 0.5, 1, "22003", -1, "", 3},
                      RenderCase{"FloatExponentCutIsOutOfRange", 1.25e10f, 6, "22003", -1, "1.25e", 8},
                      RenderCase{"FloatText", 123456789.0f, 20, "", SQL_SUCCESS, "123456790", 9},
                      RenderCase{"DecimalTextCut", DecimalText{"123.456"}, 6, "", SQL_SUCCESS_WITH_INFO, "123.4", 7},
                      RenderCase{"BitText", BitValue{1}, 4, "", SQL_SUCCESS, "1", 1},
                      RenderCase{"TimeText", TimeValue{7, 8, 9, 5000000}, 32, "", SQL_SUCCESS, "07:08:09.005", 12},
                      RenderCase{"Year12345IsWhole", SQL_DATE_STRUCT{12345, 1, 2}, 32, "", SQL_SUCCESS, "12345-01-02",
                                 11},
                      RenderCase{"YearBeforeZero", SQL_DATE_STRUCT{-44, 3, 15}, 32, "", SQL_SUCCESS, "-0044-03-15", 11},
                      RenderCase{"YearZero", SQL_DATE_STRUCT{0, 1, 1}, 32, "", SQL_SUCCESS, "0000-01-01", 10},
                      RenderCase{"YearTwelve", SQL_DATE_STRUCT{12, 1, 1}, 32, "", SQL_SUCCESS, "0012-01-01", 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueTextTest, TimestampTimeAndIntervalForms) {
    const SQL_TIMESTAMP_STRUCT timestamp{2024, 2, 29, 10, 11, 12, 0};
    // A zero fraction is left out at precision 3 without UTC, but written in full with the UTC
    // suffix or at precision 6.
    EXPECT_EQ(TimestampToText(timestamp, 3, false), "2024-02-29 10:11:12");
    EXPECT_EQ(TimestampToText(timestamp, 3, true), "2024-02-29 10:11:12.000 UTC");
    EXPECT_EQ(TimestampToText(timestamp, 6, false), "2024-02-29 10:11:12.000000");
    EXPECT_EQ(TimestampToText(SQL_TIMESTAMP_STRUCT{-1, 1, 1, 0, 0, 0, 123456789}, 9, false),
              "-0001-01-01 00:00:00.123456789");
    // A precision of 0 still shows the point and one digit.
    EXPECT_EQ(TimeToText(TimeValue{7, 8, 9, 5000000}, 0), "07:08:09.0");
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.interval_sign = SQL_TRUE;
    // Days, hours, minutes, seconds and fraction. The fraction counts units of the given
    // precision, so 7 at precision 6 is seven millionths and is padded on the left to "000007".
    interval.intval.day_second = {3, 4, 5, 6, 7};
    EXPECT_EQ(IntervalToText(interval, SQL_INTERVAL_DAY_TO_SECOND, 6), "-3 04:05:06.000007");
    // A fraction precision wider than any number is still padded in full.
    EXPECT_EQ(IntervalToText(interval, SQL_INTERVAL_DAY_TO_SECOND, 30), "-3 04:05:06." + std::string(29, '0') + "7");
    SQL_INTERVAL_STRUCT year_month{};
    year_month.interval_type = SQL_IS_YEAR_TO_MONTH;
    year_month.intval.year_month = {2, 3};
    EXPECT_EQ(IntervalToText(year_month, SQL_INTERVAL_YEAR_TO_MONTH, 6), "2-3");
    // More than a signed 32-bit number can hold, so the year count has to be printed as unsigned.
    year_month.intval.year_month = {3000000000u, 3};
    EXPECT_EQ(IntervalToText(year_month, SQL_INTERVAL_YEAR_TO_MONTH, 6), "3000000000-3");
    // The fourth group is the first two bytes of the trailing array and the fifth its other six.
    // Digits are upper case, and zero bytes keep both of theirs.
    EXPECT_EQ(GuidToText(SQLGUID{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}}),
              "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

// Character targets of dates, times and timestamps are rendered in place: the longest texts come out whole and
// equal to the texts that parameters and the Arrow reader build.
TEST(ValueTextTest, RenderedInPlaceAsTheTextForms) {
    // Goes through the conversion to a character target, so that its output can be compared with
    // the functions that build a string.
    const auto shown = [](const ColumnValue& value, int digits, bool utc) {
        const testing_support::Outcome outcome =
            testing_support::ConvertTo(value, SQL_C_CHAR, [&](ConversionTarget& t) {
                t.fraction_digits_for_text = static_cast<SQLSMALLINT>(digits);
                t.utc = utc;
            });
        EXPECT_EQ(outcome.state, "");
        return std::string(reinterpret_cast<const char*>(outcome.bytes));
    };
    // The smallest 16-bit year gives the longest date, six characters for the year alone. The time
    // below likewise has the largest 16-bit hour.
    const SQL_TIMESTAMP_STRUCT longest{-32768, 12, 31, 23, 59, 59, 999999999};
    const TimeValue time{65535, 59, 59, 123456789};
    // 12 asks for more digits than nanoseconds have.
    for (const int digits : {0, 3, 6, 9, 12}) {
        for (const bool utc : {false, true}) {
            EXPECT_EQ(shown(longest, digits, utc), TimestampToText(longest, digits, utc)) << digits << utc;
        }
        EXPECT_EQ(shown(time, digits, false), TimeToText(time, digits)) << digits;
    }
    EXPECT_EQ(TimestampToText(longest, 9, true), "-32768-12-31 23:59:59.999999999 UTC");
    // Times stop at nine fraction digits whatever the precision, unlike the interval above, which
    // is padded to 30.
    EXPECT_EQ(TimeToText(time, 12), "65535:59:59.123456789");
    EXPECT_EQ(shown(SQL_DATE_STRUCT{-32768, 1, 2}, 3, false), "-32768-01-02");
    // The append form must keep what the string already holds.
    std::string appended = "x";
    AppendTimestampText(appended, longest, 9, true);
    EXPECT_EQ(appended, "x-32768-12-31 23:59:59.999999999 UTC");
}

TEST(TextPiecesTest, CharacterPiecesOfTenBytes) {
    Column column = ColumnFromText(SQL_VARCHAR, "0123456789");
    char buffer[4];
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
    target.piecewise = true;
    // Four bytes hold three characters and the terminator. The length is what remained before the
    // piece, so it falls from 10 to 7 to 4, and the last read finds 1.
    const std::pair<const char*, SQLLEN> pieces[] = {{"012", 10}, {"345", 7}, {"678", 4}};
    for (const auto& [text, length] : pieces) {
        EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(WarningState(target), "01004");
        EXPECT_STREQ(buffer, text);
        EXPECT_EQ(indicator, length);
        // The same target serves the next piece, so the warning of this one is removed first and
        // the last read can answer plain success.
        target.ClearWarning();
    }
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "9");
    EXPECT_EQ(indicator, 1);
    EXPECT_TRUE(target.done);
}

TEST(TextPiecesTest, NonTextValueIsDeliveredOnce) {
    Column column = ColumnFromText(SQL_DOUBLE, "3.25");
    char buffer[3];
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
    // Although the target asks for pieces, a rendered number is not resumed. "3.25" in 3 bytes
    // keeps its integral part, so it is cut to "3." with a warning, and done is set at once.
    target.piecewise = true;
    EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, "3.");
    EXPECT_TRUE(target.done);
}

// Reads a column as an application does, joining pieces until the target is done. Each piece is
// appended up to its terminator, so a missing terminator or a lost unit would show in the joined
// text.
std::u16string ReadWidePieces(Column& column, SQLLEN buffer_length, WideTextCache* cache) {
    // One unit more than the conversion is told of; it stays zero and ends the string whatever the
    // conversion writes.
    std::vector<char16_t> buffer(static_cast<std::size_t>(buffer_length / 2) + 1);
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_WCHAR, buffer.data(), buffer_length, &indicator);
    target.piecewise = true;
    target.wide_text_cache = cache;
    std::u16string assembled;
    // The bound ends the loop if a fault keeps the target from ever being done.
    for (int guard = 0; guard < 1000 && !target.done; ++guard) {
        column.TransformDataToUserBuffer(target);
        assembled += buffer.data();
    }
    return assembled;
}

// A cut piece holds all the buffer takes, so a surrogate pair can end one piece and begin the next: an
// application joins the pieces on that promise.
TEST(TextPiecesTest, WidePiecesAreFullEvenAcrossASurrogatePair) {
    // The literal is split before the b, which would otherwise be read as another digit of the
    // hexadecimal escape. The text is four UTF-16 units: a, D83D, DE00 and b.
    Column column = ColumnFromText(SQL_VARCHAR,
                                   "a\xf0\x9f\x98\x80"
                                   "b");  // a, U+1F600, b
    char16_t buffer[3];
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_WCHAR, buffer, sizeof(buffer), &indicator);
    target.piecewise = true;
    // Six bytes hold two units and the terminator. The first piece ends with D83D and reports all
    // 8 bytes; the second starts with DE00 and reports the remaining 4.
    const std::pair<std::u16string, SQLLEN> pieces[] = {{u"a\xD83D", 8}, {u"\xDE00" u"b", 4}};
    for (const auto& [text, length] : pieces) {
        target.ClearWarning();
        column.TransformDataToUserBuffer(target);
        // Built with a count of 2, so that the units are compared as they stand and the terminator
        // is checked by itself.
        EXPECT_EQ(std::u16string(buffer, 2), text);
        EXPECT_EQ(buffer[2], u'\0');
        EXPECT_EQ(indicator, length);
    }
    EXPECT_TRUE(target.done);
}

// A piece with room for the terminator alone takes no character and answers a truncation with the whole
// length, read in pieces or not, as ODBC has it; the next piece starts where this one did.
TEST(TextPiecesTest, APieceWithRoomForTheTerminatorAloneIsATruncation) {
    struct Case {
        SQLSMALLINT c_type;
        const char* text;
        SQLLEN buffer_length;
        SQLLEN length;
    };
    // The 3-byte wide buffer behaves like the 2-byte one, since its odd byte cannot hold a unit.
    // The expected length is in bytes: 4 for a surrogate pair, 2 for a wide letter.
    const Case cases[] = {
        {SQL_C_WCHAR, "\xf0\x9f\x98\x80", 2, 4},
        {SQL_C_WCHAR, "\xf0\x9f\x98\x80", 3, 4},
        {SQL_C_WCHAR, "a", 2, 2},
        {SQL_C_CHAR, "a", 1, 1},
    };
    for (const Case& c : cases) {
        for (const bool piecewise : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.c_type << " " << c.buffer_length << " " << piecewise);
            Column column = ColumnFromText(SQL_VARCHAR, c.text);
            char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
            SQLLEN indicator = 0;
            ConversionTarget target = TargetFor(c.c_type, buffer, c.buffer_length, &indicator);
            target.piecewise = piecewise;
            EXPECT_EQ(column.TransformDataToUserBuffer(target), SQL_SUCCESS_WITH_INFO);
            EXPECT_STREQ(target.warning_sql_state, "01004");
            EXPECT_EQ(indicator, c.length);
            // The filler at the start must have been replaced by the terminator, while the offset
            // and the done flag show that nothing was consumed.
            EXPECT_EQ(reinterpret_cast<const char*>(buffer)[0], '\0');
            EXPECT_EQ(target.piecewise_offset, 0u);
            EXPECT_FALSE(target.done);
        }
    }
}

// Eight bytes take three units and a terminator, so the 15 units need five pieces. The finished
// read must leave the cache invalid, and a read without that cache must give the same text.
TEST(TextPiecesTest, WidePiecesWithAndWithoutStatementCache) {
    Column column = ColumnFromText(SQL_VARCHAR, "h\xc3\xa9llo w\xc3\xb6rld \xf0\x9f\x98\x80!");
    WideTextCache cache;
    EXPECT_EQ(ReadWidePieces(column, 8, &cache), u"h\u00e9llo w\u00f6rld \U0001F600!");
    EXPECT_FALSE(cache.valid);
    EXPECT_EQ(ReadWidePieces(column, 8, nullptr), u"h\u00e9llo w\u00f6rld \U0001F600!");
}

// Hexadecimal pieces are full like any text: a piece may end between the two digits of a byte.
TEST(BinaryCharacterTest, DecodedBytesShowAsHexPairs) {
    Column column = ColumnFromText(SQL_VARBINARY, "ab cd ef");
    char buffer[4];
    SQLLEN indicator = 0;
    ConversionTarget target = TargetFor(SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
    target.piecewise = true;
    // Three bytes show as six digits. The first piece ends after the C of CD and the second begins
    // with its D; three digits and the terminator then fill the 4 bytes exactly, which is not a
    // cut.
    const std::tuple<const char*, SQLLEN, SQLSMALLINT> pieces[] = {
        {"ABC", 6, SQL_SUCCESS_WITH_INFO}, {"DEF", 3, SQL_SUCCESS}};
    for (const auto& [text, length, result] : pieces) {
        target.ClearWarning();
        EXPECT_EQ(column.TransformDataToUserBuffer(target), result);
        EXPECT_STREQ(buffer, text);
        EXPECT_EQ(indicator, length);
    }
    // Two units leave room for one digit per call, so six calls are needed, each moving the offset
    // by 2 bytes.
    char16_t wide_piece[2];
    ConversionTarget one_digit = TargetFor(SQL_C_WCHAR, wide_piece, sizeof(wide_piece), &indicator);
    one_digit.piecewise = true;
    std::u16string digits;
    for (int guard = 0; guard < 16 && !one_digit.done; ++guard) {
        column.TransformDataToUserBuffer(one_digit);
        digits += wide_piece;
    }
    EXPECT_EQ(digits, u"ABCDEF");
    // Room for the terminator alone is an error for binary values shown as characters, whereas the
    // same buffer is an ordinary truncation for text, as tested above.
    ConversionTarget tiny = TargetFor(SQL_C_CHAR, buffer, 1, &indicator);
    tiny.piecewise = true;
    EXPECT_EQ(StateOf([&] { column.TransformDataToUserBuffer(tiny); }), "HY090");

    char16_t wide[8];
    ConversionTarget wide_target = TargetFor(SQL_C_WCHAR, wide, sizeof(wide), &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(wide_target), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"ABCDEF");
    EXPECT_EQ(indicator, 12);

    // An application's wide buffer need not lie on a two-byte boundary (a field of a packed record).
    alignas(char16_t) char unaligned[1 + sizeof(wide)];
    ConversionTarget odd_target = TargetFor(SQL_C_WCHAR, unaligned + 1, sizeof(wide), &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(odd_target), SQL_SUCCESS);
    // The units are moved to an aligned string before they are compared, because reading char16_t
    // at an odd address is undefined.
    std::u16string odd_text(6, u'\0');
    std::memcpy(odd_text.data(), unaligned + 1, 12);
    EXPECT_EQ(odd_text, u"ABCDEF");

    // Raw bytes need no terminator, so both bytes of the buffer carry data and the indicator gives
    // the full 3.
    unsigned char bytes[2];
    ConversionTarget binary = TargetFor(SQL_C_BINARY, bytes, sizeof(bytes), &indicator);
    EXPECT_EQ(column.TransformDataToUserBuffer(binary), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(WarningState(binary), "01004");
    EXPECT_STREQ(binary.warning_message, "Binary data, right truncated");
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(indicator, 3);
}

TEST(BinaryTargetTest, FixedSizeValuesAsBytes) {
    Column bit = ColumnFromText(SQL_BIT, "true");
    unsigned char byte = 0;
    SQLLEN indicator = 0;
    // A buffer of length 0 is still a given buffer and is too small for the one-byte value, hence
    // 22003. The null buffer after it only asks for the size and gets 1 with a truncation warning.
    ConversionTarget empty = TargetFor(SQL_C_BINARY, &byte, 0, &indicator);
    EXPECT_EQ(StateOf([&] { bit.TransformDataToUserBuffer(empty); }), "22003");
    ConversionTarget null_buffer = TargetFor(SQL_C_BINARY, nullptr, 0, &indicator);
    EXPECT_EQ(bit.TransformDataToUserBuffer(null_buffer), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(indicator, 1);
    EXPECT_EQ(WarningState(null_buffer), "01004");

    Column decimal = ColumnFromText(SQL_DECIMAL, "-123.45");
    SQL_NUMERIC_STRUCT numeric{};
    ConversionTarget as_bytes = TargetFor(SQL_C_BINARY, &numeric, sizeof(numeric), &indicator);
    EXPECT_EQ(decimal.TransformDataToUserBuffer(as_bytes), SQL_SUCCESS);
    // The whole structure: precision, scale and sign of one byte each and 16 bytes of magnitude.
    EXPECT_EQ(indicator, 19);
    EXPECT_EQ(numeric.precision, 5);
    EXPECT_EQ(numeric.scale, 2);
    // In this structure 0 marks a negative number. The magnitude is 12345 without the point,
    // lowest byte first: 0x39, then 0x30.
    EXPECT_EQ(numeric.sign, 0);
    EXPECT_EQ(numeric.val[0] | numeric.val[1] << 8, 12345);

    char text[8];
    ConversionTarget negative = TargetFor(SQL_C_CHAR, text, -1, &indicator);
    EXPECT_EQ(StateOf([&] { decimal.TransformDataToUserBuffer(negative); }), "HY090");
}

TEST(CopyTest, NullBufferReportsLengthOnly) {
    SQLLEN length = 0;
    // A null buffer of length 0 cannot hold even a terminator, so the text copies answer true. The
    // byte copy needs none and answers false for an empty value.
    EXPECT_TRUE(CopyTextToBuffer("abc", nullptr, 0, &length, nullptr));
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(CopyWideTextToBuffer(u"abc", nullptr, 0, &length, nullptr));
    EXPECT_EQ(length, 6);
    EXPECT_TRUE(CopyBytesToBuffer("abc", nullptr, 0, &length, nullptr));
    EXPECT_FALSE(CopyBytesToBuffer("", nullptr, 0, &length, nullptr));
    // The converter refuses malformed UTF-8 and does not replace it.
    EXPECT_EQ(StateOf([] { Utf8ToUtf16("\xff"); }), "HY000");
}

}  // namespace

namespace {

// What one character copy left behind: the whole buffer (bytes past the terminator included), the length,
// the answer or the refusal, and the target's flags.
struct CharacterCopy {
    std::vector<char> buffer;
    // A value no copy reports, so an indicator that was never written differs from one set to 0.
    SQLLEN indicator = -7;
    SQLSMALLINT result = -1;
    std::string refused;
    bool done = false;
    bool has_warning = false;
    std::string warning;
    uint64_t piecewise_offset = 0;

    // Compares every field, so a field added later takes part in the comparison without further
    // change.
    bool operator==(const CharacterCopy&) const = default;
};

// Runs one conversion on a fresh target and records everything it leaves. An SqlException is
// stored as its state and does not end the test, so two copies must also agree on when they
// refuse.
template <typename Convert>
CharacterCopy CopyThrough(Convert convert, std::string_view text, SQLSMALLINT c_type, bool with_buffer,
                          SQLLEN buffer_length, bool piecewise, uint64_t offset, bool earlier_warning) {
    CharacterCopy copy;
    // The filler occurs in none of the texts, so a byte written beyond the terminator shows up in
    // the comparison. 80 bytes are more than the longest buffer length tried, 44.
    copy.buffer.assign(80, '\x7F');
    ConversionTarget target;
    target.c_type = c_type;
    target.data = with_buffer ? copy.buffer.data() : nullptr;
    target.buffer_length = buffer_length;
    target.length_indicator = &copy.indicator;
    target.piecewise = piecewise;
    target.piecewise_offset = offset;
    // A truncation must treat this earlier warning in the same way in both copies, and a whole
    // copy must carry it into the return code alike.
    if (earlier_warning) target.SetWarning("01S07", "Fractional truncation");
    try {
        copy.result = convert(text, target);
    } catch (const SqlException& error) {
        copy.refused = error.GetSqlState();
    }
    copy.done = target.done;
    copy.has_warning = target.has_warning;
    copy.warning = target.warning_sql_state != nullptr ? target.warning_sql_state : "";
    copy.piecewise_offset = target.piecewise_offset;
    return copy;
}

// The inline copy of a text that fits a narrow buffer whole against the general copy, around the fit: every
// buffer length from none to beyond the text, empty and long texts, wide targets, no buffer, reads in pieces
// from the start and from later offsets, and a warning an earlier step of the conversion left.
TEST(CharacterCopyTest, InlineWholeCopiesAnswerAsTheGeneralCopies) {
    // Forty characters first fit a narrow buffer at 41 bytes, so the lengths up to 44 cover both
    // sides of the limit. In a wide buffer this text would need 82 bytes and is cut throughout.
    const std::string long_text(40, 'q');
    for (const std::string_view text : {std::string_view(""), std::string_view("7"), std::string_view("12.50"),
                                        std::string_view("2024-02-29 12:34:56.789"), std::string_view(long_text)}) {
        for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
            for (const bool with_buffer : {true, false}) {
                for (SQLLEN buffer_length = 0; buffer_length <= 44; ++buffer_length) {
                    for (const bool piecewise : {false, true}) {
                        // Offset 3 lies past the end of "7" and of the empty text, where the
                        // remaining text is empty. Without piecewise reading the offset has to be
                        // ignored and left as it was.
                        for (const uint64_t offset : {uint64_t{0}, uint64_t{1}, uint64_t{3}}) {
                            for (const bool earlier_warning : {false, true}) {
                                const auto rendered = [](std::string_view t, ConversionTarget& target) {
                                    return RenderedTextToCharacter(t, target);
                                };
                                const auto rendered_in_general = [](std::string_view t, ConversionTarget& target) {
                                    return RenderedTextToCharacterInGeneral(t, target);
                                };
                                // With no cache, a wide read in pieces converts the text again for
                                // each call, so the outcomes depend on nothing kept from an
                                // earlier combination.
                                const auto text_copy = [](std::string_view t, ConversionTarget& target) {
                                    return TextToCharacter(t, target, nullptr, 0);
                                };
                                const auto text_copy_in_general = [](std::string_view t, ConversionTarget& target) {
                                    return TextToCharacterInGeneral(t, target, nullptr, 0);
                                };
                                const auto at = ::testing::Message()
                                                << "text '" << text << "' c_type " << c_type << " buffer "
                                                << with_buffer << "/" << buffer_length << " piecewise " << piecewise
                                                << " offset " << offset << " warning " << earlier_warning;
                                EXPECT_TRUE(CopyThrough(rendered, text, c_type, with_buffer, buffer_length, piecewise,
                                                        offset, earlier_warning) ==
                                            CopyThrough(rendered_in_general, text, c_type, with_buffer, buffer_length,
                                                        piecewise, offset, earlier_warning))
                                    << "rendered " << at;
                                EXPECT_TRUE(CopyThrough(text_copy, text, c_type, with_buffer, buffer_length, piecewise,
                                                        offset, earlier_warning) ==
                                            CopyThrough(text_copy_in_general, text, c_type, with_buffer, buffer_length,
                                                        piecewise, offset, earlier_warning))
                                    << "text " << at;
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
