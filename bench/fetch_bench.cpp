// Rows per second through the statement's fetch path: one million rows of ten mixed columns from an in-memory
// result, read into bound columns (rowsets of 1 and 1000 rows, bound column-wise and row-wise, and every column
// bound as text) and cell by cell through SQLGetData. Each row is parsed from its cell texts as a service result would
// be, so the figures include the column holders' parsing as well as the conversions. The peer is the same rows parsed
// straight from the same texts into the same buffers by a plain loop, the floor any fetch path stands on; the fixed
// cost of one SQLGetData call is measured on its own, and 8 threads on 8 statements beside one. The text reads'
// peer copies the same texts into the same character buffers.

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/transports/in_memory_result_fetcher.h"

namespace {

using lumara::query::syntax::kTrinoTypeVocabulary;

template <typename T>
T& FromHandle(SQLHANDLE handle) {
    return *static_cast<T*>(static_cast<OdbcHandle*>(handle));
}

std::vector<ColumnInfo> MixedColumns() {
    return {
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "id", "integer", 10),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "big", "bigint", 19),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "ratio", "double", 53),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "name", "varchar", 2147483647),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "code", "varchar(10)", 10),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "amount", "decimal(12,2)", 12, 2),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "day", "date"),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "at", "timestamp(3)", 3),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "flag", "boolean"),
        DescribeColumnFromTypeText(kTrinoTypeVocabulary, "small", "smallint", 5),
    };
}

std::vector<InMemoryResultFetcher::Row> MixedRows() {
    std::vector<InMemoryResultFetcher::Row> rows;
    for (int n = 0; n < 64; ++n) {
        const std::string digit = std::to_string(n % 10);
        rows.push_back({std::to_string(1000 + n), std::to_string(9'000'000'000LL + n), "3.25", "customer " + digit,
                        "C-" + digit, "1234.5" + digit, "2024-02-1" + digit, "2024-02-1" + digit + " 12:34:56.789",
                        n % 2 == 0 ? "true" : "false", std::to_string(n)});
        if (n % 16 == 15) rows.back()[3] = std::nullopt;
    }
    return rows;
}

// The C types the benchmarks read the ten columns as.
constexpr SQLSMALLINT kCTypes[] = {SQL_C_SLONG, SQL_C_SBIGINT,   SQL_C_DOUBLE,         SQL_C_CHAR, SQL_C_CHAR,
                                   SQL_C_CHAR,  SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, SQL_C_BIT,  SQL_C_SSHORT};

// One row of the row-wise binding, a value and its length for each column.
struct BoundRow {
    SQLINTEGER id;
    SQLLEN id_length;
    SQLBIGINT big;
    SQLLEN big_length;
    SQLDOUBLE ratio;
    SQLLEN ratio_length;
    char name[32];
    SQLLEN name_length;
    char code[16];
    SQLLEN code_length;
    char amount[24];
    SQLLEN amount_length;
    SQL_DATE_STRUCT day;
    SQLLEN day_length;
    SQL_TIMESTAMP_STRUCT at;
    SQLLEN at_length;
    unsigned char flag;
    SQLLEN flag_length;
    SQLSMALLINT small;
    SQLLEN small_length;
};

// Buffer size of each column in the column-wise binding and the SQLGetData reads.
constexpr SQLLEN kBufferSizes[] = {sizeof(SQLINTEGER),
                                   sizeof(SQLBIGINT),
                                   sizeof(SQLDOUBLE),
                                   32,
                                   16,
                                   24,
                                   sizeof(SQL_DATE_STRUCT),
                                   sizeof(SQL_TIMESTAMP_STRUCT),
                                   1,
                                   sizeof(SQLSMALLINT)};
constexpr int kColumns = 10;

// An application with one statement whose result is `rows` mixed rows, installed anew for every pass.
class FetchFixture {
public:
    explicit FetchFixture(EngineKind engine = EngineKind::kTrino) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
        Connection& connection = FromHandle<Connection>(connection_);
        connection.GetSettings().SetResolvedEngine(engine);
        // A statement without services: its results are installed directly, and it registers its handle, so
        // the exported functions reach it as an application's statement.
        statement_object_ = std::make_unique<Statement>(connection, nullptr, nullptr, nullptr);
        statement_ = statement_object_->GetHandle();
    }
    ~FetchFixture() {
        statement_object_.reset();
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    FetchFixture(const FetchFixture&) = delete;
    FetchFixture& operator=(const FetchFixture&) = delete;

    SQLHSTMT statement() const { return statement_; }

    void InstallResult(uint64_t rows) {
        Statement& statement = FromHandle<Statement>(statement_);
        auto fetcher = std::make_unique<InMemoryResultFetcher>(
            nullptr, statement.GetDescriptor(Descriptor::Kind::kImplementationRow),
            FromHandle<Connection>(connection_).GetSettings().GetResolvedEngine(), MixedColumns(), MixedRows());
        fetcher->RepeatRowsUpTo(rows);
        statement.InstallResultFetcher(std::move(fetcher));
    }

    void SetRowset(SQLULEN size, SQLULEN bind_type) {
        SQLSetStmtAttr(statement_, SQL_ATTR_MAX_ROWS, nullptr, 0);
        SQLHDESC ard = SQL_NULL_HANDLE;
        SQLGetStmtAttr(statement_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
        SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0);
        SQLSetDescField(ard, 0, SQL_DESC_BIND_TYPE, reinterpret_cast<SQLPOINTER>(bind_type), 0);
    }

private:
    SQLHENV environment_ = SQL_NULL_HANDLE;
    SQLHDBC connection_ = SQL_NULL_HANDLE;
    std::unique_ptr<Statement> statement_object_;
    SQLHSTMT statement_ = SQL_NULL_HANDLE;
};

// Fetches until the result ends; the number of rows read.
uint64_t FetchAll(SQLHSTMT statement) {
    SQLULEN fetched = 0;
    SQLHDESC ird = SQL_NULL_HANDLE;
    SQLGetStmtAttr(statement, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr);
    SQLSetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &fetched, 0);
    uint64_t rows = 0;
    for (SQLRETURN result = SQLFetch(statement); SQL_SUCCEEDED(result); result = SQLFetch(statement)) {
        rows += fetched;
    }
    return rows;
}

void ReportRows(benchmark::State& state, uint64_t rows) {
    state.SetItemsProcessed(static_cast<int64_t>(rows));
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_FetchColumnWise(benchmark::State& state) {
    const auto rows = static_cast<uint64_t>(state.range(0));
    const auto rowset = static_cast<SQLULEN>(state.range(1));
    FetchFixture fixture;
    fixture.SetRowset(rowset, SQL_BIND_BY_COLUMN);
    std::vector<std::vector<char>> buffers(kColumns);
    std::vector<std::vector<SQLLEN>> lengths(kColumns, std::vector<SQLLEN>(rowset));
    for (int column = 0; column < kColumns; ++column) {
        buffers[column].resize(static_cast<std::size_t>(kBufferSizes[column]) * rowset);
        SQLBindCol(fixture.statement(), static_cast<SQLUSMALLINT>(column + 1), kCTypes[column], buffers[column].data(),
                   kBufferSizes[column], lengths[column].data());
    }
    uint64_t total = 0;
    for (auto _ : state) {
        fixture.InstallResult(rows);
        total += FetchAll(fixture.statement());
    }
    ReportRows(state, total);
}

// Every column bound as text, column-wise, as a reporting tool binds them: each cell is written into the
// application's buffer as characters. The engine (range(2): 0 Trino, 1 DuckDB) decides whether temporal cells
// keep the service's text and how many fraction digits timestamps show.
void BM_FetchAsText(benchmark::State& state) {
    constexpr SQLLEN kWidth = 64;
    const auto rows = static_cast<uint64_t>(state.range(0));
    const auto rowset = static_cast<SQLULEN>(state.range(1));
    FetchFixture fixture(state.range(2) == 0 ? EngineKind::kTrino : EngineKind::kDuckDb);
    fixture.SetRowset(rowset, SQL_BIND_BY_COLUMN);
    std::vector<char> data(static_cast<std::size_t>(kColumns * kWidth) * rowset);
    std::vector<SQLLEN> lengths(static_cast<std::size_t>(kColumns) * rowset);
    for (int column = 0; column < kColumns; ++column) {
        SQLBindCol(fixture.statement(), static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR,
                   &data[static_cast<std::size_t>(column * kWidth) * rowset], kWidth, &lengths[column * rowset]);
    }
    uint64_t total = 0;
    for (auto _ : state) {
        fixture.InstallResult(rows);
        total += FetchAll(fixture.statement());
    }
    ReportRows(state, total);
}

void BM_FetchRowWise(benchmark::State& state) {
    const auto rows = static_cast<uint64_t>(state.range(0));
    const auto rowset = static_cast<SQLULEN>(state.range(1));
    FetchFixture fixture;
    fixture.SetRowset(rowset, sizeof(BoundRow));
    std::vector<BoundRow> bound(rowset);
    BoundRow& first = bound.front();
    void* values[kColumns] = {&first.id,    &first.big, &first.ratio, first.name,  first.code,
                              first.amount, &first.day, &first.at,    &first.flag, &first.small};
    SQLLEN* row_lengths[kColumns] = {&first.id_length,   &first.big_length,    &first.ratio_length, &first.name_length,
                                     &first.code_length, &first.amount_length, &first.day_length,   &first.at_length,
                                     &first.flag_length, &first.small_length};
    for (int column = 0; column < kColumns; ++column) {
        SQLBindCol(fixture.statement(), static_cast<SQLUSMALLINT>(column + 1), kCTypes[column], values[column],
                   kBufferSizes[column], row_lengths[column]);
    }
    uint64_t total = 0;
    for (auto _ : state) {
        fixture.InstallResult(rows);
        total += FetchAll(fixture.statement());
    }
    ReportRows(state, total);
}

void BM_GetData(benchmark::State& state) {
    const auto rows = static_cast<uint64_t>(state.range(0));
    FetchFixture fixture;
    fixture.SetRowset(1, SQL_BIND_BY_COLUMN);
    alignas(8) char buffer[64];
    SQLLEN length = 0;
    uint64_t total = 0;
    for (auto _ : state) {
        fixture.InstallResult(rows);
        while (SQL_SUCCEEDED(SQLFetch(fixture.statement()))) {
            for (int column = 0; column < kColumns; ++column) {
                SQLGetData(fixture.statement(), static_cast<SQLUSMALLINT>(column + 1), kCTypes[column], buffer,
                           kBufferSizes[column], &length);
            }
            benchmark::DoNotOptimize(buffer);
            ++total;
        }
    }
    ReportRows(state, total);
}

// Each thread reads its own statement, rowset of 1, ten columns bound: the total rate of 8 threads against
// one shows whether calls on different handles wait for each other.
void BM_FetchThreads(benchmark::State& state) {
    const auto rows = static_cast<uint64_t>(state.range(0));
    FetchFixture fixture;
    fixture.SetRowset(1, SQL_BIND_BY_COLUMN);
    std::vector<std::vector<char>> buffers(kColumns);
    std::vector<SQLLEN> lengths(kColumns);
    for (int column = 0; column < kColumns; ++column) {
        buffers[column].resize(static_cast<std::size_t>(kBufferSizes[column]));
        SQLBindCol(fixture.statement(), static_cast<SQLUSMALLINT>(column + 1), kCTypes[column], buffers[column].data(),
                   kBufferSizes[column], &lengths[column]);
    }
    uint64_t total = 0;
    for (auto _ : state) {
        fixture.InstallResult(rows);
        total += FetchAll(fixture.statement());
    }
    ReportRows(state, total);
    // The rates above are each thread's own; this one is what all threads read together per second of wall
    // time (the framework sums a counter over the threads and divides by their summed time, hence the factor).
    state.counters["all_threads_rows_per_second"] =
        benchmark::Counter(static_cast<double>(total) * state.threads(), benchmark::Counter::kIsRate);
}

// The fixed cost of a call: the same integer cell read again and again, in nanoseconds per call.
void BM_GetDataFixedCost(benchmark::State& state) {
    FetchFixture fixture;
    fixture.SetRowset(1, SQL_BIND_BY_COLUMN);
    fixture.InstallResult(1);
    SQLFetch(fixture.statement());
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    for (auto _ : state) {
        SQLGetData(fixture.statement(), 1, SQL_C_SLONG, &value, sizeof value, &length);
        benchmark::DoNotOptimize(value);
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Digits of a fixed-width field of a date or timestamp text.
template <typename T>
T Field(const std::string& text, std::size_t at, std::size_t width) {
    T value = 0;
    std::from_chars(text.data() + at, text.data() + at + width, value);
    return value;
}

void CopyText(const std::string& text, char* out, std::size_t capacity, SQLLEN& length) {
    const std::size_t count = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    length = static_cast<SQLLEN>(text.size());
}

// The peer of the text reads: every cell's text copied into column-wise character buffers by a plain loop.
void BM_PeerTextCopyLoop(benchmark::State& state) {
    constexpr std::size_t kWidth = 64;
    constexpr std::size_t kRowset = 1000;
    const auto rows = static_cast<uint64_t>(state.range(0));
    const std::vector<InMemoryResultFetcher::Row> source = MixedRows();
    std::vector<char> data(kColumns * kWidth * kRowset);
    std::vector<SQLLEN> lengths(kColumns * kRowset);
    uint64_t total = 0;
    for (auto _ : state) {
        for (uint64_t n = 0; n < rows; ++n) {
            const InMemoryResultFetcher::Row& cells = source[n % source.size()];
            const std::size_t slot = n % kRowset;
            for (std::size_t column = 0; column < kColumns; ++column) {
                SQLLEN& length = lengths[column * kRowset + slot];
                if (cells[column]) {
                    CopyText(*cells[column], &data[(column * kRowset + slot) * kWidth], kWidth, length);
                } else {
                    length = SQL_NULL_DATA;
                }
            }
            benchmark::DoNotOptimize(data.data());
        }
        total += rows;
    }
    ReportRows(state, total);
}

// The peer: the rows parsed straight from their texts into row-wise buffers by a loop that knows the
// column types in advance, with no descriptors, diagnostics or conversions table.
void BM_PeerPlainLoop(benchmark::State& state) {
    const auto rows = static_cast<uint64_t>(state.range(0));
    const std::vector<InMemoryResultFetcher::Row> source = MixedRows();
    BoundRow row{};
    uint64_t total = 0;
    for (auto _ : state) {
        for (uint64_t n = 0; n < rows; ++n) {
            const InMemoryResultFetcher::Row& cells = source[n % source.size()];
            const std::string& id = *cells[0];
            std::from_chars(id.data(), id.data() + id.size(), row.id);
            const std::string& big = *cells[1];
            std::from_chars(big.data(), big.data() + big.size(), row.big);
            const std::string& ratio = *cells[2];
            std::from_chars(ratio.data(), ratio.data() + ratio.size(), row.ratio);
            if (cells[3]) {
                CopyText(*cells[3], row.name, sizeof row.name, row.name_length);
            } else {
                row.name_length = SQL_NULL_DATA;
            }
            CopyText(*cells[4], row.code, sizeof row.code, row.code_length);
            CopyText(*cells[5], row.amount, sizeof row.amount, row.amount_length);
            const std::string& day = *cells[6];
            row.day = {Field<SQLSMALLINT>(day, 0, 4), Field<SQLUSMALLINT>(day, 5, 2), Field<SQLUSMALLINT>(day, 8, 2)};
            const std::string& at = *cells[7];
            row.at = {Field<SQLSMALLINT>(at, 0, 4),
                      Field<SQLUSMALLINT>(at, 5, 2),
                      Field<SQLUSMALLINT>(at, 8, 2),
                      Field<SQLUSMALLINT>(at, 11, 2),
                      Field<SQLUSMALLINT>(at, 14, 2),
                      Field<SQLUSMALLINT>(at, 17, 2),
                      Field<SQLUINTEGER>(at, 20, 3) * 1'000'000};
            row.flag = *cells[8] == "true" ? 1 : 0;
            const std::string& small = *cells[9];
            std::from_chars(small.data(), small.data() + small.size(), row.small);
            benchmark::DoNotOptimize(row);
        }
        total += rows;
    }
    ReportRows(state, total);
}

constexpr int64_t kRows = 1'000'000;

}  // namespace

BENCHMARK(BM_FetchColumnWise)->Args({kRows, 1})->Args({kRows, 1000})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FetchAsText)->Args({kRows, 1000, 0})->Args({kRows, 1000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeerTextCopyLoop)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FetchRowWise)->Args({kRows, 1})->Args({kRows, 1000})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetData)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetDataFixedCost)->Iterations(5'000'000);
BENCHMARK(BM_PeerPlainLoop)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FetchThreads)
    ->Arg(kRows / 4)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
