// Cost of the driver log: a call whose level is not admitted (one atomic read, no allocation), a written
// line (formatting, size query for rotation, write), and a written line while a connection's secrets are live
// (every line is then masked against them).
#include "src/lib/core/logger.h"

#include "sdk/core/utils/secrets/live_secrets.h"

#include "bench/counting_allocator.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class LogDirectory {
public:
    LogDirectory() {
        char pattern[] = "/tmp/lumara_logger_bench_XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~LogDirectory() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void BM_LogBelowLevel(benchmark::State& state) {
    LogDirectory directory;
    Logger logger;
    logger.Configure(Logger::WARN, directory.Path());
    const std::string query_id = "5f1c2a3b-0000-4000-8000-000000000000";
    const int rows = 10000;
    const uint64_t before = bench::allocations.load();
    for (auto _ : state) {
        logger.LogDebug(__FILE__, __LINE__, "Statement::Fetch", "Fetched rows:", rows, "query:", query_id);
    }
    const uint64_t allocated = bench::allocations.load() - before;
    state.counters["allocations"] = static_cast<double>(allocated);
    if (allocated != 0) state.SkipWithError("a log call below the level allocated");
}
BENCHMARK(BM_LogBelowLevel);

void BM_LogWrittenLine(benchmark::State& state) {
    LogDirectory directory;
    Logger logger;
    logger.Configure(Logger::INFO, directory.Path());
    const std::string query_id = "5f1c2a3b-0000-4000-8000-000000000000";
    const int rows = 10000;
    for (auto _ : state) {
        logger.LogInfo(__FILE__, __LINE__, "Statement::Fetch", "Fetched rows:", rows, "query:", query_id);
    }
}
BENCHMARK(BM_LogWrittenLine);

// As an open connection holds them: a password, a client secret, a session token, a secret key and a web
// identity token.
void BM_LogWrittenLineWithLiveSecrets(benchmark::State& state) {
    LogDirectory directory;
    Logger logger;
    logger.Configure(Logger::INFO, directory.Path());
    std::vector<Zuro::Utils::Secrets::LiveSecret> secrets;
    for (const char* value : {"p*~'!()\xC3\xA9+%&=;w ord", "client secret/1", "src-session-token/+9=review",
                              "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                              "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c2VyIn0.c2lnbmF0dXJl"}) {
        secrets.emplace_back(value);
    }
    const std::string query_id = "5f1c2a3b-0000-4000-8000-000000000000";
    const int rows = 10000;
    for (auto _ : state) {
        logger.LogInfo(__FILE__, __LINE__, "Statement::Fetch", "Fetched rows:", rows, "query:", query_id);
    }
}
BENCHMARK(BM_LogWrittenLineWithLiveSecrets);

}  // namespace

BENCHMARK_MAIN();
