// The request loop of a real client reports to the built-in monitor: calls against the service stand-in,
// datagrams caught by a local agent.
#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/client/testing/stand_in_client_suite.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/monitoring/testing/udp_agent.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zuro::Monitoring {
namespace {

using Client::Testing::ScopedEnvironment;
using Client::Testing::StandInConfiguration;
using Client::Testing::StandInJsonClient;
using Client::Testing::StandInJsonRequest;

// The agent is a member, so it already exists when SetUp asks for its port, and TearDown removes
// the monitors while the agent is still there.
class MonitoredClientTest : public Client::Testing::StandInClientSuite {
protected:
    void SetUp() override {
        StandInClientSuite::SetUp();
        // Environment values win over the profile, so any that the test run inherits would hide
        // the settings written to the file below. The port needs no clearing because it is set
        // here.
        for (const char* name : {"ZURO_CSM_ENABLED", "ZURO_CSM_CLIENT_ID", "ZURO_CSM_HOST"}) environment.Unset(name);
        environment.WriteConfigFile("[default]\ncsm_enabled = true\ncsm_client_id = odbc-tests\n");
        environment.Set("ZURO_CSM_PORT", std::to_string(agent.Port()));
        // The settings are read during this call, so the file and the variables must be in place
        // first. The empty list of factories leaves the built-in monitor as the only one.
        InitMonitoring({});
    }
    // InitMonitoring does nothing while a list of monitors exists. Without this clean-up the next
    // test would go on sending to this test's agent.
    void TearDown() override { CleanupMonitoring(); }

    static std::string Answer(int status, const std::string& body) {
        Utils::Json::JsonValue entry;
        entry.WithInteger("status", status).WithString("body", body);
        return entry.View().WriteCompact();
    }

    // Every datagram of one call: its attempt records, then its call record.
    std::vector<Utils::Json::JsonValue> ReceiveCall(std::size_t attempts) {
        std::vector<Utils::Json::JsonValue> records;
        // The extra round is for the call record: ReceiveCall(3) reads four datagrams, and one
        // more after them is a failure.
        for (std::size_t i = 0; i < attempts + 1; ++i) {
            records.emplace_back(agent.Receive());
            EXPECT_TRUE(records.back().WasParseSuccessful());
        }
        EXPECT_FALSE(agent.HasMore());
        return records;
    }

    Testing::UdpAgent agent;
    ScopedEnvironment environment;
};

TEST_F(MonitoredClientTest, RetriesThatEndInSuccessAreReportedAttemptByAttempt) {
    // Two answers are scripted for three attempts; the request after the script's end is expected
    // to get a 200.
    standIn->Script("[" + Answer(503, R"({"__type":"ServiceUnavailableException","message":"busy"})") + "," +
                    Answer(500, R"({"message":"oops"})") + "]");
    StandInJsonClient client(StandInConfiguration());
    ASSERT_TRUE(client.MakeRequest(Http::URI(standIn->Url("/")), StandInJsonRequest()).IsSuccess());

    const auto records = ReceiveCall(3);
    const int statuses[] = {503, 500, 200};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto view = records[i].View();
        EXPECT_EQ(view.GetString("Type"), "ApiCallAttempt") << i;
        EXPECT_EQ(view.GetString("Api"), "GetWorkGroup");
        EXPECT_EQ(view.GetString("ClientId"), "odbc-tests");
        EXPECT_EQ(view.GetInteger("HttpStatusCode"), statuses[i]) << i;
        EXPECT_EQ(view.GetString("AccessKey"), Client::Testing::kStandInAccessKey);
        EXPECT_EQ(view.GetString("Region"), "us-east-1");
        EXPECT_FALSE(view.GetString("UserAgent").empty());
    }
    // The first body names its exception in "__type"; the second has only a message, which
    // therefore arrives under the SDK's key.
    EXPECT_EQ(records[0].View().GetString("ZuroException"), "ServiceUnavailableException");
    EXPECT_EQ(records[1].View().GetString("SdkExceptionMessage"), "oops");

    const auto call = records[3].View();
    EXPECT_EQ(call.GetString("Type"), "ApiCall");
    EXPECT_EQ(call.GetInteger("AttemptCount"), 3);
    // Two attempts failed, yet the retries were not exhausted, because the last attempt succeeded.
    EXPECT_EQ(call.GetInteger("MaxRetriesExceeded"), 0);
    EXPECT_EQ(call.GetInteger("FinalHttpStatusCode"), 200);
}

TEST_F(MonitoredClientTest, ACallThatRunsOutOfRetriesSaysSo) {
    const std::string busy = Answer(503, R"({"__type":"ServiceUnavailableException","message":"busy"})");
    standIn->Script("[" + busy + "," + busy + "]");
    Client::ClientConfiguration configuration = StandInConfiguration();
    // The limit of 2 counts attempts, the first included, so the two scripted failures use it up.
    configuration.retryStrategy = std::make_shared<Client::StandardRetryStrategy>(2);
    StandInJsonClient client(configuration);
    ASSERT_FALSE(client.MakeRequest(Http::URI(standIn->Url("/")), StandInJsonRequest()).IsSuccess());

    const auto records = ReceiveCall(2);
    const auto call = records[2].View();
    EXPECT_EQ(call.GetInteger("AttemptCount"), 2);
    EXPECT_EQ(call.GetInteger("MaxRetriesExceeded"), 1);
    EXPECT_EQ(call.GetString("FinalZuroException"), "ServiceUnavailableException");
    EXPECT_EQ(call.GetInteger("FinalHttpStatusCode"), 503);
}

}  // namespace
}  // namespace Zuro::Monitoring
