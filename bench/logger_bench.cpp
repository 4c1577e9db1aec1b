// Cost of the driver log: a call whose level is not admitted (one atomic read, no allocation), a written
// line (formatting, size query for rotation, write), and a written line while a connection's secrets are live
// (every line is then masked against them): a plain line, a provider's 2 KB JSON answer full of escapes, and
// a 16 KB line of near-misses (stretches that begin like a secret, in its encoded forms, and then differ).
// Then what long secrets cost the masking: a secret of 4 KB to 1 MiB (a SAML response) becoming live and the
// first line masked against it (the matcher is built then; "peak_bytes" is the heap it takes), a short line
// after a 64 KB one, and a provider's 16 MiB refusal made fit for a diagnostic.
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/core/logger.h"

#include "sdk/core/utils/secrets/live_secrets.h"

#include "bench/counting_allocator.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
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
                              "LumaraSampleSecret/Zuro+Tokara+StrovaKey",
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
    const char* misses[] = {"p*~'!x ", "p%2A%7E%27%21x ", "client x ", "src-sesx ", "LumaraSx ", "eyJhbGx ",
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

// A token of `length` characters, a digit or a sign every few of them, none of its stretches repeated: a long
// secret as a SAML response's base64 or a large token is.
std::string LongSecret(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string secret;
    secret.reserve(length);
    uint64_t state = 0x2545F4914F6CDD1DULL;
    while (secret.size() < length) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        secret += kAlphabet[state >> 58];
    }
    return secret;
}

void BM_FirstLineAfterALongSecretBecomesLive(benchmark::State& state) {
    const std::string secret = LongSecret(static_cast<std::size_t>(state.range(0)));
    const std::string line = "Statement::Fetch Fetched rows: 10000 query: 5f1c2a3b-0000-4000-8000-000000000000";
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t before = bench::RestartPeakBytes();
        {
            const Zuro::Utils::Secrets::LiveSecret live(secret);
            benchmark::DoNotOptimize(Zuro::Utils::Secrets::Masked(line));
        }
        peak = std::max(peak, bench::peak_bytes.load() - before);
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_secret_byte"] = static_cast<double>(peak) / static_cast<double>(secret.size());
}
BENCHMARK(BM_FirstLineAfterALongSecretBecomesLive)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A short line masked after a 64 KB one: costs what a short line costs, whatever came before it.
void BM_ShortLineAfterALongLineWithLiveSecrets(benchmark::State& state) {
    const auto secrets = ConnectionSecrets();
    const std::string line = "Statement::Fetch Fetched rows: 10000 query: 5f1c2a3b-0000-4000-8000-000000000000";
    benchmark::DoNotOptimize(Zuro::Utils::Secrets::Masked(std::string(65536, 'x')));
    for (auto _ : state) benchmark::DoNotOptimize(Zuro::Utils::Secrets::Masked(line));
}
BENCHMARK(BM_ShortLineAfterALongLineWithLiveSecrets)->Unit(benchmark::kMicrosecond);

void BM_ShortLineWithLiveSecrets(benchmark::State& state) {
    const auto secrets = ConnectionSecrets();
    const std::string line = "Statement::Fetch Fetched rows: 10000 query: 5f1c2a3b-0000-4000-8000-000000000000";
    for (auto _ : state) benchmark::DoNotOptimize(Zuro::Utils::Secrets::Masked(line));
}
BENCHMARK(BM_ShortLineWithLiveSecrets)->Unit(benchmark::kMicrosecond);

// A provider's refusal of 16 MiB quoting the password, with the connection's secrets live.
void BM_ProviderTextOfA16MiBRefusal(benchmark::State& state) {
    const auto secrets = ConnectionSecrets();
    const ::ConnectionSecrets connection(std::vector<std::string>{"p*~'!()\xC3\xA9+%&=;w ord"});
    std::string said = "AADSTS50126: invalid password p*~'!()\xC3\xA9+%&=;w ord ";
    said.resize(16 << 20, 'x');
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t before = bench::RestartPeakBytes();
        benchmark::DoNotOptimize(ProviderTextForDiagnostic(said, connection));
        peak = std::max(peak, bench::peak_bytes.load() - before);
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_ProviderTextOfA16MiBRefusal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
