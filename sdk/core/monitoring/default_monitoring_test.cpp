/*
 * Drives the built-in monitor's events by hand and checks the datagrams that reach a local UDP
 * agent. Helper functions build the request and the outcomes; a test starts a call, passes the
 * returned context to the attempt events and ends with OnFinish, which releases it. Records are
 * then read in the order they were sent, the attempts before the call. The later tests cover how
 * the factory weighs profile against environment, what a host without an address leads to, and
 * where the manager puts the built-in monitor in its list.
 */
#include "sdk/core/monitoring/default_monitoring.h"

#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/monitoring/testing/udp_agent.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Zuro::Monitoring {
namespace {

using Client::CoreErrors;
using Client::ZUROError;
using Client::Testing::ScopedEnvironment;
using Client::Testing::ScopedLogCapture;
using Agent = Testing::UdpAgent;

// A distinctive text that SignedRequest puts in the security token header, so that a search of the
// datagrams and the log shows whether it got out.
constexpr char kSessionToken[] = "FQoGZXIvYXdzEJr//////////wEaDSessionTokenSecret";

// A datagram that does not parse is printed whole, and the test carries on, since EXPECT does not
// end it.
Utils::Json::JsonValue Parse(const std::string& datagram) {
    Utils::Json::JsonValue record(datagram);
    EXPECT_TRUE(record.WasParseSuccessful()) << datagram;
    return record;
}

// Carries the values the records are expected to repeat: user agent, host, signing region and
// access key. The URI also has a port and a path, which must not show up in "Fqdn", and the
// session token must not show up at all.
std::shared_ptr<Http::HttpRequest> SignedRequest(const std::string& userAgent = "lumara-odbc/2.0 os/Linux") {
    auto request = std::make_shared<Http::Standard::StandardHttpRequest>(
        Http::URI("https://lumara.eu-west-1.zuro.example:8443/query"), Http::HttpMethod::HTTP_POST);
    request->SetHeaderValue(Http::USER_AGENT_HEADER, userAgent);
    request->SetHeaderValue(Http::ZURO_SECURITY_TOKEN, kSessionToken);
    request->SetSigningRegion("eu-west-1");
    request->SetSigningAccessKey("ZKIDEXAMPLE");
    return request;
}

// Sets two of the id headers and leaves out "x-vlr-request-id", so that a test can check that a
// missing header gives no key in the record.
HttpResponseOutcome Succeeded(const std::shared_ptr<Http::HttpRequest>& request) {
    auto response = std::make_shared<Http::Standard::StandardHttpResponse>(request);
    response->SetResponseCode(Http::HttpResponseCode::OK);
    response->AddHeader("X-Vlrn-RequestId", "req-123");
    response->AddHeader("x-vlr-id-2", "id2-456");
    return HttpResponseOutcome(std::shared_ptr<Http::HttpResponse>(response));
}

// The error code is the same for every status; the tests tell failures apart by response code,
// name, message and the retryable flag. An empty exception name stands for a failure the service
// did not name. There is no response object here, so the request id travels in the headers set on
// the error.
HttpResponseOutcome Failed(int status, const std::string& exceptionName, const std::string& message, bool retryable) {
    ZUROError<CoreErrors> error(CoreErrors::SERVICE_UNAVAILABLE, exceptionName, message, retryable ? 1 : 0);
    error.SetResponseCode(static_cast<Http::HttpResponseCode>(status));
    error.SetResponseHeaders({{"x-vlr-request-id", "fail-789"}});
    return HttpResponseOutcome(error);
}

// The agent must be declared before the monitor: members are built in order of declaration, and
// the monitor's initializer asks the agent for its port.
class DefaultMonitoringTest : public ::testing::Test {
protected:
    Agent agent;
    DefaultMonitoring monitor{"odbc-client", "127.0.0.1", agent.Port()};
};

TEST_F(DefaultMonitoringTest, ACallThatSucceedsAtOnceSendsOneAttemptAndOneCallRecord) {
    // Capturing starts before the first event, so whatever is logged during the call is included
    // in the search for the token.
    ScopedLogCapture log;
    const auto request = SignedRequest();
    void* context = monitor.OnRequestStarted("Lumara", "StartQueryExecution", request);
    ASSERT_NE(context, nullptr);
    const CoreMetricsCollection metrics{{"TimeToConnect", 13}, {"DnsLatency", 5},     {"Throughput", 9},
                                        {"ConnectLatency", 3}, {"RequestLatency", 4}, {"DestinationIp", 2130706433}};
    monitor.OnRequestSucceeded("Lumara", "StartQueryExecution", request, Succeeded(request), metrics, context);
    monitor.OnFinish("Lumara", "StartQueryExecution", request, context);

    const std::string attemptText = agent.Receive();
    const std::string callText = agent.Receive();
    // The raw text is searched instead of parsed fields, so the token would be found under any
    // key. The second search also catches a key with that name and some other value.
    for (const std::string& text : {attemptText, callText}) {
        EXPECT_EQ(text.find(kSessionToken), std::string::npos) << "a secret left the process: " << text;
        EXPECT_EQ(text.find("SessionToken"), std::string::npos) << text;
    }
    EXPECT_EQ(log.All().find(kSessionToken), std::string::npos);

    const auto attempt = Parse(attemptText);
    const auto a = attempt.View();
    EXPECT_EQ(a.GetString("Type"), "ApiCallAttempt");
    EXPECT_EQ(a.GetString("Service"), "Lumara");
    EXPECT_EQ(a.GetString("Api"), "StartQueryExecution");
    EXPECT_EQ(a.GetString("ClientId"), "odbc-client");
    EXPECT_EQ(a.GetInteger("Version"), 1);
    EXPECT_EQ(a.GetString("UserAgent"), "lumara-odbc/2.0 os/Linux");
    EXPECT_EQ(a.GetString("Fqdn"), "lumara.eu-west-1.zuro.example");
    // Zero is allowed, because an attempt driven by hand can end within the clock's smallest step.
    EXPECT_GE(a.GetInt64("AttemptLatency"), 0);
    // The bound has thirteen digits. A present-day time in seconds has ten and would fail here.
    EXPECT_GT(a.GetInt64("Timestamp"), 1600000000000);
    EXPECT_EQ(a.GetString("Region"), "eu-west-1");
    EXPECT_EQ(a.GetString("AccessKey"), "ZKIDEXAMPLE");
    EXPECT_EQ(a.GetString("XVlrnRequestId"), "req-123");
    EXPECT_EQ(a.GetString("XVlrId2"), "id2-456");
    // A header the response lacks leaves its key out of the record; it is not sent as an empty
    // string.
    EXPECT_FALSE(a.KeyExists("XVlrRequestId"));
    EXPECT_EQ(a.GetInteger("HttpStatusCode"), 200);
    EXPECT_FALSE(a.KeyExists("ZuroException"));
    EXPECT_FALSE(a.KeyExists("SdkExceptionMessage"));
    // Only the connection metrics the agent knows, in its order; throughput is not among them.
    const std::vector<std::string> metricOrder{"ConnectLatency", "DestinationIp", "DnsLatency", "RequestLatency",
                                               "TimeToConnect"};
    // Order is visible only in the raw text, so each quoted name must be found further along than
    // the one before. Zero is a valid start because the text opens with a brace. The ASSERT is
    // needed because npos, being the largest value, would pass the comparison that follows.
    std::size_t previous = 0;
    for (const std::string& name : metricOrder) {
        const std::size_t at = attemptText.find("\"" + name + "\"");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
    EXPECT_EQ(a.GetInt64("DestinationIp"), 2130706433);
    EXPECT_FALSE(a.KeyExists("Throughput"));

    const auto call = Parse(callText);
    const auto c = call.View();
    EXPECT_EQ(c.GetString("Type"), "ApiCall");
    EXPECT_EQ(c.GetString("Api"), "StartQueryExecution");
    EXPECT_EQ(c.GetInteger("AttemptCount"), 1);
    EXPECT_EQ(c.GetInteger("MaxRetriesExceeded"), 0);
    EXPECT_EQ(c.GetString("Region"), "eu-west-1");
    EXPECT_EQ(c.GetInteger("FinalHttpStatusCode"), 200);
    EXPECT_GE(c.GetInt64("Latency"), 0);
    // The access key is reported per attempt and is not repeated in the call record.
    EXPECT_FALSE(c.KeyExists("AccessKey"));
    EXPECT_FALSE(agent.HasMore());
}

TEST_F(DefaultMonitoringTest, RetriesUntilTheStrategyGivesUpAreReportedAttemptByAttempt) {
    const auto request = SignedRequest();
    void* context = monitor.OnRequestStarted("Lumara", "GetQueryResults", request);
    struct Attempt {
        std::string exceptionName;
        std::string message;
    };
    // The middle failure has no exception name, so both ways of reporting an error are covered in
    // one call. The last entry is the one the call record must repeat in its "Final" fields.
    const Attempt attempts[] = {{"ServiceUnavailable", "try later"}, {"", "connection reset"}, {"Throttling", "slow"}};
    for (std::size_t i = 0; i < std::size(attempts); ++i) {
        // A retry is announced before each attempt except the first, so the events run failed,
        // retry, failed, retry, failed. One start and two retries match the expected count of 3.
        if (i > 0) monitor.OnRequestRetry("Lumara", "GetQueryResults", request, context);
        monitor.OnRequestFailed("Lumara", "GetQueryResults", request,
                                Failed(503, attempts[i].exceptionName, attempts[i].message, true), {}, context);
    }
    monitor.OnFinish("Lumara", "GetQueryResults", request, context);

    for (const Attempt& expected : attempts) {
        const auto record = Parse(agent.Receive());
        const auto view = record.View();
        EXPECT_EQ(view.GetString("Type"), "ApiCallAttempt");
        EXPECT_EQ(view.GetInteger("HttpStatusCode"), 503);
        EXPECT_EQ(view.GetString("XVlrRequestId"), "fail-789");
        // A named failure uses the "ZuroException" keys and an unnamed one only
        // "SdkExceptionMessage"; a record never has both messages.
        if (expected.exceptionName.empty()) {
            EXPECT_FALSE(view.KeyExists("ZuroException"));
            EXPECT_EQ(view.GetString("SdkExceptionMessage"), expected.message);
        } else {
            EXPECT_EQ(view.GetString("ZuroException"), expected.exceptionName);
            EXPECT_EQ(view.GetString("ZuroExceptionMessage"), expected.message);
            EXPECT_FALSE(view.KeyExists("SdkExceptionMessage"));
        }
    }
    const auto call = Parse(agent.Receive());
    EXPECT_EQ(call.View().GetString("Type"), "ApiCall");
    EXPECT_EQ(call.View().GetInteger("AttemptCount"), 3);
    // The last failure was retryable and no attempt followed it, which is what counts as running
    // out of retries.
    EXPECT_EQ(call.View().GetInteger("MaxRetriesExceeded"), 1);
    EXPECT_EQ(call.View().GetString("FinalZuroException"), "Throttling");
    EXPECT_EQ(call.View().GetString("FinalZuroExceptionMessage"), "slow");
    EXPECT_EQ(call.View().GetInteger("FinalHttpStatusCode"), 503);
}

TEST_F(DefaultMonitoringTest, ALastFailureThatIsNotRetryableDidNotExhaustRetries) {
    const auto request = SignedRequest();
    void* context = monitor.OnRequestStarted("Lumara", "StopQueryExecution", request);
    // The false marks the failure as not retryable, so the call ended because of the error and not
    // because of the retry limit.
    monitor.OnRequestFailed("Lumara", "StopQueryExecution", request, Failed(400, "", "bad input", false), {}, context);
    monitor.OnFinish("Lumara", "StopQueryExecution", request, context);
    // Drops the attempt record, which arrives first.
    agent.Receive();
    const auto call = Parse(agent.Receive());
    EXPECT_EQ(call.View().GetInteger("MaxRetriesExceeded"), 0);
    EXPECT_EQ(call.View().GetString("FinalSdkExceptionMessage"), "bad input");
    EXPECT_FALSE(call.View().KeyExists("FinalZuroException"));
}

TEST_F(DefaultMonitoringTest, ACallEndedBeforeItsFirstAttemptStillReportsTheCall) {
    const auto request = SignedRequest();
    void* context = monitor.OnRequestStarted("Lumara", "ListWorkGroups", request);
    monitor.OnFinish("Lumara", "ListWorkGroups", request, context);
    const auto call = Parse(agent.Receive());
    EXPECT_EQ(call.View().GetString("Type"), "ApiCall");
    // The count is 1 although no attempt record was sent, so it can't be read as the number of
    // such records. With no outcome to report, the final status is left out.
    EXPECT_EQ(call.View().GetInteger("AttemptCount"), 1);
    EXPECT_EQ(call.View().GetInteger("MaxRetriesExceeded"), 0);
    EXPECT_FALSE(call.View().KeyExists("FinalHttpStatusCode"));
}

TEST(DefaultMonitoringLimits, LongTextsAreCutToTheAgentsLimits) {
    Agent agent;
    // Each text is longer than its limit: 300 characters are cut to 256 for the client id and the
    // user agent, and 1000 to 512 for the exception message.
    const DefaultMonitoring monitor(std::string(300, 'c'), "127.0.0.1", agent.Port());
    const auto request = SignedRequest(std::string(300, 'u'));
    void* context = monitor.OnRequestStarted("Lumara", "GetQueryExecution", request);
    monitor.OnRequestFailed("Lumara", "GetQueryExecution", request,
                            Failed(500, "InternalServerError", std::string(1000, 'm'), true), {}, context);
    monitor.OnFinish("Lumara", "GetQueryExecution", request, context);
    // The first round reads the attempt record, whose key has no prefix, and the second the call
    // record, where the same message is under "FinalZuroExceptionMessage". The client id and user
    // agent keys are the same in both.
    for (const char* finalPrefix : {"", "Final"}) {
        const auto record = Parse(agent.Receive());
        const auto view = record.View();
        EXPECT_EQ(view.GetString("ClientId"), std::string(256, 'c'));
        EXPECT_EQ(view.GetString("UserAgent"), std::string(256, 'u'));
        EXPECT_EQ(view.GetString(std::string(finalPrefix) + "ZuroExceptionMessage"), std::string(512, 'm'));
    }
}

TEST(DefaultMonitoringConcurrency, CallsOnManyThreadsShareTheSocketFromTheFirstSend) {
    Agent agent;
    const DefaultMonitoring monitor("", "127.0.0.1", agent.Port());
    // Construction does not connect the socket; the first send does. All eight threads can
    // therefore meet at that first send, which is the case under test.
    EXPECT_FALSE(monitor.GetUdp().IsConnected());
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread has its own request and context and shares only the monitor. Capturing it by
        // reference works because the threads are joined before it goes out of scope.
        threads.emplace_back([&monitor] {
            const auto request = SignedRequest();
            void* context = monitor.OnRequestStarted("Lumara", "GetQueryExecution", request);
            monitor.OnRequestSucceeded("Lumara", "GetQueryExecution", request, Succeeded(request), {}, context);
            monitor.OnFinish("Lumara", "GetQueryExecution", request, context);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(monitor.GetUdp().IsConnected());
    int attempts = 0;
    int calls = 0;
    // Records of different threads can arrive in any order, so they are counted by type: 2 * 8 =
    // 16 datagrams, eight of each. A comparison adds 1 when true and 0 when false.
    for (int i = 0; i < 2 * kThreads; ++i) {
        const std::string type = Parse(agent.Receive()).View().GetString("Type");
        attempts += type == "ApiCallAttempt";
        calls += type == "ApiCall";
    }
    EXPECT_EQ(attempts, kThreads);
    EXPECT_EQ(calls, kThreads);
}

TEST(DefaultMonitoringFactory, TheProfileAndThenTheEnvironmentDecide) {
    // The port and the addresses are looked at only when a monitor is expected; disabled cases
    // fill them with 0 and an empty list. Several addresses are allowed because "localhost" may
    // resolve to IPv4 or IPv6.
    struct Case {
        const char* name;
        std::string configFile;
        std::map<std::string, std::string> environment;
        bool enabled;
        uint16_t port;
        std::vector<std::string> addresses;  // any of them
    };
    // A bad value is ignored, not treated as zero: 70000 is above 65535, the highest port, so the
    // profile's 31005 stays, and "csm" is no number, so the default 31000 stays. "TRUE" enables
    // the monitor as well as "true" does.
    const Case cases[] = {
        {"nothing configured", "", {}, false, 0, {}},
        {"profile enables", "[default]\ncsm_enabled = TRUE\n", {}, true, 31000, {"127.0.0.1"}},
        {"environment disables again",
         "[default]\ncsm_enabled = TRUE\n",
         {{"ZURO_CSM_ENABLED", "false"}},
         false,
         0,
         {}},
        {"profile settings",
         "[default]\ncsm_enabled = true\ncsm_port = 31005\ncsm_host = ::1\n",
         {},
         true,
         31005,
         {"::1"}},
        {"environment host and port",
         "[default]\ncsm_port = 31005\n",
         {{"ZURO_CSM_ENABLED", "true"}, {"ZURO_CSM_HOST", "localhost"}, {"ZURO_CSM_PORT", "31001"}},
         true,
         31001,
         {"127.0.0.1", "::1"}},
        {"a port that is no port keeps the previous one",
         "[default]\ncsm_enabled = true\ncsm_port = 31005\n",
         {{"ZURO_CSM_PORT", "70000"}},
         true,
         31005,
         {"127.0.0.1"}},
        {"a port that is no number keeps the default",
         "",
         {{"ZURO_CSM_ENABLED", "TRUE"}, {"ZURO_CSM_PORT", "csm"}},
         true,
         31000,
         {"127.0.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        // Clears what the test run inherited, so that only the variables of the case itself are
        // set afterwards.
        for (const char* name : {"ZURO_CSM_ENABLED", "ZURO_CSM_CLIENT_ID", "ZURO_CSM_HOST", "ZURO_CSM_PORT"}) {
            environment.Unset(name);
        }
        environment.WriteConfigFile(c.configFile);
        for (const auto& [name, value] : c.environment) environment.Set(name, value);

        const auto instance = DefaultMonitoringFactory().CreateMonitoringInstance();
        // A mismatch ends the whole test, later cases included; the trace above names the case
        // that failed.
        ASSERT_EQ(instance != nullptr, c.enabled);
        if (!instance) continue;
        // The cast is unchecked and relies on the factory building a DefaultMonitoring.
        const auto& udp = static_cast<const DefaultMonitoring&>(*instance).GetUdp();
        EXPECT_EQ(udp.GetPort(), c.port);
        EXPECT_NE(std::find(c.addresses.begin(), c.addresses.end(), udp.GetAddress()), c.addresses.end())
            << udp.GetAddress();
    }
}

TEST(DefaultMonitoringFactory, AnUnresolvableHostIsLoggedAndSendsNothing) {
    ScopedLogCapture log;
    // The host is resolved in the constructor, so the log capture has to exist before the monitor
    // does.
    const DefaultMonitoring monitor("", "no-such-host.invalid", 31000);
    EXPECT_EQ(monitor.GetUdp().GetAddress(), "");
    EXPECT_TRUE(log.Contains("Can't retrieve a valid ip address based on provided host: no-such-host.invalid"));
    const auto request = SignedRequest();
    void* context = monitor.OnRequestStarted("Lumara", "GetQueryExecution", request);
    // The events must work without an address too: the call gets its context and ends normally,
    // but the socket stays unconnected.
    monitor.OnFinish("Lumara", "GetQueryExecution", request, context);
    EXPECT_FALSE(monitor.GetUdp().IsConnected());
}

// Only the address matters: it is a context the test can recognise, and the value is never read.
int g_plainMonitorContext;

// A monitor of the application's own, to see where the built-in one stands in the list.
class PlainMonitor : public MonitoringInterface {
public:
    void* OnRequestStarted(const std::string&, const std::string&,
                           const std::shared_ptr<const Http::HttpRequest>&) const override {
        return &g_plainMonitorContext;
    }
    void OnRequestSucceeded(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                            const HttpResponseOutcome&, const CoreMetricsCollection&, void*) const override {}
    void OnRequestFailed(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                         const HttpResponseOutcome&, const CoreMetricsCollection&, void*) const override {}
    void OnRequestRetry(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                        void*) const override {}
    void OnFinish(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                  void*) const override {}
};

class PlainFactory : public MonitoringFactory {
public:
    std::unique_ptr<MonitoringInterface> CreateMonitoringInstance() const override {
        return std::make_unique<PlainMonitor>();
    }
};

TEST(MonitoringManagerWithDefault, TheBuiltInMonitorComesLastAndOnlyWhenEnabled) {
    Agent agent;
    // Both rounds share one agent. The check at the end of each round makes sure that no datagram
    // is carried over into the next.
    for (bool enabled : {false, true}) {
        ScopedEnvironment environment;
        environment.WriteConfigFile("");
        environment.Set("ZURO_CSM_ENABLED", enabled ? "true" : "false");
        environment.Set("ZURO_CSM_PORT", std::to_string(agent.Port()));
        InitMonitoring({[] { return std::make_unique<PlainFactory>(); }});
        const auto request = SignedRequest();
        const std::vector<void*> contexts = OnRequestStarted("Lumara", "GetWorkGroup", request);
        // Each monitor supplies one context, so the size tells how many are in the list. ASSERT
        // stops the test before an element that may not exist is read.
        ASSERT_EQ(contexts.size(), enabled ? 2u : 1u);
        EXPECT_EQ(contexts[0], &g_plainMonitorContext);
        OnRequestSucceeded("Lumara", "GetWorkGroup", request, Succeeded(request), {}, contexts);
        OnFinish("Lumara", "GetWorkGroup", request, contexts);
        // Needed in each round: with the list of the first round still in place, InitMonitoring
        // would return early and the built-in monitor would never be added.
        CleanupMonitoring();
        if (enabled) {
            EXPECT_EQ(Parse(agent.Receive()).View().GetString("Type"), "ApiCallAttempt");
            EXPECT_EQ(Parse(agent.Receive()).View().GetString("Type"), "ApiCall");
        }
        EXPECT_FALSE(agent.HasMore());
    }
}

}  // namespace
}  // namespace Zuro::Monitoring
