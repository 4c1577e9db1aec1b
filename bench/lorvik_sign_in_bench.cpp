// The studio sign-in (AuthenticationType=LorvikWardix) as an application sees it: through unixODBC's driver
// manager against the local service, each iteration a whole connect, SELECT 1 and disconnect. It times
//   - a connect whose identity is new to the process (the connection-id cache is cold: ListConnections, then
//     GetConnection with the secret),
//   - a connect of an identity the process has met (the cached id: GetConnection only),
//   - 16 connects made at once by 16 threads with one new identity, which share one listing,
// beside a connect with the same keys as static keys (no lookup at all), the yardstick of what the sign-in
// adds. With a browser hook (LUMARA_BENCH_BROWSER names tests/e2e/browser_hook.py or another program that
// plays the user's browser) it times LorvikBrowserHubra too:
//   - a whole browser sign-in per connect (client registration, the browser, the callback, the token, the
//     redeem call, then the lookup: a new token is a new caller, so it lists),
//   - a connect that takes the portal token from its cache file (the redeem call and GetConnection only).
// Each row reports the wall time (real time) and, as counters, the data-governance requests of one iteration
// and the redeem calls; the local service counts them. A new identity is a key pair registered for the
// iteration.
//
// The connection string comes from LUMARA_BENCH_CONNECTION (scripts/bench-transports.sh with
// LUMARA_BENCH_PROGRAM=lorvik_sign_in_bench starts the service, registers the driver and sets it); without it
// the program reports that it has nothing to measure.

#include "sign_in_bench_support.h"
#include "signed_service_client.h"

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::BaseConnection;
using bench::ConnectAndSelectOne;
using bench::ConnectionText;
using bench::ConnectionValues;

constexpr int kConcurrentConnects = 16;

// The local service's control requests, and how many data-governance requests of each operation it saw.
class ServiceControl : public bench::SignedServiceClient {
public:
    // A key pair the service accepts from now on: a new identity for the connection-id cache.
    std::pair<std::string, std::string> NewIdentity() {
        const std::string key = "AKIDLORVIK" + std::to_string(++identities_);
        const std::string secret = "lorvik bench secret " + std::to_string(identities_);
        Control("credentials", R"({"accessKeyId":")" + key + R"(","secretKey":")" + secret + R"("})");
        return {key, secret};
    }

    struct Counts {
        int64_t list_connections;
        int64_t get_connection;
        int64_t redeem;
    };
    // The ListConnections, GetConnection and redeem requests seen so far.
    Counts Requests() {
        const std::string governance = Get(url_ + "__control/data_governance/requests", nullptr, "requests");
        const std::string& identity = Get(url_ + "__control/identity_oidc/requests", nullptr, "requests");
        return {Occurrences(governance, R"("operation":"ListConnections")"),
                Occurrences(governance, R"("operation":"GetConnection")"),
                Occurrences(identity, R"("path":"/avenor/redeem-token")")};
    }

    const std::string& Url() const { return values_.at("EndpointOverride"); }
    const std::string& Region() const { return values_.at("ZuroRegion"); }

private:
    static int64_t Occurrences(const std::string& text, const std::string& what) {
        int64_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }

    int identities_ = 0;
};

std::unique_ptr<ServiceControl> service;

enum class SignIn { kStaticKeys, kLorvikWardix, kLorvikBrowserHubra };

// The run's connection string with the keys replaced and, for a studio sign-in, its settings added.
std::string ConnectionString(const std::pair<std::string, std::string>& keys, SignIn sign_in,
                             const char* portal_token_cache = "1") {
    std::map<std::string, std::string> values = ConnectionValues(BaseConnection());
    values["UID"] = keys.first;
    values["PWD"] = keys.second;
    values["Workgroup"] = "primary";
    if (sign_in != SignIn::kStaticKeys) {
        values["LorvikDomainId"] = "dzd_local";
        values["LorvikDomainRegion"] = service->Region();
        values["LorvikProjectId"] = "project-1";
        values["LorvikEndpointOverride"] = service->Url();
        values["EnableConnectionCaching"] = "1";
    }
    if (sign_in == SignIn::kLorvikWardix) values["AuthenticationType"] = "LorvikWardix";
    if (sign_in == SignIn::kLorvikBrowserHubra) {
        values["AuthenticationType"] = "LorvikBrowserHubra";
        values["avenor_oidc_start_url"] = "https://corp.start.example/start";
        values["avenor_oidc_region"] = "us-east-1";
        values["AvenorOIDCEndpointOverride"] = service->Url();
        values["avenor_oidc_cache"] = portal_token_cache;
        values["listen_port"] = bench::FreeLoopbackPort();
    }
    return ConnectionText(values);
}

// The data-governance requests of the timed part, per iteration.
class RequestCounter {
public:
    RequestCounter() : before_(service->Requests()) {}
    void Report(benchmark::State& state) const {
        const ServiceControl::Counts after = service->Requests();
        const double iterations = static_cast<double>(state.iterations());
        state.counters["ListConnections"] =
            static_cast<double>(after.list_connections - before_.list_connections) / iterations;
        state.counters["GetConnection"] =
            static_cast<double>(after.get_connection - before_.get_connection) / iterations;
        state.counters["Redeem"] = static_cast<double>(after.redeem - before_.redeem) / iterations;
    }

private:
    ServiceControl::Counts before_;
};

// Connects with one connection string, after one that is not timed: it starts the SDK and leaves behind what
// the row reuses (the cached connection id, the portal token in its cache file).
void RepeatedConnects(benchmark::State& state, const std::string& text) {
    ConnectAndSelectOne(text);
    const RequestCounter counter;
    for (auto _ : state) ConnectAndSelectOne(text);
    counter.Report(state);
}

// One LorvikWardix connection string of a new identity per iteration.
std::vector<std::string> NewIdentities(const benchmark::State& state) {
    std::vector<std::string> texts;
    for (int64_t i = 0; i < state.max_iterations; ++i) {
        texts.push_back(ConnectionString(service->NewIdentity(), SignIn::kLorvikWardix));
    }
    return texts;
}

void StaticKeys(benchmark::State& state) {
    RepeatedConnects(state, ConnectionString(service->NewIdentity(), SignIn::kStaticKeys));
}

void LorvikWardixNewIdentity(benchmark::State& state) {
    const std::vector<std::string> texts = NewIdentities(state);
    const RequestCounter counter;
    size_t next = 0;
    for (auto _ : state) ConnectAndSelectOne(texts[next++]);
    counter.Report(state);
}

void LorvikWardixKnownIdentity(benchmark::State& state) {
    RepeatedConnects(state, ConnectionString(service->NewIdentity(), SignIn::kLorvikWardix));
}

void SixteenConcurrentLorvikWardixConnects(benchmark::State& state) {
    const std::vector<std::string> texts = NewIdentities(state);
    const RequestCounter counter;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& text = texts[next++];
        std::vector<std::thread> threads;
        std::vector<std::string> failures(kConcurrentConnects);
        for (int i = 0; i < kConcurrentConnects; ++i) {
            threads.emplace_back([&text, &failures, i] {
                try {
                    ConnectAndSelectOne(text);
                } catch (const std::exception& error) {
                    failures[i] = error.what();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (const auto& failure : failures) {
            if (!failure.empty()) throw std::runtime_error(failure);
        }
    }
    counter.Report(state);
}

void LorvikBrowserHubraBrowserSignIn(benchmark::State& state) {
    RepeatedConnects(state, ConnectionString(service->NewIdentity(), SignIn::kLorvikBrowserHubra, "0"));
}

void LorvikBrowserHubraCachedPortalToken(benchmark::State& state) {
    RepeatedConnects(state, ConnectionString(service->NewIdentity(), SignIn::kLorvikBrowserHubra, "1"));
}

// The browser hook plays the user: the portal's page answers at once, so a row times the driver's own share.
bool SetUpBrowserHook() {
    const char* hook = std::getenv("LUMARA_BENCH_BROWSER");
    if (hook == nullptr || *hook == '\0') return false;
    setenv("BROWSER", hook, 1);
    setenv("LUMARA_BROWSER_CA", ConnectionValues(BaseConnection())["TrustedCerts"].c_str(), 1);
    // The portal redeems tokens for the studio's domain.
    service->Control("identity_oidc/configure", R"({"domainId":"dzd_local"})");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (BaseConnection().empty()) {
        std::fprintf(stderr,
                     "lorvik_sign_in_bench: LUMARA_BENCH_CONNECTION is not set (run it through "
                     "scripts/bench-transports.sh with LUMARA_BENCH_PROGRAM=lorvik_sign_in_bench)\n");
        return 0;
    }
    const std::string home = bench::UsePrivateHome("lorvik-sign-in-bench");
    service = std::make_unique<ServiceControl>();
    SQLHENV environment = SQL_NULL_HANDLE;  // the driver manager stays loaded between connections
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    benchmark::RegisterBenchmark("StaticKeysConnectAndSelect1", StaticKeys)->UseRealTime()->Iterations(20);
    benchmark::RegisterBenchmark("LorvikWardixNewIdentityConnectAndSelect1", LorvikWardixNewIdentity)
        ->UseRealTime()
        ->Iterations(20);
    benchmark::RegisterBenchmark("LorvikWardixKnownIdentityConnectAndSelect1", LorvikWardixKnownIdentity)
        ->UseRealTime()
        ->Iterations(20);
    benchmark::RegisterBenchmark("SixteenConcurrentLorvikWardixConnects", SixteenConcurrentLorvikWardixConnects)
        ->UseRealTime()
        ->Iterations(5);
    if (SetUpBrowserHook()) {
        benchmark::RegisterBenchmark("LorvikBrowserHubraBrowserSignInConnectAndSelect1",
                                     LorvikBrowserHubraBrowserSignIn)
            ->UseRealTime()
            ->Iterations(10);
        benchmark::RegisterBenchmark("LorvikBrowserHubraCachedPortalTokenConnectAndSelect1",
                                     LorvikBrowserHubraCachedPortalToken)
            ->UseRealTime()
            ->Iterations(20);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    service.reset();
    std::filesystem::remove_all(home);
    return 0;
}
