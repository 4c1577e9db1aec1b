// Signed event streams against the service stand-in, which recomputes the opening request's signature and
// then the chain of event signatures with node:crypto.
#include "sdk/core/auth/zuro_auth_event_stream_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/event/event_message.h"
#include "sdk/core/utils/event/testing/event_message_encoder.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using namespace Zuro;
using Http::Testing::ServiceStandIn;
using Utils::Event::EventHeaderValue;
using Utils::Event::EventMessage;
using Utils::Event::Testing::EncodeEventMessage;
using Utils::Event::Testing::EncodeMessage;
using Utils::Json::JsonView;

constexpr char kEventsAccessKey[] = "AKIDEVENTS";
constexpr char kEventsSecret[] = "event/stream+secret=";
const std::string kSignaturePrefix = "Signature=";

using Messages = std::vector<EventMessage>;

// A copy of the message whose ":date" is one second later than the one it was signed with.
EventMessage WithLaterDate(const EventMessage& message) {
    EventMessage changed;
    const int64_t signedAt = message.GetEventHeaders().at(":date").GetNumber();
    changed.InsertEventHeader(":date", EventHeaderValue::FromTimestamp(signedAt + 1000));
    for (const auto& [name, value] : message.GetEventHeaders()) changed.InsertEventHeader(name, value);
    changed.WriteEventPayload(message.GetEventPayload());
    return changed;
}

struct Stream {
    const char* name;
    std::function<void(Messages&)> tamper;
    std::string reason;  // empty: the whole stream verifies
};

class EventStreamStandIn : public ::testing::TestWithParam<Stream> {
protected:
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
        standIn = new ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }
    void SetUp() override {
        standIn->Reset();
        standIn->RegisterCredentials(kEventsAccessKey, kEventsSecret);
    }

    static ServiceStandIn* standIn;
};
ServiceStandIn* EventStreamStandIn::standIn = nullptr;

TEST_P(EventStreamStandIn, ChainedSignaturesVerify) {
    Client::ZUROAuthEventStreamV4Signer signer(
        std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials(kEventsAccessKey, kEventsSecret)), "lumara",
        "us-east-1");
    auto request = Http::DefaultHttpClientFactory().CreateHttpRequest(standIn->Url("/stream/records"),
                                                                      Http::HttpMethod::HTTP_POST, nullptr);
    request->SetHeaderValue("content-type", "application/vnd.vlr.eventstream");
    request->SetHeaderValue("user-agent", "events-test");
    ASSERT_TRUE(signer.SignRequest(*request));
    const std::string& authorization = request->GetHeaderValue("authorization");
    const auto at = authorization.find(kSignaturePrefix);
    ASSERT_NE(at, std::string::npos) << authorization;

    // The chain starts from the opening request's signature; the stream ends with an empty message.
    std::string prior = authorization.substr(at + kSignaturePrefix.size());
    Messages messages(4);
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i + 1 < messages.size()) {
            messages[i].WriteEventPayload(
                EncodeMessage("Records", static_cast<int32_t>(i), "row " + std::to_string(i)));
        }
        ASSERT_TRUE(signer.SignEventMessage(messages[i], prior));
    }
    GetParam().tamper(messages);
    std::string body;
    for (const EventMessage& message : messages) body += EncodeEventMessage(message);
    request->SetHeaderValue("content-length", std::to_string(body.size()));
    request->AddContentBody(std::make_shared<std::stringstream>(body));

    const auto response = standIn->Send(request);
    ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
    const std::string answer = ServiceStandIn::BodyOf(*response);
    const Utils::Json::JsonValue requests = standIn->Requests();
    const auto list = requests.View().GetArray("requests");
    ASSERT_EQ(list.GetLength(), 1u);
    const JsonView verification = list[0].GetObject("verification");

    if (GetParam().reason.empty()) {
        EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::OK) << answer;
        EXPECT_TRUE(verification.GetBool("ok")) << verification.WriteReadable();
        EXPECT_EQ(verification.GetArray("events").GetLength(), messages.size());
        EXPECT_EQ(Utils::Json::JsonValue(answer).View().GetInteger("events"), static_cast<int>(messages.size()));
    } else {
        EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::FORBIDDEN) << answer;
        EXPECT_EQ(Utils::Json::JsonValue(answer).View().GetString("__type"), "InvalidSignatureException");
        EXPECT_FALSE(verification.GetBool("ok"));
        EXPECT_EQ(verification.GetString("reason"), GetParam().reason) << verification.WriteReadable();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventStreamStandIn,
    ::testing::Values(
        Stream{"AllSigned", [](Messages&) {}, ""},
        Stream{"PayloadChanged", [](Messages& m) { m[1].WriteEventPayload(EncodeMessage("Records", 1, "row X")); },
               "event 1: signature mismatch"},
        Stream{"DateChanged", [](Messages& m) { m[2] = WithLaterDate(m[2]); }, "event 2: signature mismatch"},
        Stream{"Reordered", [](Messages& m) { std::swap(m[0], m[1]); }, "event 0: signature mismatch"},
        Stream{"Dropped", [](Messages& m) { m.erase(m.begin() + 1); }, "event 1: signature mismatch"},
        Stream{"Unsigned", [](Messages& m) { m[0] = EventMessage(); }, "event 0: missing signature headers"}),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

}  // namespace
