/*
 * Checks what column accessors write into application memory, using Arrow batches decoded from
 * fixture files. The usual path is to take a column, ask MakeAccessor for the accessor of a C
 * type, describe local memory in a ColumnBuffer, run CopyRows and compare the bytes, length
 * indicators, row statuses and diagnostic records with literal values. Piecewise reads carry their
 * state in an offset that CopyRows updates, so the same variable has to be passed from call to
 * call. The rescaling arithmetic for numeric structs is also tested directly, without a column.
 * Dictionary and union columns are covered separately, because their accessors rely on those of
 * the values or members below them.
 */
#include "src/lib/transports/arrow_ipc/arrow_accessors.h"

#include "arrow/array.h"
#include "arrow/decimal.h"
#include "arrow/testing/fixtures.h"
#include "arrow/type.h"
#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_ref.h"
#include "src/lib/transports/arrow_ipc/arrow_ipc_consumer.h"
#include "src/lib/transports/arrow_ipc/testing/fixture_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumara::arrow_ipc::accessors {
namespace {

// GoogleTest builds a new fixture object for each test, so the batch is loaded again and the
// diagnostics start empty. Tests that count records or read record 0 depend on that.
class AccessorTest : public ::testing::Test {
protected:
    void SetUp() override { batch_ = testing::FirstBatchOf("all_types.arrows"); }

    // Linear search by field name, where the first match wins. An unknown name throws, which fails
    // the test with the name in the message. The returned reference belongs to batch_ and must not
    // outlive it.
    const arrow::Array& Column(const std::string& name) const {
        for (int i = 0; i < batch_->num_columns(); ++i) {
            if (batch_->schema()->field(i)->name() == name) return *batch_->column(i);
        }
        throw std::runtime_error("no column " + name);
    }

    std::shared_ptr<arrow::RecordBatch> batch_;
    // Collects records over all CopyRows calls of one test. Tests that need a count per case
    // create a local manager instead.
    DiagnosticManager diagnostics_;
};

// A cut element holds all the buffer takes: an application reassembling pieces counts on it, so the cut may
// fall inside a UTF-8 sequence or between the halves of a surrogate pair.
TEST_F(AccessorTest, CharacterTargetsAreCutFullEvenInsideACharacter) {
    // `expected` is the text that fits, without terminator; `length` is the byte length of the
    // whole value, which the indicator reports even when the text is cut.
    struct Case {
        const char* column;
        SQLSMALLINT c_type;
        SQLLEN buffer_length;
        std::string expected;
        SQLLEN length;
    };
    // The terminator takes its share first: 3 bytes leave 2 for narrow text, "h" and the first
    // byte of "é". For wide text, 4 bytes leave one unit. 7 bytes leave 5, which is rounded down
    // to two whole units, and 8 leave exactly three.
    const std::vector<Case> cases = {
        {"c_utf8", SQL_C_CHAR, 3, "h\xC3", 6},  // the first byte of "é"
        {"c_utf8", SQL_C_CHAR, 4, "h\xC3\xA9", 6},
        {"c_large_utf8", SQL_C_CHAR, 4, "\xF0\x9F\x98", 9},              // three bytes of the emoji
        {"c_large_utf8", SQL_C_WCHAR, 4, std::string("\x3D\xD8", 2), 14},  // the high half of its surrogate pair
        {"c_large_utf8", SQL_C_WCHAR, 7, std::string("\x3D\xD8\x00\xDE", 4), 14},
        {"c_large_utf8", SQL_C_WCHAR, 8, std::string("\x3D\xD8\x00\xDE\x20\x00", 6), 14},
    };
    for (const auto& c : cases) {
        auto accessor = MakeAccessor(Column(c.column), c.c_type);
        ASSERT_NE(accessor, nullptr) << c.column;
        // Filled with a non-zero byte, so that the zeros expected after the text can only come
        // from the accessor.
        std::vector<char> buffer(static_cast<size_t>(c.buffer_length) + 2, '\x7F');
        SQLLEN length = 0;
        SQLUSMALLINT status = 0;
        ColumnBuffer target{buffer.data(), &length, c.buffer_length, c.c_type};
        ASSERT_EQ(accessor->CopyRows(target, 0, 1, diagnostics_, &status), 1);
        EXPECT_EQ(status, SQL_ROW_SUCCESS_WITH_INFO) << c.column;
        EXPECT_EQ(length, c.length) << c.column;
        EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected) << c.column << " " << c.buffer_length;
        const size_t terminator = c.c_type == SQL_C_WCHAR ? 2 : 1;
        // The terminator directly follows the cut text and is as wide as one unit. With the 7-byte
        // wide buffer it occupies bytes 4 and 5.
        EXPECT_EQ(std::string(buffer.data() + c.expected.size(), terminator), std::string(terminator, '\0'));
    }
    // Each case truncates one row and so adds one 01004 record; the manager is shared by the whole
    // loop.
    EXPECT_EQ(diagnostics_.GetNumber(), static_cast<SQLINTEGER>(cases.size()));
    EXPECT_EQ(diagnostics_.GetRecord(0).sql_state, "01004");
}

// Pieces of four bytes, one character unit each for a wide target, go on where the last one stopped and
// join to the value read whole; the offset is -1 after the last.
TEST_F(AccessorTest, SmallestPiecesJoinToTheWholeValue) {
    for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
        const size_t unit = c_type == SQL_C_WCHAR ? 2 : 1;
        auto accessor = MakeAccessor(Column("c_large_utf8"), c_type);
        // Large enough for the uncut value in both encodings: 9 bytes plus 1 for narrow text, 14
        // plus 2 for wide. The pieces are compared with this read.
        char whole[64];
        SQLLEN length = 0;
        SQLUSMALLINT status = 0;
        ColumnBuffer whole_target{whole, &length, sizeof(whole), c_type};
        ASSERT_EQ(accessor->CopyRows(whole_target, 0, 1, diagnostics_, &status), 1);
        const std::string expected(whole, static_cast<size_t>(length));

        std::string joined;
        int64_t piece_offset = 0;
        // The call limit ends the loop even if the offset never becomes -1. At 3 bytes a piece the
        // 9 narrow bytes need three pieces; at 2 bytes a piece the 14 wide bytes need seven.
        for (int call = 0; call < 64 && piece_offset >= 0; ++call) {
            char buffer[4];
            ColumnBuffer target{buffer, &length, sizeof(buffer), c_type};
            ASSERT_EQ(accessor->CopyRows(target, 0, 1, diagnostics_, &status, &piece_offset), 1);
            // During a piecewise read the indicator holds what was left before this call, not the
            // size of the piece: 9, 6, 3 for narrow text.
            ASSERT_EQ(length, static_cast<SQLLEN>(expected.size() - joined.size())) << c_type;
            // A piece carries the buffer less one terminator unit, or the rest of the value if
            // that is shorter. The last piece takes all that remains and therefore reports plain
            // success.
            const size_t taken = std::min(expected.size() - joined.size(), sizeof(buffer) - unit);
            EXPECT_EQ(status, taken < static_cast<size_t>(length) ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS);
            joined.append(buffer, taken);
        }
        EXPECT_EQ(piece_offset, -1) << c_type;
        EXPECT_EQ(joined, expected) << c_type;
    }
}

// The column holds INT32_MIN, INT32_MAX and a null, which covers both ends of the range and the
// null path in three rows.
TEST_F(AccessorTest, NullsNeedAnIndicator) {
    auto accessor = MakeAccessor(Column("c_int32"), SQL_C_SLONG);
    ASSERT_NE(accessor, nullptr);
    SQLINTEGER values[3] = {};
    SQLLEN lengths[3] = {};
    SQLUSMALLINT statuses[3] = {};
    ColumnBuffer with_indicators{values, lengths, 4, SQL_C_SLONG};
    // Ten rows are asked for but the column has three. The arrays have three elements as well, so
    // the clamped count is what keeps the writes inside them.
    ASSERT_EQ(accessor->CopyRows(with_indicators, 0, 10, diagnostics_, statuses), 3);
    EXPECT_EQ(values[0], INT32_MIN);
    EXPECT_EQ(values[1], INT32_MAX);
    EXPECT_EQ(lengths[1], 4);
    EXPECT_EQ(lengths[2], SQL_NULL_DATA);
    // A null with nowhere to report it throws out of CopyRows even though a status array is given;
    // it is not turned into a row error.
    ColumnBuffer without{values, nullptr, 4, SQL_C_SLONG};
    try {
        accessor->CopyRows(without, 0, 3, diagnostics_, statuses);
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "22002");
    }
    // Starting exactly at the array's length copies nothing and returns 0 instead of failing.
    EXPECT_EQ(accessor->CopyRows(with_indicators, 3, 1, diagnostics_, statuses), 0);
}

// A null accessor sends the pair to the general path. Int16 to SQL_C_SLONG is such a pair although
// the values would fit, while UInt32 has an accessor for the 64-bit target.
TEST_F(AccessorTest, OnlyExactPairsHaveAnAccessor) {
    EXPECT_EQ(MakeAccessor(Column("c_binary"), SQL_C_CHAR), nullptr);
    EXPECT_EQ(MakeAccessor(Column("c_int16"), SQL_C_SLONG), nullptr);
    EXPECT_EQ(MakeAccessor(Column("c_utf8"), SQL_C_BINARY), nullptr);
    EXPECT_NE(MakeAccessor(Column("c_uint32"), SQL_C_SBIGINT), nullptr);
    SQLBIGINT wide[2] = {};
    SQLLEN lengths[2] = {};
    ColumnBuffer target{wide, lengths, 8, SQL_C_SBIGINT};
    // The status array is optional, and null is passed for it here.
    MakeAccessor(Column("c_uint32"), SQL_C_SBIGINT)->CopyRows(target, 0, 2, diagnostics_, nullptr);
    // The largest UInt32 must be widened without sign extension, which would give -1.
    EXPECT_EQ(wide[1], 4294967295);
}

std::string NumericBytes(const SQL_NUMERIC_STRUCT& value) {
    return std::string(reinterpret_cast<const char*>(value.val), sizeof value.val);
}

// Lays the number out as the struct's `val` does, in 16 bytes with the least significant first:
// 12345 is 0x3039 and becomes 39 30 followed by fourteen zeros.
std::string Magnitude(unsigned __int128 value) {
    std::string bytes(16, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

// Decimal and UInt64 cells into SQL_NUMERIC_STRUCT: the struct as the driver writes it, digits dropped on
// the right as a warning, a value too wide for the requested precision as a captured row error.
TEST_F(AccessorTest, NumericTargetsRescaleToTheRequestedPrecisionAndScale) {
    // `sign` follows the ODBC convention, 1 for positive and 0 for negative, so `magnitude` is
    // unsigned. The expected struct fields are not read for error rows.
    struct Case {
        const char* column;
        int64_t row;
        int32_t precision;
        int32_t scale;
        SQLUSMALLINT status;
        int expected_precision;
        int expected_scale;
        int sign;
        unsigned __int128 magnitude;
    };
    // Precision 0 is outside 1..38 and asks for 38. Taking 123.45 to scale 1 gives 1234, not 1235,
    // because digits are dropped without rounding. Taking -0.05 to scale 4 multiplies 5 by 100,
    // giving 500 with sign 0.
    const std::vector<Case> cases = {
        {"c_uint64", 1, 0, 0, SQL_ROW_SUCCESS, 38, 0, 1, UINT64_MAX},
        {"c_decimal", 0, 10, 2, SQL_ROW_SUCCESS, 10, 2, 1, 12345},  // 123.45
        {"c_decimal", 0, 10, 1, SQL_ROW_SUCCESS_WITH_INFO, 10, 1, 1, 1234},
        {"c_decimal", 1, 5, 4, SQL_ROW_SUCCESS, 5, 4, 0, 500},  // -0.05
        {"c_decimal", 0, 4, 2, SQL_ROW_ERROR, 0, 0, 0, 0},      // 123.45 needs five digits
        {"c_decimal", 0, 38, 200, SQL_ROW_ERROR, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A manager per case makes record 0 the one this case produced.
        DiagnosticManager diagnostics;
        auto accessor = MakeAccessor(Column(c.column), SQL_C_NUMERIC);
        ASSERT_NE(accessor, nullptr) << c.column;
        SQL_NUMERIC_STRUCT value{};
        SQLLEN length = 0;
        SQLUSMALLINT status = 0;
        ColumnBuffer target{&value, &length, 0, SQL_C_NUMERIC, c.precision, c.scale};
        // A row that fails still counts as copied, so the return value is 1 for the error cases
        // too; the failure shows in the status.
        ASSERT_EQ(accessor->CopyRows(target, c.row, 1, diagnostics, &status), 1);
        EXPECT_EQ(status, c.status) << c.column << " " << c.precision << "," << c.scale;
        if (c.status == SQL_ROW_ERROR) {
            ASSERT_EQ(diagnostics.GetNumber(), 1);
            EXPECT_EQ(diagnostics.GetRecord(0).sql_state, "22003");
            EXPECT_EQ(length, 0);
            continue;
        }
        // One byte each for precision, scale and sign plus 16 bytes of magnitude; the struct has
        // no padding.
        EXPECT_EQ(length, 19);
        EXPECT_EQ(value.precision, c.expected_precision);
        EXPECT_EQ(value.scale, c.expected_scale);
        EXPECT_EQ(value.sign, c.sign);
        EXPECT_EQ(NumericBytes(value), Magnitude(c.magnitude)) << c.column << " " << c.precision << "," << c.scale;
        // Lost fraction digits are reported as 01S07, unlike cut character data, which gets 01004.
        if (c.status == SQL_ROW_SUCCESS_WITH_INFO) {
            EXPECT_EQ(diagnostics.GetRecord(0).sql_state, "01S07");
        }
    }
}

// Bound arrays and the row-status array are the application's memory and may lie on any address: a typed
// accessor writes there exactly what it writes into aligned memory.
TEST_F(AccessorTest, TypedTargetsAndStatusesNeedNoAlignment) {
    struct Case {
        const char* column;
        SQLSMALLINT c_type;
        std::size_t element_size;
    };
    const Case cases[] = {
        {"c_int32", SQL_C_SLONG, sizeof(SQLINTEGER)},
        {"c_uint32", SQL_C_SBIGINT, sizeof(SQLBIGINT)},
        {"c_date", SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
        {"c_time_ms", SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
        {"c_ts_us", SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
        {"c_decimal", SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
    };
    constexpr int64_t kRows = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Copies two rows to memory shifted by `offset` bytes and returns what was written. The
        // bases are aligned to 16, so offset 0 is aligned and offset 1 is odd. Data and statuses
        // are shifted together, while `lengths` stays aligned.
        const auto copy = [&](std::size_t offset) {
            // Room for the shift and for two elements of the largest target type. Zero filling
            // makes bytes an accessor leaves alone, such as padding, equal in both runs.
            alignas(16) unsigned char bytes[1 + kRows * sizeof(SQL_NUMERIC_STRUCT) + 16] = {};
            alignas(16) unsigned char status_bytes[1 + kRows * sizeof(SQLUSMALLINT)] = {};
            SQLLEN lengths[kRows] = {};
            DiagnosticManager diagnostics;
            auto accessor = MakeAccessor(Column(c.column), c.c_type);
            EXPECT_NE(accessor, nullptr);
            // ASSERT_NE cannot be used in a lambda that returns a value, so the null case is
            // reported above and left here by hand.
            if (accessor == nullptr) return std::vector<unsigned char>();
            ColumnBuffer target{bytes + offset, lengths, 0, c.c_type, 10, 2};
            EXPECT_EQ(accessor->CopyRows(target, 0, kRows, diagnostics,
                                         reinterpret_cast<SQLUSMALLINT*>(status_bytes + offset)),
                      kRows);
            std::vector<unsigned char> written(bytes + offset, bytes + offset + kRows * c.element_size);
            // Appends the status bytes, so that one comparison covers both. The array has one
            // spare byte for the shift, hence the size less 1.
            written.insert(written.end(), status_bytes + offset, status_bytes + offset + sizeof status_bytes - 1);
            return written;
        };
        const std::vector<unsigned char> aligned = copy(0);
        EXPECT_EQ(copy(1), aligned);
        // Two untouched buffers would compare equal as well, so at least one byte has to be
        // non-zero.
        EXPECT_NE(std::count(aligned.begin(), aligned.end(), 0), static_cast<std::ptrdiff_t>(aligned.size()));
    }
}

TEST(NumericRescaleTest, ScalesAndTheirLimits) {
    struct Case {
        int64_t value;
        int32_t source_scale;
        int32_t precision;
        int32_t scale;
        int64_t expected;  // ignored when `error` is set
        const char* error;
    };
    // 1500 at scale -2 is 15, but 1550 fails because 50 would be lost from the whole number. -12.9
    // may lose its fraction and becomes -12, cut towards zero. A zero value does not excuse a
    // scale of -100, so the scale limits apply whatever the value is.
    const std::vector<Case> cases = {
        {1500, 0, 38, -2, 15, nullptr},
        {1550, 0, 38, -2, 0, "Decimal value does not fit in requested precision 38 at scale -2"},
        {5, 0, 38, 2, 500, nullptr},
        {12345, 0, 4, 0, 0, "Decimal value does not fit in requested precision 4 at scale 0"},
        {0, 0, 38, -100, 0, "Decimal scale -100 is below the minimum supported scale -38"},
        {1, 0, 38, 200, 0, "Decimal scale 200 is outside the SQL_NUMERIC_STRUCT range [-128, 127]"},
        {1, 39, 38, 0, 0, "Source decimal scale is outside the supported range [-38,38]."},
        {-129, 1, 38, 0, -12, nullptr},
    };
    for (const auto& c : cases) {
        arrow::Decimal128 result;
        bool truncated = false;
        try {
            RescaleForNumericStruct(arrow::Decimal128(c.value), c.source_scale, c.precision, c.scale, result,
                                    truncated);
            // Reached when nothing was thrown, so a case that names an error fails here.
            EXPECT_EQ(c.error, nullptr) << c.value;
            EXPECT_EQ(result, arrow::Decimal128(c.expected)) << c.value;
        } catch (const SqlException& error) {
            // Stops the test on an unexpected exception before the null `error` could be used as
            // the expected text.
            ASSERT_NE(c.error, nullptr) << c.value << ": " << error.what();
            EXPECT_EQ(error.GetSqlState(), "22003");
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST_F(AccessorTest, BinaryValuesArrivePieceByPiece) {
    auto accessor = MakeAccessor(Column("c_binary"), SQL_C_BINARY);
    ASSERT_NE(accessor, nullptr);
    // Binary data has no terminator, so all three bytes carry data: the 4-byte value arrives as 3
    // bytes and then 1.
    char buffer[3];
    SQLLEN length = 0;
    SQLUSMALLINT status = 0;
    int64_t piece_offset = 0;
    ColumnBuffer target{buffer, &length, sizeof buffer, SQL_C_BINARY};
    accessor->CopyRows(target, 0, 1, diagnostics_, &status, &piece_offset);
    // The explicit length is needed because the value contains a zero byte.
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0'", 3));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(status, SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(piece_offset, 3);
    accessor->CopyRows(target, 0, 1, diagnostics_, &status, &piece_offset);
    EXPECT_EQ(buffer[0], '\xFF');
    // The second call starts at offset 3, so the indicator reports the one byte left, not the
    // value's 4.
    EXPECT_EQ(length, 1);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    EXPECT_EQ(piece_offset, -1);
    EXPECT_EQ(diagnostics_.GetRecord(0).message,
              "[VelarinLumara][Velarin Lumara ODBC Driver]: Binary data, right truncated");

    // Bit strings and big numbers stored as binary are not plain bytes: the general path renders them.
    const auto bits = arrow::field("bits", arrow::binary(), true,
                                   arrow::key_value_metadata({"LUMARA:type_details"}, {" bitstring "}));
    // The same array got an accessor above without a field; the type named in the field's
    // metadata, here with blanks around it, is what rules out the byte copy.
    EXPECT_EQ(MakeAccessor(Column("c_binary"), SQL_C_BINARY, bits.get()), nullptr);
}

// A dictionary column reads through the accessor of its values, each row the value its index names.
TEST(DictionaryAccessorTest, RowsReadTheirDictionaryValues) {
    ArrowIpcConsumer consumer(arrow::testing::StreamOf(arrow::testing::ReadFixture("dictionary.arrows")));
    // The schema comes first in an Arrow stream and has to be decoded before a batch can be.
    ASSERT_EQ(consumer.DecodeSchema().kind, DecodeResult::kSchema);
    const auto batch = consumer.DecodeNextBatch().batch;
    ASSERT_NE(batch, nullptr);
    const auto& column = static_cast<const arrow::DictionaryArray&>(*batch->column(0));
    auto accessor = MakeAccessor(column, SQL_C_CHAR);
    ASSERT_NE(accessor, nullptr);
    const auto rows = static_cast<size_t>(column.length());
    // Distance between rows in `text`, terminator included. Values must be shorter than 16 bytes,
    // or the row would be cut and its status would not be plain success.
    constexpr SQLLEN kWidth = 16;
    std::vector<char> text(rows * kWidth);
    std::vector<SQLLEN> lengths(rows);
    std::vector<SQLUSMALLINT> statuses(rows);
    DiagnosticManager diagnostics;
    ColumnBuffer target{text.data(), lengths.data(), kWidth, SQL_C_CHAR};
    ASSERT_EQ(accessor->CopyRows(target, 0, column.length(), diagnostics, statuses.data()), column.length());
    const auto& values = static_cast<const arrow::StringArray&>(*column.dictionary());
    for (size_t k = 0; k < rows; ++k) {
        if (column.IsNull(static_cast<int64_t>(k))) {
            EXPECT_EQ(lengths[k], SQL_NULL_DATA);
            continue;
        }
        // The expected text is looked up independently of the accessor: the row's index is read
        // from the dictionary column and used in the values array.
        const std::string_view expected = values.GetView(DictionaryIndexAt(column, static_cast<int64_t>(k)));
        EXPECT_EQ(std::string(&text[k * kWidth]), expected) << k;
        EXPECT_EQ(statuses[k], SQL_ROW_SUCCESS);
    }
}

// A union serves a non-character C type only when every member has an accessor for it; read as text it is
// rendered whole.
TEST(UnionAccessorTest, EveryMemberMustServeTheCType) {
    const auto batch = testing::FirstBatchOf("unions.arrows");
    for (int column = 0; column < batch->num_columns(); ++column) {
        // The int32 member alone could serve this type, but the string member cannot, so the whole
        // union has no accessor.
        EXPECT_EQ(MakeAccessor(*batch->column(column), SQL_C_SLONG), nullptr);  // int32 and string members
        EXPECT_NE(MakeAccessor(*batch->column(column), SQL_C_CHAR), nullptr);
    }
}

// Dense and sparse unions whose members are timestamps of two units: each row goes to its member's accessor
// at the member's row, nulls of a member included; as text, each row is its member's rendering.
TEST(UnionAccessorTest, MembersServingOneCTypeAreReadMemberByMember) {
    const auto batch = testing::FirstBatchOf("timestamp_unions.arrows");
    // The arrays below have four elements, so a different row count must stop the test here.
    ASSERT_EQ(batch->num_rows(), 4);
    // An empty string marks the null row. Fractions appear without trailing zeros, .25 for one
    // member and up to six digits for the other.
    const std::vector<std::string> texts = {"2024-03-01 12:00:00.25", "2023-11-14 22:13:20.123456", "",
                                            "1969-12-31 23:59:59.999999"};
    for (int column = 0; column < batch->num_columns(); ++column) {
        SCOPED_TRACE(batch->schema()->field(column)->name());
        auto accessor = MakeAccessor(*batch->column(column), SQL_C_TYPE_TIMESTAMP);
        ASSERT_NE(accessor, nullptr);
        SQL_TIMESTAMP_STRUCT values[4] = {};
        SQLLEN lengths[4] = {};
        SQLUSMALLINT statuses[4] = {};
        DiagnosticManager diagnostics;
        // 16 is the size of the timestamp struct: six 2-byte fields and a 4-byte fraction.
        ColumnBuffer target{values, lengths, 16, SQL_C_TYPE_TIMESTAMP};
        ASSERT_EQ(accessor->CopyRows(target, 0, 4, diagnostics, statuses), 4);
        EXPECT_EQ(diagnostics.GetNumber(), 0);
        // `fraction` counts nanoseconds, so .25 seconds is 250000000.
        const auto expect = [&](int k, int year, int month, int day, int hour, int minute, int second,
                                uint32_t fraction) {
            EXPECT_EQ(lengths[k], 16) << k;
            EXPECT_EQ(statuses[k], SQL_ROW_SUCCESS) << k;
            EXPECT_EQ(values[k].year, year) << k;
            EXPECT_EQ(values[k].month, month) << k;
            EXPECT_EQ(values[k].day, day) << k;
            EXPECT_EQ(values[k].hour, hour) << k;
            EXPECT_EQ(values[k].minute, minute) << k;
            EXPECT_EQ(values[k].second, second) << k;
            EXPECT_EQ(values[k].fraction, fraction) << k;
        };
        expect(0, 2024, 3, 1, 12, 0, 0, 250000000);
        expect(1, 2023, 11, 14, 22, 13, 20, 123456000);
        EXPECT_EQ(lengths[2], SQL_NULL_DATA);
        // One microsecond before the epoch. The seconds must be rounded down, giving 23:59:59 and
        // a positive fraction; cutting towards zero would land on 1970-01-01 with a negative one.
        expect(3, 1969, 12, 31, 23, 59, 59, 999999000);

        auto text = MakeAccessor(*batch->column(column), SQL_C_CHAR);
        ASSERT_NE(text, nullptr);
        // The longest text has 26 characters, so a 40-byte cell holds it with its terminator and
        // nothing is cut.
        char cells[4][40] = {};
        ColumnBuffer characters{cells, lengths, 40, SQL_C_CHAR};
        ASSERT_EQ(text->CopyRows(characters, 0, 4, diagnostics, statuses), 4);
        for (size_t k = 0; k < texts.size(); ++k) {
            EXPECT_EQ(lengths[k], texts[k].empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(texts[k].size())) << k;
            if (!texts[k].empty()) {
                EXPECT_EQ(std::string(cells[k]), texts[k]) << k;
            }
        }
    }
}

}  // namespace
}  // namespace lumara::arrow_ipc::accessors
