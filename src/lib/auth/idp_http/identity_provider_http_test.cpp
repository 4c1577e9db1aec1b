/*
 * Runs the request helpers against a local HTTP peer and checks both what goes out and what
 * failures become. For a "/status/N" address the peer answers with status N and a JSON account of
 * the request it received, which the tests read through Echo. For failures with a chosen body, a
 * test makes its own LoopbackHttpPeer from a JSON list of answers. The last test needs no peer and
 * covers the JSON and stream helpers alone.
 */
#include "src/lib/auth/idp_http/identity_provider_http.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

class IdentityProviderHttp : public ::testing::Test {
protected:
    // Makes a new client for each call, with timeouts that keep a silent peer from hanging the
    // test. "the password" is the one secret to mask, which the description test relies on.
    std::shared_ptr<Zuro::Http::HttpResponse> Send(Zuro::Http::HttpMethod method, const std::string& url,
                                                   const std::map<std::string, std::string>& headers,
                                                   const std::string& body) const {
        Zuro::Client::ClientConfiguration configuration;
        configuration.requestTimeoutMs = 5000;
        configuration.connectTimeoutMs = 2000;
        return SendHttpRequest(Zuro::Http::CreateHttpClient(configuration),
                               BuildHttpRequest(method, url, headers, body), ConnectionSecrets({"the password"}));
    }

    // Usable only for a response that passed the status check, and once for each, since parsing
    // reads the body's stream.
    static Zuro::Utils::Json::JsonValue Echo(const std::shared_ptr<Zuro::Http::HttpResponse>& response) {
        return GetResponseBodyAsJsonOrThrow(*response);
    }

    // As a fixture member it is constructed before a test's body makes its first client and
    // destroyed after the responses held there are gone.
    ZuroSdkInitializer sdk_;
    LoopbackHttpPeer peer_;
};

TEST_F(IdentityProviderHttp, OnlyAPostCarriesTheBodyAndItsLength) {
    // The GET is given a body on purpose: the peer must see neither the text nor a length for it.
    const auto get = Echo(Send(Zuro::Http::HttpMethod::HTTP_GET, peer_.Url("/status/200"), {}, "ignored"));
    EXPECT_EQ(get.View().GetString("body"), "");
    EXPECT_FALSE(get.View().GetObject("headers").ValueExists("content-length"));

    // An empty POST still states its length, so the header depends on the method and not on the
    // body.
    const auto empty = Echo(Send(Zuro::Http::HttpMethod::HTTP_POST, peer_.Url("/status/200"), {}, ""));
    EXPECT_EQ(empty.View().GetObject("headers").GetString("content-length"), "0");

    // The length is that of the encoded text: "a=1&b=" is 6 bytes and "%C3%A9" another 6, which
    // makes 12. The 202 also covers the second status that counts as success.
    const auto form = Echo(Send(Zuro::Http::HttpMethod::HTTP_POST, peer_.Url("/status/202"),
                                {{"content-type", "application/x-www-form-urlencoded"}}, "a=1&b=%C3%A9"));
    EXPECT_EQ(form.View().GetString("method"), "POST");
    EXPECT_EQ(form.View().GetString("body"), "a=1&b=%C3%A9");
    EXPECT_EQ(form.View().GetObject("headers").GetString("content-length"), "12");
    EXPECT_EQ(form.View().GetObject("headers").GetString("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(IdentityProviderHttp, TheDriversUserAgentUnlessTheFlowNamesItsOwn) {
    const auto plain = Echo(Send(Zuro::Http::HttpMethod::HTTP_GET, peer_.Url("/status/200"), {}, ""));
    const std::string agent = plain.View().GetObject("headers").GetString("user-agent");
    // Only the end is compared, and 30 is the length of the expected suffix, so the two must
    // change together. An agent shorter than that would make substr throw std::out_of_range.
    EXPECT_EQ(agent.substr(agent.size() - 30), " lib/VelarinLumaraODBC#4.0.0.0");

    const auto own =
        Echo(Send(Zuro::Http::HttpMethod::HTTP_GET, peer_.Url("/status/200"), {{"user-agent", "flow/1"}}, ""));
    EXPECT_EQ(own.View().GetObject("headers").GetString("user-agent"), "flow/1");
}

TEST_F(IdentityProviderHttp, StatusesOtherThan200And202Fail) {
    constexpr const char* kRefused = "Could not authenticate the user: the identity provider refused the sign-in.";
    // 204 and 302 are listed to show that a status below 400 is not enough. The messages end
    // without a provider's sentence, as the peer's account of the request has no
    // "error_description", and the refusals name no keys, as SendHttpRequest passes none.
    const struct {
        int status;
        const char* message;
        const char* sql_state;
    } cases[] = {
        {401, kRefused, "28000"},
        {403, kRefused, "28000"},
        {204, "Request failed. Please check connection settings.", "HY000"},
        {302, "Request failed. Please check connection settings.", "HY000"},
        {404, "Request failed. Please check connection settings.", "HY000"},
        {500, "Request failed. Please check connection settings.", "HY000"},
    };
    for (const auto& c : cases) {
        try {
            Send(Zuro::Http::HttpMethod::HTTP_GET, peer_.Url("/status/" + std::to_string(c.status)), {}, "");
            ADD_FAILURE() << c.status << " succeeded";
        } catch (const SqlException& error) {
            // The whole text is compared, so any addition to the message fails here.
            EXPECT_STREQ(error.what(), c.message) << c.status;
            EXPECT_EQ(error.GetSqlState(), c.sql_state) << c.status;
        }
    }
}

TEST_F(IdentityProviderHttp, NoAnswerAndABodyThatIsNotJsonFail) {
    Zuro::Client::ClientConfiguration configuration;
    configuration.connectTimeoutMs = 2000;
    // Nothing listens on port 1.
    EXPECT_THROW(SendHttpRequest(Zuro::Http::CreateHttpClient(configuration),
                                 BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_GET, "http://127.0.0.1:1/", {}, ""),
                                 ConnectionSecrets()),
                 std::runtime_error);
    // The status is 200, so the answer passes the status check and the failure has to come from
    // the parser.
    const LoopbackHttpPeer page(R"([{"status": 200, "body": "<html>not json</html>"}])");
    try {
        Echo(Send(Zuro::Http::HttpMethod::HTTP_GET, page.Url("/"), {}, ""));
        ADD_FAILURE() << "a page parsed as JSON";
    } catch (const SqlException& error) {
        // rfind with position 0 tests only the start of the message, leaving the parser free to
        // quote the input after it.
        EXPECT_EQ(std::string(error.what()).rfind("Failed to parse JSON. Invalid input at: ", 0), 0u) << error.what();
    }
}

// What a provider says of a failure is kept in the message (cut, cleaned and masked), whatever the status.
TEST_F(IdentityProviderHttp, AFailuresDescriptionIsKeptWithTheConnectionsSecretsMasked) {
    constexpr const char* kRefused = "Could not authenticate the user: the identity provider refused the sign-in.";
    constexpr const char* kFailed = "Request failed. Please check connection settings.";
    const std::string interaction =
        "AADSTS50079: Due to a configuration change made by your administrator, or because you moved to a new "
        "location, you must enroll in multi-factor authentication to access 'client-7f3e'.";
    // The first description ends with a full stop and gets no second one, while the next two have
    // one added. The line break in "try again\nlater" becomes a space, and the secret inside the
    // quotes becomes "*****". The last two have no description, so their messages stay at the
    // fixed sentence.
    const struct {
        int status;
        std::string error;
        std::string description;
        std::string message;
        const char* sql_state;
    } cases[] = {
        {400, "interaction_required", interaction, std::string(kFailed) + " The identity provider said: " + interaction,
         "HY000"},
        {500, "server_error", "try again\nlater",
         std::string(kFailed) + " The identity provider said: try again later.", "HY000"},
        {401, "invalid_client", "password 'the password' is not the one on record",
         std::string(kRefused) + " password '*****' is not the one on record.", "28000"},
        {403, "access_denied", "", kRefused, "28000"},
        {404, "", "", kFailed, "HY000"},
    };
    for (const auto& c : cases) {
        Zuro::Utils::Json::JsonValue answer;
        // The provider's JSON travels as a string inside the peer's own JSON script, so it is
        // escaped twice and reaches the driver as the plain object.
        answer.WithInteger("status", c.status)
            .WithString("body", BuildJsonBody({{"error", c.error}, {"error_description", c.description}}));
        const LoopbackHttpPeer peer("[" + answer.View().WriteCompact() + "]");
        try {
            Send(Zuro::Http::HttpMethod::HTTP_POST, peer.Url("/oauth2/token"), {}, "password=the+password");
            ADD_FAILURE() << c.status << " succeeded";
        } catch (const SqlException& error) {
            EXPECT_EQ(error.what(), c.message) << c.status;
            EXPECT_EQ(error.GetSqlState(), c.sql_state) << c.status;
        }
    }
}

TEST(IdentityProviderJson, EveryValueTravelsAsTheTextItIs) {
    EXPECT_EQ(BuildJsonBody({}), "{}");
    // The object inside "d" must stay a string with its quotes escaped, so no member "e" appears
    // at the top level. The value of "g", a quote, a q and a backslash, has both special
    // characters escaped.
    EXPECT_EQ(BuildJsonBody({{"a", "12345"}, {"b", "x"}, {"c", "true"}, {"d", "{\"e\":[1]}"}, {"f", ""}, {"g", "\"q\\"}}),
              R"({"a":"12345","b":"x","c":"true","d":"{\"e\":[1]}","f":"","g":"\"q\\"})");
    std::istringstream stream("partly read\r\n rest");
    std::string first;
    // Extraction takes "partly" and stops before the space, so the text read next must begin with
    // that space and keep its line break.
    stream >> first;
    EXPECT_EQ(ReadStreamToString(stream), " read\r\n rest");
}

}  // namespace
