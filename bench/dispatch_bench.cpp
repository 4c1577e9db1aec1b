// Cost of one dispatched ODBC call: the registry lookup, the diagnostics reset and the closure, on a valid
// environment handle and on a value the registry does not hold, from one and from eight threads.

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

namespace {

void BM_DispatchValidHandle(benchmark::State& state) {
    // One environment per thread: a handle's diagnostics belong to the thread running a call on it.
    SQLHENV environment = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLUINTEGER version = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SQLGetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
}
BENCHMARK(BM_DispatchValidHandle)->Threads(1)->Threads(8)->UseRealTime();

void BM_DispatchInvalidHandle(benchmark::State& state) {
    int not_a_handle = 0;
    SQLUINTEGER version = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SQLGetEnvAttr(&not_a_handle, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
    }
}
BENCHMARK(BM_DispatchInvalidHandle)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
