/*
 * Runs Arrow IPC streams through the ODBC calls an application makes and checks the cells,
 * lengths, row statuses and diagnostics that come out. The fixture takes stream bytes, stored or
 * assembled by hand, and installs a result fetcher for them on the statement; after that SQLFetch
 * moves through the batches while bound columns and SQLGetData deliver the cells. The engine, the
 * query context and the service's scripted behaviour are set before the stream is opened, because
 * opening it takes them as input. Bindings and statement attributes outlast a cursor, so a test
 * that binds inside a loop binds anew in each pass. The stop check and the refusal of a wrong
 * content type are tested without fetching a row.
 */
#include "src/lib/transports/arrow_ipc/arrow_result_set.h"

#include "arrow/io/interfaces.h"
#include "arrow/testing/counting_pool.h"
#include "arrow/testing/fixtures.h"
#include "arrow/testing/ipc_stream_builder.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/result_transport_registry.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/testing/statement_result_fixture.h"
#include "src/lib/transports/arrow_ipc/arrow_result_transport.h"
#include "src/lib/transports/arrow_ipc/testing/scripted_result_stream.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace lumara::arrow_ipc {
namespace {

using arrow::testing::ReadFixture;

// A statement of the DuckDB engine whose result is an Arrow stream served by a scripted result service.
class ArrowResultSetTest : public testing_support::StatementResultTest {
protected:
    void SetUp() override {
        // The base set-up comes first; the engine chosen here is a default that a test can replace
        // before it opens its stream.
        StatementResultTest::SetUp();
        Settings().SetResolvedEngine(EngineKind::kDuckDb);
        // The error tests look for this id in their messages, as "[Query ID: q-42]".
        query.query_execution_id = "q-42";
    }

    // Serves the bytes through a scripted service and installs the resulting fetcher on the
    // statement. Changes to the query or the settings belong before this call. Calling it again
    // within a test replaces both the service and the fetcher.
    void Open(const std::string& bytes, std::optional<int64_t> break_after = std::nullopt) {
        service = std::make_unique<stream::testing::ScriptedResultStreamService>(bytes);
        if (break_after) service->BreakNextAfter(*break_after);
        GetStatement().InstallResultFetcher(OpenArrowResultStream(query, GetStatement(), *service));
    }

    // The fixture's schema message (a BIGINT id and a VARCHAR label), for streams of hand-made batches.
    static std::string FixtureSchema() {
        // The schema message is cut out by its own length prefix. In an Arrow stream a message
        // starts with a 4-byte continuation marker, then a 4-byte metadata length that includes
        // the padding. A schema message has no body, so it ends at 8 + length, and a record batch
        // message can be appended straight after it.
        const std::string fixture = ReadFixture("multi_batch.arrows");
        int32_t schema_length = 0;
        std::memcpy(&schema_length, fixture.data() + 4, 4);
        return fixture.substr(0, 8 + static_cast<std::size_t>(schema_length));
    }

    // Reads the stream straight from memory with the consumer's read options.
    void OpenWithOptions(const std::string& bytes, const arrow::ipc::IpcReadOptions& options) {
        // The buffer wraps the caller's memory without copying it, so the string passed in has to
        // outlive the result set. The tests keep it outside their loops for that reason.
        auto source = std::make_shared<arrow::io::BufferReader>(std::make_shared<arrow::Buffer>(
            reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size())));
        Statement& owner = GetStatement();
        // Builds the result set directly on a consumer, with no service in between, so that a test
        // can choose the memory pool and the batch size limit through the options.
        owner.InstallResultFetcher(std::make_unique<ArrowResultSet>(
            query, owner.GetDescriptor(Descriptor::Kind::kImplementationRow), owner.GetEngine(), owner,
            std::make_unique<ArrowIpcConsumer>(std::move(source), options)));
    }

    // Reads a cell of the current row as text and folds the special outcomes into the string: a
    // NULL cell gives "NULL" and an error gives its SQLSTATE, so a failed read shows up in the
    // comparison that uses it. The buffer leaves room for 255 characters, and a longer value would
    // come back cut without notice.
    std::string Text(SQLUSMALLINT column) {
        char buffer[256];
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof(buffer), &length);
        if (rc == SQL_ERROR) return "<error " + OnlyState() + ">";
        return length == SQL_NULL_DATA ? "NULL" : std::string(buffer);
    }

    // Passed to the code that opens the stream; a test changes its fields before calling Open.
    QueryContext query;
    // Held by the fixture rather than by Open, because the stream is opened on a reference to it
    // and rows are fetched after Open has returned.
    std::unique_ptr<stream::testing::ScriptedResultStreamService> service;
};

TEST_F(ArrowResultSetTest, DescribesAndReadsEveryTypeThroughSQLGetData) {
    Open(ReadFixture("all_types.arrows"));
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(statement, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 28);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "1");
    // This is -2^63, the lowest 64-bit value, whose magnitude does not fit in a signed 64-bit
    // integer; a conversion that negates first and then prints would break here.
    EXPECT_EQ(Text(5), "-9223372036854775808");
    EXPECT_EQ(Text(12), "h\xC3\xA9llo");
    EXPECT_EQ(Text(16), "123.45");
    // A list is read as text, and a NULL element inside it is spelled out while the cell itself is
    // not NULL.
    EXPECT_EQ(Text(26), "[1, NULL, 3]");
    SQLINTEGER int32_value = 0;
    SQLLEN length = 0;
    // The buffer length may be 0 because ODBC ignores it for fixed-length C types; the size
    // follows from SQL_C_SLONG.
    ASSERT_EQ(SQLGetData(statement, 4, SQL_C_SLONG, &int32_value, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(int32_value, -2147483648);
    SQL_TIMESTAMP_STRUCT timestamp{};
    ASSERT_EQ(SQLGetData(statement, 18, SQL_C_TYPE_TIMESTAMP, &timestamp, sizeof(timestamp), &length), SQL_SUCCESS);
    EXPECT_EQ(timestamp.year, 2024);
    // The fraction field counts nanoseconds, so 250000000 is a quarter of a second.
    EXPECT_EQ(timestamp.fraction, 250000000u);
    // Two fetches move from the first row to the third, whose integer in column 4 is NULL. The
    // fetch after that must report the end of the data, so the stream has exactly three rows.
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(Text(4), "NULL");
    EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
}

// A writer with no Arrow form for a type may send its values as text under the type's name: the cells read
// as the type the column is described by, as the paged results read them, never as their text.
TEST_F(ArrowResultSetTest, ATextColumnDescribedAsATimestampReadsAsATimestamp) {
    using namespace arrow::testing;
    // The text has 29 characters: 19 up to the seconds, the point and nine fraction digits. The
    // offsets below follow from that: row 0 covers bytes 0 to 29 and row 1 bytes 29 to 58.
    const std::string text = "2024-01-01 00:00:00.123456789";
    std::string offsets = Int32Bytes({0, 29, 58});
    // Three 4-byte offsets take 12 bytes and are padded to 16, which is where the values begin.
    // The batch description gives the unpadded lengths, 12 and 58, and an empty validity buffer
    // because neither row is NULL.
    offsets.resize(16, '\0');
    std::string values = text + text;
    values.resize(64, '\0');
    Open(SchemaMessage(ColumnKind::kUtf8, "TIMESTAMP_NS") +
         RecordBatchMessage(2, {{2, 0}}, {{0, 0}, {0, 12}, {16, 58}}, offsets + values) + EndOfStream());
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(statement, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);

    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    // Room for two structures, 32 bytes, is deliberate: the raw 29-byte text would fit too, so a
    // length of 16 shows that the cell was converted to a timestamp and not copied as text.
    SQL_TIMESTAMP_STRUCT bytes[2] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_BINARY, bytes, sizeof(bytes), &length), SQL_SUCCESS);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(bytes[0].year, 2024);
    EXPECT_EQ(bytes[0].fraction, 123456789u);

    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    SQLINTEGER number = 0;
    // A timestamp has no conversion to an integer, so the call fails with 07006. The refusal has
    // to come from the described type, since the stored values are text.
    EXPECT_EQ(SQLGetData(statement, 1, SQL_C_SLONG, &number, 0, &length), SQL_ERROR);
    EXPECT_EQ(OnlyState(), "07006");
}

// A nanosecond timestamp keeps its nine fraction digits as text whatever the engine's own default, in
// SQLGetData and in a bound column, also on an engine whose text has three.
TEST_F(ArrowResultSetTest, NanosecondTimestampsReadAsTextWithNineFractionDigits) {
    using namespace arrow::testing;
    // Replaces the engine chosen in SetUp, and does so before Open, because the result is opened
    // for the engine in force at that time.
    Settings().SetResolvedEngine(EngineKind::kTrino);
    // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC, and the remaining 123456789
    // nanoseconds give nine different fraction digits, so a cut or rounding at three or six digits
    // would show.
    const int64_t nanoseconds = 1700000000123456789;
    std::string values(8, '\0');
    std::memcpy(values.data(), &nanoseconds, sizeof(nanoseconds));
    // One row without NULLs: the validity buffer is empty and the value buffer is the 8 bytes at
    // offset 0.
    Open(SchemaMessage(ColumnKind::kTimestampNanoseconds, "timestamp(9)") +
         RecordBatchMessage(1, {{1, 0}}, {{0, 0}, {0, 8}}, values) + EndOfStream());
    char bound[64] = {};
    SQLLEN bound_length = 0;
    ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_CHAR, bound, sizeof(bound), &bound_length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_STREQ(bound, "2023-11-14 22:13:20.123456789");
    // The cell has already been delivered to the bound buffer; SQLGetData reads it a second time
    // and must produce the same text.
    EXPECT_EQ(Text(1), "2023-11-14 22:13:20.123456789");
}

// Piecewise SQLGetData fills every piece it cuts: "é" (two bytes) is split between two pieces, and so is a
// surrogate pair in UTF-16; the pieces join to the value.
TEST_F(ArrowResultSetTest, PiecewiseCharacterDataFillsEveryCutPiece) {
    Open(ReadFixture("all_types.arrows"));
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    std::vector<std::pair<std::string, SQLLEN>> pieces;
    // Two bytes of data and the terminator fit in a piece.
    char buffer[3];
    SQLLEN length = 0;
    SQLRETURN rc;
    // Repeated calls on one column continue where the last one stopped. The piece that completes
    // the value returns SQL_SUCCESS, and the call after it returns SQL_NO_DATA, which ends the
    // loop.
    while ((rc = SQLGetData(statement, 12, SQL_C_CHAR, buffer, sizeof(buffer), &length)) != SQL_NO_DATA) {
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
        pieces.emplace_back(buffer, length);
    }
    // The reported length is what was left before the call, not what was copied: the value has 6
    // bytes, so the pieces report 6, 4 and 2. The two bytes of "é" end up in the first and second
    // piece.
    EXPECT_EQ(pieces, (std::vector<std::pair<std::string, SQLLEN>>{{"h\xC3", 6}, {"\xA9l", 4}, {"lo", 2}}));

    std::u16string wide;
    std::vector<SQLLEN> lengths;
    // One UTF-16 unit and its terminator fit in a piece, so the surrogate pair at the start of the
    // value cannot be delivered whole.
    SQLWCHAR wide_buffer[2];
    while ((rc = SQLGetData(statement, 13, SQL_C_WCHAR, wide_buffer, sizeof(wide_buffer), &length)) != SQL_NO_DATA) {
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
        ASSERT_EQ(wide_buffer[1], 0);
        wide += static_cast<char16_t>(wide_buffer[0]);
        lengths.push_back(length);
    }
    EXPECT_EQ(wide, u"\U0001F600 wide");
    // The value has seven units, two for the emoji and five for " wide", which is 14 bytes; each
    // piece takes 2 off the length reported next.
    EXPECT_EQ(lengths, (std::vector<SQLLEN>{14, 12, 10, 8, 6, 4, 2}));
}

TEST_F(ArrowResultSetTest, BoundRowsetsSpanBatchesAndSkipEmptyOnes) {
    Open(ReadFixture("zstd_multi_batch.arrows"));
    // The 1000 rows do not divide evenly by 300, so the last rowset holds 100 rows and the loop
    // has to go by the fetched count instead of the array size.
    constexpr SQLULEN kRowset = 300;
    std::vector<SQLBIGINT> ids(kRowset);
    std::vector<SQLLEN> id_lengths(kRowset);
    // Each label slot takes 8 bytes, which is 7 characters and the terminator.
    std::vector<char> labels(kRowset * 8);
    std::vector<SQLLEN> label_lengths(kRowset);
    std::vector<SQLUSMALLINT> statuses(kRowset);
    SQLULEN fetched = 0;
    // The row count travels as an integer inside the pointer argument; the status and row count
    // attributes after it take real addresses.
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SBIGINT, ids.data(), sizeof(SQLBIGINT), id_lengths.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(statement, 2, SQL_C_CHAR, labels.data(), 8, label_lengths.data()), SQL_SUCCESS);
    // Runs on across the rowsets, so a row lost, repeated or reordered at a batch boundary makes
    // the id comparison fail.
    int64_t next = 0;
    int truncations = 0;
    while (true) {
        const SQLRETURN rc = SQLFetch(statement);
        if (rc == SQL_NO_DATA) break;
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
        for (SQLULEN k = 0; k < fetched; ++k, ++next) {
            ASSERT_EQ(ids[k], next);
            // Ids divisible by 7 have a NULL label; the indicator says so, and the label buffer is
            // not looked at.
            if (next % 7 == 0) {
                EXPECT_EQ(label_lengths[k], SQL_NULL_DATA);
                continue;
            }
            const std::string full = [&] {
                std::string text;
                // The label repeats "row N " N % 5 + 1 times. Row 5 has it once, 6 characters that
                // fit; row 1 has it twice, 12 characters that are cut to "row 1 r".
                for (int64_t i = 0; i < next % 5 + 1; ++i) text += "row " + std::to_string(next) + " ";
                return text;
            }();
            // The indicator holds the full length even when the text was cut, which is how an
            // application learns how much it missed.
            EXPECT_EQ(label_lengths[k], static_cast<SQLLEN>(full.size()));
            EXPECT_EQ(std::string(&labels[k * 8]), full.substr(0, 7));
            if (statuses[k] == SQL_ROW_SUCCESS_WITH_INFO) ++truncations;
        }
    }
    EXPECT_EQ(next, 1000);
    EXPECT_GT(truncations, 0);
}

// A block fetch writes the bound values and the row statuses into the application's memory wherever it lies.
TEST_F(ArrowResultSetTest, BoundArraysAndStatusesNeedNoAlignment) {
    Open(ReadFixture("zstd_multi_batch.arrows"));
    constexpr SQLULEN kRowset = 4;
    // The array is aligned to 8 and the data starts one byte in, so the bound addresses are
    // certain to be misaligned for 8-byte ids and 2-byte statuses.
    alignas(8) unsigned char id_bytes[1 + kRowset * sizeof(SQLBIGINT)] = {};
    alignas(8) unsigned char status_bytes[1 + kRowset * sizeof(SQLUSMALLINT)] = {};
    std::vector<SQLLEN> id_lengths(kRowset);
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, status_bytes + 1, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SBIGINT, id_bytes + 1, sizeof(SQLBIGINT), id_lengths.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    SQLBIGINT ids[kRowset];
    SQLUSMALLINT statuses[kRowset];
    // The results are copied into aligned arrays first, since reading them through a misaligned
    // typed pointer would be undefined behaviour in the test itself.
    std::memcpy(ids, id_bytes + 1, sizeof ids);
    std::memcpy(statuses, status_bytes + 1, sizeof statuses);
    for (SQLULEN k = 0; k < kRowset; ++k) {
        EXPECT_EQ(ids[k], static_cast<SQLBIGINT>(k));
        EXPECT_EQ(statuses[k], SQL_ROW_SUCCESS);
    }
}

// Bound columns with and without an accessor for their C type: a block fetch writes what a row-by-row fetch
// writes, statuses and warnings included (narrow buffers truncate some of the text).
TEST_F(ArrowResultSetTest, BlockFetchOfMixedColumnsWritesWhatRowByRowFetchWrites) {
    // A column binding: the result column, the C type asked for and the bytes per row, which serve
    // both as buffer length and as the distance between rows.
    struct Bound {
        SQLUSMALLINT column;
        SQLSMALLINT c_type;
        SQLLEN width;
    };
    const std::vector<Bound> bound = {
        {1, SQL_C_CHAR, 6},   // no accessor for text
        {4, SQL_C_CHAR, 5},   // an integer as text: no accessor, and too long for the buffer
        {12, SQL_C_CHAR, 4},  // a string through its accessor, truncated
        {16, SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
        {18, SQL_C_CHAR, 32},
    };
    // What a complete pass over the three rows leaves behind, laid out alike for both rowset sizes
    // so that the two can be compared directly.
    struct Fetched {
        std::vector<std::vector<char>> data;
        std::vector<std::vector<SQLLEN>> lengths;
        std::vector<SQLUSMALLINT> statuses;
        std::vector<std::string> states;
    };
    // Reads the three rows in rowsets of the given size: size 3 takes one fetch, size 1 takes
    // three.
    const auto fetch = [&](SQLULEN rowset) {
        Open(ReadFixture("all_types.arrows"));
        Fetched out;
        // The buffers start with values a fetch would not leave by itself, so a place that one way
        // of fetching writes and the other skips shows up as a difference. 64 bytes a row is
        // enough for the widest binding, which has 32.
        out.data.assign(bound.size(), std::vector<char>(static_cast<size_t>(64 * 3), '\x7F'));
        out.lengths.assign(bound.size(), std::vector<SQLLEN>(3, -7));
        out.statuses.assign(3, 99);
        SQLULEN fetched = 0;
        EXPECT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        std::vector<SQLUSMALLINT> statuses(rowset);
        EXPECT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
        for (SQLULEN first = 0; first < 3; first += rowset) {
            for (size_t b = 0; b < bound.size(); ++b) {
                // Rebinding at row "first" puts single rows where a block fetch puts them: with a
                // width of 6, row 2 starts at byte 12 either way.
                EXPECT_EQ(SQLBindCol(statement, bound[b].column, bound[b].c_type, &out.data[b][first * bound[b].width],
                                     bound[b].width, &out.lengths[b][first]),
                          SQL_SUCCESS);
            }
            const SQLRETURN rc = SQLFetch(statement);
            // Just the end of the data is ruled out here, because the narrow buffers may make a
            // fetch return something other than plain success. The statuses and records carry the
            // details.
            EXPECT_NE(rc, SQL_NO_DATA);
            for (SQLULEN k = 0; k < fetched; ++k) out.statuses[first + k] = statuses[k];
            SQLCHAR state[6] = {};
            // The records are collected before the next pass binds or fetches, since a new call on
            // the statement discards those of the previous one.
            for (SQLSMALLINT record = 1;
                 SQLGetDiagRec(SQL_HANDLE_STMT, statement, record, state, nullptr, nullptr, 0, nullptr) == SQL_SUCCESS;
                 ++record) {
                out.states.emplace_back(reinterpret_cast<char*>(state));
            }
        }
        // Drops the bindings into this pass's buffers, so that a later fetch on the statement does
        // not write into them.
        SQLFreeStmt(statement, SQL_UNBIND);
        return out;
    };
    const Fetched block = fetch(3);
    const Fetched rows = fetch(1);
    for (size_t b = 0; b < bound.size(); ++b) {
        EXPECT_EQ(block.lengths[b], rows.lengths[b]) << "column " << bound[b].column;
        for (size_t k = 0; k < 3; ++k) {
            // For a NULL cell the indicator alone is meaningful, so the data bytes are left out of
            // the comparison.
            if (rows.lengths[b][k] == SQL_NULL_DATA) continue;
            const size_t at = k * static_cast<size_t>(bound[b].width);
            // The string is built from the full width, including what follows the terminator, so
            // stray bytes written behind a short value are caught as well.
            EXPECT_EQ(std::string(&block.data[b][at], static_cast<size_t>(bound[b].width)),
                      std::string(&rows.data[b][at], static_cast<size_t>(bound[b].width)))
                << "column " << bound[b].column << " row " << k;
        }
    }
    EXPECT_EQ(block.statuses, rows.statuses);
    std::vector<std::string> block_states = block.states;
    std::vector<std::string> row_states = rows.states;
    // The records are compared as sorted lists because a block fetch may report them in a
    // different order from three single fetches.
    std::sort(block_states.begin(), block_states.end());
    std::sort(row_states.begin(), row_states.end());
    EXPECT_EQ(block_states, row_states);
    // Makes sure that a truncation did occur; otherwise two empty lists would pass as equal.
    EXPECT_NE(std::find(row_states.begin(), row_states.end(), "01004"), row_states.end());
}

// Every row of a block-fetched rowset stays readable with SQLGetData after SQLSetPos, whether the batches
// filled the bound column in bulk or row by row, and across the batches the rowset spans.
TEST_F(ArrowResultSetTest, SQLGetDataReadsAnyRowOfABlockFetchedRowset) {
    // The label expected for id n, with a NULL shown the way Text shows it.
    const auto label = [](int64_t n) {
        if (n % 7 == 0) return std::string("NULL");
        std::string text;
        for (int64_t i = 0; i < n % 5 + 1; ++i) text += "row " + std::to_string(n) + " ";
        return text;
    };
    for (const bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bound in bulk" : "bound row by row");
        Open(ReadFixture("zstd_multi_batch.arrows"));
        constexpr SQLULEN kRowset = 300;
        std::vector<SQLBIGINT> ids(kRowset);
        std::vector<SQLLEN> id_lengths(kRowset);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                  SQL_SUCCESS);
        // Row-wise binding of one 8-byte value, whose length strides 8 bytes too, lands where column-wise
        // binding does but keeps the rowset off the columnar path.
        const SQLULEN bind_type = bulk ? SQL_BIND_BY_COLUMN : sizeof(SQLBIGINT);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(bind_type), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SBIGINT, ids.data(), sizeof(SQLBIGINT), id_lengths.data()),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
        // The second rowset holds the ids 300 to 599, so row r of it has the id 300 + r - 1.
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
        EXPECT_EQ(Text(2), label(300)) << "the current row is the rowset's first";
        // The rows are visited out of order, forwards and backwards. They have the ids 599, 301,
        // 306 and 449; 301 is 43 * 7, so row 2 also covers a NULL label.
        for (const SQLSETPOSIROW row : {SQLSETPOSIROW{300}, SQLSETPOSIROW{2}, SQLSETPOSIROW{7}, SQLSETPOSIROW{150}}) {
            ASSERT_EQ(SQLSetPos(statement, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
            const int64_t n = 300 + static_cast<int64_t>(row) - 1;
            EXPECT_EQ(Text(2), label(n)) << "row " << row;
            // Column 1 is read after column 2 and although it is bound; both have to be allowed at
            // a positioned row.
            EXPECT_EQ(Text(1), std::to_string(n)) << "row " << row;
        }
        SQLCloseCursor(statement);
    }
}

// Only the current batch is held: the rows of a rowset that lie in the batch before keep copies of their own
// cells, so the reader finds that batch's block free when it reads the next. The batches are all of one size,
// so one block serves them all; every row of every rowset still reads its own value through SQLGetData.
TEST_F(ArrowResultSetTest, RowsetsSpanningBatchesHoldOnlyTheCurrentBatch) {
    namespace builder = arrow::testing;
    constexpr int kBatches = 5;
    constexpr int kBatchRows = 4;
    // The fixture's schema, then batches of ids from 100 on with empty labels.
    std::string bytes = FixtureSchema();
    for (int b = 0; b < kBatches; ++b) {
        // The body is 32 bytes of ids followed by five 4-byte offsets, 20 bytes padded to 24. The
        // offsets stay zero, which makes the labels empty.
        std::string body(8 * kBatchRows + 24, '\0');
        for (int k = 0; k < kBatchRows; ++k) {
            // Ids run on from batch to batch: row 3 of batch 2 gets 100 + 2 * 4 + 3 = 111.
            const int64_t id = 100 + b * kBatchRows + k;
            std::memcpy(body.data() + 8 * k, &id, 8);
        }
        bytes += builder::RecordBatchMessage(
            kBatchRows, {{kBatchRows, 0}, {kBatchRows, 0}},
            {{0, 0}, {0, 8 * kBatchRows}, {8 * kBatchRows, 0}, {8 * kBatchRows, 4 * (kBatchRows + 1)}, {8 * kBatchRows + 24, 0}},
            body);
    }
    bytes += builder::EndOfStream();
    for (const bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bound in bulk" : "bound row by row");
        // A new pool for each pass starts the allocation count at zero.
        arrow::testing::CountingPool pool;
        arrow::ipc::IpcReadOptions options;
        options.memory_pool = &pool;
        OpenWithOptions(bytes, options);
        // Rowsets of 3 over batches of 4: most rowsets have rows in two batches.
        constexpr SQLULEN kRowset = 3;
        // The 20 rows make six full rowsets and a last one of two rows. Those with the ids 103 to
        // 105, 106 to 108 and 115 to 117 take rows from two batches.
        std::vector<SQLBIGINT> values(kRowset);
        std::vector<SQLLEN> lengths(kRowset);
        SQLULEN fetched = 0;
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        // Row-wise binding of one 8-byte value lands where column-wise binding does but keeps the rowset off
        // the columnar path.
        const SQLULEN bind_type = bulk ? SQL_BIND_BY_COLUMN : sizeof(SQLBIGINT);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(bind_type), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SBIGINT, values.data(), sizeof(SQLBIGINT), lengths.data()),
                  SQL_SUCCESS);
        int next = 100;
        while (SQLFetch(statement) == SQL_SUCCESS) {
            // Going from the last row back to the first returns to rows whose batch the cursor may
            // have left, which succeeds only if their cells were kept.
            for (SQLULEN row = fetched; row >= 1; --row) {
                ASSERT_EQ(SQLSetPos(statement, static_cast<SQLSETPOSIROW>(row), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                          SQL_SUCCESS);
                EXPECT_EQ(Text(1), std::to_string(next + static_cast<int>(row) - 1)) << "row " << row;
            }
            // Advances by the fetched count because the last rowset is short.
            next += static_cast<int>(fetched);
        }
        EXPECT_EQ(next, 100 + kBatches * kBatchRows);
        // A single allocation for five batches proves the reuse: had a batch still been held while
        // the next was read, a second block would have been needed.
        EXPECT_EQ(pool.allocations, 1);
        // The pool and the bound vectors end with this pass, so the cursor is closed and the
        // columns are unbound while they still exist.
        SQLCloseCursor(statement);
        SQLFreeStmt(statement, SQL_UNBIND);
    }
}

// A rowset keeps copies of the cells of its rows in batches the cursor left, and those copies take no more than
// one batch may (here 4 KiB): over one-row batches of 1000-byte texts a rowset of 4 reads, one of 8 fails with
// an error naming the bound, whether the rowset is filled in bulk or row by row.
TEST_F(ArrowResultSetTest, CopiesOfARowsetsEarlierRowsAreBoundedByTheBatchCap) {
    namespace builder = arrow::testing;
    constexpr int kBatches = 8;
    constexpr int kTextBytes = 1000;
    // The fixture's schema, then one-row batches of long labels.
    std::string bytes = FixtureSchema();
    for (int b = 0; b < kBatches; ++b) {
        // The first 8 bytes are the id, zero in each batch, followed by the two offsets; the text
        // starts at byte 16. Batch b is filled with one letter, from 'a' to 'h', so a row can be
        // recognised by its text.
        std::string body(8, '\0');
        body += builder::Int32Bytes({0, kTextBytes});
        body += std::string(kTextBytes, static_cast<char>('a' + b));
        bytes += builder::RecordBatchMessage(1, {{1, 0}, {1, 0}}, {{0, 0}, {0, 8}, {8, 0}, {8, 8}, {16, kTextBytes}},
                                             body);
    }
    bytes += builder::EndOfStream();
    for (const bool bulk : {true, false}) {
        for (const SQLULEN rowset : {SQLULEN{4}, SQLULEN{8}}) {
            SCOPED_TRACE(std::string(bulk ? "bound in bulk" : "bound row by row") + ", rowset of " +
                         std::to_string(rowset));
            arrow::ipc::IpcReadOptions options;
            // A batch body of 1016 bytes stays well below this limit, so what can exceed it is the
            // copies. A rowset of 4 keeps three earlier texts, 3000 bytes; a rowset of 8 would
            // keep seven, 7000 bytes.
            options.max_batch_bytes = 4096;
            OpenWithOptions(bytes, options);
            // Column-wise binding fills the rowset in bulk; row-wise binding keeps it off the columnar path.
            struct Row {
                // Leaves room for the terminator. A cut text would make the fetch return
                // SQL_SUCCESS_WITH_INFO and end the counting loop early.
                char text[kTextBytes + 8];
                SQLLEN length;
            };
            std::vector<Row> rows(rowset);
            ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0),
                      SQL_SUCCESS);
            // For row-wise binding the attribute is the distance between rows, so the text and its
            // length are stepped together by the size of the structure.
            const SQLULEN bind_type = bulk ? SQL_BIND_BY_COLUMN : sizeof(Row);
            ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(bind_type), 0),
                      SQL_SUCCESS);
            std::vector<char> texts(rowset * sizeof(Row::text));
            std::vector<SQLLEN> lengths(rowset);
            ASSERT_EQ(SQLBindCol(statement, 2, SQL_C_CHAR, bulk ? texts.data() : rows[0].text, sizeof(Row::text),
                                 bulk ? lengths.data() : &rows[0].length),
                      SQL_SUCCESS);
            int rowsets = 0;
            SQLRETURN rc = SQL_SUCCESS;
            while ((rc = SQLFetch(statement)) == SQL_SUCCESS) ++rowsets;
            if (rowset == 4) {
                EXPECT_EQ(rc, SQL_NO_DATA);
                EXPECT_EQ(rowsets, 2);
                // The last of the eight rows is the fourth of the second rowset, and its text
                // consists of 'h', the letter of batch 7.
                EXPECT_EQ(std::string(bulk ? texts.data() + 3 * sizeof(Row::text) : rows[3].text),
                          std::string(kTextBytes, 'h'));
            } else {
                EXPECT_EQ(rc, SQL_ERROR);
                const auto records = Diagnostics();
                // The failure concerns the rowset as a whole, so it is reported once and not per
                // row.
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].sql_state, "HY001");
                EXPECT_NE(records[0].message.find(
                              "The rows of the rowset in earlier record batches would keep copies of more than the "
                              "4096 bytes a reply held in memory may take; fetch fewer rows at a time "
                              "(SQL_ATTR_ROW_ARRAY_SIZE). [Query ID: q-42]"),
                          std::string::npos)
                    << records[0].message;
            }
            SQLCloseCursor(statement);
            SQLFreeStmt(statement, SQL_UNBIND);
        }
    }
}

// The truncation warnings of a block fetch name the rows whose status says so and the column, whether the
// batches filled the buffers through a column accessor or cell by cell through the general conversion
// (text read as binary has no accessor).
TEST_F(ArrowResultSetTest, BlockFetchRecordsNameTheirRowsAndColumn) {
    for (const SQLSMALLINT c_type : {SQLSMALLINT{SQL_C_CHAR}, SQLSMALLINT{SQL_C_BINARY}}) {
        SCOPED_TRACE(c_type);
        Open(ReadFixture("zstd_multi_batch.arrows"));
        constexpr SQLULEN kRowset = 300;
        std::vector<SQLBIGINT> ids(kRowset);
        std::vector<SQLLEN> id_lengths(kRowset);
        std::vector<char> labels(kRowset * 8);
        std::vector<SQLLEN> label_lengths(kRowset);
        std::vector<SQLUSMALLINT> statuses(kRowset);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SBIGINT, ids.data(), sizeof(SQLBIGINT), id_lengths.data()),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(statement, 2, c_type, labels.data(), 8, label_lengths.data()), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS_WITH_INFO);
        // This fetch replaces the statuses and records of the first, so what is checked below
        // belongs to the second rowset, the ids 300 to 599.
        ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS_WITH_INFO) << "the second rowset spans two batches";

        std::vector<SQLLEN> warned_rows;
        for (SQLULEN k = 0; k < kRowset; ++k) {
            // The expected rows come from the statuses because they depend on the C type: "row 300
            // " has 8 characters, which fit in 8 bytes as binary but are cut as text, where the
            // terminator needs a byte. Diagnostics number rows from 1.
            if (statuses[k] == SQL_ROW_SUCCESS_WITH_INFO) warned_rows.push_back(static_cast<SQLLEN>(k + 1));
        }
        ASSERT_FALSE(warned_rows.empty());
        SQLINTEGER count = 0;
        // Record 0 is the header, which holds the number of records.
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
        std::vector<SQLLEN> record_rows;
        for (SQLSMALLINT record = 1; record <= count; ++record) {
            SQLLEN row = 0;
            SQLINTEGER column = 0;
            SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
            SQLGetDiagField(SQL_HANDLE_STMT, statement, record, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
            EXPECT_EQ(column, 2) << "record " << record;
            record_rows.push_back(row);
        }
        // Equality of the lists demands one record for each warned row, in ascending row order.
        EXPECT_EQ(record_rows, warned_rows);
        SQLCloseCursor(statement);
    }
}

TEST_F(ArrowResultSetTest, DictionaryColumnsReadAsTheirValues) {
    Open(ReadFixture("dictionary.arrows"));
    // Rows that share a dictionary entry have to read as its value, not as its index, and a NULL
    // row has to stay NULL.
    std::vector<std::string> colors;
    while (SQLFetch(statement) == SQL_SUCCESS) colors.push_back(Text(1));
    EXPECT_EQ(colors,
              (std::vector<std::string>{"red", "green", "red", "NULL", "blue", "red", "green", "yellow", "blue"}));
}

TEST_F(ArrowResultSetTest, UnionCellsReadAsText) {
    Open(ReadFixture("unions.arrows"));
    // Both columns carry the same value in a row, so the halves around the slash must agree,
    // whether the union holds a number, a text or NULL.
    std::vector<std::string> cells;
    while (SQLFetch(statement) == SQL_SUCCESS) cells.push_back(Text(1) + "/" + Text(2));
    EXPECT_EQ(cells, (std::vector<std::string>{"7/7", "seven/seven", "NULL/NULL", "x/x"}));
}

TEST_F(ArrowResultSetTest, CutStreamWithoutRangesFailsTheFetchAndStaysFailed) {
    const std::string bytes = ReadFixture("multi_batch.arrows");
    // The service is set up by hand instead of through Open, since its fields have to be changed
    // before the stream is opened on it.
    service = std::make_unique<stream::testing::ScriptedResultStreamService>(bytes);
    service->accept_ranges = "";
    // Breaking halfway lets some rows arrive first, so the failure comes in the middle of fetching
    // and not on opening.
    service->BreakNextAfter(static_cast<int64_t>(bytes.size() / 2));
    GetStatement().InstallResultFetcher(OpenArrowResultStream(query, GetStatement(), *service));
    SQLRETURN rc = SQL_SUCCESS;
    int rows = 0;
    while ((rc = SQLFetch(statement)) == SQL_SUCCESS) ++rows;
    ASSERT_EQ(rc, SQL_ERROR);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(OnlyState(), "08S01");
    // The message is kept as a copy because the next fetch replaces the diagnostics.
    const auto first = Diagnostics().at(0).message;
    EXPECT_NE(first.find("[Query ID: q-42]"), std::string::npos) << first;
    // Once failed, the result must repeat the same error; going on, or reporting the end of the
    // data, would make a cut result look complete.
    EXPECT_EQ(SQLFetch(statement), SQL_ERROR);
    EXPECT_EQ(Diagnostics().at(0).message, first);
}

TEST_F(ArrowResultSetTest, UpdateCountOfACompletedWrite) {
    // The statement type decides how the same bytes are read. For an INSERT the single value
    // becomes the row count and the result has no columns.
    query.service_substatement_type = "INSERT";
    Open(ReadFixture("update_count.arrows"));
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 5);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    SQLSMALLINT columns = -1;
    ASSERT_EQ(SQLNumResultCols(statement, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);

    query.service_substatement_type = "SELECT";
    Open(ReadFixture("update_count.arrows"));
    ASSERT_EQ(SQLRowCount(statement, &count), SQL_SUCCESS);
    // For a SELECT the count is unknown, -1, and the 5 is an ordinary cell that can be fetched.
    EXPECT_EQ(count, -1);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "5");
}

// The statement's cancel flag and query time-out stop a waiting stream.
TEST(StatementStopCheckTest, CancelAndTimeOut) {
    std::atomic<bool> cancelled{false};
    QueryContext query;
    // The query refers to the flag by address, so the flag has to live as long as the check is
    // used.
    query.cancel_flag = &cancelled;
    // The check is created once, before the flag changes, so it has to look at the flag on each
    // call; a value copied at creation would miss the cancellation.
    const stream::StopCheck running = StatementStopCheck(query);
    EXPECT_FALSE(running().has_value());
    cancelled = true;
    ASSERT_TRUE(running().has_value());
    EXPECT_EQ(running()->sql_state, "HY008");
    EXPECT_EQ(running()->message, "Operation canceled");

    QueryContext timed;
    timed.query_timeout = 1;
    // The time-out is set but has not run out right after the check is created, so the stream may
    // go on.
    const stream::StopCheck before_deadline = StatementStopCheck(timed);
    EXPECT_FALSE(before_deadline().has_value());
    // Zero means no limit, as for the ODBC query time-out; taken as a deadline it would stop the
    // stream at once. A new check is created for the changed value.
    timed.query_timeout = 0;
    EXPECT_FALSE(StatementStopCheck(timed)().has_value());
}

TEST_F(ArrowResultSetTest, WrongMediaTypeIsRefusedBeforeAnyRow) {
    service = std::make_unique<stream::testing::ScriptedResultStreamService>(ReadFixture("multi_batch.arrows"));
    service->content_type = "application/json";
    // The refusal is thrown while the stream is being opened, before a fetcher exists to install.
    // No ODBC call is involved that would turn it into a diagnostic record, so the exception is
    // caught here.
    try {
        OpenArrowResultStream(query, GetStatement(), *service);
        // Reached only when opening succeeded, which has to count as a failure.
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_NE(std::string(error.what()).find("Unexpected Content-Type 'application/json'"), std::string::npos);
    }
}

}  // namespace
}  // namespace lumara::arrow_ipc
