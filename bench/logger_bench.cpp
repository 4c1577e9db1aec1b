// Cost of the driver log: a call whose level is not admitted (one atomic read, no allocation), a written
// line (formatting, size query for rotation, write), and a written line while a connection's secrets are live
// (every line is then masked against them): a plain line, a provider's 2 KB JSON answer full of escapes, and
// a 16 KB line of near-misses (stretches that begin like a secret, in its encoded forms, and then differ).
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
std::vector<Zuro::Utils::Secrets::LiveSecret> ConnectionSecrets() {
    std::vector<Zuro::Utils::Secrets::LiveSecret> secrets;
    for (const char* value : {"p*~'!()\xC3\xA9+%&=;w ord", "client secret/1", "src-session-token/+9=review",
                              "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                              "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c2VyIn0.c2lnbmF0dXJl"}) {
        secrets.emplace_back(value);
    }
    return secrets;
}

void BM_LogWrittenLineWithLiveSecrets(benchmark::State& state) {
    LogDirectory directory;
    Logger logger;
    logger.Configure(Logger::INFO, directory.Path());
    const auto secrets = ConnectionSecrets();
    const std::string query_id = "5f1c2a3b-0000-4000-8000-000000000000";
    const int rows = 10000;
    for (auto _ : state) {
        logger.LogInfo(__FILE__, __LINE__, "Statement::Fetch", "Fetched rows:", rows, "query:", query_id);
    }
}
BENCHMARK(BM_LogWrittenLineWithLiveSecrets);

// An identity provider's refusal as the log quotes it: JSON with \u escapes, escaped quotes and slashes,
// percent-encoded addresses and HTML references, about 2 KB, quoting none of the secrets.
std::string JsonLineWithEscapes() {
    const std::string entry =
        R"({"error":"invalid_grant","error_description":"AADSTS50126: Caf\u00e9 r\u00e9sum\u00e9 &amp; &lt;user&gt; )"
        R"(at https:\/\/login.example\/t%2Fx%3Fa%3D1%26b%3D2 &#x27;refused&#39; =C3=A9 \x41 \' \n \"quoted\""},)";
    std::string line = "The provider said: [";
    while (line.size() < 2048) line += entry;
    return line + "]";
}

// 16 KB of stretches that begin like one of the live secrets (as typed, percent-encoded, as JSON and HTML
// write them) and stop short of standing for it.
std::string LineOfNearMisses() {
    const char* misses[] = {"p*~'!x ", "p%2A%7E%27%21x ", "client x ", "src-sesx ", "wJalrXx ", "eyJhbGx ",
                            "p*~&#39;!x ", "client%20x ", "src\\u002dsesx "};
    std::string line;
    for (std::size_t i = 0; line.size() < 16384; ++i) line += misses[i % std::size(misses)];
    return line;
}

void LogLongLineWithLiveSecrets(benchmark::State& state, const std::string& text) {
    LogDirectory directory;
    Logger logger;
    logger.Configure(Logger::INFO, directory.Path());
    const auto secrets = ConnectionSecrets();
    for (auto _ : state) logger.LogInfo(__FILE__, __LINE__, "IdentityProvider::Send", text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_LogJsonLineWithEscapesWithLiveSecrets(benchmark::State& state) {
    LogLongLineWithLiveSecrets(state, JsonLineWithEscapes());
}
BENCHMARK(BM_LogJsonLineWithEscapesWithLiveSecrets);

void BM_LogLineOfNearMissesWithLiveSecrets(benchmark::State& state) {
    LogLongLineWithLiveSecrets(state, LineOfNearMisses());
}
BENCHMARK(BM_LogLineOfNearMissesWithLiveSecrets);

// The same long lines written with no secret live: what the masking adds is the difference.
void BM_LogJsonLineWithEscapes(benchmark::State& state) {
    LogDirectory directory;
    Logger logger;
    logger.Configure(Logger::INFO, directory.Path());
    const std::string text = JsonLineWithEscapes();
    for (auto _ : state) logger.LogInfo(__FILE__, __LINE__, "IdentityProvider::Send", text);
}
BENCHMARK(BM_LogJsonLineWithEscapes);

}  // namespace

BENCHMARK_MAIN();
