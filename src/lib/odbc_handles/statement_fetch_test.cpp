/*
 * Drives rowset fetching through the ODBC entry points and then checks buffers, row statuses,
 * counts and diagnostic records. Results come from an in-memory fetcher that the fixture installs,
 * with cells given as text, so a test chooses its own rows, NULLs and failures. A typical test
 * installs a result, sets the array size and output pointers in the ARD and IRD, binds columns and
 * fetches. Later tests move through a rowset with SQLSetPos and type ARD records by other
 * descriptor functions. One plain test calls RowsetSizeUnderLimit directly.
 */
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/rowset_limit.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/testing/statement_result_fixture.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::StatementResultTest;
using testing_support::TrinoColumn;

// ODBC passes integer attributes and descriptor fields by value inside the pointer argument, so an
// array size of 4 travels as a pointer whose value is 4.
SQLPOINTER AsPointer(uintptr_t value) {
    return reinterpret_cast<SQLPOINTER>(value);
}

// Rows numbered from `first`: an integer and its text.
std::vector<InMemoryResultFetcher::Row> NumberedRows(int count, int first = 1) {
    std::vector<InMemoryResultFetcher::Row> rows;
    // NumberedRows(2) gives {"1", "row 1"} and {"2", "row 2"}. With a one-digit number the text is
    // 5 bytes long, which the length checks below rely on.
    for (int n = first; n < first + count; ++n) rows.push_back({std::to_string(n), "row " + std::to_string(n)});
    return rows;
}

std::vector<ColumnInfo> NumberAndText() {
    return {TrinoColumn("n", "integer", 10), TrinoColumn("s", "varchar", 2147483647)};
}

class FetchTest : public StatementResultTest {
protected:
    // Reads the statement's own counter, the number of the rowset's first row. It is 0 until a
    // rowset is finished and does not follow SQLSetPos; RowNumberAttribute below asks through the
    // ODBC attribute instead.
    uint64_t RowNumber() { return GetStatement().RowNumber(); }
};

TEST_F(FetchTest, FetchCallsInTheWrongStateAreRefused) {
    // No result is installed yet, so both the orientation and the missing result are wrong here.
    // The state shows which check comes first.
    EXPECT_EQ(SQL_ERROR, SQLFetchScroll(statement, SQL_FETCH_PRIOR, 0));
    EXPECT_EQ("HY106", OnlyState()) << "the orientation is checked before the result";
    EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
    EXPECT_EQ("HY010", OnlyState());
    SQLULEN count = 0;
    SQLUSMALLINT status[1] = {};
    EXPECT_EQ(SQL_ERROR, SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &count, status));
    EXPECT_EQ("HY010", OnlyState());

    // An update count is a result too, so the fetcher exists and the failure moves on from HY010
    // to the cursor check.
    InstallUpdateCount(3);
    EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
    EXPECT_EQ("24000", OnlyState()) << "a result without cursor has no rows to fetch";
}

TEST_F(FetchTest, BindingColumnZeroAnUnknownTypeOrANegativeLengthFailsWithoutARecordAndUnbindingLowersTheCount) {
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // The reference stays on the statement's own ARD, so the counts read further down show the
    // effect of the calls in between.
    Descriptor& ard = GetStatement().GetDescriptor(Descriptor::Kind::kApplicationRow);
    EXPECT_EQ(SQL_ERROR, SQLBindCol(statement, 0, SQL_C_BOOKMARK, &value, 0, &indicator));
    EXPECT_EQ("07009", OnlyState()) << "bookmarks are off";
    char text[8];
    // A character target has no size of its own, so the length passed is used and -1 is refused.
    // The same -1 is accepted below for SQL_C_SLONG, whose size is fixed.
    EXPECT_EQ(SQL_ERROR, SQLBindCol(statement, 1, SQL_C_CHAR, text, -1, &indicator));
    EXPECT_EQ("HY090", OnlyState());
    // SQL_VARBINARY's code is an SQL type's, which an application's buffer never has.
    for (const SQLSMALLINT unknown : {SQLSMALLINT{55}, SQLSMALLINT{SQL_VARBINARY}}) {
        EXPECT_EQ(SQL_ERROR, SQLBindCol(statement, 1, unknown, text, sizeof text, &indicator)) << unknown;
        EXPECT_EQ("HY003", OnlyState()) << unknown << " names no C type";
    }
    EXPECT_EQ(0, ard.GetRecordCount()) << "none of them bound anything";
    EXPECT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &value, -1, &indicator))
        << "a fixed-size target's length is its size";
    EXPECT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, nullptr, 0, nullptr));

    // Records 3 and 4 lie between the two bindings without being bound. Unbinding 5 must therefore
    // lower the count to 2 and not to 4.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_SLONG, &value, 0, &indicator));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 5, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ(5, ard.GetRecordCount());
    EXPECT_EQ(SQL_SUCCESS, SQLBindCol(statement, 5, SQL_C_SLONG, nullptr, 0, nullptr));
    EXPECT_EQ(2, ard.GetRecordCount()) << "the count falls to the highest record still bound";
    EXPECT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_SLONG, nullptr, 0, nullptr));
    EXPECT_EQ(0, ard.GetRecordCount());
}

TEST_F(FetchTest, ColumnWiseRowsetFillsEachColumnArrayAndReportsShortRowsets) {
    Install(NumberAndText(), NumberedRows(6));
    SQLINTEGER numbers[4] = {};
    SQLLEN number_lengths[4] = {};
    char texts[4][20] = {};
    SQLLEN text_lengths[4] = {};
    // Starts at a value no fetch of this test can report, so that the count must really have been
    // written.
    SQLULEN fetched = 99;
    SQLUSMALLINT status[4] = {};
    // Array size, row count and status pointer are header fields, which is why they go to record 0
    // of the ARD or to the IRD's header.
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(4));
    SetIrdField(SQL_DESC_ROWS_PROCESSED_PTR, &fetched);
    SetIrdField(SQL_DESC_ARRAY_STATUS_PTR, status);
    // The buffer length is 0, yet the rows must land 4 bytes apart: the element size of a
    // fixed-length type comes from the type. The text column has no such size and steps by the 20
    // passed for it.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, number_lengths));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, texts, 20, text_lengths));

    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(4u, fetched);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(row + 1, numbers[row]);
        EXPECT_EQ(4, number_lengths[row]);
        EXPECT_EQ("row " + std::to_string(row + 1), std::string(texts[row])) << "text of row j at data + 20 j";
        EXPECT_EQ(5, text_lengths[row]) << "its length at the indicator + 8 j";
        EXPECT_EQ(SQL_ROW_SUCCESS, status[row]);
    }

    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement)) << "two rows are left for a rowset of four";
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(5, numbers[0]);
    EXPECT_EQ(6, numbers[1]);
    // The last two entries held SQL_ROW_SUCCESS from the first rowset. They read SQL_ROW_NOROW
    // because a fetch clears the whole requested size before it reads rows.
    const SQLUSMALLINT expected[4] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_NOROW};
    EXPECT_EQ(0, std::memcmp(expected, status, sizeof status));

    EXPECT_EQ(SQL_NO_DATA, SQLFetch(statement));
    EXPECT_EQ(0u, fetched);
}

// A row status array inside an application's packed record may start at any address.
TEST_F(FetchTest, RowStatusArraysNeedNoAlignment) {
    Install(NumberAndText(), NumberedRows(3));
    // The extra byte in front makes the status array start at an odd address, which a two-byte
    // SQLUSMALLINT is not aligned to. The test itself reads the entries with memcpy for the same
    // reason.
    alignas(SQLUSMALLINT) unsigned char status_bytes[1 + 4 * sizeof(SQLUSMALLINT)] = {};
    auto* status = reinterpret_cast<SQLUSMALLINT*>(status_bytes + 1);
    const auto statuses = [&] {
        std::vector<SQLUSMALLINT> read(4);
        std::memcpy(read.data(), status_bytes + 1, 4 * sizeof(SQLUSMALLINT));
        return read;
    };
    SQLINTEGER numbers[4] = {};
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(4));
    SetIrdField(SQL_DESC_ARRAY_STATUS_PTR, status);
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(statuses(), (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW}));

    // The second half repeats the check for SQLExtendedFetch. The IRD's status pointer is cleared
    // and the array size set to 1, so a result of two entries can come only from the call's own
    // argument and SQL_ROWSET_SIZE.
    Install(NumberAndText(), NumberedRows(1));
    SetIrdField(SQL_DESC_ARRAY_STATUS_PTR, nullptr);
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(1));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ROWSET_SIZE, AsPointer(2), 0));
    SQLULEN fetched = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &fetched, status));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(SQL_ROW_SUCCESS, statuses()[0]);
    EXPECT_EQ(SQL_ROW_NOROW, statuses()[1]);
}

TEST_F(FetchTest, ColumnWiseArraysOfStructuresStepByTheStructureSize) {
    // The texts differ only in their last digit, so the last byte of each GUID tells the rows
    // apart.
    Install({TrinoColumn("g", "varchar", 36), TrinoColumn("n", "integer", 10)},
            {{"6F9619FF-8B86-D011-B42D-00C04FC964F0", "1"},
             {"6F9619FF-8B86-D011-B42D-00C04FC964F1", "2"},
             {"6F9619FF-8B86-D011-B42D-00C04FC964F2", "3"}});
    // Each array is followed by a guard that no row may reach.
    struct {
        SQLGUID values[3];
        unsigned char guard[64];
    } guids{};
    struct {
        SQL_NUMERIC_STRUCT values[3];
        unsigned char guard[64];
    } numerics{};
    // The fill happens before the fetch and is compared after it: a step or a write larger than
    // the structure would run past the third element and change these bytes.
    std::memset(guids.guard, 0x5A, sizeof guids.guard);
    std::memset(numerics.guard, 0x5A, sizeof numerics.guard);
    SQLLEN guid_lengths[3] = {};
    SQLLEN numeric_lengths[3] = {};
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    // Both lengths are passed as 0. With a step of 0 the three rows would overwrite the first
    // element; the checks on values[1] and values[2] would then fail.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_GUID, guids.values, 0, guid_lengths));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_NUMERIC, numerics.values, 0, numeric_lengths));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(0x6F9619FFu, guids.values[row].Data1);
        // Data4[7] is the last byte of the GUID's text, 0xF0 for the first row and 0xF2 for the
        // third.
        EXPECT_EQ(0xF0 + row, guids.values[row].Data4[7]);
        EXPECT_EQ(static_cast<SQLLEN>(sizeof(SQLGUID)), guid_lengths[row]);
        // The magnitude is stored with the lowest byte first, so a small number such as 3 sits
        // entirely in val[0].
        EXPECT_EQ(row + 1, numerics.values[row].val[0]);
        EXPECT_EQ(static_cast<SQLLEN>(sizeof(SQL_NUMERIC_STRUCT)), numeric_lengths[row]);
    }
    const std::vector<unsigned char> untouched(64, 0x5A);
    EXPECT_EQ(untouched, std::vector<unsigned char>(guids.guard, guids.guard + 64));
    EXPECT_EQ(untouched, std::vector<unsigned char>(numerics.guard, numerics.guard + 64));
}

TEST_F(FetchTest, RowWiseBindingPlacesCellsByRowSizeAndBindingOffset) {
    Install(NumberAndText(), NumberedRows(3));
    constexpr std::size_t kRowSize = 64;
    constexpr SQLLEN kOffset = 8;
    // The offset is added once in front of the three structures, so the array needs 8 + 3 * 64 =
    // 200 bytes.
    alignas(8) unsigned char rows[kOffset + 3 * kRowSize] = {};
    SQLLEN offset = kOffset;
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    SetArdField(0, SQL_DESC_BIND_TYPE, AsPointer(kRowSize));
    // The descriptor is given the address of the variable, not its value, so offset has to outlive
    // the fetch.
    SetArdField(0, SQL_DESC_BIND_OFFSET_PTR, &offset);
    // Row structure: the integer at 0, its length at 8, the text at 16 (24 bytes), its length at 40.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, rows, 0, reinterpret_cast<SQLLEN*>(rows + 8)));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, rows + 16, 24, reinterpret_cast<SQLLEN*>(rows + 40)));

    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    for (std::size_t row = 0; row < 3; ++row) {
        // The columns are bound to addresses without the offset, and the fetch adds it to data and
        // lengths alike. For row index 2 the structure starts at 2 * 64 + 8 = 136 and its text at
        // 152.
        const unsigned char* base = rows + kRowSize * row + kOffset;
        SQLINTEGER number = 0;
        std::memcpy(&number, base, sizeof number);
        SQLLEN text_length = 0;
        std::memcpy(&text_length, base + 40, sizeof text_length);
        EXPECT_EQ(static_cast<SQLINTEGER>(row + 1), number);
        EXPECT_EQ("row " + std::to_string(row + 1), std::string(reinterpret_cast<const char*>(base + 16)));
        EXPECT_EQ(5, text_length);
    }
    EXPECT_EQ(0, rows[0]) << "nothing is written before the binding offset";
}

TEST_F(FetchTest, MaxRowsCapsTheRowsetsAndEndsTheResult) {
    Install(NumberAndText(), NumberedRows(10));
    SQLINTEGER numbers[3] = {};
    SQLLEN lengths[3] = {};
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3] = {};
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    SetIrdField(SQL_DESC_ROWS_PROCESSED_PTR, &fetched);
    SetIrdField(SQL_DESC_ARRAY_STATUS_PTR, status);
    // A limit of 5 with rowsets of 3 splits into 3, 2 and nothing, although the result holds ten
    // rows.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ATTR_MAX_ROWS, AsPointer(5), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, lengths));

    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(3u, fetched);
    // Before the first fetch the row number is 0 and the last rowset size 1, which gives 1. The
    // second fetch adds the 3 rows of the first and gives 4.
    EXPECT_EQ(1u, RowNumber());
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(4u, RowNumber());
    EXPECT_EQ(5, numbers[1]);
    // The third entry is marked although the result has more rows: the limit ended the rowset, and
    // the statuses cover the size asked for.
    EXPECT_EQ(SQL_ROW_NOROW, status[2]);
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(statement)) << "five rows delivered, five allowed";
}

TEST(RowsetLimitTest, CountsDeliveredRowsInSixtyFourBits) {
    struct Case {
        uint64_t rowset_size, max_rows, row_number, last_rowset_size, expected;
    };
    // The rows delivered so far are row_number + last_rowset_size - 1, and the answer is the
    // smaller of the rowset size and what the limit leaves. In the last case that is 2^32 + 1
    // delivered out of 2^32 + 5, so 4 of the 1000 rows remain. A count cut to 32 bits would give
    // other numbers. A max_rows of 0 means no limit.
    const Case cases[] = {
        {10, 0, 7, 3, 10},                                 // no limit
        {3, 5, 0, 1, 3},                                   // before the first fetch
        {3, 5, 1, 3, 2},                                   // three delivered, two left
        {3, 5, 4, 2, 0},                                   // all five delivered
        {1, 5, 3'000'000'000, 1, 0},                       // past 2^31 rows a limit of 5 is long exhausted
        {1, (1ull << 32) + 5, 1ull << 32, 1, 1},           // a limit above 2^32 still leaves rows
        {1000, (1ull << 32) + 5, (1ull << 32) + 1, 1, 4},  // and caps the rowset to them
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, RowsetSizeUnderLimit(c.rowset_size, c.max_rows, c.row_number, c.last_rowset_size))
            << c.max_rows << " " << c.row_number;
    }
}

TEST_F(FetchTest, CellWarningsAndErrorsMarkTheirRowsAndTheAnswer) {
    Install(NumberAndText(), {{"1", "short"}, {"2", "much too long"}, {std::nullopt, "x"}});
    SQLINTEGER numbers[3] = {};
    // Six bytes hold five characters and the terminator, so "short" fits exactly while the 13
    // characters of the second row are cut to "much ".
    char texts[3][6] = {};
    SQLLEN text_lengths[3] = {};
    SQLUSMALLINT status[3] = {};
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    SetIrdField(SQL_DESC_ARRAY_STATUS_PTR, status);
    // The integer column has no indicator: its NULL in the third row cannot be reported.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, texts, 6, text_lengths));

    // One row failed and two did not, so the call as a whole reports a warning. The failed row
    // shows only in its status entry and its record.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(statement));
    EXPECT_EQ(SQL_ROW_SUCCESS, status[0]);
    EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, status[1]);
    EXPECT_EQ(SQL_ROW_ERROR, status[2]);
    EXPECT_EQ("much ", std::string(texts[1]));
    // The length reported is that of the whole value, not of the part that fitted, so the
    // application can tell how much is missing.
    EXPECT_EQ(13, text_lengths[1]);
    EXPECT_EQ("x", std::string(texts[2])) << "the other cells of a failing row are still filled";
    const auto records = Diagnostics();
    // The records stand in the order the cells were converted, row by row: the truncation of row 2
    // comes before the NULL of row 3.
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("01004", records[0].sql_state);
    EXPECT_EQ("22002", records[1].sql_state);
}

// Wide targets are written straight from the cell text: ASCII, other characters and surrogate pairs, cut
// at the buffer with 01004 and the full length, and NULL.
TEST_F(FetchTest, WideColumnsAreRenderedIntoTheBoundBuffers) {
    // The cells are UTF-8: a two-byte character in the second row, and in the third a four-byte
    // one that needs a surrogate pair in UTF-16. The literal is split before its final b because a
    // hexadecimal escape would otherwise take that letter in as another digit.
    Install(NumberAndText(), {{"1", "plain"},
                              {"2", "M\xc3\xbcller"},
                              {"3",
                               "a\xf0\x9f\x98\x80"
                               "b"},
                              {"4", "much too long"},
                              {"5", std::nullopt},
                              {"6", ""}});
    constexpr SQLULEN kRows = 6;
    char16_t texts[kRows][8] = {};
    SQLLEN lengths[kRows] = {};
    SQLUSMALLINT status[kRows] = {};
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(kRows));
    SetIrdField(SQL_DESC_ARRAY_STATUS_PTR, status);
    // The length of a wide target is given in bytes: 8 units of 2 bytes make 16, which hold seven
    // characters and the terminator.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_WCHAR, texts, sizeof texts[0], lengths));

    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(statement));
    EXPECT_EQ(u"plain", std::u16string(texts[0]));
    // Lengths come back in bytes as well: 5 characters give 10, and the letter, pair and letter of
    // the third row are 4 units and give 8. The cut text reports its full 13 * 2 = 26.
    EXPECT_EQ(10, lengths[0]);
    EXPECT_EQ(u"M\u00fcller", std::u16string(texts[1]));
    EXPECT_EQ(12, lengths[1]);
    EXPECT_EQ(u"a\U0001F600b", std::u16string(texts[2]));
    EXPECT_EQ(8, lengths[2]);
    EXPECT_EQ(u"much to", std::u16string(texts[3]));
    EXPECT_EQ(26, lengths[3]);
    EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, status[3]);
    // NULL and the empty string must stay distinguishable: one reports SQL_NULL_DATA, the other a
    // length of 0 with an empty text.
    EXPECT_EQ(SQL_NULL_DATA, lengths[4]);
    EXPECT_EQ(u"", std::u16string(texts[5]));
    EXPECT_EQ(0, lengths[5]);
    EXPECT_EQ("01004", OnlyState());
}

// A cell that does not parse fails its own row when it is bound, and nothing at all when it is not read;
// the result goes on either way.
TEST_F(FetchTest, AnUnparsableCellFailsOnlyTheRowsThatReadIt) {
    // The second row's "x" is no integer, but it stands in the first column, which this half of
    // the test does not bind.
    Install(NumberAndText(), {{"1", "a"}, {"x", "b"}, {"3", "c"}});
    char text[4] = {};
    SQLLEN text_length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, text, sizeof text, &text_length));
    for (const char* expected : {"a", "b", "c"}) {
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement)) << "the bad number is never read";
        EXPECT_STREQ(expected, text);
    }

    Install(NumberAndText(), {{"1", "a"}, {"x", "b"}, {"3", "c"}});
    SQLINTEGER numbers[1] = {};
    SQLLEN lengths[1] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, lengths));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    // The rowset has one row and that row failed, so the call is an error and not a warning as it
    // would be among good rows.
    EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
    EXPECT_EQ("22018", OnlyState());
    // The failed cell was recorded and not stored as a failure of the result, so the cursor has
    // moved past it and the third row arrives.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement)) << "the result is not broken by one cell";
    EXPECT_EQ(3, numbers[0]);
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(statement));
}

TEST_F(FetchTest, ARowsetWhoseEveryRowFailedAnswersError) {
    Install(NumberAndText(), {{std::nullopt, "a"}});
    SQLINTEGER number = 0;
    // Without an indicator there is nowhere to report a NULL, so the conversion fails with 22002.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &number, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
    EXPECT_EQ("22002", OnlyState());
    // A failed row counts as fetched. The next call therefore finds the end of the result instead
    // of trying the same row again.
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(statement)) << "the failed row was still delivered";
}

TEST_F(FetchTest, SeparateLengthAndIndicatorBuffersSplitTheLength) {
    Install(NumberAndText(), {{"1", "abc"}, {"2", std::nullopt}});
    char text[8] = {};
    // 77 is neither a length nor an indicator this result can produce, so a buffer that still
    // holds it was not written.
    SQLLEN indicator = 77;
    SQLLEN octet_length = 77;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, text, sizeof text, &indicator));
    // SQLBindCol has set both pointers to the indicator. Changing one of them afterwards is what
    // makes the fetch treat length and indicator as separate.
    SetArdField(2, SQL_DESC_OCTET_LENGTH_PTR, &octet_length);

    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(3, octet_length);
    // For a value that is not NULL the indicator buffer receives 0, and the 3 bytes of "abc" are
    // reported in the length buffer alone.
    EXPECT_EQ(0, indicator);
    octet_length = 77;
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(SQL_NULL_DATA, indicator);
    EXPECT_EQ(77, octet_length) << "a NULL leaves the length buffer alone";
}

TEST_F(FetchTest, ColumnsBeyondTheResultAreNeverWritten) {
    Install(NumberAndText(), NumberedRows(1));
    SQLINTEGER beyond = 42;
    SQLLEN beyond_length = 42;
    SQLINTEGER number = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &number, 0, &length));
    // The result has two columns, so record 5 has no data to receive. Binding it is allowed and
    // raises the record count, but the fetch goes only as far as the lower of the two counts.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 5, SQL_C_SLONG, &beyond, 0, &beyond_length));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(1, number);
    EXPECT_EQ(42, beyond);
    EXPECT_EQ(42, beyond_length);
}

TEST_F(FetchTest, ColumnNumbersBeyondSixteenSignedBitsHaveNoRecord) {
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    // 32768 is the first column number that does not fit a signed 16-bit record number; 65535
    // would turn into -1. The call must fail before a record is made, which the count of 0 at the
    // end confirms.
    for (SQLUSMALLINT column : {SQLUSMALLINT{32768}, SQLUSMALLINT{40000}, SQLUSMALLINT{65535}}) {
        EXPECT_EQ(SQL_ERROR, SQLBindCol(statement, column, SQL_C_SLONG, &value, 0, &length)) << column;
        EXPECT_EQ("07009", OnlyState()) << column;
    }
    EXPECT_EQ(0, GetStatement().GetDescriptor(Descriptor::Kind::kApplicationRow).GetRecordCount());
}

// The highest record number a descriptor can hold, reached by binding and by setting the count.
TEST_F(FetchTest, AFetchWithTheHighestRecordCountEnds) {
    // The two ways differ in what the records hold: binding column 32767 gives the last record a
    // buffer, while raising the count leaves the records after the first unbound.
    for (const bool by_count : {false, true}) {
        SCOPED_TRACE(by_count ? "SQL_DESC_COUNT" : "SQLBindCol");
        Install(NumberAndText(), NumberedRows(2));
        SQLINTEGER number = 0;
        SQLLEN length = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &number, 0, &length));
        if (by_count) {
            SetArdField(0, SQL_DESC_COUNT, AsPointer(32767));
        } else {
            ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 32767, SQL_C_SLONG, &number, 0, &length));
        }
        ASSERT_EQ(32767, GetStatement().GetDescriptor(Descriptor::Kind::kApplicationRow).GetRecordCount());
        // What is tested is that the call returns at all: a 16-bit loop counter could never exceed
        // 32767, so a loop running up to that count would not end.
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
        EXPECT_EQ(1, number);
        // Removes the binding of column 32767 before the next round and before the variables it
        // points to go out of scope.
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(statement, SQL_UNBIND));
    }
}

// The fetch path keeps what it read from the descriptors between fetches: every way of changing a binding
// between two fetches must still take effect on the next one.
TEST_F(FetchTest, BindingChangesBetweenFetchesTakeEffect) {
    enum class Change { kBindAgain, kDataPointer, kUnbind, kExplicitArd, kNewResult };
    const std::pair<Change, const char*> changes[] = {
        {Change::kBindAgain, "SQLBindCol again"}, {Change::kDataPointer, "SQL_DESC_DATA_PTR"},
        {Change::kUnbind, "SQL_UNBIND"},          {Change::kExplicitArd, "an explicit ARD"},
        {Change::kNewResult, "a new result"},
    };
    // Each round fetches row 1 into first, changes the binding and fetches again. Whatever the
    // change, the second fetch reads the value 2, or writes nothing after an unbind.
    for (const auto& [change, what] : changes) {
        SCOPED_TRACE(what);
        Install(NumberAndText(), NumberedRows(3));
        SQLINTEGER first = 0;
        SQLINTEGER second = 0;
        SQLLEN length = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &first, 0, &length));
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
        EXPECT_EQ(1, first);
        switch (change) {
            case Change::kBindAgain:
                ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &second, 0, &length));
                break;
            // Changes the address through the descriptor instead of SQLBindCol, so the plan has to
            // notice a write that did not pass through the statement.
            case Change::kDataPointer: SetArdField(1, SQL_DESC_DATA_PTR, &second); break;
            case Change::kUnbind: ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(statement, SQL_UNBIND)); break;
            // The binding to first stays in the implicit descriptor. The new one holds only the
            // binding to second, so the next fetch must take its plan from a different descriptor.
            case Change::kExplicitArd: {
                SQLHDESC explicit_ard = SQL_NULL_HANDLE;
                ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, handles.connection, &explicit_ard));
                ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, explicit_ard, 0));
                ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &second, 0, &length));
                break;
            }
            // The new result starts at row 1, so one fetch brings it to the same place as the
            // other cases; the common check below then expects 2 here too.
            case Change::kNewResult:
                Install(NumberAndText(), NumberedRows(3));
                ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
                ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, &second, 0, &length));
                break;
        }
        // Set back to 0 so that a write through the outdated binding would show.
        first = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
        EXPECT_EQ(0, first) << "the old buffer is left alone";
        EXPECT_EQ(change == Change::kUnbind ? 0 : 2, second);
        // A null handle puts the implicit ARD back in use. Only then does the unbind reach the
        // records of that descriptor, which still point at this round's variables.
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, SQL_NULL_HANDLE, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(statement, SQL_UNBIND));
    }
}

TEST_F(FetchTest, DefaultCTypeOfADecimalColumnIsANumericOfFullPrecision) {
    Install({TrinoColumn("d", "decimal(20,2)", 20, 2)}, {{"12.34"}});
    SQL_NUMERIC_STRUCT value = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_DEFAULT, &value, sizeof value, &length));
    // Any answer but an error will do, as the test is about the type and precision chosen for
    // SQL_C_DEFAULT.
    ASSERT_NE(SQL_ERROR, SQLFetch(statement));
    // The column has 20 digits, but the structure reports 38: the default type's precision is
    // raised for wider columns and not lowered for narrower ones.
    EXPECT_EQ(38, value.precision);
    EXPECT_EQ(static_cast<SQLLEN>(sizeof(SQL_NUMERIC_STRUCT)), length);
}

TEST_F(FetchTest, ATransportFailureEndsTheCallAndStaysWithTheResult) {
    InMemoryResultFetcher& fetcher = Install(NumberAndText(), NumberedRows(4));
    // Rows are counted from 0 here: index 2 is the third row, so a rowset of three breaks after
    // two rows have been converted.
    fetcher.FailAtRow(2, std::make_exception_ptr(SqlException("transport broke", "HY000")));
    SQLINTEGER numbers[3] = {};
    SQLLEN lengths[3] = {};
    SQLULEN fetched = 99;
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    SetIrdField(SQL_DESC_ROWS_PROCESSED_PTR, &fetched);
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, lengths));

    EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
    EXPECT_EQ("HY000", OnlyState());
    EXPECT_EQ(1, numbers[0]) << "rows converted before the failure keep their buffers";
    EXPECT_EQ(2, numbers[1]);
    // The 99 was replaced by 0 at the start of the fetch and the final count was never written,
    // since the exception left before the rowset was finished. The row number stays 0 for the same
    // reason.
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(0u, RowNumber());
    // The failure is kept with the result: another fetch does not try to read on, and SQLGetData
    // reports the same state.
    EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
    SQLINTEGER value = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, nullptr));
    EXPECT_EQ("HY000", OnlyState());
}

TEST_F(FetchTest, ExtendedFetchTakesTheRowsetSizeAttributeAndItsOwnOutputs) {
    Install(NumberAndText(), NumberedRows(3));
    SQLINTEGER numbers[2] = {};
    SQLLEN lengths[2] = {};
    SQLULEN fetched = 0;
    SQLUSMALLINT status[2] = {};
    // The array size of 1 and the rowset size of 2 are set apart on purpose, so that the number of
    // rows fetched shows which one SQLExtendedFetch uses.
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(1));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ROWSET_SIZE, AsPointer(2), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, lengths));

    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &fetched, status));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(2, numbers[1]);
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &fetched, status));
    EXPECT_EQ(1u, fetched);
    // Three rows in rowsets of two leave one for the second call, and the status entry it does not
    // fill is marked as having no row.
    EXPECT_EQ(SQL_ROW_NOROW, status[1]);
}

// The text SQLGetData reads from a column of the current row; "<STATE>" when it fails.
std::string CellText(SQLHSTMT statement, SQLUSMALLINT column) {
    // 64 bytes are more than any text in these tests needs, so one call reads the whole cell and
    // no truncation has to be handled.
    char buffer[64] = {};
    SQLLEN length = 0;
    const SQLRETURN rc = SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
    if (rc == SQL_ERROR) return "<" + testing_support::ReadDiagnostics(SQL_HANDLE_STMT, statement).at(0).sql_state + ">";
    return length == SQL_NULL_DATA ? "NULL" : std::string(buffer);
}

// Unlike RowNumber(), this follows SQLSetPos: with a rowset that starts at row 4, position 2 gives
// 5.
SQLULEN RowNumberAttribute(SQLHSTMT statement) {
    SQLULEN row = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr));
    return row;
}

// Five rows with rowsets of three make one full and one short rowset, which the tests on positions
// need.
std::vector<InMemoryResultFetcher::Row> Names() {
    return {{"1", "Ada"}, {"2", "Grace"}, {"3", "Linus"}, {"4", "Barbara"}, {"5", "Edsger"}};
}

// After a block fetch the current row is the rowset's first; SQLSetPos moves it, and SQLGetData and
// SQL_ATTR_ROW_NUMBER follow it, for rowsets fetched with or without bound columns, by SQLFetch and
// SQLExtendedFetch alike.
TEST_F(FetchTest, SQLGetDataReadsTheRowSQLSetPosChoseInTheRowset) {
    struct Case {
        const char* name;
        bool bind_first_column;
        bool extended;
    };
    for (const Case& test : {Case{"nothing bound", false, false}, Case{"first column bound", true, false},
                             Case{"SQLExtendedFetch", true, true}}) {
        SCOPED_TRACE(test.name);
        Install(NumberAndText(), Names());
        SQLINTEGER numbers[3] = {};
        SQLLEN lengths[3] = {};
        SQLULEN fetched = 0;
        SQLUSMALLINT status[3] = {};
        // Both ways of fetching share the steps below. The arguments for the count and the
        // statuses are used by SQLExtendedFetch only.
        const auto fetch = [&] {
            return test.extended ? SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &fetched, status)
                                 : SQLFetch(statement);
        };
        // The two calls take their rowset size from different places, so each case sets the one
        // its call reads.
        if (test.extended) {
            ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ROWSET_SIZE, AsPointer(3), 0));
        } else {
            SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
        }
        if (test.bind_first_column) {
            ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, lengths));
        }

        ASSERT_EQ(SQL_SUCCESS, fetch());
        EXPECT_EQ("Ada", CellText(statement, 2));
        EXPECT_EQ(1u, RowNumberAttribute(statement));
        ASSERT_EQ(SQL_SUCCESS, SQLSetPos(statement, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ("Linus", CellText(statement, 2));
        EXPECT_EQ("3", CellText(statement, 1)) << "a bound column reads too";
        EXPECT_EQ(3u, RowNumberAttribute(statement));
        // Going back from row 3 to row 2 works on a forward-only cursor because the position moves
        // within the rowset already fetched.
        ASSERT_EQ(SQL_SUCCESS, SQLSetPos(statement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ("Grace", CellText(statement, 2));
        EXPECT_EQ(2u, RowNumberAttribute(statement));

        // The next, short rowset starts again at its first row; the row after it is its last.
        ASSERT_EQ(SQL_SUCCESS, fetch());
        EXPECT_EQ("Barbara", CellText(statement, 2));
        EXPECT_EQ(4u, RowNumberAttribute(statement)) << "a short rowset has rows to name";
        ASSERT_EQ(SQL_SUCCESS, SQLSetPos(statement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ("Edsger", CellText(statement, 2));
        EXPECT_EQ("5", CellText(statement, 1));
        EXPECT_EQ(5u, RowNumberAttribute(statement));
        // The size asked for is still 3, but only two rows came, and the row is checked against
        // those.
        EXPECT_EQ(SQL_ERROR, SQLSetPos(statement, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE));
        EXPECT_EQ("HY107", OnlyState()) << "the rowset holds two rows";
        // Closes this round's result so that the next round begins without an open cursor or a
        // position.
        SQLCloseCursor(statement);
    }
}

// With every column bound the rows before the rowset's last are not copied (their values are in the bound
// buffers): SQLGetData there is refused, never answered from another row; the last row still reads.
TEST_F(FetchTest, WithEveryColumnBoundEveryRowOfTheRowsetReadsThroughSQLGetData) {
    Install(NumberAndText(), Names());
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    SQLINTEGER numbers[3] = {};
    SQLLEN number_lengths[3] = {};
    char names[3][16] = {};
    SQLLEN name_lengths[3] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, number_lengths));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, names, sizeof names[0], name_lengths));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ("Ada", std::string(names[0]));
    EXPECT_EQ("Ada", CellText(statement, 2));
    ASSERT_EQ(SQL_SUCCESS, SQLSetPos(statement, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ("Linus", CellText(statement, 2));
    // Row 2 is neither the first nor the last of the rowset and is reached by moving back, so its
    // text cannot come from the row the fetcher read last.
    ASSERT_EQ(SQL_SUCCESS, SQLSetPos(statement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ("Grace", CellText(statement, 2));
}

// A piece of a cell read before SQLSetPos does not carry over: the new row's cell starts from its beginning.
TEST_F(FetchTest, SQLSetPosStartsEveryCellOfTheNewRowAfresh) {
    Install(NumberAndText(), Names());
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    // Three bytes hold two characters and the terminator, so the first read gives "Ad" and leaves
    // "a" to come.
    char piece[3] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(statement, 2, SQL_C_CHAR, piece, sizeof piece, &length));
    EXPECT_EQ("Ad", std::string(piece));
    // The position is set to the row that is already current. Even so the progress in its cell is
    // dropped: without that, the next read would go on with "a".
    ASSERT_EQ(SQL_SUCCESS, SQLSetPos(statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ("Ada", CellText(statement, 2));
}

TEST_F(FetchTest, SQLSetPosRefusesWhatAReadOnlyForwardCursorCannotDo) {
    EXPECT_EQ(SQL_ERROR, SQLSetPos(statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ("HY010", OnlyState()) << "no result";
    Install(NumberAndText(), Names());
    EXPECT_EQ(SQL_ERROR, SQLSetPos(statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    // The result is there and has a cursor, so HY010 no longer applies; what is missing is a
    // current row.
    EXPECT_EQ("24000", OnlyState()) << "no rowset fetched yet";
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    struct Case {
        SQLSETPOSIROW row;
        SQLUSMALLINT operation;
        SQLUSMALLINT lock;
        const char* state;
    };
    // The cases separate three kinds of refusal: rows outside 1 to 3, requests that ODBC knows but
    // a read-only result does not support (HYC00), and the value 42, which names neither an
    // operation nor a lock type (HY092).
    for (const Case& test : {Case{0, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY109"},
                             Case{4, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"},
                             Case{1, SQL_REFRESH, SQL_LOCK_NO_CHANGE, "HYC00"},
                             Case{1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HYC00"},
                             Case{1, SQL_DELETE, SQL_LOCK_NO_CHANGE, "HYC00"},
                             Case{1, SQL_POSITION, SQL_LOCK_EXCLUSIVE, "HYC00"},
                             Case{1, 42, SQL_LOCK_NO_CHANGE, "HY092"}, Case{1, SQL_POSITION, 42, "HY092"}}) {
        EXPECT_EQ(SQL_ERROR, SQLSetPos(statement, test.row, test.operation, test.lock));
        EXPECT_EQ(test.state, OnlyState()) << test.row << " " << test.operation << " " << test.lock;
    }
    EXPECT_EQ("Ada", CellText(statement, 2)) << "a refused SQLSetPos leaves the current row";
    // Brings the last two rows as a short rowset. The fetch after it finds nothing and takes the
    // current row away, so the cursor state is invalid again.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(statement));
    EXPECT_EQ(SQL_ERROR, SQLSetPos(statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ("24000", OnlyState()) << "past the last row";
}

// A cell's warning or error in a block fetch names its row in the rowset and its column.
TEST_F(FetchTest, CellRecordsOfARowsetNameTheirRowAndColumn) {
    Install(NumberAndText(), {{"1", "short"}, {"2", "much too long"}, {std::nullopt, "x"}});
    SQLINTEGER numbers[3] = {};
    char texts[3][6] = {};
    SQLLEN text_lengths[3] = {};
    SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(3));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 1, SQL_C_SLONG, numbers, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_CHAR, texts, 6, text_lengths));
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(statement));

    struct Place {
        SQLLEN row;
        SQLINTEGER column;
        // Needed to compare the two vectors as a whole.
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> places;
    // Diagnostic records are numbered from 1, and the two calls per record each read one of its
    // fields.
    for (SQLSMALLINT record = 1; record <= 2; ++record) {
        Place place{0, 0};
        EXPECT_EQ(SQL_SUCCESS,
                  SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_ROW_NUMBER, &place.row, 0, nullptr));
        EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_COLUMN_NUMBER,
                                               &place.column, 0, nullptr));
        places.push_back(place);
    }
    // The truncated text of row 2, column 2; the NULL without indicator of row 3, column 1.
    EXPECT_EQ((std::vector<Place>{{2, 2}, {3, 1}}), places);
}

// The fixed-length C types a reader types a record with, one result column each, and what each row holds.
struct FixedLengthColumn {
    const char* name;
    // The single code that SQLBindCol and SQL_DESC_CONCISE_TYPE take. It equals the verbose type
    // except for the timestamp, where type and subtype are needed together.
    SQLSMALLINT concise_type;
    // SQL_DESC_TYPE and SQL_DESC_DATETIME_INTERVAL_CODE of the same type.
    SQLSMALLINT verbose_type;
    // 0 for a type without a subtype; the field is then not set at all when the type is given
    // through SQL_DESC_TYPE.
    SQLSMALLINT subtype;
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    // The bytes one element takes. It is the step between rows in the column-wise layout and also
    // the length each indicator must report.
    std::size_t size;
};

// The order is shared with FixedLengthResultColumns, the cells of FixedLengthRows and the cases of
// ExpectedElement: entry i describes result column i + 1. A type added here has to be added at the
// same place in all three.
constexpr FixedLengthColumn kFixedLengthColumns[] = {
    {"numeric(10,2)", SQL_C_NUMERIC, SQL_C_NUMERIC, 0, 10, 2, sizeof(SQL_NUMERIC_STRUCT)},
    {"double", SQL_C_DOUBLE, SQL_C_DOUBLE, 0, 0, 0, sizeof(SQLDOUBLE)},
    {"slong", SQL_C_SLONG, SQL_C_SLONG, 0, 0, 0, sizeof(SQLINTEGER)},
    {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 0, 0, sizeof(SQL_TIMESTAMP_STRUCT)},
};
constexpr std::size_t kFixedRows = 4;

std::vector<ColumnInfo> FixedLengthResultColumns() {
    return {TrinoColumn("d", "decimal(10,2)", 10, 2), TrinoColumn("f", "double", 53), TrinoColumn("i", "integer", 10),
            TrinoColumn("t", "timestamp(3)", 3)};
}

std::vector<InMemoryResultFetcher::Row> FixedLengthRows() {
    std::vector<InMemoryResultFetcher::Row> rows;
    for (std::size_t row = 0; row < kFixedRows; ++row) {
        const std::string n = std::to_string(row);
        // Row 1 becomes "1.25", "1.5", "1" and a timestamp on 2024-01-02. The day is one more than
        // the row because there is no day 0, and the single digit after the 0 limits the rows to
        // nine.
        rows.push_back({n + ".25", n + ".5", n, "2024-01-0" + std::to_string(row + 1) + " 10:20:30.000"});
    }
    return rows;
}

// Row `row`'s value of column `column` as the C type writes it.
std::vector<unsigned char> ExpectedElement(std::size_t column, std::size_t row) {
    // Starts as zero bytes of exactly one element's size, so the comparison covers the whole
    // structure and not just the fields set below.
    std::vector<unsigned char> bytes(kFixedLengthColumns[column].size);
    switch (column) {
        case 0: {
            SQL_NUMERIC_STRUCT numeric{};
            numeric.precision = 10;
            numeric.scale = 2;
            numeric.sign = 1;
            // The value without its decimal point: row 3 holds 3.25, which is 325 or 0x145, so
            // val[0] is 0x45 and val[1] is 1. The bytes after them stay 0.
            const unsigned hundredths = 25 + 100 * static_cast<unsigned>(row);
            numeric.val[0] = static_cast<SQLCHAR>(hundredths & 0xFF);
            numeric.val[1] = static_cast<SQLCHAR>(hundredths >> 8);
            std::memcpy(bytes.data(), &numeric, sizeof numeric);
            break;
        }
        case 1: {
            const SQLDOUBLE value = static_cast<SQLDOUBLE>(row) + 0.5;
            std::memcpy(bytes.data(), &value, sizeof value);
            break;
        }
        case 2: {
            const auto value = static_cast<SQLINTEGER>(row);
            std::memcpy(bytes.data(), &value, sizeof value);
            break;
        }
        default: {
            // The fraction keeps the 0 of the initialisation, which agrees with the .000 of the
            // texts.
            SQL_TIMESTAMP_STRUCT stamp{};
            stamp.year = 2024;
            stamp.month = 1;
            stamp.day = static_cast<SQLUSMALLINT>(row + 1);
            stamp.hour = 10;
            stamp.minute = 20;
            stamp.second = 30;
            std::memcpy(bytes.data(), &stamp, sizeof stamp);
            break;
        }
    }
    return bytes;
}

// The rowset's buffers, column-wise (each column's elements, then its indicators) or row-wise (one
// structure a row), filled with a pattern no row value has.
class FixedLengthRowset {
public:
    // Lays out data and indicators one column after the other and remembers their offsets.
    // Column-wise the four 19-byte numerics take 76 bytes, so their indicators start at 80 and the
    // doubles at 112. Row-wise one numeric ends at 19, its indicator is at 24 and the double at
    // 32; the end of this first structure, 88, becomes the row size.
    explicit FixedLengthRowset(bool row_wise) : row_wise_(row_wise) {
        std::size_t at = 0;
        for (const FixedLengthColumn& column : kFixedLengthColumns) {
            const std::size_t count = row_wise ? 1 : kFixedRows;
            data_.push_back(at);
            at = Aligned(at + column.size * count);
            indicators_.push_back(at);
            at += sizeof(SQLLEN) * count;
        }
        // 0 is also the value of SQL_BIND_BY_COLUMN, so BindType can hand this number on unchanged
        // in both layouts.
        row_size_ = row_wise ? at : 0;
        bytes_.assign(row_wise ? at * kFixedRows : at, 0x5A);
    }

    SQLULEN BindType() const { return row_size_; }
    // The address of the first row's element, from which the fetch computes the others. It stays
    // valid because bytes_ is not resized after the constructor.
    SQLPOINTER Data(std::size_t column) { return bytes_.data() + data_[column]; }
    SQLLEN* Indicator(std::size_t column) { return reinterpret_cast<SQLLEN*>(bytes_.data() + indicators_[column]); }

    std::vector<unsigned char> Element(std::size_t column, std::size_t row) const {
        // Repeats the address rule of the fetch on the test's side: the structure size for
        // row-wise binding, else the size of the element itself. A driver that steps differently
        // leaves the fill pattern where a value is expected.
        const std::size_t step = row_wise_ ? row_size_ : kFixedLengthColumns[column].size;
        const unsigned char* start = bytes_.data() + data_[column] + step * row;
        return {start, start + kFixedLengthColumns[column].size};
    }
    SQLLEN IndicatorOf(std::size_t column, std::size_t row) const {
        const std::size_t step = row_wise_ ? row_size_ : sizeof(SQLLEN);
        SQLLEN value = 0;
        std::memcpy(&value, bytes_.data() + indicators_[column] + step * row, sizeof value);
        return value;
    }

private:
    // Rounds up to a multiple of 8, so 76 becomes 80 and 80 stays 80. This keeps the indicators
    // and the elements after them aligned.
    static std::size_t Aligned(std::size_t at) { return (at + 7) / 8 * 8; }

    bool row_wise_;
    std::size_t row_size_ = 0;
    std::vector<std::size_t> data_;
    std::vector<std::size_t> indicators_;
    std::vector<unsigned char> bytes_;
};

// The ways an application reaches an ARD record's type and buffer.
enum class Typing { kBindCol, kBindColThenTypeFields, kFieldsAlone, kSetDescRec, kCopyDesc };

void SetField(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value) {
    // A fatal assertion leaves only this helper, so after a failed field the calling test goes on
    // and may report further failures.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(descriptor, record, field, value, 0)) << "field " << field;
}

void SetPrecisionAndScale(SQLHDESC descriptor, SQLSMALLINT record, const FixedLengthColumn& column) {
    // The expected numeric has precision 10 and scale 2, so the two must be set after the type.
    // The other types have no use for them.
    if (column.concise_type != SQL_C_NUMERIC) return;
    SetField(descriptor, record, SQL_DESC_PRECISION, AsPointer(column.precision));
    SetField(descriptor, record, SQL_DESC_SCALE, AsPointer(column.scale));
}

// Types and binds `record` by descriptor fields only, in the order the fields take effect.
void TypeByFields(SQLHDESC descriptor, SQLSMALLINT record, const FixedLengthColumn& column, SQLPOINTER data,
                  SQLLEN* indicator) {
    // The type comes first, as setting it resets other fields, and the data pointer comes last,
    // once the record is complete.
    SetField(descriptor, record, SQL_DESC_CONCISE_TYPE, AsPointer(column.concise_type));
    SetPrecisionAndScale(descriptor, record, column);
    SetField(descriptor, record, SQL_DESC_INDICATOR_PTR, indicator);
    SetField(descriptor, record, SQL_DESC_OCTET_LENGTH_PTR, indicator);
    SetField(descriptor, record, SQL_DESC_DATA_PTR, data);
}

class DescriptorTypedRowsetTest : public FetchTest {
protected:
    // Asks for the descriptor currently in use, so the functions that take a descriptor handle
    // write to the one the fetch will read.
    SQLHDESC Ard() {
        SQLHDESC ard = SQL_NULL_HANDLE;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
        return ard;
    }

    void Type(Typing typing, SQLSMALLINT record, const FixedLengthColumn& column, SQLPOINTER data,
              SQLLEN* indicator) {
        SQLHDESC ard = Ard();
        switch (typing) {
            case Typing::kBindCol:
                ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, static_cast<SQLUSMALLINT>(record), column.concise_type,
                                                  data, 0, indicator));
                SetPrecisionAndScale(ard, record, column);
                break;
            case Typing::kBindColThenTypeFields:
                // Setting the type resets the octet length and the data pointer: the pointer comes again last.
                ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, static_cast<SQLUSMALLINT>(record), column.concise_type,
                                                  data, 0, indicator));
                SetField(ard, record, SQL_DESC_TYPE, AsPointer(column.verbose_type));
                // SQL_DATETIME alone does not say which kind of value is meant; the subtype
                // completes it to a timestamp.
                if (column.subtype != 0) SetField(ard, record, SQL_DESC_DATETIME_INTERVAL_CODE, AsPointer(column.subtype));
                SetPrecisionAndScale(ard, record, column);
                SetField(ard, record, SQL_DESC_DATA_PTR, data);
                break;
            case Typing::kFieldsAlone: TypeByFields(ard, record, column, data, indicator); break;
            case Typing::kSetDescRec:
                // The length of 0 is passed as it stands, so the step between rows must come from
                // the type. Both length arguments are the same address, which keeps length and
                // indicator unsplit.
                ASSERT_EQ(SQL_SUCCESS, SQLSetDescRec(ard, record, column.verbose_type, column.subtype, 0,
                                                     column.precision, column.scale, data, indicator, indicator));
                break;
            case Typing::kCopyDesc: {
                // The explicit descriptor stays the source of one record at a time: records copied before
                // are carried in it.
                if (source_ == SQL_NULL_HANDLE) {
                    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, handles.connection, &source_));
                }
                TypeByFields(source_, record, column, data, indicator);
                // Copies the whole descriptor, header fields included. The test therefore sets the
                // array size and the bind type only after all columns are typed, as a copy would
                // replace them.
                ASSERT_EQ(SQL_SUCCESS, SQLCopyDesc(source_, ard));
                break;
            }
        }
    }

    void TearDown() override {
        // Freed before the base class tears down the handles, since the descriptor was allocated
        // on the fixture's connection.
        if (source_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_DESC, source_);
        FetchTest::TearDown();
    }

    SQLHDESC source_ = SQL_NULL_HANDLE;
};

// A record reached by any of the descriptor functions fetches as one SQLBindCol made: each row into its own
// element, column-wise and row-wise, whatever octet length typing the record left behind.
TEST_F(DescriptorTypedRowsetTest, EveryWayOfTypingARecordFillsEveryRowOfTheRowset) {
    const std::pair<Typing, const char*> typings[] = {
        {Typing::kBindCol, "SQLBindCol"},
        {Typing::kBindColThenTypeFields, "SQLBindCol, then SQL_DESC_TYPE and SQL_DESC_DATA_PTR"},
        {Typing::kFieldsAlone, "descriptor fields alone"},
        {Typing::kSetDescRec, "SQLSetDescRec with length 0"},
        {Typing::kCopyDesc, "SQLCopyDesc of a record typed by fields"},
    };
    for (const bool row_wise : {false, true}) {
        for (const auto& [typing, what] : typings) {
            SCOPED_TRACE(std::string(what) + (row_wise ? ", row-wise" : ", column-wise"));
            Install(FixedLengthResultColumns(), FixedLengthRows());
            // The buffers belong to this round only, which is why the bindings are removed at its
            // end, before the object is destroyed.
            FixedLengthRowset rowset(row_wise);
            for (std::size_t column = 0; column < std::size(kFixedLengthColumns); ++column) {
                Type(typing, static_cast<SQLSMALLINT>(column + 1), kFixedLengthColumns[column], rowset.Data(column),
                     rowset.Indicator(column));
            }
            SQLULEN fetched = 0;
            SQLUSMALLINT status[kFixedRows] = {};
            SetArdField(0, SQL_DESC_ARRAY_SIZE, AsPointer(kFixedRows));
            // Column-wise this passes 0, which also replaces a row size that an earlier round
            // might have left.
            SetArdField(0, SQL_DESC_BIND_TYPE, AsPointer(rowset.BindType()));
            SetIrdField(SQL_DESC_ROWS_PROCESSED_PTR, &fetched);
            SetIrdField(SQL_DESC_ARRAY_STATUS_PTR, status);
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement)) << OnlyState();
            EXPECT_EQ(kFixedRows, fetched);
            for (std::size_t row = 0; row < kFixedRows; ++row) {
                EXPECT_EQ(SQL_ROW_SUCCESS, status[row]) << "row " << row;
                for (std::size_t column = 0; column < std::size(kFixedLengthColumns); ++column) {
                    SCOPED_TRACE(std::string(kFixedLengthColumns[column].name) + ", row " + std::to_string(row));
                    // Compares whole elements byte by byte. A row written to a wrong place shows
                    // up twice, as a wrong element there and as the 0x5A pattern here.
                    EXPECT_EQ(ExpectedElement(column, row), rowset.Element(column, row));
                    EXPECT_EQ(static_cast<SQLLEN>(kFixedLengthColumns[column].size), rowset.IndicatorOf(column, row));
                }
            }
            // SQLGetData of the record's own type reads the current row, the rowset's first, as the fetch did.
            for (std::size_t column = 0; column < std::size(kFixedLengthColumns); ++column) {
                SCOPED_TRACE(std::string(kFixedLengthColumns[column].name) + ", SQL_ARD_TYPE");
                // Filled with the same pattern, so bytes that SQLGetData leaves out do not pass
                // for zeros.
                std::vector<unsigned char> read(kFixedLengthColumns[column].size, 0x5A);
                SQLLEN length = 0;
                // SQL_ARD_TYPE makes the call take type, precision and scale from the record. A
                // passed length of 0 does not matter here, since these types bring their own size.
                ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, static_cast<SQLUSMALLINT>(column + 1), SQL_ARD_TYPE,
                                                  read.data(), 0, &length))
                    << OnlyState();
                EXPECT_EQ(ExpectedElement(column, 0), read);
                EXPECT_EQ(static_cast<SQLLEN>(read.size()), length);
            }
            ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(statement, SQL_UNBIND));
        }
    }
}

}  // namespace
