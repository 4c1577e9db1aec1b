/*
 * Decodes one record batch from a fixture stream and reads its columns through the accessors that
 * MakeAccessor returns, each test taking a fresh accessor and its own buffers. The cases fix the
 * rules a caller depends on: where text is cut, what the length reports, how nulls are told, and
 * which type pairs get no accessor. Row statuses and diagnostic records are checked beside the
 * copied bytes. The last test calls Utf8PrefixLength directly and needs no batch.
 */
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_accessors.h"

#include "arrow/testing/fixtures.h"
#include "src/lib/diagnostic_manager.h"
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_ipc_consumer.h"
#include "src/lib/sql_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumara::arrow_ipc::accessors {
namespace {

class AccessorTest : public ::testing::Test {
protected:
    // The schema has to be decoded before a batch can be asked for. The consumer is a local, so
    // batch_ outlives it.
    void SetUp() override {
        ArrowIpcConsumer consumer(arrow::testing::StreamOf(arrow::testing::ReadFixture("all_types.arrows")));
        ASSERT_EQ(consumer.DecodeSchema().kind, DecodeResult::kSchema);
        batch_ = consumer.DecodeNextBatch().batch;
        ASSERT_NE(batch_, nullptr);
    }

    const arrow::Array& Column(const std::string& name) const {
        for (int i = 0; i < batch_->num_columns(); ++i) {
            if (batch_->schema()->field(i)->name() == name) return *batch_->column(i);
        }
        // Throwing makes a misspelled column fail its test, since there is no array to return a
        // reference to.
        throw std::runtime_error("no column " + name);
    }

    // Keeps alive the arrays that Column returns by reference.
    std::shared_ptr<arrow::RecordBatch> batch_;
    DiagnosticManager diagnostics_;
};

TEST_F(AccessorTest, CharacterTargetsNeverSplitACharacter) {
    struct Case {
        const char* column;
        SQLSMALLINT c_type;
        SQLLEN buffer_length;
        std::string expected;
        SQLLEN length;
    };
    // The last number is the byte length of the whole value in the target's encoding, not of the
    // piece copied: the same c_large_utf8 row counts 9 in UTF-8 and 14 in UTF-16.
    const std::vector<Case> cases = {
        {"c_utf8", SQL_C_CHAR, 3, "h", 6},                        // "é" is two bytes: it does not fit after "h"
        {"c_utf8", SQL_C_CHAR, 4, "h\xC3\xA9", 6},
        {"c_large_utf8", SQL_C_CHAR, 4, "", 9},                  // the emoji is four bytes
        {"c_large_utf8", SQL_C_WCHAR, 4, "", 14},                // one unit of room: half a surrogate pair
        {"c_large_utf8", SQL_C_WCHAR, 8, std::string("\x3D\xD8\x00\xDE\x20\x00", 6), 14},
        {"c_large_utf8", SQL_C_WCHAR, 6, std::string("\x3D\xD8\x00\xDE", 4), 14},
    };
    for (const auto& c : cases) {
        auto accessor = MakeAccessor(Column(c.column), c.c_type);
        ASSERT_NE(accessor, nullptr) << c.column;
        // Two spare bytes and a non-zero fill make a missing terminator visible, since untouched
        // memory would read as 0x7F.
        std::vector<char> buffer(static_cast<size_t>(c.buffer_length) + 2, '\x7F');
        SQLLEN length = 0;
        SQLUSMALLINT status = 0;
        ColumnBuffer target{buffer.data(), &length, c.buffer_length, c.c_type};
        ASSERT_EQ(accessor->CopyRows(target, 0, 1, diagnostics_, &status), 1);
        EXPECT_EQ(status, SQL_ROW_SUCCESS_WITH_INFO) << c.column;
        EXPECT_EQ(length, c.length) << c.column;
        EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected) << c.column << " " << c.buffer_length;
        const size_t terminator = c.c_type == SQL_C_WCHAR ? 2 : 1;
        EXPECT_EQ(std::string(buffer.data() + c.expected.size(), terminator), std::string(terminator, '\0'));
    }
    // Nothing clears diagnostics_ between the cases, so each truncation must have added exactly
    // one record.
    EXPECT_EQ(diagnostics_.GetNumber(), static_cast<SQLINTEGER>(cases.size()));
    EXPECT_EQ(diagnostics_.GetRecord(0).sql_state, "01004");
}

// A piecewise read whose buffer has room but cannot take the next whole character would never progress.
TEST_F(AccessorTest, PiecewiseReadWithoutRoomForTheNextCharacterIsRefused) {
    for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_WCHAR}) {
        auto accessor = MakeAccessor(Column("c_large_utf8"), c_type);
        // With the terminator taken off, four bytes leave three for SQL_C_CHAR or one unit for
        // SQL_C_WCHAR, while the first character needs four bytes or two units.
        char buffer[4];
        SQLLEN length = 0;
        SQLUSMALLINT status = 0;
        int64_t piece_offset = 0;
        ColumnBuffer target{buffer, &length, sizeof(buffer), c_type};
        try {
            accessor->CopyRows(target, 0, 1, diagnostics_, &status, &piece_offset);
            ADD_FAILURE() << c_type;
        } catch (const SqlException& error) {
            // HY090 is not of class 22, so it leaves as an exception even though a status pointer
            // was passed.
            EXPECT_EQ(error.GetSqlState(), "HY090");
        }
        // The refused read must not move the position, so a retry with a larger buffer starts at
        // the same character.
        EXPECT_EQ(piece_offset, 0);
    }
}

TEST_F(AccessorTest, NullsNeedAnIndicator) {
    auto accessor = MakeAccessor(Column("c_int32"), SQL_C_SLONG);
    ASSERT_NE(accessor, nullptr);
    SQLINTEGER values[3] = {};
    SQLLEN lengths[3] = {};
    SQLUSMALLINT statuses[3] = {};
    ColumnBuffer with_indicators{values, lengths, 4, SQL_C_SLONG};
    // Ten rows are asked for but the column holds three, so the count is clamped and the
    // three-element arrays suffice.
    ASSERT_EQ(accessor->CopyRows(with_indicators, 0, 10, diagnostics_, statuses), 3);
    EXPECT_EQ(values[0], INT32_MIN);
    EXPECT_EQ(values[1], INT32_MAX);
    EXPECT_EQ(lengths[1], 4);
    EXPECT_EQ(lengths[2], SQL_NULL_DATA);
    ColumnBuffer without{values, nullptr, 4, SQL_C_SLONG};
    // The null in row 2 has nowhere to be reported without indicators, and the exception is
    // expected even with a status array present.
    try {
        accessor->CopyRows(without, 0, 3, diagnostics_, statuses);
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "22002");
    }
    // Row 3 is one past the last, which gives zero rows and no error.
    EXPECT_EQ(accessor->CopyRows(with_indicators, 3, 1, diagnostics_, statuses), 0);
}

TEST_F(AccessorTest, OnlyExactPairsHaveAnAccessor) {
    EXPECT_EQ(MakeAccessor(Column("c_int32"), SQL_C_CHAR), nullptr);
    EXPECT_EQ(MakeAccessor(Column("c_int16"), SQL_C_SLONG), nullptr);
    EXPECT_EQ(MakeAccessor(Column("c_utf8"), SQL_C_BINARY), nullptr);
    EXPECT_NE(MakeAccessor(Column("c_uint32"), SQL_C_SBIGINT), nullptr);
    SQLBIGINT wide[2] = {};
    SQLLEN lengths[2] = {};
    ColumnBuffer target{wide, lengths, 8, SQL_C_SBIGINT};
    // Also covers a call without a status array.
    MakeAccessor(Column("c_uint32"), SQL_C_SBIGINT)->CopyRows(target, 0, 2, diagnostics_, nullptr);
    // The largest 32-bit unsigned value would come out as -1 if it were widened with its sign.
    EXPECT_EQ(wide[1], 4294967295);
}

TEST(Utf8PrefixTest, CutsBeforeTheLeadByteOfAStraddlingCharacter) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC";  // a, é, €
    EXPECT_EQ(Utf8PrefixLength(text.data(), text.size(), 1), 1u);
    // Two bytes would end after 0xC3, the lead byte of é, so the cut falls back to 1.
    EXPECT_EQ(Utf8PrefixLength(text.data(), text.size(), 2), 1u);
    EXPECT_EQ(Utf8PrefixLength(text.data(), text.size(), 3), 3u);
    // Five bytes hold only two of the three bytes of €, so the prefix ends after é at 3.
    EXPECT_EQ(Utf8PrefixLength(text.data(), text.size(), 5), 3u);
    EXPECT_EQ(Utf8PrefixLength(text.data(), text.size(), 6), 6u);
}

}  // namespace
}  // namespace lumara::arrow_ipc::accessors
