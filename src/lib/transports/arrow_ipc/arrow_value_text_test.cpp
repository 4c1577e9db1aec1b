/*
 * Checks the formatting functions on literal values, then whole cells read from recorded Arrow
 * streams, and last the timestamp conversion and the extension decoders. FixtureCellsTest decodes
 * the schema and the first batch before its tests run, so these can ask for a cell by column name
 * and row. The service stream is read batch by batch and compared as one text. Several expected
 * results come from a second, simpler computation in place of a literal, so a fault shared by code
 * and test is less likely.
 */
#include "src/lib/transports/arrow_ipc/arrow_value_text.h"

#include "arrow/decimal.h"
#include "arrow/ipc/reader.h"
#include "arrow/testing/fixtures.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_decoder.h"
#include "src/lib/transports/arrow_ipc/arrow_ipc_consumer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumara::arrow_ipc {
namespace {

TEST(ArrowValueTextTest, TemporalAndIntervalFormats) {
    EXPECT_EQ(FormatYearMonth(14), "1-2");
    EXPECT_EQ(FormatYearMonth(-14), "-1-2");
    EXPECT_EQ(FormatYearMonth(-3), "-0-3");
    EXPECT_EQ(FormatYearMonth(0), "0-0");
    EXPECT_EQ(FormatDayTime(86400 + 2 * 3600 + 3 * 60 + 4, 500000000, 3), "1 02:03:04.500");
    // Minus two seconds plus half a second is -1.5 seconds. The sign stands before the day count,
    // although that count is zero.
    EXPECT_EQ(FormatDayTime(-2, 500000000, 3), "-0 00:00:01.500");
    EXPECT_EQ(FormatDayTime(-86400, 0, 6), "-1 00:00:00.000000");
    EXPECT_EQ(FormatMonthDayNano(0, 0, 0, 6), "0-0");
    EXPECT_EQ(FormatIntervalWords(14, 3, 1500000), "1 year 2 months 3 days 00:00:01.5");
    EXPECT_EQ(FormatIntervalWords(-14, 0, 0), "-1 year -2 months");
    EXPECT_EQ(FormatIntervalWords(0, 0, 0), "00:00:00");
    // Hours run past 24 here, since the words form does not turn time into days.
    EXPECT_EQ(FormatIntervalWords(0, 0, int64_t{25} * 3600 * 1000000), "25:00:00");
    EXPECT_EQ(FormatIntervalWords(0, 0, int64_t{-90} * 60 * 1000000), "-01:30:00");
    EXPECT_EQ(FormatIntervalWords(0, -1, 0), "-1 day");
    EXPECT_EQ(FormatTimeValue(13 * 3600 + 45 * 60, 1), "13:45:00");
    EXPECT_EQ(FormatTimeValue(45296789, 1000), "12:34:56.789");
    EXPECT_EQ(FormatZoneOffset(5 * 3600 + 30 * 60), "+05:30");
    EXPECT_EQ(FormatZoneOffset(5 * 3600), "+05");
    // The offset has no odd minutes, but its 15 seconds force the "00" to be written between hours
    // and seconds.
    EXPECT_EQ(FormatZoneOffset(-(3 * 3600 + 15)), "-03:00:15");
    // Year 0 of the calendar is 1 BC.
    EXPECT_EQ(FormatDate(0, 1, 1), "0001-01-01 (BC)");
    EXPECT_EQ(FormatDate(12345, 6, 7), "12345-06-07");
}

TEST(ArrowValueTextTest, NumberAndBinaryFormats) {
    EXPECT_EQ(FormatFloat(0.1f, true), "0.1");
    // This and the next line hold both sides of the switch to scientific notation, exponents 15
    // and 16.
    EXPECT_EQ(FormatFloat(1e15, false), "1000000000000000.0");
    EXPECT_EQ(FormatFloat(1e16, false), "1e+16");
    EXPECT_EQ(FormatFloat(1.5e-7, false), "1.5e-07");
    EXPECT_EQ(FormatFloat(-2.5e100, false), "-2.5e+100");
    EXPECT_EQ(FormatFloat(0.00015, false), "0.00015");
    EXPECT_EQ(FormatFloat(123.45, false), "123.45");
    EXPECT_EQ(FormatFloat(42, false), "42.0");
    EXPECT_EQ(FormatFloat(-0.0, false), "-0.0");
    EXPECT_EQ(FormatFloat(std::numeric_limits<double>::infinity(), false), "inf");
    EXPECT_EQ(FormatFloat(std::nan(""), false), "nan");
    EXPECT_EQ(FormatDecimal("12345", 10, 2), "123.45");
    EXPECT_EQ(FormatDecimal("5", 5, 3), "0.005");
    // Precision equal to scale drops the "0" before the point in FormatDecimal; FormatFixedDecimal
    // keeps it for the same digits further down.
    EXPECT_EQ(FormatDecimal("-123", 3, 3), "-.123");
    EXPECT_EQ(FormatDecimal("5", 5, -2), "500");
    EXPECT_EQ(FormatFixedDecimal("0", 10), "0.0000000000");
    EXPECT_EQ(FormatFixedDecimal("1000", 10), "0.0000001000");
    EXPECT_EQ(FormatFixedDecimal("-123", 3), "-0.123");
    EXPECT_EQ(FormatFixedDecimal("5", -2), "500");
    // The explicit length of 4 is needed because the bytes contain a zero, at which a plain C
    // string would end.
    EXPECT_EQ(EscapeBinary(std::string("a\0'\xFF", 4)), "a\\x00\\x27\\xFF");
    std::string quoted;
    // The bar after each text makes empty results and spaces at the ends visible. Of the six, "a"
    // and "b c" stay bare, which shows that an inner space is no reason to quote.
    for (const char* text : {"a", "b c", "", "null", "x:y", " lead"}) {
        AppendQuotedIfNeeded(quoted, text);
        quoted += "|";
    }
    EXPECT_EQ(quoted, "a|b c|''|'null'|'x:y'|' lead'|");
}

// The one-pass text of a decimal value against its digits fixed at the scale, the form every other path
// writes: every digit count (powers of ten and the numbers just below them), both signs, the 64-bit and
// 128-bit extremes, scales of every sign and size, and no text beyond the scale limit.
TEST(ArrowValueTextTest, FixedDecimalTextIsTheDigitsFixedAtTheScale) {
    // The two-argument form takes the high and the low 64 bits: (0, UINT64_MAX) is 2^64 - 1, (-1,
    // 0) is -2^64 and (INT64_MIN, 0) is -2^127, the one value whose magnitude does not fit the
    // signed type.
    std::vector<arrow::Decimal128> values = {arrow::Decimal128(0),
                                             arrow::Decimal128(INT64_MAX),
                                             arrow::Decimal128(INT64_MIN),
                                             arrow::Decimal128(0, UINT64_MAX),
                                             arrow::Decimal128(-1, 0),
                                             arrow::Decimal128(INT64_MAX, UINT64_MAX),
                                             arrow::Decimal128(INT64_MIN, 0),
                                             arrow::Decimal128(123456789),
                                             arrow::Decimal128(-100000)};
    // 10^38 is the largest power of ten below 2^127, so 38 is as far as the loop can go. At 0
    // digits, power - 1 is zero, which brings in that value with both signs.
    for (int32_t digits = 0; digits <= 38; ++digits) {
        const unsigned __int128 power = arrow::Decimal128::GetScaleMultiplier(digits).Magnitude();
        for (const unsigned __int128 magnitude : {power, power - 1, power + 7}) {
            const arrow::Decimal128 positive(static_cast<int64_t>(magnitude >> 64), static_cast<uint64_t>(magnitude));
            // Negating the unsigned number gives the two's complement bits without signed
            // overflow; the halves are then passed on as high and low words.
            const unsigned __int128 negated = -magnitude;
            values.push_back(positive);
            values.emplace_back(static_cast<int64_t>(negated >> 64), static_cast<uint64_t>(negated));
        }
    }
    for (const arrow::Decimal128& value : values) {
        // -65 and 65 lie just outside the limit and -64 and 64 on it. 19 and 20 surround the digit
        // counts of 64-bit values, and 37 to 40 the longest counts, where the text changes from
        // having integer digits to starting with "0.".
        for (const int32_t scale : {-65, -64, -19, -3, -1, 0, 1, 2, 3, 9, 19, 20, 37, 38, 39, 40, 64, 65}) {
            // The text is a view into this buffer, so it has to stay alive until the comparison
            // below.
            FixedDecimalBuffer buffer;
            const std::optional<std::string_view> text = FixedDecimalText(value, scale, buffer);
            if (scale > kFixedDecimalScaleLimit || scale < -kFixedDecimalScaleLimit) {
                EXPECT_FALSE(text.has_value()) << scale;
                continue;
            }
            arrow::Decimal128::TextBuffer digits;
            // ToChars at scale 0 gives the plain signed digits, and FormatFixedDecimal then places
            // the point by the other route.
            const std::string expected = FormatFixedDecimal(std::string(value.ToChars(0, digits)), scale);
            ASSERT_TRUE(text.has_value()) << expected;
            EXPECT_EQ(*text, expected) << "scale " << scale;
        }
    }
}

// Holds the first batch of the all_types fixture for its tests. SetUp runs anew for each test, so
// no state passes from one to the next. options_ points at the extension kinds obtained from
// consumer_, so the consumer has to live as long as the options are used.
class FixtureCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        consumer_ = std::make_unique<ArrowIpcConsumer>(
            arrow::testing::StreamOf(arrow::testing::ReadFixture("all_types.arrows")));
        // The schema has to be read before the first batch. A failed ASSERT ends SetUp and keeps
        // the test body from running on a missing batch.
        ASSERT_EQ(consumer_->DecodeSchema().kind, DecodeResult::kSchema);
        const DecodeResult batch = consumer_->DecodeNextBatch();
        ASSERT_EQ(batch.kind, DecodeResult::kRecordBatch);
        batch_ = batch.batch;
        // Six digits explain the ".500000" endings of the interval and duration texts expected
        // below.
        options_.fraction_digits = 6;
        options_.extension_kinds = &consumer_->ExtensionKinds();
    }

    // Passes the schema's field along with the column, because type details and extension kinds
    // are looked up by field and not in the array.
    std::string Text(const std::string& column, int64_t row) {
        const int i = Index(column);
        return RenderCellText(*batch_->column(i), row, options_, batch_->schema()->field(i).get());
    }

    Column Decode(const std::string& column, int64_t row) {
        const int i = Index(column);
        return DecodeArrowCell(*batch_->column(i), row, options_, batch_->schema()->field(i).get());
    }

    // Throws for an unknown name, so a misspelled column fails the test with its name and is not
    // used as a bad index.
    int Index(const std::string& column) const {
        for (int i = 0; i < batch_->num_columns(); ++i) {
            if (batch_->schema()->field(i)->name() == column) return i;
        }
        throw std::runtime_error("no column " + column);
    }

    std::unique_ptr<ArrowIpcConsumer> consumer_;
    std::shared_ptr<arrow::RecordBatch> batch_;
    TextRenderOptions options_;
};

// The rows cover the two forms side by side: intervals and durations have a fixed fraction, while
// timestamps and times have theirs trimmed. The struct rows show 'x:y' quoted for its colon and
// plain left bare, a null member reads NULL, and the null c_int32 cell at the end gives an empty
// text.
TEST_F(FixtureCellsTest, CellTextsOfEveryType) {
    const std::vector<std::tuple<const char*, int64_t, const char*>> cases = {
        {"c_bool", 0, "true"},
        {"c_int64", 0, "-9223372036854775808"},
        {"c_uint64", 1, "18446744073709551615"},
        {"c_float", 0, "0.1"},
        {"c_double", 0, "1e+16"},
        {"c_utf8", 0, "h\xC3\xA9llo"},
        {"c_binary", 0, "a\\x00\\x27\\xFF"},
        {"c_uuid", 0, "00010203-0405-0607-0809-0a0b0c0d0e0f"},
        {"c_decimal", 0, "123.45"},
        {"c_decimal", 1, "-0.05"},
        {"c_date", 0, "2024-03-01"},
        {"c_ts_ms_utc", 0, "2024-03-01 12:00:00.25+00"},
        {"c_ts_us", 1, "1969-12-31 23:59:59.999999"},
        {"c_time_us", 0, "01:02:03.000001"},
        {"c_interval_ym", 0, "1-2"},
        {"c_interval_dt", 0, "1 02:03:04.500000"},
        {"c_interval_dt", 1, "-1 00:00:00.000000"},
        {"c_interval_mdn", 0, "1-2 3 00:00:01.500000"},
        {"c_interval_mdn", 1, "0-0"},
        {"c_duration_ms", 0, "1 01:01:01.500000"},
        {"c_list", 0, "[1, NULL, 3]"},
        {"c_list", 1, "[]"},
        {"c_struct", 0, "{'a': 1, 'b': 'x:y'}"},
        {"c_struct", 1, "{'a': NULL, 'b': plain}"},
        {"c_map", 0, "{k=1}"},
        {"c_int32", 2, ""},
    };
    for (const auto& [column, row, expected] : cases) {
        EXPECT_EQ(Text(column, row), expected) << column << " row " << row;
    }
}

TEST_F(FixtureCellsTest, DecodedCellsHoldTypedValues) {
    EXPECT_FALSE(Decode("c_int32", 2).HasValue());
    EXPECT_EQ(std::get<int64_t>(Decode("c_uint32", 1).Value()), 4294967295);
    // The largest unsigned 64-bit number does not fit int64_t, so it is held as decimal text,
    // while the 32-bit maximum above still fits.
    EXPECT_EQ(std::get<DecimalText>(Decode("c_uint64", 1).Value()).text, "18446744073709551615");
    EXPECT_EQ(std::get<DecimalText>(Decode("c_decimal", 0).Value()).text, "123.45");
    EXPECT_EQ(std::get<int16_t>(Decode("c_uint8", 1).Value()), 255);
    const auto timestamp = std::get<SQL_TIMESTAMP_STRUCT>(Decode("c_ts_us", 1).Value());
    EXPECT_EQ(timestamp.year, 1969);
    EXPECT_EQ(timestamp.second, 59);
    // The fraction counts nanoseconds: the stored -1 microsecond is 999999 microseconds into the
    // last second of 1969.
    EXPECT_EQ(timestamp.fraction, 999999000u);
    const auto time = std::get<TimeValue>(Decode("c_time_us", 1).Value());
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.fraction, 999999000u);
    // Nested values have no typed form here and are held as the text that RenderCellText would
    // give.
    EXPECT_EQ(std::get<std::string>(Decode("c_list", 0).Value()), "[1, NULL, 3]");
    EXPECT_EQ(std::get<std::string>(Decode("c_uuid", 1).Value()), "ffffffff-ffff-ffff-ffff-ffffffffffff");
    // The decoded cell keeps the raw four bytes; the escapes belong to the text form.
    EXPECT_EQ(std::get<BinaryValue>(Decode("c_binary", 0).Value()).bytes, std::string("a\0'\xFF", 4));
}

// The local service's stream of DuckDB values (ZSTD, dictionary strings, two-row batches): every cell reads
// as DuckDB itself prints it.
TEST(ServiceStreamTest, CellsReadAsDuckDbPrintsThem) {
    ArrowIpcConsumer consumer(arrow::testing::StreamOf(arrow::testing::ReadFixture("service_duckdb.arrows")));
    ASSERT_EQ(consumer.DecodeSchema().kind, DecodeResult::kSchema);
    TextRenderOptions options;
    options.extension_kinds = &consumer.ExtensionKinds();
    std::string texts;
    // The loop ends at the first result that is not a batch, whatever its kind. A stream that
    // stops early then shows up as missing rows in the comparison at the end.
    for (DecodeResult result = consumer.DecodeNextBatch(); result.kind == DecodeResult::kRecordBatch;
         result = consumer.DecodeNextBatch()) {
        const auto& batch = *result.batch;
        for (int64_t row = 0; row < batch.num_rows(); ++row) {
            for (int column = 0; column < batch.num_columns(); ++column) {
                if (column > 0) texts += "\t";
                // Nulls are asked for separately because RenderCellText gives an empty text for a
                // null as well as for an empty string. The expected file tells them apart by "\N".
                const bool null = ResolveCell(*batch.column(column), row, nullptr).row == std::nullopt;
                texts += null
                             ? "\\N"
                             : RenderCellText(*batch.column(column), row, options, batch.schema()->field(column).get());
            }
            texts += "\n";
        }
    }
    EXPECT_EQ(texts, arrow::testing::ReadFixture("service_duckdb.expected"));
}

// A stored timestamp may be any 64-bit count, the smallest included: in seconds, milli- and microseconds it
// lies before year 0 and is refused (the accessors answer 22018) instead of overflowing on the way; in
// nanoseconds it is a day of 1677, read whole.
TEST(ArrowCellDecoderTest, TimestampsAtTheEndsOfTheCountRangeAreRefusedWithoutOverflow) {
    for (const int64_t units : {int64_t{1}, int64_t{1000}, int64_t{1000000}}) {
        // Three counts at the low end, because a conversion that subtracts or rounds down before
        // it checks the range would overflow on one and pass on another.
        for (const int64_t value : {INT64_MIN, INT64_MIN + 1, INT64_MIN + 999}) {
            EXPECT_FALSE(OdbcTimestampOf(value, units).has_value()) << value << " at " << units << " per second";
        }
    }
    struct Case {
        int64_t value;
        int64_t units;
        SQLSMALLINT year;
        SQLUSMALLINT hour, second;
        SQLUINTEGER fraction;
    };
    // -1500 milliseconds floor to second -2 with 500 milliseconds left, hence 58.5 seconds.
    // INT64_MIN nanoseconds floor to second -9223372037 with 145224192 nanoseconds left, hence a
    // fraction that counts forward.
    const std::vector<Case> cases = {
        {-1, 1000000, 1969, 23, 59, 999999000u},
        {-1, 1, 1969, 23, 59, 0u},
        {-1500, 1000, 1969, 23, 58, 500000000u},
        {86399, 1, 1970, 23, 59, 0u},
        {INT64_MIN, 1000000000, 1677, 0, 43, 145224192u},
    };
    for (const auto& c : cases) {
        const auto timestamp = OdbcTimestampOf(c.value, c.units);
        ASSERT_TRUE(timestamp.has_value()) << c.value;
        EXPECT_EQ(timestamp->year, c.year) << c.value;
        EXPECT_EQ(timestamp->hour, c.hour) << c.value;
        EXPECT_EQ(timestamp->second, c.second) << c.value;
        EXPECT_EQ(timestamp->fraction, c.fraction) << c.value;
    }
}

// Decimal digits of 256^k, by schoolbook doubling of a digit string (independent of the converter).
std::string PowerOf256(int k) {
    // 256 is 2^8, so 8 * k doublings of "1" give the power.
    std::string digits = "1";
    for (int i = 0; i < 8 * k; ++i) {
        int carry = 0;
        for (auto c = digits.rbegin(); c != digits.rend(); ++c) {
            const int value = (*c - '0') * 2 + carry;
            *c = static_cast<char>('0' + value % 10);
            carry = value / 10;
        }
        // A doubled digit plus carry is at most 19, so the carry out of the top digit can be
        // nothing but 1.
        if (carry) digits.insert(digits.begin(), '1');
    }
    return digits;
}

// Long magnitudes take the divide-and-conquer path (more than 64 words) and give the same digits.
TEST(LosslessExtensionTest, LongBigNumbersConvertExactly) {
    for (const int bytes : {255, 257, 600}) {
        // A one followed by that many zero bytes is 256 to the power bytes, with the most
        // significant byte first.
        std::string one(static_cast<size_t>(bytes) + 1, '\0');
        one[0] = '\x01';
        EXPECT_EQ(BigNumToDecimal(one, false), PowerOf256(bytes)) << bytes;
        std::string all_ones(static_cast<size_t>(bytes), '\xFF');
        // As many 0xFF bytes make 256^bytes - 1, so the expected text is the power minus one, done
        // by borrowing: trailing zeros turn to nines until a digit can give one up. A leading zero
        // left by the borrow is dropped below.
        std::string expected = PowerOf256(bytes);
        for (auto c = expected.rbegin(); c != expected.rend(); ++c) {
            if (*c != '0') {
                --*c;
                break;
            }
            *c = '9';
        }
        if (expected.size() > 1 && expected[0] == '0') expected.erase(0, 1);
        EXPECT_EQ(BigNumToDecimal(all_ones, false), expected) << bytes;
    }
    // 0x3B9ACA05 is 10^9 + 5; the zeros inside the number have to survive the conversion.
    EXPECT_EQ(BigNumToDecimal(std::string("\x3B\x9A\xCA\x05", 4), false), "1000000005");
}

TEST(LosslessExtensionTest, DecodersOfStoredForms) {
    // The negative form is the complement of the positive one: inverted, these bytes are 80 00 01
    // 01, a header with length 1 and the magnitude 1.
    EXPECT_EQ(DecodeBinaryLogical(BinaryLogicalKind::kBigNum, std::string("\x7F\xFF\xFE\xFE", 4)), "-1");
    EXPECT_EQ(DecodeBinaryLogical(BinaryLogicalKind::kBigNum, std::string("\x80\x00\x02\x01\x00", 5)), "256");
    EXPECT_EQ(DecodeBinaryLogical(BinaryLogicalKind::kBigNum, std::string("\x80\x00\x00", 3)), "0");
    EXPECT_EQ(DecodeBinaryLogical(BinaryLogicalKind::kBigNum, std::string("\x7F\xFF\xFF", 3)), "0");
    // The first byte counts the padding bits at the front of the payload. 0xA0 is 10100000, and
    // without its first three bits "00000" remains.
    EXPECT_EQ(DecodeBitString(std::string("\x03\xA0", 2)), "00000");
    EXPECT_EQ(DecodeBitString(std::string("\x00\xFF\x01", 3)), "1111111100000001");
    EXPECT_EQ(BigNumToDecimal(std::string("\x3B\x9A\xCA\x05", 4), false), "1000000005");
    // The same sixteen bytes are 2^128 - 1 when read as unsigned and -1 when read as signed.
    std::string max_u128(16, '\xFF');
    EXPECT_EQ(FormatExtension128(LosslessExtensionKind::kUHugeInt, max_u128),
              "340282366920938463463374607431768211455");
    EXPECT_EQ(FormatExtension128(LosslessExtensionKind::kHugeInt, max_u128), "-1");
    // Read with the low byte first, the stored offset field is 0xE0FF, which is 57599. The offset
    // is 57599 minus that field, so this value means UTC at midnight.
    const auto [microseconds, offset] = DecodeTimeTz(std::string("\xFF\xE0\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(offset, 57599 - 0xE0FF);
    EXPECT_EQ(microseconds, 0);
    for (const auto& [bytes, message] : std::vector<std::pair<std::string, std::string>>{
             {std::string("\x01", 1), "Arrow BIT value has no payload."},
             {std::string("\x08\x00", 2), "Arrow BIT padding exceeds seven bits."}}) {
        // Reaching ADD_FAILURE means nothing was thrown. An exception of another type is not
        // caught here and fails the test as well.
        try {
            DecodeBitString(bytes);
            ADD_FAILURE() << message;
        } catch (const SqlException& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

}  // namespace
}  // namespace lumara::arrow_ipc
