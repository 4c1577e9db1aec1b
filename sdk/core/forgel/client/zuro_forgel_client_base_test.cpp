#include "sdk/core/forgel/client/zuro_forgel_client_base.h"

#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/client/testing/immediate_retry_strategy.h"
#include "sdk/core/forgel/client/testing/scripted_http_client.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/threading/executor.h"
#include "sdk/core/velarin_serializable_web_service_request.h"
#include "sdk/core/velarin_streaming_web_service_request.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

namespace forgel::client {
namespace {

using testing::ScriptedHttpClient;
using TestRetryStrategy = testing::ImmediateRetryStrategy;
using Zuro::Client::CoreErrors;
using Zuro::Http::HttpMethod;
using Zuro::Utils::DateTime;
using Answer = ScriptedHttpClient::Answer;

class PayloadRequest : public Zuro::VelarinSerializableWebServiceRequest {
public:
    explicit PayloadRequest(std::string payload = {}) : m_payload(std::move(payload)) {}
    std::string SerializePayload() const override { return m_payload; }
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return m_headers; }
    const char* GetServiceRequestName() const override { return "GetSessionToken"; }
    Zuro::Http::HeaderValueCollection m_headers;

private:
    std::string m_payload;
};

class UploadRequest : public Zuro::VelarinStreamingWebServiceRequest {
public:
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return m_headers; }
    const char* GetServiceRequestName() const override { return "PutObject"; }
    bool IsStreaming() const override { return true; }
    bool IsChunked() const override { return m_chunked; }
    Zuro::Http::HeaderValueCollection m_headers;
    bool m_chunked = false;
};

// Names the regions of a list in turn for every error, as a misbehaving service could.
class RegionNamingMarshaller : public Zuro::Client::JsonErrorMarshaller {
public:
    explicit RegionNamingMarshaller(std::vector<std::string> regions = {}) : m_regions(std::move(regions)) {}
    std::string RegionFromError(const Zuro::Client::ZUROError<CoreErrors>&) const override {
        if (m_regions.empty()) return {};
        return m_regions[m_next++ % m_regions.size()];
    }

private:
    std::vector<std::string> m_regions;
    mutable std::size_t m_next = 0;
};

// The engine with fixed answers for the steps a concrete client supplies.
class BareForgelClient : public ZuroForgelClientBase {
public:
    BareForgelClient(const Zuro::Client::ClientConfiguration& configuration,
                     std::shared_ptr<Zuro::Http::HttpClient> httpClient,
                     std::shared_ptr<Zuro::Client::ZUROErrorMarshaller> marshaller)
        : ZuroForgelClientBase(std::make_unique<Zuro::Client::ClientConfiguration>(configuration), "tokara", "Tokara",
                               std::move(httpClient), std::move(marshaller)) {}

    Zuro::Endpoint::ResolveEndpointOutcome ResolveEndpoint(const Zuro::Endpoint::EndpointParameters&,
                                                           const EndpointUpdateCallback& callback) const override {
        if (endpointUrl.empty()) {
            return Zuro::Client::ZUROError<CoreErrors>(CoreErrors::VALIDATION, "NoRules", "no endpoint rule matched",
                                                       0);
        }
        Zuro::Endpoint::ZUROEndpoint endpoint;
        endpoint.SetURL(endpointUrl);
        if (callback) callback(endpoint);
        return endpoint;
    }
    ChooseAuthSchemeOptionOutcome ChooseAuthSchemeOption(const ZuroForgelClientAsyncRequestContext&) const override {
        return AuthSchemeOption(kSigV4SchemeId);
    }
    SigningOutcome SignOutgoingRequest(const std::shared_ptr<Zuro::Http::HttpRequest>& httpRequest,
                                       const ZuroForgelClientAsyncRequestContext&) const override {
        if (refuseSigning) return MakeAuthError(CoreErrors::CLIENT_SIGNING_FAILURE, "no keys");
        httpRequest->SetHeaderValue("authorization", "signed");
        return httpRequest;
    }
    ResolveIdentityOutcome ResolveIdentity(const ZuroForgelClientAsyncRequestContext&) const override {
        return std::shared_ptr<ZuroCredentialIdentityBase>();
    }
    EndpointParametersOutcome GetIdentityEndpointParameters(const ZuroForgelClientAsyncRequestContext&) const override {
        return Zuro::Endpoint::EndpointParameters();
    }

    std::string endpointUrl = "https://tokara.example.com/";
    bool refuseSigning = false;
};

class ForgelClientBaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Zuro::Utils::Crypto::InitCrypto();
        Zuro::Http::InitHttp();
        Zuro::Client::CoreErrorsMapper::InitCoreErrorsMapper();
    }
    static void TearDownTestSuite() {
        Zuro::Client::CoreErrorsMapper::CleanupCoreErrorsMapper();
        Zuro::Http::CleanupHttp();
        Zuro::Utils::Crypto::CleanupCrypto();
    }

    static Zuro::Client::ClientConfiguration Configuration(long maxAttempts = 3, bool hasSendToken = true) {
        Zuro::Client::ClientConfiguration configuration;
        configuration.region = "us-east-1";
        configuration.retryStrategy = std::make_shared<TestRetryStrategy>(maxAttempts, hasSendToken);
        return configuration;
    }

    // Without a body the error is typed by its status: 403 as access denied, 5xx as retryable.
    static Answer ErrorAnswer(int status, std::map<std::string, std::string> headers = {}) {
        return {status, std::move(headers), ""};
    }
};

std::string HeaderOf(const ScriptedHttpClient::Sent& sent, const std::string& name) {
    const auto found = sent.headers.find(name);
    return found == sent.headers.end() ? std::string("<absent>") : found->second;
}

TEST_F(ForgelClientBaseTest, ASuccessfulCallIsBuiltInterceptedSignedAndSentOnce) {
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{{200, {}, "<ok/>"}});
    BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
    PayloadRequest request("Action=GetSessionToken");

    const Zuro::HttpResponseOutcome outcome = client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {});
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const auto sent = http->SentRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(HeaderOf(sent[0], "vlr-sdk-invocation-id").size(), 36u);
    EXPECT_EQ(HeaderOf(sent[0], "vlr-sdk-request"), "attempt=1; max=3");
    EXPECT_EQ(HeaderOf(sent[0], "authorization"), "signed");
    EXPECT_EQ(HeaderOf(sent[0], "content-length"), "22");
    EXPECT_NE(HeaderOf(sent[0], "user-agent"), "<absent>");
    EXPECT_EQ(sent[0].body, "Action=GetSessionToken");
}

TEST_F(ForgelClientBaseTest, ARetryKeepsTheInvocationIdCountsTheAttemptAndSetsATtlOnlyFromAServerDate) {
    struct Case {
        std::map<std::string, std::string> errorHeaders;
        bool expectTtl;
    };
    const Case cases[] = {{{}, false},
                          {{{"date", DateTime::Now().ToGmtString(Zuro::Utils::DateFormat::RFC822)}}, true}};
    for (const Case& c : cases) {
        auto http = std::make_shared<ScriptedHttpClient>(
            std::vector<Answer>{ErrorAnswer(500, c.errorHeaders), {200, {}, "<ok/>"}});
        BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
        PayloadRequest request("Action=GetSessionToken");
        int retryCallbacks = 0;
        request.SetRequestRetryHandler([&](const Zuro::VelarinWebServiceRequest&) { ++retryCallbacks; });

        const auto outcome = client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {});
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetExceptionName() << ": "
                                         << outcome.GetError().GetMessage();
        const auto sent = http->SentRequests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(HeaderOf(sent[1], "vlr-sdk-invocation-id"), HeaderOf(sent[0], "vlr-sdk-invocation-id"));
        const std::string info = HeaderOf(sent[1], "vlr-sdk-request");
        EXPECT_NE(info.find("attempt=2; max=3"), std::string::npos) << info;
        EXPECT_EQ(info.rfind("ttl=", 0) == 0, c.expectTtl) << info;
        EXPECT_EQ(sent[1].body, "Action=GetSessionToken");
        EXPECT_EQ(retryCallbacks, 1);
    }
}

TEST_F(ForgelClientBaseTest, TheLegacyStrategyLeavesTheMaximumOutOfTheFirstAttemptOnly) {
    auto configuration = Configuration();
    configuration.retryStrategy = std::make_shared<TestRetryStrategy>(4, true, "default");
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{ErrorAnswer(500), {200, {}, "<ok/>"}});
    BareForgelClient client(configuration, http, std::make_shared<RegionNamingMarshaller>());
    PayloadRequest request("Action=GetSessionToken");
    ASSERT_TRUE(client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {}).IsSuccess());
    const auto sent = http->SentRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(HeaderOf(sent[0], "vlr-sdk-request"), "attempt=1");
    EXPECT_EQ(HeaderOf(sent[1], "vlr-sdk-request"), "attempt=2; max=4");
}

TEST_F(ForgelClientBaseTest, ARetriedCallReportsEachStepOfEachAttemptAndItsFinalAttemptNumber) {
    auto meter = std::make_shared<components::tracing::testing::RecordingMeter>();
    auto configuration = Configuration();
    configuration.telemetryProvider = components::tracing::testing::MakeRecordingTelemetryProvider(meter);
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{ErrorAnswer(500), {200, {}, "<ok/>"}});
    BareForgelClient client(configuration, http, std::make_shared<RegionNamingMarshaller>());
    PayloadRequest request("Action=GetSessionToken");
    ASSERT_TRUE(client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {}).IsSuccess());

    std::map<std::string, int> histograms;
    std::vector<double> attempts;
    for (const auto& recording : meter->GetRecordings()) {
        EXPECT_EQ(recording.attributes.at("rpc.method"), "GetSessionToken") << recording.name;
        EXPECT_EQ(recording.attributes.at("rpc.service"), "tokara") << recording.name;
        if (recording.kind == "histogram") ++histograms[recording.name];
        if (recording.name == "forgel.client.attempts") attempts.push_back(recording.value);
    }
    EXPECT_EQ(histograms["forgel.client.serialization_duration"], 2);
    EXPECT_EQ(histograms["forgel.client.auth.signing_duration"], 2);
    EXPECT_EQ(histograms["forgel.client.service_call_duration"], 2);
    EXPECT_EQ(histograms["forgel.client.backoff_delay"], 1);
    EXPECT_EQ(attempts, std::vector<double>{2});
}

TEST_F(ForgelClientBaseTest, AServiceThatKeepsNamingOtherRegionsIsFollowedOnlyAsOftenAsAttemptsAllow) {
    struct Case {
        std::vector<std::string> namedRegions;
        std::string clientRegion;
        std::size_t expectedRequests;
    };
    const Case cases[] = {
        // Alternating regions: every answer names a region other than the current one.
        {{"eu-west-1", "us-west-2"}, "zuro-global", 4},
        {{"eu-west-1"}, "zuro-global", 2},
        {{"eu-west-1", "us-west-2"}, "us-east-1", 1},
        {{""}, "zuro-global", 1},
    };
    for (const Case& c : cases) {
        auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{ErrorAnswer(403)});
        auto configuration = Configuration(3);
        configuration.region = c.clientRegion;
        configuration.enableClockSkewAdjustment = false;
        BareForgelClient client(configuration, http, std::make_shared<RegionNamingMarshaller>(c.namedRegions));
        PayloadRequest request("Action=GetSessionToken");

        const auto outcome = client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {});
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(static_cast<int>(outcome.GetError().GetResponseCode()), 403);
        EXPECT_EQ(http->SentRequests().size(), c.expectedRequests) << c.clientRegion << " " << c.namedRegions[0];
    }
}

TEST_F(ForgelClientBaseTest, AClockSkewedRefusalIsRetriedAtOnceWithTheSigningTimeShifted) {
    const DateTime serverNow = DateTime::Now() + std::chrono::hours(1);
    const std::string serverDate = serverNow.ToGmtString(Zuro::Utils::DateFormat::RFC822);
    struct Case {
        std::map<std::string, std::string> headers;
        std::size_t expectedRequests;
    };
    const Case cases[] = {
        {{{"date", serverDate}}, 2},
        // A cached answer says nothing about the server's clock now.
        {{{"date", serverDate}, {"age", "5"}}, 1},
    };
    for (const Case& c : cases) {
        auto http =
            std::make_shared<ScriptedHttpClient>(std::vector<Answer>{ErrorAnswer(403, c.headers), {200, {}, "<ok/>"}});
        BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
        PayloadRequest request("Action=GetSessionToken");

        const auto outcome = client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {});
        const auto sent = http->SentRequests();
        ASSERT_EQ(sent.size(), c.expectedRequests);
        if (c.expectedRequests == 1) {
            EXPECT_FALSE(outcome.IsSuccess());
            EXPECT_EQ(client.GetClockSkewMillis(), 0);
            continue;
        }
        EXPECT_TRUE(outcome.IsSuccess());
        // The RFC 822 date has whole seconds; allow for them and for the test's own run time.
        EXPECT_NEAR(static_cast<double>(client.GetClockSkewMillis()), 3600000.0, 5000.0);
        const auto shift = std::chrono::duration_cast<std::chrono::milliseconds>(
            sent[1].signingTime.UnderlyingTimestamp() - sent[0].signingTime.UnderlyingTimestamp());
        EXPECT_NEAR(static_cast<double>(shift.count()), 3600000.0, 5000.0);
    }
}

TEST_F(ForgelClientBaseTest, FailuresBeforeSendingEndTheCallWithTheirOwnErrorAndNothingSent) {
    struct Case {
        const char* name;
        std::function<void(Zuro::Client::ClientConfiguration&, BareForgelClient&)> arrange;
        CoreErrors type;
        std::string message;
    };
    const Case cases[] = {
        {"no send token",
         [](auto& configuration, auto&) {
             configuration.retryStrategy = std::make_shared<TestRetryStrategy>(3, false);
         },
         CoreErrors::SLOW_DOWN, "Unable to acquire enough send tokens to execute request."},
        {"signing refused", [](auto&, auto& client) { client.refuseSigning = true; }, CoreErrors::AUTH_SCHEME_FAILURE,
         "SDK failed to sign the request"},
        {"no endpoint", [](auto&, auto& client) { client.endpointUrl.clear(); },
         CoreErrors::ENDPOINT_RESOLUTION_FAILURE, "no endpoint rule matched"},
        {"invalid host", [](auto&, auto& client) { client.endpointUrl = "https://bad_host.example.com/"; },
         CoreErrors::VALIDATION, "Invalid DNS Label found in URI host"},
    };
    for (const Case& c : cases) {
        auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{{200, {}, ""}});
        auto configuration = Configuration();
        // Configured before the client copies the configuration, adjusted on the client afterwards.
        BareForgelClient probe(configuration, http, std::make_shared<RegionNamingMarshaller>());
        c.arrange(configuration, probe);
        BareForgelClient client(configuration, http, std::make_shared<RegionNamingMarshaller>());
        client.refuseSigning = probe.refuseSigning;
        client.endpointUrl = probe.endpointUrl;
        PayloadRequest request("Action=GetSessionToken");

        const auto outcome = client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {});
        ASSERT_FALSE(outcome.IsSuccess()) << c.name;
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.type) << c.name;
        EXPECT_EQ(outcome.GetError().GetMessage(), c.message) << c.name;
        EXPECT_FALSE(outcome.GetError().ShouldRetry()) << c.name;
        EXPECT_TRUE(http->SentRequests().empty()) << c.name;
    }
}

TEST_F(ForgelClientBaseTest, AFailureWhileProcessingIsDisabledIsFinal) {
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{ErrorAnswer(500)});
    BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
    PayloadRequest request("Action=GetSessionToken");
    client.DisableRequestProcessing();
    const auto outcome = client.MakeRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {});
    EXPECT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(http->SentRequests().size(), 1u);
}

TEST_F(ForgelClientBaseTest, WithoutAResponseHandlerNothingIsSent) {
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{{200, {}, ""}});
    BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
    PayloadRequest request("Action=GetSessionToken");
    client.SubmitRequest(&request, std::nullopt, HttpMethod::HTTP_POST, {}, {});
    EXPECT_TRUE(http->SentRequests().empty());
}

TEST_F(ForgelClientBaseTest, ACallHeldAsOneObjectRunsLikeTheDirectForm) {
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{{200, {}, ""}});
    BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
    PayloadRequest request("Action=GetSessionToken");
    auto executor = std::make_shared<Zuro::Utils::Threading::SameThreadExecutor>();
    int handled = 0;
    std::optional<bool> succeeded;
    ZuroForgelClientBase::SubmitRequestCall call;
    call.request = &request;
    call.responseHandler = [&](Zuro::HttpResponseOutcome&& outcome) {
        ++handled;
        succeeded = outcome.IsSuccess();
    };
    call.executor = executor;
    client.SubmitRequest(std::move(call));
    executor->StopAndWait();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(succeeded, std::optional<bool>(true));
    EXPECT_EQ(http->SentRequests().size(), 1u);
}

// A body that cannot tell its length: every seek fails.
class UnseekableBuffer : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;

protected:
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
};

class UnseekableStream : public std::iostream {
public:
    explicit UnseekableStream(const std::string& text) : std::iostream(&m_buffer), m_buffer(text) {}

private:
    UnseekableBuffer m_buffer;
};

TEST_F(ForgelClientBaseTest, BodiesGetALengthOrChunkedFramingButNeverANegativeLength) {
    struct Case {
        const char* name;
        HttpMethod method;
        std::function<std::unique_ptr<Zuro::VelarinWebServiceRequest>()> make;
        std::string contentLength;
        std::string transferEncoding;
        std::string expect;
    };
    const Case cases[] = {
        {"POST without body", HttpMethod::HTTP_POST, [] { return std::make_unique<PayloadRequest>(); }, "0", "<absent>",
         "<absent>"},
        {"GET without body drops the operation's length", HttpMethod::HTTP_GET,
         [] {
             auto request = std::make_unique<PayloadRequest>();
             request->m_headers["content-length"] = "12";
             return request;
         },
         "<absent>", "<absent>", "<absent>"},
        {"five bytes", HttpMethod::HTTP_POST, [] { return std::make_unique<PayloadRequest>("hello"); }, "5", "<absent>",
         "<absent>"},
        {"streaming chunked", HttpMethod::HTTP_PUT,
         [] {
             auto request = std::make_unique<UploadRequest>();
             request->m_chunked = true;
             request->SetBody(std::make_shared<std::stringstream>("stream"));
             return request;
         },
         "<absent>", "chunked", "100-continue"},
        {"streaming chunked with the caller's length", HttpMethod::HTTP_PUT,
         [] {
             auto request = std::make_unique<UploadRequest>();
             request->m_chunked = true;
             request->m_headers["content-length"] = "6";
             request->SetBody(std::make_shared<std::stringstream>("stream"));
             return request;
         },
         "6", "<absent>", "100-continue"},
        {"streaming body of unknown length", HttpMethod::HTTP_PUT,
         [] {
             auto request = std::make_unique<UploadRequest>();
             request->SetBody(std::make_shared<UnseekableStream>("stream"));
             return request;
         },
         "<absent>", "<absent>", "100-continue"},
    };
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{{200, {}, ""}});
    BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
    for (const Case& c : cases) {
        const auto request = c.make();
        auto context =
            std::make_shared<ZuroForgelClientAsyncRequestContext>(request.get(), std::nullopt, nullptr, nullptr);
        const auto httpRequest =
            client.BuildHttpRequest(context, Zuro::Http::URI("https://tokara.example.com/"), c.method);
        ASSERT_TRUE(httpRequest) << c.name;
        const auto header = [&](const char* name) {
            return httpRequest->HasHeader(name) ? httpRequest->GetHeaderValue(name) : std::string("<absent>");
        };
        EXPECT_EQ(header("content-length"), c.contentLength) << c.name;
        EXPECT_EQ(header("transfer-encoding"), c.transferEncoding) << c.name;
        EXPECT_EQ(header("expect"), c.expect) << c.name;
        if (const auto& body = httpRequest->GetContentBody(); body && c.contentLength == "5") {
            EXPECT_EQ(body->tellg(), 0) << c.name;
        }
    }
}

TEST_F(ForgelClientBaseTest, ARequestWithoutARequestObjectGetsOnlyTheSdkHeaders) {
    auto http = std::make_shared<ScriptedHttpClient>(std::vector<Answer>{{200, {}, ""}});
    BareForgelClient client(Configuration(), http, std::make_shared<RegionNamingMarshaller>());
    auto context = std::make_shared<ZuroForgelClientAsyncRequestContext>(nullptr, std::nullopt, nullptr, nullptr);
    const auto httpRequest =
        client.BuildHttpRequest(context, Zuro::Http::URI("https://tokara.example.com/"), HttpMethod::HTTP_POST);
    ASSERT_TRUE(httpRequest);
    const auto headers = httpRequest->GetHeaders();
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers.count("host"), 1u);
    EXPECT_EQ(headers.count("vlr-sdk-invocation-id"), 1u);
    EXPECT_EQ(headers.at("vlr-sdk-request"), "attempt=1");
}

TEST_F(ForgelClientBaseTest, TheEndpointsSigningOverridesReachTheSignerProperties) {
    struct Case {
        const char* scheme;
        std::optional<std::string> region;
        std::optional<std::string> regionSet;
        std::optional<std::string> signingName;
        std::vector<std::string> configuredRegionSet;
        std::optional<std::string> expectedRegion;
        std::optional<std::string> expectedService;
    };
    const Case cases[] = {
        {kSigV4SchemeId, "eu-west-1", std::nullopt, "tokara", {}, "eu-west-1", "tokara"},
        {kSigV4SchemeId, "eu-west-1", "*", std::nullopt, {}, "*", std::nullopt},
        {kSigV4aSchemeId,
         "eu-west-1",
         std::nullopt,
         std::nullopt,
         {"us-east-1", "us-west-2"},
         "us-east-1,us-west-2",
         std::nullopt},
        {kSigV4SchemeId, std::nullopt, std::nullopt, std::nullopt, {"us-east-1"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto configuration = Configuration();
        configuration.sigv4aSigningRegionSet = c.configuredRegionSet;
        BareForgelClient client(configuration, std::make_shared<ScriptedHttpClient>(std::vector<Answer>{{}}),
                                std::make_shared<RegionNamingMarshaller>());
        Zuro::Endpoint::ZUROEndpoint endpoint;
        endpoint.SetURL("https://tokara.example.com/");
        auto& attributes = endpoint.AccessAttributes().emplace();
        attributes.authScheme.SetSigningRegion(c.region);
        attributes.authScheme.SetSigningRegionSet(c.regionSet);
        attributes.authScheme.SetSigningName(c.signingName);
        AuthSchemeOption option(c.scheme);
        client.UpdateAuthSchemeFromEndpoint(endpoint, option);

        const AuthPropertyBag bag = option.signerBag();
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto found = bag.find(key);
            if (found == bag.end()) return std::nullopt;
            return std::get<std::string>(found->second);
        };
        EXPECT_EQ(text("signerRegionOverride"), c.expectedRegion) << c.scheme;
        EXPECT_EQ(text("signerServiceNameOverride"), c.expectedService) << c.scheme;
        EXPECT_STREQ(option.schemeName, c.scheme);
    }
}

TEST(ForgelSynchronousRoad, AnAsyncCallThatNeverAnswersOrCannotStartStillGivesExactlyOneOutcome) {
    const Zuro::HttpResponseOutcome silent = RunSynchronously([](ResponseHandler, auto) {});
    ASSERT_FALSE(silent.IsSuccess());
    EXPECT_EQ(silent.GetError().GetErrorType(), CoreErrors::INTERNAL_FAILURE);
    EXPECT_EQ(silent.GetError().GetMessage(), "Response handler was not called");

    int answers = 0;
    const Zuro::HttpResponseOutcome refused =
        RunSynchronously([&](ResponseHandler handler, std::shared_ptr<Zuro::Utils::Threading::Executor> executor) {
            DeliverRequestContextFailure(
                [&, handler](Zuro::HttpResponseOutcome&& outcome) {
                    ++answers;
                    handler(std::move(outcome));
                },
                *executor);
        });
    EXPECT_EQ(answers, 1);
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetErrorType(), CoreErrors::CLIENT_SIGNING_FAILURE);
    EXPECT_EQ(refused.GetError().GetMessage(), "Failed to allocate async request context");
    EXPECT_FALSE(refused.GetError().ShouldRetry());
}

}  // namespace
}  // namespace forgel::client
