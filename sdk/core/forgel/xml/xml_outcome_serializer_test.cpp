#include "sdk/core/forgel/xml/xml_outcome_serializer.h"

#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"

#include <gtest/gtest.h>

namespace forgel::client {
namespace {

using components::tracing::Attributes;
using components::tracing::testing::MakeRecordingTelemetryProvider;
using components::tracing::testing::RecordingMeter;
using Zuro::Client::CoreErrors;
using Zuro::Client::RetryableKind;
using Zuro::Client::ZUROError;
using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Http::HttpResponseCode;

constexpr char kIdentityReply[] =
    "<GetCallerIdentityResponse><GetCallerIdentityResult><Account>123456789012</Account>"
    "</GetCallerIdentityResult></GetCallerIdentityResponse>";

class XmlOutcomeSerializerTest : public ::testing::Test {
protected:
    static Zuro::HttpResponseOutcome Reply(int status, const std::string& body) {
        auto request = std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(
            Zuro::Http::URI("https://tokara.zuro.example/"), Zuro::Http::HttpMethod::HTTP_POST);
        auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
        response->SetResponseCode(static_cast<HttpResponseCode>(status));
        response->AddHeader("x-vlrn-requestid", "c0ffee");
        response->GetResponseBody() << body;
        return Zuro::HttpResponseOutcome(std::shared_ptr<Zuro::Http::HttpResponse>(response));
    }

    Zuro::XmlOutcome Deserialize(const Zuro::HttpResponseOutcome& outcome) {
        return serializer.Deserialize(outcome, "Tokara", "GetCallerIdentity");
    }

    void ExpectOneDeserializationTiming() {
        ASSERT_EQ(meter->GetRecordings().size(), 1u);
        const auto& recorded = meter->GetRecordings()[0];
        EXPECT_EQ(recorded.name, "forgel.client.deserialization_duration");
        EXPECT_EQ(recorded.unit, "Microseconds");
        EXPECT_EQ(recorded.attributes, (Attributes{{"rpc.method", "GetCallerIdentity"}, {"rpc.service", "Tokara"}}));
        EXPECT_EQ(meter->requestedScopes, std::vector<std::string>{"Tokara"});
    }

    std::shared_ptr<RecordingMeter> meter = std::make_shared<RecordingMeter>();
    XmlOutcomeSerializer serializer{MakeRecordingTelemetryProvider(meter)};
};

TEST_F(XmlOutcomeSerializerTest, AReplyBodyBecomesTheDocumentWithTheReplysHeadersAndStatus) {
    for (int status : {200, 201}) {
        meter = std::make_shared<RecordingMeter>();
        serializer = XmlOutcomeSerializer(MakeRecordingTelemetryProvider(meter));
        const Zuro::XmlOutcome outcome = Deserialize(Reply(status, kIdentityReply));
        ASSERT_TRUE(outcome.IsSuccess());
        const auto& result = outcome.GetResult();
        EXPECT_EQ(result.GetPayload().GetRootElement().GetName(), "GetCallerIdentityResponse");
        EXPECT_EQ(
            result.GetPayload().GetRootElement().FirstChild("GetCallerIdentityResult").FirstChild("Account").GetText(),
            "123456789012");
        EXPECT_EQ(result.GetHeaderValueCollection().at("x-vlrn-requestid"), "c0ffee");
        EXPECT_EQ(static_cast<int>(result.GetResponseCode()), status);
        ExpectOneDeserializationTiming();
    }
}

TEST_F(XmlOutcomeSerializerTest, AnEmptyReplyIsASuccessWithStatus200AndIsNotTimed) {
    for (int status : {200, 202, 204}) {
        const Zuro::XmlOutcome outcome = Deserialize(Reply(status, ""));
        ASSERT_TRUE(outcome.IsSuccess()) << status;
        EXPECT_EQ(outcome.GetResult().GetResponseCode(), HttpResponseCode::OK) << status;
        EXPECT_TRUE(outcome.GetResult().GetPayload().GetRootElement().IsNull());
        EXPECT_EQ(outcome.GetResult().GetHeaderValueCollection().at("x-vlrn-requestid"), "c0ffee");
    }
    const Zuro::XmlOutcome withoutResponse =
        Deserialize(Zuro::HttpResponseOutcome(std::shared_ptr<Zuro::Http::HttpResponse>()));
    EXPECT_TRUE(withoutResponse.IsSuccess());
    EXPECT_EQ(withoutResponse.GetResult().GetResponseCode(), HttpResponseCode::OK);
    EXPECT_TRUE(meter->GetRecordings().empty());
}

TEST_F(XmlOutcomeSerializerTest, ABodyThatIsNotXmlIsAParseErrorLoggedOnce) {
    ScopedLogCapture log;
    const Zuro::XmlOutcome outcome = Deserialize(Reply(200, "<GetCallerIdentityResponse><Account>"));
    ASSERT_FALSE(outcome.IsSuccess());
    const auto& error = outcome.GetError();
    EXPECT_EQ(error.GetErrorType(), CoreErrors::UNKNOWN);
    EXPECT_EQ(error.GetExceptionName(), "Xml Parse Error");
    EXPECT_FALSE(error.GetMessage().empty());
    EXPECT_FALSE(error.IsRetryable());

    const std::string lines = log.All();
    const std::string expected = "Xml parsing for error failed with message " + error.GetMessage();
    const auto first = lines.find(expected);
    ASSERT_NE(first, std::string::npos) << lines;
    EXPECT_EQ(lines.find(expected, first + 1), std::string::npos) << lines;
    EXPECT_NE(lines.find("[ERROR] "), std::string::npos) << lines;
    EXPECT_NE(lines.find(" XmlOutcomeSerializer ["), std::string::npos) << lines;
    ExpectOneDeserializationTiming();
}

TEST_F(XmlOutcomeSerializerTest, AFailedHttpOutcomeKeepsItsErrorAndIsTimed) {
    ZUROError<CoreErrors> throttled(CoreErrors::THROTTLING, "Throttling", "Rate exceeded", 2);
    throttled.SetResponseCode(HttpResponseCode::BAD_REQUEST);
    const Zuro::XmlOutcome outcome = Deserialize(Zuro::HttpResponseOutcome(throttled));
    ASSERT_FALSE(outcome.IsSuccess());
    const auto& error = outcome.GetError();
    EXPECT_EQ(error.GetErrorType(), CoreErrors::THROTTLING);
    EXPECT_EQ(error.GetExceptionName(), "Throttling");
    EXPECT_EQ(error.GetMessage(), "Rate exceeded");
    EXPECT_EQ(error.GetRetryableKind(), RetryableKind::THROTTLING);
    EXPECT_EQ(error.GetResponseCode(), HttpResponseCode::BAD_REQUEST);
    EXPECT_EQ(outcome.GetErrorUnchecked().GetMessage(), "Rate exceeded");
    ExpectOneDeserializationTiming();
}

TEST_F(XmlOutcomeSerializerTest, WithoutTelemetryTheWorkIsStillDone) {
    const XmlOutcomeSerializer untimed(nullptr);
    const Zuro::XmlOutcome outcome = untimed.Deserialize(Reply(200, kIdentityReply), "Tokara", "GetCallerIdentity");
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult().GetPayload().GetRootElement().GetName(), "GetCallerIdentityResponse");
}

}  // namespace
}  // namespace forgel::client
