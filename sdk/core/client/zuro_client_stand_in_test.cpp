// The request loop against the service stand-in: real HTTPS, signatures checked by the stand-in.
#include "sdk/core/auth/zuro_auth_signer_provider.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/retry/adaptive_retry_strategy.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/client/testing/stand_in_client_suite.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/client/zuro_xml_client.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace Zuro;
using Client::CoreErrors;
using Client::Testing::StandInConfiguration;
using Client::Testing::StandInJsonClient;
using Client::Testing::StandInJsonRequest;
using Http::Testing::ServiceStandIn;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

// What the stand-in saw of one request.
struct Seen {
    // SeenRequests fills this struct with a positional brace list, so the order of the members
    // must match the order of the values there. The first four are strings and the compiler would
    // not notice two of them swapped.
    std::string invocationId;
    std::string requestInfo;
    std::string authorization;
    std::string userAgent;
    bool verified = false;
};

class ZUROClientStandInTest : public Client::Testing::StandInClientSuite {
protected:
    // The strategy is shared, not cloned: a table row and the client built from it hold the same
    // object, so whatever state a strategy keeps is seen by both.
    static Client::ClientConfiguration WithStrategy(std::shared_ptr<Client::RetryStrategy> strategy,
                                                    const std::string& region = "us-east-1") {
        Client::ClientConfiguration configuration = StandInConfiguration(region);
        configuration.retryStrategy = std::move(strategy);
        return configuration;
    }

    static Http::URI Endpoint() { return Http::URI(standIn->Url("/")); }

    static std::vector<Seen> SeenRequests() {
        // The document stays in a local variable while the views made from it are read. The
        // strings are copied into Seen, so the result does not depend on it afterwards.
        const JsonValue requests = standIn->Requests();
        const auto list = requests.View().GetArray("requests");
        std::vector<Seen> seen;
        for (std::size_t i = 0; i < list.GetLength(); ++i) {
            const JsonView headers = list[i].GetObject("headers");
            seen.push_back({headers.GetString("vlr-sdk-invocation-id"), headers.GetString("vlr-sdk-request"),
                            headers.GetString("authorization"), headers.GetString("user-agent"),
                            list[i].GetObject("verification").GetBool("ok")});
        }
        return seen;
    }

    // A scripted answer; the date, when given, is the service's "date" header.
    static std::string Answer(int status, const std::string& body, const std::string& headersJson = "{}",
                              const std::string& date = {}) {
        // Builds a single script entry. Callers join entries with commas and put them between
        // square brackets, because Script takes a JSON array. The body is stored as a string
        // value, so a JSON, XML or broken body is carried as plain text; headersJson must be the
        // text of a JSON object.
        JsonValue entry;
        entry.WithInteger("status", status).WithString("body", body).WithObject("headers", JsonValue(headersJson));
        // The entry is left without a date when none is given, and the reply then still has a date
        // header, as the error table test checks.
        if (!date.empty()) entry.WithString("date", date);
        return entry.View().WriteCompact();
    }

    // The request-info text after a leading "ttl=<basic ISO time>; ", or "" when it has none.
    static std::string WithoutTimeToLive(const std::string& requestInfo) {
        // The offsets follow from the fixed layout: "ttl=" fills positions 0 to 3, the basic ISO
        // time 4 to 19, "; " 20 and 21, and the rest starts at 22. For "ttl=20240102T030405Z;
        // attempt=2; max=3" the result is "attempt=2; max=3".
        const Utils::DateTime ttl(requestInfo.substr(4, 16), Utils::DateFormat::ISO_8601_BASIC);
        // The time must really parse as a date, so a prefix of the right length with garbage in it
        // yields "" and fails the comparison in the caller.
        if (requestInfo.rfind("ttl=", 0) != 0 || requestInfo.size() < 22 || !ttl.WasParseSuccessful() ||
            requestInfo.compare(20, 2, "; ") != 0) {
            return {};
        }
        return requestInfo.substr(22);
    }
};

// The two scripted failures force three attempts of one call. Standard and adaptive take the total
// number of attempts, 3, while the legacy strategy takes the number of retries, 2, which also
// makes max=3. The legacy strategy's first attempt is expected to carry no max.
TEST_F(ZUROClientStandInTest, RetriesCarryOneInvocationIdAndCountAttemptsPerStrategy) {
    struct Case {
        const char* name;
        std::shared_ptr<Client::RetryStrategy> strategy;
        // One expected text per attempt, indexed like the requests seen; it covers the retries as
        // well as the first request.
        std::vector<std::string> firstRequestInfo;  // without the time-to-live of retries
    };
    const Case cases[] = {
        {"standard",
         std::make_shared<Client::StandardRetryStrategy>(3),
         {"attempt=1; max=3", "attempt=2; max=3", "attempt=3; max=3"}},
        {"legacy",
         std::make_shared<Client::DefaultRetryStrategy>(2, 1),
         {"attempt=1", "attempt=2; max=3", "attempt=3; max=3"}},
        {"adaptive",
         std::make_shared<Client::AdaptiveRetryStrategy>(3),
         {"attempt=1; max=3", "attempt=2; max=3", "attempt=3; max=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn->Reset();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        const std::string unavailable = R"({"__type":"ServiceUnavailableException","message":"busy"})";
        standIn->Script("[" + Answer(503, unavailable) + "," + Answer(500, R"({"message":"oops"})") + "]");
        StandInJsonClient client(WithStrategy(c.strategy));

        const JsonOutcome outcome = client.MakeRequest(Endpoint(), StandInJsonRequest());
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        EXPECT_EQ(outcome.GetResult().GetPayload().View().GetString("operation"), "GetWorkGroup");

        const std::vector<Seen> seen = SeenRequests();
        // A fatal check, because the loop below uses the same index for the expected texts, of
        // which there are exactly three.
        ASSERT_EQ(seen.size(), 3u);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(seen[i].verified) << i;
            EXPECT_EQ(seen[i].invocationId.size(), 36u);
            EXPECT_EQ(seen[i].invocationId, seen[0].invocationId);
            if (i == 0) {
                EXPECT_EQ(seen[i].requestInfo, c.firstRequestInfo[i]);
            } else {
                // Each error reply carried a date, so retries tell the service how long they stay valid.
                EXPECT_EQ(WithoutTimeToLive(seen[i].requestInfo), c.firstRequestInfo[i]) << seen[i].requestInfo;
            }
        }
    }
}

// The first call succeeds at once and gives seen[0]. The second uses up both attempts of the
// strategy and gives seen[1] and seen[2], so those two share an id that differs from the first.
// The reported error is that of the last reply, 503 with "second", not the 500 before it.
TEST_F(ZUROClientStandInTest, EveryCallHasItsOwnInvocationIdAndExhaustedRetriesReportTheLastError) {
    StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(2)));
    ASSERT_TRUE(client.MakeRequest(Endpoint(), StandInJsonRequest()).IsSuccess());
    standIn->Script("[" + Answer(500, R"({"message":"first"})") + "," + Answer(503, R"({"message":"second"})") + "]");
    const JsonOutcome failed = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_FALSE(failed.IsSuccess());
    EXPECT_EQ(failed.GetError().GetMessage(), "second");
    EXPECT_EQ(failed.GetError().GetErrorType(), CoreErrors::SERVICE_UNAVAILABLE);

    const std::vector<Seen> seen = SeenRequests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].invocationId, seen[1].invocationId);
    EXPECT_EQ(seen[1].invocationId, seen[2].invocationId);
}

// Runs the retry loop directly, without the JSON step on top, to look at the raw outcome. Two 500
// replies and then a success make three attempts, hence a retry count of 2.
TEST_F(ZUROClientStandInTest, RetryCountOfTheOutcomeCountsRetriesBeforeIt) {
    StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(3)));
    standIn->Script("[" + Answer(500, "{}") + "," + Answer(500, "{}") + "]");
    const HttpResponseOutcome outcome =
        client.AttemptExhaustively(Endpoint(), StandInJsonRequest(), Http::HttpMethod::HTTP_POST, "SignatureV4");
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetRetryCount(), 2);
}

// Each row scripts one reply and lists the error that must come out of it: type, name, message,
// retry kind and request id.
TEST_F(ZUROClientStandInTest, ErrorBodiesAndHeadersBecomeTheServiceErrors) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string headers;
        CoreErrors type;
        // Empty where the reply gave no usable type name, even if the status alone was enough to
        // choose the error type.
        std::string exceptionName;
        std::string message;
        // Independent of the type: a 429 is throttling even when the type stays UNKNOWN, and a 500
        // whose body cannot be parsed is still retryable.
        Client::RetryableKind kind;
        std::string requestId;
    };
    const Case cases[] = {
        {"error type header wins over the body", 400, R"({"__type":"ValidationException","message":"slow"})",
         R"({"x-vlrn-ErrorType":"ThrottlingException:http://internal/"})", CoreErrors::THROTTLING,
         "ThrottlingException", "slow", Client::RetryableKind::THROTTLING, ""},
        {"namespaced type and capital Message", 400,
         R"({"__type":"com.zuro.lumara#AccessDeniedException","Message":"upper","message":"lower"})",
         R"({"x-vlrn-RequestId":"req-7"})", CoreErrors::ACCESS_DENIED, "AccessDeniedException", "upper",
         Client::RetryableKind::NOT_RETRYABLE, "req-7"},
        {"unknown name keeps the whole name", 400, R"({"__type":"lumara#NoSuchThing","message":"m"})", "{}",
         CoreErrors::UNKNOWN, "lumara#NoSuchThing", "Unable to parse ExceptionName: lumara#NoSuchThing Message: m",
         Client::RetryableKind::NOT_RETRYABLE, ""},
        {"429 naming no known error is throttling", 429, R"({"__type":"Mystery","message":"too many"})", "{}",
         CoreErrors::UNKNOWN, "Mystery", "Unable to parse ExceptionName: Mystery Message: too many",
         Client::RetryableKind::THROTTLING, ""},
        {"429 without a body is throttling", 429, "", "{}", CoreErrors::UNKNOWN, "", "No response body.",
         Client::RetryableKind::THROTTLING, ""},
        {"status decides without a type", 503, R"({"message":"later"})", "{}", CoreErrors::SERVICE_UNAVAILABLE, "",
         "later", Client::RetryableKind::RETRYABLE, ""},
        {"bodiless 404", 404, "", "{}", CoreErrors::RESOURCE_NOT_FOUND, "", "No response body.",
         Client::RetryableKind::NOT_RETRYABLE, ""},
        {"body that is not JSON", 500, "<html>broken</html>", "{}", CoreErrors::UNKNOWN, "",
         "Failed to parse error payload: ", Client::RetryableKind::RETRYABLE, ""},
    };
    // One attempt per call keeps script and requests in step. With retries allowed, the retryable
    // rows would go on to an unscripted reply and succeed, and there would be no error to inspect.
    StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn->Script("[" + Answer(c.status, c.body, c.headers) + "]");
        const JsonOutcome outcome = client.MakeRequest(Endpoint(), StandInJsonRequest());
        ASSERT_FALSE(outcome.IsSuccess());
        const auto& error = outcome.GetError();
        EXPECT_EQ(error.GetErrorType(), c.type);
        EXPECT_EQ(error.GetExceptionName(), c.exceptionName);
        EXPECT_EQ(error.GetMessage(), c.message);
        EXPECT_EQ(error.GetRetryableKind(), c.kind);
        EXPECT_EQ(static_cast<int>(error.GetResponseCode()), c.status);
        EXPECT_EQ(error.GetRequestId(), c.requestId);
        EXPECT_TRUE(error.ResponseHeaderExists("date"));
    }
}

// A success without a body and a success with an unreadable body must end differently: the first
// becomes an empty JSON object, the second an error.
TEST_F(ZUROClientStandInTest, SuccessfulRepliesParseIntoJsonOutcomes) {
    StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(1)));
    standIn->Script("[" + Answer(204, "") + "," + Answer(200, "not json") + "]");
    const JsonOutcome empty = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_TRUE(empty.IsSuccess());
    // The service answered 204, but the JSON outcome reports 200. Callers cannot tell the two
    // apart from this result.
    EXPECT_EQ(empty.GetResult().GetResponseCode(), Http::HttpResponseCode::OK);
    EXPECT_EQ(empty.GetResult().GetPayload().View().WriteCompact(), "{}");

    const JsonOutcome garbled = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_FALSE(garbled.IsSuccess());
    EXPECT_EQ(garbled.GetError().GetExceptionName(), "Json Parser Error");
    EXPECT_EQ(garbled.GetError().GetMessage(), "Failed to parse JSON response");
    // The service has already carried out the request when the parse fails, so the error is marked
    // as not retryable.
    EXPECT_FALSE(garbled.GetError().IsRetryable());
}

// One offset lies ahead of the local clock and one behind it, 1200000 and -1020000 milliseconds,
// so a correction with the wrong sign or one that works in a single direction fails.
TEST_F(ZUROClientStandInTest, ServiceClockBeyondTheSignatureWindowIsCorrectedAndRetried) {
    for (const long long offsetMs : {20LL * 60 * 1000, -17LL * 60 * 1000}) {
        SCOPED_TRACE(offsetMs);
        standIn->Reset();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        standIn->SetClockOffset(offsetMs);
        // Must exist before the call, since the skew message checked below is logged while the
        // call runs.
        Client::Testing::ScopedLogCapture log;
        // One attempt only would end the call if the skew rule did not make the error retryable.
        StandInJsonClient client(WithStrategy(std::make_shared<Client::DefaultRetryStrategy>(1, 1)));

        const JsonOutcome outcome = client.MakeRequest(Endpoint(), StandInJsonRequest());
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        std::vector<Seen> seen = SeenRequests();
        // The refused request and its corrected repeat, nothing more: one correction has to be
        // enough.
        ASSERT_EQ(seen.size(), 2u);
        // The signatures were right; only their time was outside the service's window.
        EXPECT_TRUE(seen[0].verified);
        // The repeat is signed with the shifted time. Had the shift not been applied, it would
        // have been refused like the first and the call would not have succeeded.
        EXPECT_TRUE(seen[1].verified);
        EXPECT_TRUE(log.Contains(
            "Signature check likely failed due to clock skew; adjusting the signing timestamp and retrying."));
        // The date header has whole seconds; the exchange itself takes a little.
        EXPECT_NEAR(static_cast<double>(client.GetClockSkewMillis()), static_cast<double>(offsetMs), 3000.0);

        // The next call starts from the corrected clock.
        ASSERT_TRUE(client.MakeRequest(Endpoint(), StandInJsonRequest()).IsSuccess());
        // Three requests in total means that the second call needed just one: the skew is kept in
        // the client between calls instead of being learned anew from another refusal.
        seen = SeenRequests();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_TRUE(seen[2].verified);
    }
}

TEST_F(ZUROClientStandInTest, OnlyASkewChangeOfMoreThanFourMinutesRetriesASignatureError) {
    const std::string mismatch = R"({"__type":"InvalidSignatureException","message":"mismatch"})";
    struct Case {
        int minutesAhead;
        bool retried;
    };
    for (const Case c : {Case{5, true}, Case{3, false}}) {
        SCOPED_TRACE(c.minutesAhead);
        standIn->Reset();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        const Utils::DateTime ahead = Utils::DateTime::Now() + std::chrono::minutes(c.minutesAhead);
        // A single scripted answer: if the client retries, the second request gets an ordinary
        // success, so success and a count of two go together.
        standIn->Script("[" + Answer(403, mismatch, "{}", ahead.ToGmtString(Utils::DateFormat::RFC822)) + "]");
        StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(3)));

        const JsonOutcome outcome = client.MakeRequest(Endpoint(), StandInJsonRequest());
        EXPECT_EQ(outcome.IsSuccess(), c.retried);
        // The strategy would allow three attempts, so a count of one in the three-minute case
        // comes from the error being judged not retryable, not from attempts running out.
        EXPECT_EQ(SeenRequests().size(), c.retried ? 2u : 1u);
        if (!c.retried) {
            EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::INVALID_SIGNATURE);
        }
    }
}

// A reply with an "age" header comes from a cache, and its date tells when it was made, not what
// the service's clock says now. Taken at face value, the date here would mean a skew of about
// 7200000 milliseconds.
TEST_F(ZUROClientStandInTest, CachedReplyNeverMovesTheSkew) {
    StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(1)));
    const Utils::DateTime ahead = Utils::DateTime::Now() + std::chrono::hours(2);
    standIn->Script("[" + Answer(200, "{}", R"({"age":"30"})", ahead.ToGmtString(Utils::DateFormat::RFC822)) + "]");
    ASSERT_TRUE(client.MakeRequest(Endpoint(), StandInJsonRequest()).IsSuccess());
    // Compared exactly, unlike in the other clock tests: the skew must keep its starting value,
    // not merely come close to it.
    EXPECT_EQ(client.GetClockSkewMillis(), 0);
}

// One failure and one success make two attempts with a single wait between them. Serialization,
// signing and the service call are therefore recorded twice, the back-off once, and
// deserialization once for the whole call.
TEST_F(ZUROClientStandInTest, EveryTimedStepIsRecordedUnderTheOperationAndTheClient) {
    namespace tracing = forgel::components::tracing;
    const tracing::Attributes expectedAttributes{{"rpc.method", "GetWorkGroup"}, {"rpc.service", "Lumara"}};
    const std::map<std::string, int> expectedCounts{{"forgel.client.serialization_duration", 2},
                                                    {"forgel.client.auth.signing_duration", 2},
                                                    {"forgel.client.service_call_duration", 2},
                                                    {"forgel.client.backoff_delay", 1},
                                                    {"forgel.client.deserialization_duration", 1}};
    auto meter = std::make_shared<tracing::testing::RecordingMeter>();
    Client::ClientConfiguration configuration = WithStrategy(std::make_shared<Client::StandardRetryStrategy>(3));
    configuration.telemetryProvider = tracing::testing::MakeRecordingTelemetryProvider(meter);
    StandInJsonClient client(configuration);
    standIn->Script("[" + Answer(500, "{}") + "]");
    ASSERT_TRUE(client.MakeRequest(Endpoint(), StandInJsonRequest()).IsSuccess());

    std::map<std::string, int> counts;
    double attempts = 0;
    for (const tracing::testing::Recording& recording : meter->GetRecordings()) {
        if (recording.name == "forgel.client.attempts") {
            EXPECT_EQ(recording.kind, "monotonic_counter");
            EXPECT_EQ(recording.unit, "Count");
            // The values are added up, so it does not matter whether the counter is raised once
            // per attempt or once with the total.
            attempts += recording.value;
        } else if (expectedCounts.count(recording.name) != 0) {
            EXPECT_EQ(recording.kind, "histogram") << recording.name;
            EXPECT_EQ(recording.unit, "Microseconds") << recording.name;
        } else {
            // Metrics that are not listed above are skipped before the attribute check, so adding
            // a new metric elsewhere does not break this test.
            continue;
        }
        ++counts[recording.name];
        EXPECT_EQ(recording.attributes, expectedAttributes) << recording.name;
    }
    EXPECT_EQ(attempts, 2);
    // The loop counted this metric's recordings too. Only its sum is fixed, so it is taken out
    // before the maps are compared; the comparison then also catches an expected metric that is
    // absent.
    counts.erase("forgel.client.attempts");
    EXPECT_EQ(counts, expectedCounts);

    // A provider that cannot make instruments costs the call nothing.
    configuration.telemetryProvider =
        tracing::testing::MakeRecordingTelemetryProvider(std::make_shared<tracing::testing::RecordingMeter>(true));
    StandInJsonClient refusing(configuration);
    EXPECT_TRUE(refusing.MakeRequest(Endpoint(), StandInJsonRequest()).IsSuccess());
}

// Names the region of the "x-vlr-bucket-region" header, as a redirecting service's marshaller does.
class RegionNamingMarshaller : public Client::JsonErrorMarshaller {
public:
    // An empty string stands for an error that names no region, which is also the result when the
    // header is absent.
    std::string RegionFromError(const Client::ZUROError<CoreErrors>& error) const override {
        const auto& headers = error.GetResponseHeaders();
        const auto found = headers.find("x-vlr-bucket-region");
        return found == headers.end() ? std::string() : found->second;
    }
};

// The strategy allows one attempt, so any second request must come from the redirect rule and not
// from an ordinary retry. The global client signs its first request for us-east-1 and the next for
// the region named in the answer. In the alternating case it stops after two requests although two
// more answers are waiting.
TEST_F(ZUROClientStandInTest, GlobalClientFollowsARegionRedirectWithoutAskingTheRetryStrategy) {
    const std::string moved = Answer(301, R"({"message":"moved"})", R"({"x-vlr-bucket-region":"eu-west-3"})");
    const std::string movedAgain = Answer(301, R"({"message":"moved"})", R"({"x-vlr-bucket-region":"ap-south-1"})");
    struct Case {
        const char* name;
        std::string clientRegion;
        std::string script;
        bool succeeds;
        // The region each request must be signed for, in order; its length is also the expected
        // number of requests.
        std::vector<std::string> signedRegions;
    };
    const Case cases[] = {
        {"redirect then success", "zuro-global", "[" + moved + "]", true, {"us-east-1", "eu-west-3"}},
        // The second answer names the region already signed for: the strategy (one attempt) ends the call.
        {"same region twice", "zuro-global", "[" + moved + "," + moved + "]", false, {"us-east-1", "eu-west-3"}},
        {"regional client is not redirected", "us-east-1", "[" + moved + "]", false, {"us-east-1"}},
        // A service that keeps naming another region is followed only as often as the call may attempt.
        {"alternating regions",
         "zuro-global",
         "[" + moved + "," + movedAgain + "," + moved + "," + movedAgain + "]",
         false,
         {"us-east-1", "eu-west-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn->Reset();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        standIn->Script(c.script);
        StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(1), c.clientRegion),
                                 std::make_shared<RegionNamingMarshaller>());
        EXPECT_EQ(client.MakeRequest(Endpoint(), StandInJsonRequest()).IsSuccess(), c.succeeds);
        const std::vector<Seen> seen = SeenRequests();
        ASSERT_EQ(seen.size(), c.signedRegions.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(seen[i].verified) << i;
            // The region is read from the scope inside the authorization header. The slash in
            // front makes it match as a whole part, so a longer name that merely ends in the same
            // letters does not pass.
            EXPECT_NE(seen[i].authorization.find("/" + c.signedRegions[i] + "/lumara/zuro4_request"), std::string::npos)
                << seen[i].authorization;
        }
    }
}

TEST_F(ZUROClientStandInTest, UserAgentNamesTheGeneratedClient) {
    StandInJsonClient client(StandInConfiguration());
    ASSERT_TRUE(client.MakeRequest(Endpoint(), StandInJsonRequest()).IsSuccess());
    const std::vector<Seen> seen = SeenRequests();
    ASSERT_EQ(seen.size(), 1u);
    // The spaces on both sides make this match the complete token, not the beginning of a longer
    // client name.
    EXPECT_NE(seen[0].userAgent.find(" api/Lumara "), std::string::npos) << seen[0].userAgent;
}

TEST_F(ZUROClientStandInTest, InvalidHostAndMissingSignerEndTheCallBeforeAnythingIsSent) {
    StandInJsonClient client(StandInConfiguration());
    // A DNS label may have at most 63 characters, so 64 is the shortest one that is too long.
    const Http::URI longLabel("https://" + std::string(64, 'a') + ".example.com/");
    const JsonOutcome invalid = client.MakeRequest(longLabel, StandInJsonRequest());
    ASSERT_FALSE(invalid.IsSuccess());
    EXPECT_EQ(invalid.GetError().GetErrorType(), CoreErrors::VALIDATION);
    EXPECT_EQ(invalid.GetError().GetMessage(), "Invalid DNS Label found in URI host");

    // The host is fine this time, but the client has no signer under this name. The call ends with
    // an authentication error instead of going out unsigned.
    const JsonOutcome unsigned_ =
        client.MakeRequest(Endpoint(), StandInJsonRequest(), Http::HttpMethod::HTTP_POST, "Bearer");
    ASSERT_FALSE(unsigned_.IsSuccess());
    EXPECT_EQ(unsigned_.GetError().GetErrorType(), CoreErrors::AUTH_SCHEME_FAILURE);
    EXPECT_EQ(unsigned_.GetError().GetMessage(), "SDK failed to sign the request");
    // Checked once after both calls, so it covers the bad host and the unknown signer together.
    EXPECT_TRUE(SeenRequests().empty());
}

// An input event stream: its body goes out as it is, framed by the transport.
class EventStreamRequest : public StandInJsonRequest {
public:
    bool IsEventStreamRequest() const override { return true; }
};

// The strategy allows three attempts in both rows. After a 503 the stream may be sent again and
// the unscripted second reply succeeds; after a 500 the call ends at once and the log says why.
TEST_F(ZUROClientStandInTest, EventStreamIsRetriedOnlyWhenTheServiceNeverTookIt) {
    struct Case {
        int status;
        std::size_t attempts;
    };
    for (const Case c : {Case{503, 2}, Case{500, 1}}) {
        SCOPED_TRACE(c.status);
        standIn->Reset();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        standIn->Script("[" + Answer(c.status, "{}") + "]");
        Client::Testing::ScopedLogCapture log;
        StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(3)));
        const JsonOutcome outcome = client.MakeRequest(Endpoint(), EventStreamRequest());
        EXPECT_EQ(outcome.IsSuccess(), c.attempts == 2);
        EXPECT_EQ(SeenRequests().size(), c.attempts);
        // The message must appear in the row that gives up and must be absent in the row that
        // retries.
        EXPECT_EQ(log.Contains("SDK is not able to retry EventStream request after the connection was established"),
                  c.attempts == 1);
    }
}

// Hands out no send token.
class NoTokenStrategy : public Client::StandardRetryStrategy {
public:
    // Only this answer changes; the rest of the strategy is inherited, so a call that fails with
    // it fails for want of a token.
    bool HasSendToken() override { return false; }
};

// The token is asked for before the first attempt as well, not only before retries. The refusal is
// reported as SLOW_DOWN with a retry count of 0, since nothing was tried.
TEST_F(ZUROClientStandInTest, WithoutASendTokenNothingIsSent) {
    StandInJsonClient client(WithStrategy(std::make_shared<NoTokenStrategy>()));
    const JsonOutcome outcome = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::SLOW_DOWN);
    EXPECT_EQ(outcome.GetError().GetMessage(), "Unable to acquire enough send tokens to execute request.");
    EXPECT_EQ(outcome.GetRetryCount(), 0);
    EXPECT_TRUE(SeenRequests().empty());
}

TEST_F(ZUROClientStandInTest, DisablingRequestProcessingCutsTheBackOffShortAndEndsTheCall) {
    // A back-off of an hour: the call only returns because the sleep is cut short.
    StandInJsonClient client(WithStrategy(std::make_shared<Client::DefaultRetryStrategy>(5, 1800000)));
    standIn->Script("[" + Answer(500, "{}") + "," + Answer(500, "{}") + "]");
    StandInJsonRequest request;
    // The handler stops the client from inside the retry path, on the thread that is making the
    // call. It holds the client by reference, which is sound because the client is declared before
    // the request and outlives it.
    request.SetRequestRetryHandler([&client](const VelarinWebServiceRequest&) { client.DisableRequestProcessing(); });
    const JsonOutcome outcome = client.MakeRequest(Endpoint(), request);
    ASSERT_FALSE(outcome.IsSuccess());
    // An upper bound, not an exact count: what matters is that the call returns with a failure and
    // does not work through the remaining attempts.
    EXPECT_LE(SeenRequests().size(), 2u);
}

std::shared_ptr<Client::ZUROAuthSignerProvider> StandInSigners() {
    return std::make_shared<Client::DefaultAuthSignerProvider>(
        std::make_shared<Auth::SimpleZUROCredentialsProvider>(
            Auth::ZUROCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret)),
        "lumara", "us-east-1", Client::PayloadSigningPolicy::RequestDependent, true);
}

// The five replies are consumed in script order, one per call, because the strategy allows a
// single attempt. Adding, removing or moving a call shifts every reply after it.
TEST_F(ZUROClientStandInTest, XmlClientParsesRepliesAndXmlErrors) {
    Client::ZUROXMLClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(1)), StandInSigners(),
                                 std::make_shared<Client::XmlErrorMarshaller>());
    const std::string errors =
        "<Response><RequestId>r-1</RequestId><Errors><Error><Code>Throttling</Code><Message>  slow down "
        "</Message></Error></Errors></Response>";
    standIn->Script("[" + Answer(200, "<Result><Value>7</Value></Result>") + "," + Answer(204, "") + "," +
                    Answer(200, "<unclosed") + "," + Answer(400, errors) + "," +
                    Answer(429, "<Error><Code>NoSuchCode</Code></Error>") + "]");

    const XmlOutcome parsed = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_TRUE(parsed.IsSuccess());
    EXPECT_EQ(parsed.GetResult().GetPayload().GetRootElement().GetName(), "Result");

    const XmlOutcome empty = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_TRUE(empty.IsSuccess());
    EXPECT_EQ(empty.GetResult().GetResponseCode(), Http::HttpResponseCode::OK);
    // A reply without a body is a success with an empty document, so callers have to expect a null
    // root element.
    EXPECT_TRUE(empty.GetResult().GetPayload().GetRootElement().IsNull());

    const XmlOutcome broken = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_FALSE(broken.IsSuccess());
    EXPECT_EQ(broken.GetError().GetExceptionName(), "Xml Parse Error");
    // A search limited to position 0 tests for the prefix alone; the text after it is left open.
    EXPECT_EQ(broken.GetError().GetMessage().rfind("XML_ERROR_", 0), 0u) << broken.GetError().GetMessage();

    const XmlOutcome throttled = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_FALSE(throttled.IsSuccess());
    EXPECT_EQ(throttled.GetError().GetErrorType(), CoreErrors::THROTTLING);
    // The code scripted the message with spaces at both ends; they are trimmed on the way into the
    // error.
    EXPECT_EQ(throttled.GetError().GetMessage(), "slow down");
    EXPECT_EQ(throttled.GetError().GetRequestId(), "r-1");

    // The client's own builder leaves the kind alone; the request loop marks the 429.
    const XmlOutcome unknown = client.MakeRequest(Endpoint(), StandInJsonRequest());
    ASSERT_FALSE(unknown.IsSuccess());
    EXPECT_EQ(unknown.GetError().GetErrorType(), CoreErrors::UNKNOWN);
    EXPECT_EQ(unknown.GetError().GetRetryableKind(), Client::RetryableKind::THROTTLING);
}

// The body is not XML, yet the call succeeds because nothing tries to parse it. The 206 of the
// reply is not passed on: the outcome reports 200 and the body is not in the document.
TEST_F(ZUROClientStandInTest, XmlUnparsedReplyReportsStatus200WithAnEmptyDocument) {
    Client::ZUROXMLClient client(StandInConfiguration(), StandInSigners(),
                                 std::make_shared<Client::XmlErrorMarshaller>());
    standIn->Script("[" + Answer(206, "partial bytes") + "]");
    const XmlOutcome outcome = client.MakeRequestWithUnparsedResponse(Endpoint(), StandInJsonRequest());
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult().GetResponseCode(), Http::HttpResponseCode::OK);
    EXPECT_TRUE(outcome.GetResult().GetPayload().GetRootElement().IsNull());
}

// The signers default to us-east-1, so eu-west-3 in the URL and in the authorization header can
// only come from the endpoint's auth scheme.
TEST_F(ZUROClientStandInTest, EndpointAuthSchemeDecidesHowRequestsAndUrlsAreSigned) {
    Client::ZUROXMLClient client(StandInConfiguration(), StandInSigners(),
                                 std::make_shared<Client::XmlErrorMarshaller>());
    Endpoint::ZUROEndpoint endpoint;
    endpoint.SetURL(standIn->Url("/results/q-1?part=2"));
    Endpoint::ResolvedEndpointAttributes attributes;
    attributes.authScheme.SetName("SignatureV4");
    attributes.authScheme.SetSigningRegion(std::string("eu-west-3"));
    attributes.authScheme.SetSigningName(std::string("lumara"));
    attributes.backend = "StrovaExpress";
    endpoint.AssignAttributes(attributes);

    // The name passed here is deliberately a different one from the scheme's. A signed URL comes
    // back all the same, because the scheme's "SignatureV4" is used.
    const std::string url =
        client.GeneratePresignedUrl(endpoint, Http::HttpMethod::HTTP_GET, {}, 900, "NullSigner", nullptr, nullptr);
    ASSERT_FALSE(url.empty());
    EXPECT_NE(url.find("eu-west-3"), std::string::npos) << url;
    EXPECT_NE(url.find("part=2"), std::string::npos) << url;
    const auto presigned = Http::CreateHttpRequestFromString(url, Http::HttpMethod::HTTP_GET, nullptr);
    const auto reply = standIn->Send(presigned);
    EXPECT_EQ(reply->GetResponseCode(), Http::HttpResponseCode::OK) << ServiceStandIn::BodyOf(*reply);

    // The scheme's signer name wins over the one passed; a signer that cannot presign gives no URL.
    Endpoint::ZUROEndpoint unsigned_ = endpoint;
    // Changed in the copy; the original endpoint must keep "SignatureV4" for the request made
    // further down.
    unsigned_.AccessAttributes()->authScheme.SetName("NullSigner");
    EXPECT_EQ(
        client.GeneratePresignedUrl(unsigned_, Http::HttpMethod::HTTP_GET, {}, 900, "SignatureV4", nullptr, nullptr),
        "");

    standIn->Script("[" + Answer(200, "<Ok/>") + "]");
    // A named object instead of a temporary, because the call notes the user agent feature on the
    // request and the test reads it afterwards.
    StandInJsonRequest request;
    ASSERT_TRUE(client.MakeRequest(endpoint, request).IsSuccess());
    EXPECT_EQ(request.GetUserAgentFeatures().count(Client::UserAgentFeature::STROVA_EXPRESS_BUCKET), 1u);
    const std::vector<Seen> seen = SeenRequests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].verified);
    EXPECT_NE(seen[1].authorization.find("/eu-west-3/lumara/zuro4_request"), std::string::npos)
        << seen[1].authorization;
}

// Keeps the events of every call, each call under the context it was given at its start.
class RecordingMonitor : public Monitoring::MonitoringInterface {
public:
    // The vector belongs to the test and must outlive the monitor. Events are added without a
    // lock, so the calls being watched have to run on one thread.
    explicit RecordingMonitor(std::vector<std::string>* events) : m_events(events) {}
    void* OnRequestStarted(const std::string&, const std::string& requestName,
                           const std::shared_ptr<const Http::HttpRequest>&) const override {
        Record("started " + requestName);
        // The value is unimportant. Allocating something makes the start and the end of a call a
        // pair that must match, since OnFinish releases exactly this pointer.
        return new int(0);
    }
    void OnRequestSucceeded(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                            const HttpResponseOutcome&, const Monitoring::CoreMetricsCollection&,
                            void*) const override {
        Record("succeeded");
    }
    void OnRequestFailed(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                         const HttpResponseOutcome& outcome, const Monitoring::CoreMetricsCollection&,
                         void*) const override {
        Record("failed " + std::to_string(static_cast<int>(outcome.GetError().GetResponseCode())));
    }
    void OnRequestRetry(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                        void*) const override {
        Record("retry");
    }
    // The context allocated at the start is released here; a call that never finishes leaks it.
    void OnFinish(const std::string&, const std::string&, const std::shared_ptr<const Http::HttpRequest>&,
                  void* context) const override {
        delete static_cast<int*>(context);
        Record("finished");
    }

private:
    // The monitoring callbacks are const. Writing is still possible here because the vector lies
    // behind a pointer and the monitor itself does not change.
    void Record(const std::string& event) const { m_events->push_back(event); }
    std::vector<std::string>* m_events;
};

class RecordingMonitorFactory : public Monitoring::MonitoringFactory {
public:
    explicit RecordingMonitorFactory(std::vector<std::string>* events) : m_events(events) {}
    // Every monitor made here writes to the same vector, so events appear in one common order.
    std::unique_ptr<Monitoring::MonitoringInterface> CreateMonitoringInstance() const override {
        return std::make_unique<RecordingMonitor>(m_events);
    }

private:
    std::vector<std::string>* m_events;
};

// Each row lists the full sequence of events for one call. In the first, the 500 gives "failed
// 500" and "retry", then the second attempt "succeeded". Without a send token there is no attempt
// to report, but the call is still started and finished, so its context is released.
TEST_F(ZUROClientStandInTest, MonitorsSeeEveryAttemptAndTheEndOfEveryCall) {
    // Declared before monitoring is set up, and it has to stay alive until the cleanup at the end,
    // because the monitors hold its address.
    std::vector<std::string> events;
    Monitoring::InitMonitoring({[&events] { return std::make_unique<RecordingMonitorFactory>(&events); }});
    struct Case {
        const char* name;
        std::shared_ptr<Client::RetryStrategy> strategy;
        std::string script;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"retried then successful",
         std::make_shared<Client::StandardRetryStrategy>(3),
         "[" + Answer(500, "{}") + "]",
         {"started GetWorkGroup", "failed 500", "retry", "succeeded", "finished"}},
        {"refused by the strategy",
         std::make_shared<Client::StandardRetryStrategy>(1),
         "[" + Answer(500, "{}") + "]",
         {"started GetWorkGroup", "failed 500", "finished"}},
        {"no send token", std::make_shared<NoTokenStrategy>(), "[]", {"started GetWorkGroup", "finished"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        standIn->Script(c.script);
        StandInJsonClient client(WithStrategy(c.strategy));
        client.MakeRequest(Endpoint(), StandInJsonRequest());
        EXPECT_EQ(events, c.expected);
    }
    // Monitoring is global, so without this the monitors would remain for later tests and write to
    // a vector that no longer exists. The checks above are non-fatal for that reason too: a fatal
    // one would return before reaching this line.
    Monitoring::CleanupMonitoring();
}

// Four threads make five calls each, all starting with a clock that is 30 minutes off. Several may
// be refused before the first correction is stored, so the test fixes no number of requests, just
// that each call succeeds and the shared skew ends near 1800000 milliseconds.
TEST_F(ZUROClientStandInTest, ThreadsShareOneClientAndItsClockSkew) {
    standIn->SetClockOffset(30LL * 60 * 1000);
    StandInJsonClient client(WithStrategy(std::make_shared<Client::StandardRetryStrategy>(3)));
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int call = 0; call < 5; ++call) {
                const JsonOutcome outcome = client.MakeRequest(Endpoint(), StandInJsonRequest());
                if (!outcome.IsSuccess()) {
                    // Guards the list of messages, which all threads share. The threads collect
                    // failures and leave the checking to the main thread.
                    std::lock_guard<std::mutex> lock(failuresLock);
                    failures.push_back(outcome.GetError().GetMessage());
                }
            }
        });
    }
    // All threads must have ended before the list is read without the lock, and before the locals
    // they hold by reference go out of scope.
    for (auto& thread : threads) thread.join();
    // The message is evaluated only when the check fails, that is, when the list has a first
    // element.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_NEAR(static_cast<double>(client.GetClockSkewMillis()), 30.0 * 60 * 1000, 3000.0);
    for (const Seen& seen : SeenRequests()) EXPECT_TRUE(seen.verified);
}

}  // namespace
