#include "src/lib/auth/lorvik/lorvik_redeem_token_client.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/browser/avenor_token_refused.h"
#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Zuro::Client::ClientConfiguration PlainConfiguration() {
    return Zuro::Client::ClientConfiguration(true, "legacy", true);
}

class RedeemTokenClient : public ::testing::Test {
protected:
    static std::string Attempt(AvenorRedeemTokenClientImpl& client, const std::string& token) {
        try {
            const Zuro::Auth::ZUROCredentials credentials = client.RedeemAccessToken(token);
            return credentials.GetZUROAccessKeyId() + "/" + credentials.GetZUROSecretKey() + "/" +
                   credentials.GetSessionToken();
        } catch (const AvenorTokenRefusedError& error) {
            // Only this refusal makes the sign-in drop its kept token and sign in again.
            return std::string("[token refused] ") + error.what();
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    ZuroSdkInitializer sdk_;
};

TEST_F(RedeemTokenClient, PostsTheDomainAndTokenAsJsonStringsToTheOverride) {
    const LoopbackHttpPeer peer(
        R"([{"status": 200, "body": "{\"credentials\":{\"accessKeyId\":\"SKIDDOM\",\"secretAccessKey\":\"s\",\"sessionToken\":\"t\"}}"}])");
    // A domain id of digits and a token that is JSON text in itself must both travel as strings.
    AvenorRedeemTokenClientImpl client("12345", "us-east-1", PlainConfiguration(), peer.Url());
    EXPECT_EQ(Attempt(client, R"({"role":"admin"})"), "SKIDDOM/s/t");

    const Zuro::Utils::Json::JsonValue requests(peer.Requests());
    ASSERT_EQ(requests.View().AsArray().GetLength(), 1u);
    const Zuro::Utils::Json::JsonView request = requests.View().AsArray()[0];
    EXPECT_EQ(request.GetString("method"), "POST");
    EXPECT_EQ(request.GetString("path"), "/avenor/redeem-token");
    const Zuro::Utils::Json::JsonView headers = request.GetObject("headers");
    EXPECT_EQ(headers.GetString("accept"), "application/json");
    EXPECT_EQ(headers.GetString("content-type"), "application/json");
    EXPECT_FALSE(headers.GetString("user-agent").empty());
    EXPECT_FALSE(headers.ValueExists("authorization"));
    const Zuro::Utils::Json::JsonValue body(request.GetString("body"));
    ASSERT_TRUE(body.WasParseSuccessful());
    EXPECT_TRUE(body.View().GetObject("domainId").IsString());
    EXPECT_EQ(body.View().GetString("domainId"), "12345");
    EXPECT_EQ(body.View().GetString("accessToken"), R"({"role":"admin"})");
}

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    std::string expected;  // key id/secret/token, or the error's text
    std::string location = {};
};

class RedeemAnswers : public RedeemTokenClient, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RedeemAnswers, GiveKeysOrTheirOwnText) {
    const AnswerCase& answer = GetParam();
    Zuro::Utils::Json::JsonValue script;
    script.WithInteger("status", answer.status).WithString("body", answer.body);
    if (!answer.location.empty()) {
        script.WithObject("headers", Zuro::Utils::Json::JsonValue().WithString("location", answer.location));
    }
    const LoopbackHttpPeer peer("[" + script.View().WriteCompact() + "]");
    AvenorRedeemTokenClientImpl client("dzd_1", "us-east-1", PlainConfiguration(), peer.Url());
    const std::string outcome = Attempt(client, "portal-token");
    EXPECT_EQ(outcome.substr(0, answer.expected.size()), answer.expected) << outcome;
    EXPECT_EQ(outcome.find("portal-token"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, RedeemAnswers,
    ::testing::Values(
        AnswerCase{"Accepted", 202, R"({"credentials":{"accessKeyId":"A","secretAccessKey":"S","sessionToken":"T"}})",
                   "A/S/T"},
        AnswerCase{"NoSessionToken", 200, R"({"credentials":{"accessKeyId":"A","secretAccessKey":"S"}})", "A/S/"},
        AnswerCase{"NoSecret", 200, R"({"credentials":{"accessKeyId":"A"}})",
                   "[LORVIK_REDEEM] RedeemAccessToken response missing access key or secret"},
        AnswerCase{"KeyIsNotAString", 200, R"({"credentials":{"accessKeyId":7,"secretAccessKey":"S"}})",
                   "[LORVIK_REDEEM] RedeemAccessToken response missing access key or secret"},
        AnswerCase{"NullCredentials", 200, R"({"credentials":null})",
                   "[LORVIK_REDEEM] RedeemAccessToken response missing access key or secret"},
        AnswerCase{"NoCredentials", 200, R"({"accessKeyId":"A","secretAccessKey":"S"})",
                   "[LORVIK_REDEEM] RedeemAccessToken response missing 'credentials' object"},
        AnswerCase{"NotJson", 200, "<html>sign in</html>", "Failed to parse JSON."},
        AnswerCase{"Unauthorized", 401, R"({"message":"Invalid access token"})",
                   "[token refused] Could not authenticate the user"},
        AnswerCase{"Forbidden", 403, "{}",
                   "Could not authenticate the user: the identity provider refused the sign-in."},
        // Followed, the token would go on to the other address (here: nobody listens there).
        AnswerCase{"RedirectIsNotFollowed", 307, "", "Request failed. Please check connection settings.",
                   "http://127.0.0.1:1/avenor/redeem-token"},
        AnswerCase{"ServerError", 500, "{}", "Request failed. Please check connection settings."}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(RedeemTokenClient, AnEmptyTokenIsRefusedBeforeAnythingIsSent) {
    const LoopbackHttpPeer peer;
    AvenorRedeemTokenClientImpl client("dzd_1", "us-east-1", PlainConfiguration(), peer.Url());
    EXPECT_EQ(Attempt(client, ""), "[LORVIK_REDEEM] RedeemAccessToken called with empty Avenor access token");
    EXPECT_EQ(peer.Requests(), "[]");
}

TEST(RedeemTokenEndpoint, OverrideIsUsedAsWrittenElseTheRegionalEndpoint) {
    ZuroSdkInitializer sdk;
    EXPECT_EQ(AvenorRedeemTokenClientImpl("d", "us-east-1", PlainConfiguration(), "https://studio.example")
                  .BuildEndpointUrl(),
              "https://studio.example/avenor/redeem-token");
    EXPECT_EQ(AvenorRedeemTokenClientImpl("d", "us-east-1", PlainConfiguration(), "https://studio.example/")
                  .BuildEndpointUrl(),
              "https://studio.example//avenor/redeem-token");
    EXPECT_EQ(AvenorRedeemTokenClientImpl("d", "eu-south-1", PlainConfiguration(), "").BuildEndpointUrl(),
              "https://meridel.eu-south-1.api.zuro/avenor/redeem-token");
}

}  // namespace
