#include "src/lib/transports/arrow_ipc/arrow_text_accessors.h"

#include "arrow/array.h"
#include "arrow/buffer.h"
#include "arrow/type.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_decoder.h"
#include "src/lib/transports/arrow_ipc/testing/fixture_batch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace lumara::arrow_ipc::accessors {
namespace {

// What one read of a cell into a character buffer gave: the SQLSTATE of its warning or error (empty for
// plain success) and a warning's message, the text before the terminator and the length/indicator. After an
// error only the state counts.
struct TextRead {
    std::string state;
    std::string warning;
    std::string text;
    SQLLEN length = 0;
};

bool operator==(const TextRead& a, const TextRead& b) {
    if (a.state != b.state) return false;
    if (!a.state.empty() && a.state != "01004") return true;
    return a.warning == b.warning && a.text == b.text && a.length == b.length;
}

std::ostream& operator<<(std::ostream& out, const TextRead& read) {
    return out << "{" << read.state << " " << read.warning << ", \"" << read.text << "\", " << read.length << "}";
}

// The text before the terminator of a character element (UTF-16 code units kept as their bytes).
std::string TextBeforeTerminator(const std::vector<char>& buffer, SQLSMALLINT c_type, SQLLEN buffer_length) {
    const size_t unit = c_type == SQL_C_WCHAR ? 2 : 1;
    std::string text;
    for (size_t at = 0; at + unit <= static_cast<size_t>(buffer_length); at += unit) {
        if (std::string(buffer.data() + at, unit) == std::string(unit, '\0')) break;
        text.append(buffer.data() + at, unit);
    }
    return text;
}

// One SQLGetData-like read through the accessor: a single row, a piece offset, row errors captured.
TextRead ReadThroughAccessor(Accessor& accessor, int64_t row, SQLSMALLINT c_type, SQLLEN buffer_length,
                             int64_t& piece_offset) {
    std::vector<char> buffer(static_cast<size_t>(buffer_length) + 2, '\x7F');
    TextRead read;
    DiagnosticManager diagnostics;
    SQLUSMALLINT status = SQL_ROW_SUCCESS;
    ColumnBuffer target{buffer.data(), &read.length, buffer_length, c_type};
    try {
        accessor.CopyRows(target, row, 1, diagnostics, &status, &piece_offset);
    } catch (const SqlException& error) {
        read.state = error.GetSqlState();
        return read;
    }
    if (status != SQL_ROW_SUCCESS) {
        read.state = diagnostics.GetRecord(0).sql_state;
        // Without the driver's prefix, which the record adds to every message.
        const std::string& message = diagnostics.GetRecord(0).message;
        read.warning = message.substr(message.rfind("]: ") + 3);
    }
    if (read.length != SQL_NULL_DATA) read.text = TextBeforeTerminator(buffer, c_type, buffer_length);
    return read;
}

// The Arrow accessors' text for a cut; the general conversion words the same 01004 its own way.
constexpr const char* kAccessorCutText = "String data, right truncated";

// A read of the general conversion as the accessors answer it: the same except for the words of a cut.
TextRead InTheAccessorsWords(TextRead read) {
    if (read.state == "01004") read.warning = kAccessorCutText;
    return read;
}

// The same read through the general conversion the row-by-row transports use: the cell decoded into a value
// holder, then converted into the buffer.
TextRead ReadThroughConversion(const arrow::Array& array, int64_t row, const arrow::Field* field,
                               const CharacterTextOptions& options, SQLSMALLINT c_type, SQLLEN buffer_length) {
    std::vector<char> buffer(static_cast<size_t>(buffer_length) + 2, '\x7F');
    TextRead read;
    ConversionTarget target;
    target.c_type = c_type;
    target.data = buffer.data();
    target.buffer_length = buffer_length;
    target.length_indicator = &read.length;
    target.fraction_digits_for_text = options.fraction_digits_for_text;
    target.utc = options.utc;
    target.piecewise = true;
    try {
        Column cell = DecodeArrowCell(array, row, options.render, field);
        if (cell.TransformDataToUserBuffer(target) == SQL_SUCCESS_WITH_INFO) {
            read.state = target.warning_sql_state;
            read.warning = target.warning_message;
        }
    } catch (const SqlException& error) {
        read.state = error.GetSqlState();
        return read;
    }
    if (read.length != SQL_NULL_DATA) read.text = TextBeforeTerminator(buffer, c_type, buffer_length);
    return read;
}

class TextAccessorTest : public ::testing::Test {
protected:
    void SetUp() override { batch_ = testing::FirstBatchOf("all_types.arrows"); }

    int ColumnIndex(const std::string& name) const {
        for (int i = 0; i < batch_->num_columns(); ++i) {
            if (batch_->schema()->field(i)->name() == name) return i;
        }
        throw std::runtime_error("no column " + name);
    }

    // Reads every row of a column through both paths and expects the same answers.
    void ExpectBothPathsAgree(const std::string& name, const CharacterTextOptions& options,
                              const std::vector<SQLLEN>& buffer_lengths) {
        const int index = ColumnIndex(name);
        const arrow::Array& array = *batch_->column(index);
        const arrow::Field* field = batch_->schema()->field(index).get();
        for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
            auto accessor = MakeAccessor(array, c_type, field, options);
            ASSERT_NE(accessor, nullptr) << name;
            for (const SQLLEN buffer_length : buffer_lengths) {
                for (int64_t row = 0; row < array.length(); ++row) {
                    int64_t piece_offset = 0;
                    EXPECT_EQ(ReadThroughAccessor(*accessor, row, c_type, buffer_length, piece_offset),
                              InTheAccessorsWords(
                                  ReadThroughConversion(array, row, field, options, c_type, buffer_length)))
                        << name << " row " << row << " c_type " << c_type << " buffer " << buffer_length << " digits "
                        << options.fraction_digits_for_text << " utc " << options.utc;
                }
            }
        }
    }

    std::shared_ptr<arrow::RecordBatch> batch_;
};

CharacterTextOptions TextOptionsOf(int16_t digits, bool utc) {
    CharacterTextOptions options;
    options.render.fraction_digits = digits;
    options.fraction_digits_for_text = digits;
    options.utc = utc;
    return options;
}

// Numbers, booleans, decimals, dates, times and timestamps: the same text, length, warning (01004, a cut in
// the fraction) and error (22003, a cut through the integral digits) as the general conversion, for buffers
// that hold the text, cut it anywhere, or hold nothing, in both character widths and with the engines'
// fraction digits and the UTC mark.
TEST_F(TextAccessorTest, ValuesReadAsTextAnswerAsTheGeneralConversion) {
    const std::vector<std::string> columns = {"c_bool",  "c_int8",    "c_int16",   "c_int32", "c_int64",
                                              "c_float", "c_double",  "c_decimal", "c_date",  "c_ts_ms_utc",
                                              "c_ts_us", "c_time_ms", "c_time_us"};
    std::vector<SQLLEN> buffer_lengths = {64};
    for (SQLLEN length = 0; length <= 30; ++length) buffer_lengths.push_back(length);
    for (const auto& options : {TextOptionsOf(3, false), TextOptionsOf(6, true), TextOptionsOf(0, false)}) {
        for (const auto& column : columns) ExpectBothPathsAgree(column, options, buffer_lengths);
    }
}

// Rendered texts (nested values, intervals, durations, unsigned integers, extension values, strings) read
// whole: the same text as the general conversion. Cut, they go on piece by piece (checked below) where a
// number's general conversion would refuse the cut.
TEST_F(TextAccessorTest, RenderedTextsReadWholeAnswerAsTheGeneralConversion) {
    for (const char* column :
         {"c_uint8", "c_uint16", "c_uint32", "c_uint64", "c_utf8", "c_large_utf8", "c_uuid", "c_interval_ym",
          "c_interval_dt", "c_interval_mdn", "c_duration_ms", "c_list", "c_struct", "c_map"}) {
        ExpectBothPathsAgree(column, TextOptionsOf(6, false), {256});
        ExpectBothPathsAgree(column, TextOptionsOf(3, false), {256});
    }
}

// Strings cut by a buffer of any size, the empty one by a buffer without room for its terminator too: the
// same cut, length and warning as the general conversion, in the accessors' own words.
TEST_F(TextAccessorTest, CutStringsWarnAsTheGeneralConversionInTheAccessorsWords) {
    for (const char* column : {"c_utf8", "c_large_utf8"}) {
        ExpectBothPathsAgree(column, TextOptionsOf(6, false), {0, 1, 2, 3, 4, 5, 8});
    }
}

// Pinned texts, so that the two paths cannot drift together.
TEST_F(TextAccessorTest, TextForms) {
    struct Case {
        const char* column;
        int64_t row;
        int16_t digits;
        bool utc;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"c_bool", 0, 3, false, "1"},
        {"c_int64", 0, 3, false, "-9223372036854775808"},
        {"c_float", 0, 3, false, "0.1"},
        {"c_double", 0, 3, false, "10000000000000000"},
        {"c_double", 1, 3, false, "-0.25"},
        {"c_decimal", 0, 3, false, "123.45"},
        {"c_decimal", 1, 3, false, "-0.05"},
        {"c_date", 1, 3, false, "1969-12-31"},
        {"c_ts_us", 0, 6, false, "2023-11-14 22:13:20.123456"},
        {"c_ts_us", 1, 3, false, "1969-12-31 23:59:59.999"},
        {"c_ts_ms_utc", 0, 3, true, "2024-03-01 12:00:00.250 UTC"},
        {"c_time_ms", 0, 3, false, "12:34:56.789"},
        {"c_uint64", 1, 3, false, "18446744073709551615"},
        {"c_interval_ym", 0, 3, false, "1-2"},
        {"c_list", 0, 3, false, "[1, NULL, 3]"},
    };
    for (const auto& c : cases) {
        const int index = ColumnIndex(c.column);
        auto accessor = MakeAccessor(*batch_->column(index), SQL_C_CHAR, batch_->schema()->field(index).get(),
                                     TextOptionsOf(c.digits, c.utc));
        ASSERT_NE(accessor, nullptr) << c.column;
        int64_t piece_offset = 0;
        const TextRead read = ReadThroughAccessor(*accessor, c.row, SQL_C_CHAR, 64, piece_offset);
        EXPECT_EQ(read.state, "") << c.column;
        EXPECT_EQ(read.text, c.expected) << c.column;
        EXPECT_EQ(read.length, static_cast<SQLLEN>(std::strlen(c.expected))) << c.column;
        EXPECT_EQ(piece_offset, -1) << c.column;
    }
}

// A rendered text read in pieces: each cut is 01004 with the length still to come, the pieces join into the
// whole text, and the last one ends the value.
TEST_F(TextAccessorTest, RenderedTextsGoOnPieceByPiece) {
    const std::vector<std::pair<const char*, int64_t>> cells = {
        {"c_struct", 0}, {"c_uint64", 1}, {"c_interval_mdn", 0}};
    for (const auto& [column, row] : cells) {
        const int index = ColumnIndex(column);
        const arrow::Array& array = *batch_->column(index);
        const arrow::Field* field = batch_->schema()->field(index).get();
        for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
            auto accessor = MakeAccessor(array, c_type, field, TextOptionsOf(6, false));
            int64_t whole_offset = 0;
            const TextRead whole = ReadThroughAccessor(*accessor, row, c_type, 512, whole_offset);
            const SQLLEN piece_length = c_type == SQL_C_WCHAR ? 8 : 4;
            std::string joined;
            int64_t piece_offset = 0;
            for (int piece = 0; piece < 64 && piece_offset != -1; ++piece) {
                const TextRead read = ReadThroughAccessor(*accessor, row, c_type, piece_length, piece_offset);
                EXPECT_EQ(read.length, whole.length - static_cast<SQLLEN>(joined.size())) << column;
                joined += read.text;
                EXPECT_EQ(read.state, piece_offset == -1 ? "" : "01004") << column;
            }
            EXPECT_EQ(piece_offset, -1) << column;
            EXPECT_EQ(joined, whole.text) << column << " " << c_type;
        }
    }
}

// One fixed-width column of values made here.
template <typename Value>
std::shared_ptr<arrow::Array> FixedWidthColumnOf(std::shared_ptr<arrow::DataType> type,
                                                 const std::vector<Value>& values) {
    auto data = std::make_shared<arrow::ArrayData>();
    data->type = std::move(type);
    data->length = static_cast<int64_t>(values.size());
    data->buffers = {nullptr, std::make_shared<arrow::Buffer>(reinterpret_cast<const uint8_t*>(values.data()),
                                                              static_cast<int64_t>(values.size() * sizeof(Value)))};
    return arrow::MakeArray(data);
}

// Dates and timestamps outside the ODBC ranges (before year 1, after 9999, the two infinities) read as
// their rendered text, as the general conversion delivers them. Consecutive timestamps on the same day, the
// next, the one before, and back, inside and outside the ranges, each read as their own day.
TEST_F(TextAccessorTest, TemporalValuesOutsideTheOdbcRangesReadAsTheirText) {
    const std::vector<int32_t> days = {-719529, 2932897, 0};
    const std::vector<int64_t> moments = {INT64_MAX,
                                          -INT64_MAX,
                                          -62167219200000000,
                                          -62167219199000000,
                                          253402300800000000,
                                          253402300799999999,
                                          1700000000000000,
                                          1700000001000000,
                                          1700086400000000,
                                          1699913600000000,
                                          -1,
                                          0,
                                          1700000000000001,
                                          253402300800000001};
    const auto date_column = FixedWidthColumnOf(arrow::date32(), days);
    const auto timestamp_column = FixedWidthColumnOf(arrow::timestamp(arrow::TimeUnit::MICRO), moments);
    const CharacterTextOptions options = TextOptionsOf(6, false);
    for (const auto* column : {date_column.get(), timestamp_column.get()}) {
        for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
            auto accessor = MakeAccessor(*column, c_type, nullptr, options);
            ASSERT_NE(accessor, nullptr);
            for (int64_t row = 0; row < column->length(); ++row) {
                for (const SQLLEN buffer_length : {SQLLEN{64}, SQLLEN{6}}) {
                    int64_t piece_offset = 0;
                    EXPECT_EQ(ReadThroughAccessor(*accessor, row, c_type, buffer_length, piece_offset),
                              InTheAccessorsWords(
                                  ReadThroughConversion(*column, row, nullptr, options, c_type, buffer_length)))
                        << row << " " << c_type << " " << buffer_length;
                }
            }
        }
    }
    int64_t piece_offset = 0;
    auto accessor = MakeAccessor(*timestamp_column, SQL_C_CHAR, nullptr, options);
    EXPECT_EQ(ReadThroughAccessor(*accessor, 0, SQL_C_CHAR, 64, piece_offset).text, "infinity");
}

// Timestamps of every unit, before and after 1970: the second and fraction by floor division.
TEST_F(TextAccessorTest, TimestampsOfEveryUnitAsText) {
    struct Case {
        arrow::TimeUnit::type unit;
        int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {arrow::TimeUnit::SECOND, -1, "1969-12-31 23:59:59.000000000"},
        {arrow::TimeUnit::SECOND, 253402300799, "9999-12-31 23:59:59.000000000"},
        {arrow::TimeUnit::MILLI, -1, "1969-12-31 23:59:59.999000000"},
        {arrow::TimeUnit::MILLI, 1700000000123, "2023-11-14 22:13:20.123000000"},
        {arrow::TimeUnit::MICRO, -1, "1969-12-31 23:59:59.999999000"},
        {arrow::TimeUnit::NANO, -1, "1969-12-31 23:59:59.999999999"},
        {arrow::TimeUnit::NANO, 86400000000005, "1970-01-02 00:00:00.000000005"},
    };
    for (const Case& c : cases) {
        const std::vector<int64_t> values = {c.value};
        const auto column = FixedWidthColumnOf(arrow::timestamp(c.unit), values);
        auto accessor = MakeAccessor(*column, SQL_C_CHAR, nullptr, TextOptionsOf(9, false));
        ASSERT_NE(accessor, nullptr);
        int64_t piece_offset = 0;
        EXPECT_EQ(ReadThroughAccessor(*accessor, 0, SQL_C_CHAR, 64, piece_offset).text, c.text);
    }
}

// Decimals read as fixed notation with their column's scale through both paths, however small the value:
// applications parse the text as a decimal, and "1E-7" or "0E-10" is none to them.
TEST_F(TextAccessorTest, DecimalsAsFixedNotationWithTheColumnsScale) {
    struct Case {
        int32_t precision;
        int32_t scale;
        __int128 value;
        const char* text;
    };
    constexpr __int128 kMaximum38 = static_cast<__int128>(10000000000000000000ULL) * 10000000000000000000ULL - 1;
    const Case cases[] = {
        {11, 10, 0, "0.0000000000"},
        {11, 10, 1000, "0.0000001000"},
        {11, 10, -1, "-0.0000000001"},
        {10, 10, 5, "0.0000000005"},
        {38, 38, -kMaximum38, "-0.99999999999999999999999999999999999999"},
        {38, 0, kMaximum38, "99999999999999999999999999999999999999"},
        {5, 2, -12345, "-123.45"},
        {5, -3, 42, "42000"},
        {5, -3, 0, "0"},
    };
    for (const Case& c : cases) {
        const std::vector<__int128> values = {c.value};
        const auto column = FixedWidthColumnOf(arrow::decimal128(c.precision, c.scale), values);
        for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
            auto accessor = MakeAccessor(*column, c_type, nullptr, TextOptionsOf(3, false));
            ASSERT_NE(accessor, nullptr);
            int64_t piece_offset = 0;
            const TextRead read = ReadThroughAccessor(*accessor, 0, c_type, 128, piece_offset);
            EXPECT_EQ(read, ReadThroughConversion(*column, 0, nullptr, TextOptionsOf(3, false), c_type, 128))
                << c.text;
            if (c_type == SQL_C_CHAR) {
                EXPECT_EQ(read.text, c.text);
            }
        }
    }
}

// A bound block of text columns: rows at the stride of the buffer length, one warning record and status per
// cut row, a 22003 row error captured without stopping the run.
TEST_F(TextAccessorTest, BlockOfRowsKeepsStatusesPerRow) {
    const int index = ColumnIndex("c_int64");
    auto accessor =
        MakeAccessor(*batch_->column(index), SQL_C_CHAR, batch_->schema()->field(index).get(), TextOptionsOf(3, false));
    std::vector<char> buffer(3 * 8, '\x7F');
    SQLLEN lengths[3] = {};
    SQLUSMALLINT statuses[3] = {};
    DiagnosticManager diagnostics;
    ColumnBuffer target{buffer.data(), lengths, 8, SQL_C_CHAR};
    ASSERT_EQ(accessor->CopyRows(target, 0, 3, diagnostics, statuses), 3);
    EXPECT_EQ(statuses[0], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(lengths[2], SQL_NULL_DATA);
    ASSERT_EQ(diagnostics.GetNumber(), 2);
    EXPECT_EQ(diagnostics.GetRecord(1).sql_state, "22003");
    diagnostics.Clear();

    const int decimal_index = ColumnIndex("c_decimal");
    auto decimals = MakeAccessor(*batch_->column(decimal_index), SQL_C_CHAR,
                                 batch_->schema()->field(decimal_index).get(), TextOptionsOf(3, false));
    ColumnBuffer narrow{buffer.data(), lengths, 5, SQL_C_CHAR};
    ASSERT_EQ(decimals->CopyRows(narrow, 0, 2, diagnostics, statuses), 2);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buffer.data()), "123.");
    EXPECT_EQ(lengths[0], 6);
    EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buffer.data() + 5), "-0.0");
    EXPECT_EQ(lengths[1], 5);
    ASSERT_EQ(diagnostics.GetNumber(), 2);
    EXPECT_EQ(diagnostics.GetRecord(0).sql_state, "01004");
}

}  // namespace
}  // namespace lumara::arrow_ipc::accessors
