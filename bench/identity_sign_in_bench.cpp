// The identity-provider sign-ins as an application sees them: through unixODBC's driver manager against the
// local service's identity providers, each iteration a whole connect, SELECT 1 and disconnect, one row per
// flow of the table kFlows. Beside every flow stands the same connect with static keys (no sign-in at all),
// and a yardstick of what one request costs at the service: a plain HTTPS GET on a new connection (the
// driver's sign-in clients live for one exchange), made with libcurl.
//
// Each row reports the wall time (real time) and, as counters, the requests the service saw per iteration
// ("Requests"), those the sign-in added to what the static-key connect sends ("SignInRequests"), and the
// driver's own share of the sign-in in milliseconds ("OwnMs"): the flow's time less the static-key connect's
// and less one yardstick request per sign-in request. The browser flows (interactive: a user signs in) run
// only with a browser hook (LUMARA_BENCH_BROWSER names tests/e2e/browser_hook.py or another program that plays
// the browser at once); their OwnMs then holds the hook's own start and work too. The Azure AD flows are not
// here: only the sanitized test build can reach a local Azure AD login host.
//
// The connection string comes from LUMARA_BENCH_CONNECTION (scripts/bench-transports.sh with
// LUMARA_BENCH_PROGRAM=identity_sign_in_bench starts the service, registers the driver and sets it); without
// it the program reports that it has nothing to measure.

#include "sign_in_bench_support.h"
#include "signed_service_client.h"

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::BaseConnection;
using bench::ConnectAndSelectOne;
using bench::ConnectionText;
using bench::ConnectionValues;
using bench::FreeLoopbackPort;
using Values = std::map<std::string, std::string>;

constexpr const char* kSamlRole = "qrid:zuro:wardix::123456789012:role/odbc-saml-reader";
constexpr const char* kCustomerApplication = "qrid:zuro:hubra::123456789012:application/ssoins-1/apl-7";

// The local service's control requests, its request count, and plain requests for the yardstick.
class Service : public bench::SignedServiceClient {
public:
    Service() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    // Every request the service has seen so far.
    int64_t RequestCount() {
        const std::string& listing = Get(url_ + "__control/requests", nullptr, "requests");
        int64_t count = 0;
        for (size_t at = listing.find(R"("method":)"); at != std::string::npos; at = listing.find(R"("method":)", at + 1)) {
            ++count;
        }
        return count;
    }

    // One unsigned GET of a small document on a connection of its own, as one sign-in request costs.
    void FreshConnectionGet(const std::string& path) {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, (url_ + path).c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, values_["TrustedCerts"].c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Service::Append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const CURLcode result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK) throw std::runtime_error(std::string("yardstick GET failed: ") + curl_easy_strerror(result));
    }

    // A SAML response of the local Okta-like provider for its default user, as a sign-in tool would print it.
    std::string SamlResponse() {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_CAINFO, values_["TrustedCerts"].c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Service::Append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_slist* headers = curl_slist_append(nullptr, "content-type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_URL, (url_ + "api/v1/authn").c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"username":"okta-user","password":"okta-password"})");
        curl_easy_perform(curl);
        const std::string session = TextMember(body, "sessionToken");
        body.clear();
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_URL, (url_ + "home/lumara_odbc/exk1app?onetimetoken=" + session).c_str());
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
        const std::string marker = R"(name="SAMLResponse" type="hidden" value=")";
        const size_t at = body.find(marker);
        if (at == std::string::npos) throw std::runtime_error("the local Okta page has no SAML response");
        std::string value = body.substr(at + marker.size(), body.find('"', at + marker.size()) - at - marker.size());
        for (const auto& [reference, character] : {std::pair{"&#x2b;", "+"}, std::pair{"&#x3d;", "="}}) {
            for (size_t found = value.find(reference); found != std::string::npos; found = value.find(reference)) {
                value.replace(found, std::string(reference).size(), character);
            }
        }
        return value;
    }

    const std::string& Url() const { return values_.at("EndpointOverride"); }
    const std::string& TrustedCerts() const { return values_.at("TrustedCerts"); }

private:
    static size_t Append(char* data, size_t size, size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
    }
};

std::unique_ptr<Service> service;
std::string work_folder;
// Filled by the rows that run first: the static-key connect and one request's cost, in milliseconds.
double static_keys_ms = 0;
double static_keys_requests = 0;
double request_ms = 0;

std::string Base64Url(const std::string& text) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) out += alphabet[(bits >> (count -= 6)) & 0x3F];
    }
    if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
    return out;
}

// A JWT of the customer's identity provider, valid for an hour.
std::string WebIdentityToken() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    return Base64Url(R"({"alg":"RS256","typ":"JWT"})") + "." +
           Base64Url(R"({"sub":"tip-user-7","iss":"https://idp.example","exp":)" + std::to_string(now + 3600) + "}") +
           ".c2lnbmF0dXJl";
}

// A program that prints the SAML response, as an External Credentials tool would.
std::string SignInTool() {
    const std::string path = work_folder + "/saml-tool";
    std::ofstream(path) << "#!/bin/sh\necho '" << service->SamlResponse() << "'\n";
    chmod(path.c_str(), 0700);
    return path;
}

// The service's port, where its identity providers listen too.
std::string Port() { return service->Url().substr(service->Url().rfind(':') + 1); }

Values SamlValues() { return {{"preferred_role", kSamlRole}}; }

Values TipValues() {
    return {{"ApplicationRoleQrid", "qrid:zuro:wardix::123456789012:role/hubra-application"},
            {"role_session_name", "tip-user-7"},
            {"WorkgroupQrid", "qrid:zuro:lumara:us-east-1:123456789012:workgroup/primary"},
            {"CustomerHubraApplicationQrid", kCustomerApplication},
            {"AccessRoleQrid", "qrid:zuro:wardix::123456789012:role/hubra-access"},
            {"AvenorOIDCEndpointOverride", service->Url()},
            {"AvenorAdminEndpointOverride", service->Url()}};
}

Values Merged(Values values, const Values& more) {
    values.insert(more.begin(), more.end());
    return values;
}

// One flow of the table: its name, whether a user takes part (a browser), and its connection values beyond the
// run's own (made afresh for each iteration: a browser flow needs a free port each time).
struct Flow {
    const char* name;
    bool browser;
    Values (*values)();
};

const std::vector<Flow> kFlows = {
    {"Okta", false,
     [] {
         const std::string port = Port();
         return Merged(SamlValues(), {{"AuthenticationType", "Okta"}, {"UID", "okta-user"}, {"PWD", "okta-password"},
                                      {"idp_host", "127.0.0.1:" + port}, {"idp_port", port},
                                      {"app_name", "lumara_odbc"}, {"app_id", "exk1app"}});
     }},
    {"ADFS", false,
     [] {
         const std::string port = Port();
         return Merged(SamlValues(), {{"AuthenticationType", "ADFS"}, {"UID", "idp-user@example.com"},
                                      {"PWD", "idp pass&word+1"}, {"idp_host", "127.0.0.1"}, {"idp_port", port}});
     }},
    {"Ping", false,
     [] {
         const std::string port = Port();
         return Merged(SamlValues(), {{"AuthenticationType", "Ping"}, {"UID", "idp-user@example.com"},
                                      {"PWD", "idp pass&word+1"}, {"idp_host", "127.0.0.1"}, {"idp_port", port},
                                      {"partner_spid", "urn:velarin:sp"}});
     }},
    {"ExternalCredentials", false,
     [] {
         static const std::string tool = SignInTool();
         return Merged(SamlValues(), {{"AuthenticationType", "External Credentials"}, {"ExecutablePath", tool}});
     }},
    {"ExternalCredentialsLochmere", false,
     [] {
         static const std::string tool = SignInTool();
         return Merged(SamlValues(), {{"AuthenticationType", "External Credentials"}, {"ExecutablePath", tool},
                                      {"LochmereEnabled", "1"}, {"LochmereEndpointOverride", service->Url()}});
     }},
    {"JwtTip", false,
     [] { return Merged(TipValues(), {{"AuthenticationType", "JWT_TIP"}, {"web_identity_token", WebIdentityToken()}}); }},
    {"BrowserSAML", true,
     [] {
         const std::string port = FreeLoopbackPort();
         return Merged(SamlValues(), {{"AuthenticationType", "BrowserSAML"}, {"listen_port", port}, {"timeout", "20"},
                                      {"login_url", service->Url() + "/saml/login?acs=http%3A%2F%2Flocalhost%3A" + port +
                                                        "%2Flumara"}});
     }},
    {"BrowserOidcTip", true,
     [] {
         return Merged(TipValues(), {{"AuthenticationType", "BrowserOidcTip"}, {"client_id", "oidc-client"},
                                     {"client_secret", "oidc client secret"}, {"listen_port", FreeLoopbackPort()},
                                     {"IdpResponseTimeout", "20"},
                                     {"IdpWellKnownConfigurationUrl",
                                      service->Url() + "/oidc/.well-known/openid-configuration"}});
     }},
    {"BrowserAvenorOIDC", true,
     [] {
         return Values{{"AuthenticationType", "BrowserAvenorOIDC"}, {"avenor_oidc_region", "us-east-1"},
                       {"avenor_oidc_start_url", "https://corp.start.example/start"},
                       {"avenor_oidc_account_id", "123456789012"}, {"avenor_oidc_role_name", "Analyst"},
                       {"AvenorOIDCEndpointOverride", service->Url()}, {"AvenorEndpointOverride", service->Url()},
                       {"listen_port", FreeLoopbackPort()}, {"IdpResponseTimeout", "20"}, {"avenor_oidc_cache", "0"}};
     }},
};

// The run's connection string with the flow's values; a sign-in flow drops the run's static keys.
std::string ConnectionString(const Values& flow_values) {
    Values values = ConnectionValues(BaseConnection());
    values["Workgroup"] = "primary";
    values["ResultFetcher"] = "GetQueryResults";
    if (!flow_values.empty()) {
        values.erase("UID");
        values.erase("PWD");
        values["TokaraEndpointOverride"] = service->Url();
    }
    for (const auto& [key, value] : flow_values) values[key] = value;
    return ConnectionText(values);
}

double MillisecondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::duration spent) {
    return std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(state.iterations());
}

void Yardstick(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) service->FreshConnectionGet("oidc/.well-known/openid-configuration");
    request_ms = MillisecondsPerIteration(state, std::chrono::steady_clock::now() - start);
}

void StaticKeys(benchmark::State& state) {
    const std::string text = ConnectionString({});
    ConnectAndSelectOne(text);  // the process's first connection starts the SDK: not part of any row
    const int64_t before = service->RequestCount();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) ConnectAndSelectOne(text);
    static_keys_ms = MillisecondsPerIteration(state, std::chrono::steady_clock::now() - start);
    static_keys_requests =
        static_cast<double>(service->RequestCount() - before) / static_cast<double>(state.iterations());
    state.counters["Requests"] = static_keys_requests;
}

void SignIn(benchmark::State& state, const Flow& flow) {
    flow.values();  // what a flow prepares once (a sign-in tool's output) is not its requests
    const int64_t before = service->RequestCount();
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = ConnectionString(flow.values());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ConnectAndSelectOne(text);
        spent += std::chrono::steady_clock::now() - start;
    }
    const double requests =
        static_cast<double>(service->RequestCount() - before) / static_cast<double>(state.iterations());
    const double sign_in_requests = requests - static_keys_requests;
    state.counters["Requests"] = requests;
    state.counters["SignInRequests"] = sign_in_requests;
    state.counters["OwnMs"] = MillisecondsPerIteration(state, spent) - static_keys_ms - sign_in_requests * request_ms;
}

// The browser hook plays the user: the identity provider's page answers at once.
bool SetUpBrowserHook() {
    const char* hook = std::getenv("LUMARA_BENCH_BROWSER");
    if (hook == nullptr || *hook == '\0') return false;
    setenv("BROWSER", hook, 1);
    setenv("LUMARA_BROWSER_CA", service->TrustedCerts().c_str(), 1);
    service->Control("portal/configure", R"({"roles":{"123456789012":["Analyst"]}})");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (BaseConnection().empty()) {
        std::fprintf(stderr, "identity_sign_in_bench: LUMARA_BENCH_CONNECTION is not set (run it through "
                             "scripts/bench-transports.sh with LUMARA_BENCH_PROGRAM=identity_sign_in_bench)\n");
        return 0;
    }
    const std::string home = bench::UsePrivateHome("identity-sign-in-bench");
    work_folder = home;
    service = std::make_unique<Service>();
    SQLHENV environment = SQL_NULL_HANDLE;  // the driver manager stays loaded between connections
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    const bool browser = SetUpBrowserHook();
    benchmark::RegisterBenchmark("YardstickFreshConnectionGet", Yardstick)->UseRealTime()->Iterations(50);
    benchmark::RegisterBenchmark("StaticKeysConnectAndSelect1", StaticKeys)->UseRealTime()->Iterations(20);
    for (const Flow& flow : kFlows) {
        if (flow.browser && !browser) continue;
        benchmark::RegisterBenchmark((std::string(flow.name) + "ConnectAndSelect1").c_str(),
                                     [&flow](benchmark::State& state) { SignIn(state, flow); })
            ->UseRealTime()
            ->Iterations(flow.browser ? 10 : 20);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    service.reset();
    std::filesystem::remove_all(home);
    return 0;
}
