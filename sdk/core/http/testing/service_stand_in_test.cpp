// The local Lumara service as the SDK meets it: the query service's operations signed by the SDK's signer,
// run on DuckDB, and the launcher's control of work groups and fault switches.
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace Zuro;
using Http::Testing::ServiceStandIn;
using Utils::Json::JsonValue;

constexpr char kAccessKey[] = "AKIDLOCALSERVICE";
constexpr char kSecret[] = "local/service+secret=";

class LocalServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
        service = new ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }
    void SetUp() override {
        service->Reset();
        // Comes after the reset, so the key pair is in place whatever the reset clears.
        service->RegisterCredentials(kAccessKey, kSecret);
    }

    // One signed JSON 1.1 call of the query service: the status and the JSON answer.
    static std::pair<Http::HttpResponseCode, JsonValue> Call(const std::string& operation, const std::string& body) {
        auto request = Http::DefaultHttpClientFactory().CreateHttpRequest(service->Url("/"), Http::HttpMethod::HTTP_POST,
                                                                          nullptr);
        request->SetHeaderValue("content-type", "application/x-vlr-json-1.1");
        request->SetHeaderValue("x-vlr-target", "VelarinLumara." + operation);
        request->SetHeaderValue("x-vlr-api-version", "2017-05-18");
        // Counts bytes, as Content-Length requires. This and the other headers are set before
        // signing, so that the signer sees the request in the form in which it is sent.
        request->SetHeaderValue("content-length", std::to_string(body.size()));
        request->AddContentBody(std::make_shared<std::stringstream>(body));
        Client::ZUROAuthV4Signer signer(std::make_shared<Auth::SimpleZUROCredentialsProvider>(
                                            Auth::ZUROCredentials(kAccessKey, kSecret)),
                                        "lumara", "us-east-1");
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. After a failure here the call still goes on and returns a status and a
        // body.
        EXPECT_TRUE(signer.SignRequest(*request));
        const auto response = service->Send(request);
        EXPECT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
        return {response->GetResponseCode(), JsonValue(ServiceStandIn::BodyOf(*response))};
    }

    // Static because gtest's suite hooks and Call are static and have no fixture object to hold
    // it.
    static ServiceStandIn* service;
};
ServiceStandIn* LocalServiceTest::service = nullptr;

TEST_F(LocalServiceTest, QueryRunsToSucceededAndItsRowsComeInPages) {
    const auto [started, start] = Call("StartQueryExecution", R"({"QueryString":"SELECT 40 + 2 AS answer"})");
    ASSERT_EQ(started, Http::HttpResponseCode::OK) << start.View().WriteCompact();
    const std::string id = start.View().GetString("QueryExecutionId");

    std::string state;
    // The query runs asynchronously, so its state is polled. With 10 ms between attempts, 500
    // attempts sleep for about 5 seconds at most; FAILED ends the loop early, and the assertion
    // after it then reports that state.
    for (int attempt = 0; attempt < 500 && state != "SUCCEEDED" && state != "FAILED"; ++attempt) {
        // The raw string pieces close around the id: an id of abc gives
        // {"QueryExecutionId":"abc"}.
        const auto [code, execution] = Call("GetQueryExecution", R"({"QueryExecutionId":")" + id + R"("})");
        ASSERT_EQ(code, Http::HttpResponseCode::OK);
        state = execution.View().GetObject("QueryExecution").GetObject("Status").GetString("State");
        if (state != "SUCCEEDED") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(state, "SUCCEEDED");

    const auto [code, page] = Call("GetQueryResults", R"({"QueryExecutionId":")" + id + R"("})");
    ASSERT_EQ(code, Http::HttpResponseCode::OK);
    const auto rows = page.View().GetObject("ResultSet").GetArray("Rows");
    // One result row makes two entries, because the first row holds the column names: "answer",
    // then "42".
    ASSERT_EQ(rows.GetLength(), 2U) << page.View().WriteCompact();
    EXPECT_EQ(rows[0].GetArray("Data")[0].GetString("VarCharValue"), "answer");
    EXPECT_EQ(rows[1].GetArray("Data")[0].GetString("VarCharValue"), "42");
    // Values arrive as text whatever their type, so the column's type has to be read from the
    // metadata.
    EXPECT_EQ(page.View().GetObject("ResultSet").GetObject("ResultSetMetadata").GetArray("ColumnInfo")[0].GetString(
                  "Type"),
              "INTEGER");
}

TEST_F(LocalServiceTest, ControlledWorkGroupsAndFaultSwitchesReachTheCaller) {
    const std::string added =
        service->ModuleControl("query/workgroups", R"({"name":"analysts","engine":"Lumara engine version 3"})");
    EXPECT_EQ(JsonValue(added).View().GetObject("WorkGroup").GetString("Name"), "analysts");
    // The switch names the operation exactly as Call writes it in x-vlr-target. The test expects
    // it to be used up by one request.
    service->AddFaults(R"([{"target":"VelarinLumara.GetWorkGroup","throttle":true}])");

    const auto [throttled, refusal] = Call("GetWorkGroup", R"({"WorkGroup":"analysts"})");
    // Throttling is reported as status 400, so only __type tells it apart from other bad requests.
    EXPECT_EQ(throttled, Http::HttpResponseCode::BAD_REQUEST);
    EXPECT_EQ(refusal.View().GetString("__type"), "ThrottlingException");

    // The same request now succeeds, and the engine version given to the control call comes back
    // as the effective one.
    const auto [code, answer] = Call("GetWorkGroup", R"({"WorkGroup":"analysts"})");
    ASSERT_EQ(code, Http::HttpResponseCode::OK);
    EXPECT_EQ(answer.View()
                  .GetObject("WorkGroup")
                  .GetObject("Configuration")
                  .GetObject("EngineVersion")
                  .GetString("EffectiveEngineVersion"),
              "Lumara engine version 3");
}

}  // namespace
