/*
 * Runs the SigV4a signer against a fake runtime that records the configuration it receives and
 * answers with recognisable signatures. The fixture installs the fake through a global setter
 * before each test and removes it afterwards. Tests then look in two places: the request, for what
 * was copied back from the runtime, and the recorded configuration, for what the signer asked for.
 * The fake's mode selects the waiting and error paths.
 */
#include "sdk/core/forgel/auth/zuro_sigv4a_signer.h"

#include "runtime/wrapper/http_request.h"
#include "sdk/core/auth/runtime_request_signer.h"
#include "sdk/core/forgel/auth/zuro_credential_identity.h"
#include "sdk/core/http/http_request.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace forgel;
using Zuro::Client::RuntimeSignatureType;
using Zuro::Client::RuntimeSigningConfig;
using Zuro::Http::Standard::StandardHttpRequest;

constexpr char kEmptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Stands in for the runtime's SigV4a signer: it can refuse to start, fail, or complete on a thread of its own
// after the start call has returned.
class FakeRuntimeSigner : public Zuro::Client::RuntimeRequestSigner {
public:
    // Inline and OtherThread both succeed and differ only in the thread that calls the completion.
    // RefuseStart returns false with no completion, while Fail starts normally and completes with
    // an error code.
    enum class Mode { Inline, OtherThread, RefuseStart, Fail };
    Mode mode = Mode::Inline;
    int calls = 0;
    // Copy of the last configuration received. Its credentials are held by shared pointer, so
    // after a signing the tests see that object already scrubbed.
    RuntimeSigningConfig seen;

    // Destroying a std::thread that is still joinable ends the program, so each worker is joined
    // first.
    ~FakeRuntimeSigner() override {
        for (std::thread& worker : m_workers) worker.join();
    }

    bool SignRequest(const std::shared_ptr<Zuro::Crt::Http::HttpRequest>& request, const RuntimeSigningConfig& config,
                     const Completion& onComplete) override {
        // Held until the function returns, so simultaneous callers are recorded one after another.
        // An inline completion runs under this lock and must not start another signing on the
        // fake.
        std::lock_guard<std::mutex> lock(m_seenMutex);
        ++calls;
        seen = config;
        if (mode == Mode::RefuseStart) return false;
        // A non-zero code reports a failure. The closure below still edits the runtime's request,
        // so a test notices if the signer copies results from a failed signing.
        const int errorCode = mode == Mode::Fail ? 7 : 0;
        // Everything is captured by value, because on another thread the closure can run after
        // SignRequest has returned and its reference parameters are gone.
        auto complete = [request, onComplete, errorCode, type = config.signatureType] {
            if (type == RuntimeSignatureType::HttpRequestViaHeaders) {
                // Each signature names its own request, so a completion applied to the wrong one shows.
                request->AddHeader("Authorization",
                                   "ZURO4-ECDSA-P256-SHA256 Credential=AKID/fake" + request->GetPath().value_or(""));
                request->AddHeader("X-Vlr-Region-Set", "*");
            } else {
                // The runtime's path includes the query, so /?Action=GetCallerIdentity becomes
                // /?Action=GetCallerIdentity&X-Vlr-Signature=fake.
                request->SetPath(request->GetPath().value_or("") + "&X-Vlr-Signature=fake");
            }
            onComplete(request, errorCode);
        };
        if (mode == Mode::OtherThread) {
            std::lock_guard<std::mutex> lock(m_workersMutex);
            m_workers.emplace_back(complete);
        } else {
            complete();
        }
        return true;
    }
    std::string ErrorText(int code) const override { return "runtime error " + std::to_string(code); }

private:
    std::mutex m_seenMutex;
    std::mutex m_workersMutex;
    std::vector<std::thread> m_workers;
};

class ZuroSigV4aSignerTest : public ::testing::Test {
protected:
    void SetUp() override { Zuro::Client::SetRuntimeRequestSigner(runtime); }
    // Clearing the global keeps the fake of one test from serving the next.
    void TearDown() override { Zuro::Client::SetRuntimeRequestSigner(nullptr); }

    static std::shared_ptr<StandardHttpRequest> Request(const std::string& uri, const std::string& body = {}) {
        auto request = std::make_shared<StandardHttpRequest>(Zuro::Http::URI(uri), Zuro::Http::HttpMethod::HTTP_POST);
        if (!body.empty()) request->AddContentBody(std::make_shared<std::stringstream>(body));
        return request;
    }

    std::shared_ptr<FakeRuntimeSigner> runtime = std::make_shared<FakeRuntimeSigner>();
    ZuroSigV4aSigner signer{"tokara", "us-east-1"};
    ZuroCredentialIdentity identity{"AKID", "secret", std::string("token"), std::nullopt, std::nullopt};
};

TEST_F(ZuroSigV4aSignerTest, PayloadValueFollowsBodySchemeAndSignPayload) {
    struct Case {
        const char* uri;
        std::string body;
        std::optional<std::string> signPayload;
        std::string expected;
    };
    // Over HTTPS a property that is present must be exactly true, in lowercase, to keep the
    // payload signed: TRUE gives UNSIGNED-PAYLOAD just as false does. An absent property counts as
    // signed. An empty expected value means the signer supplies no payload value of its own.
    const Case cases[] = {
        {"https://tokara.example.com/", "Action=GetCallerIdentity", std::nullopt, ""},
        {"https://tokara.example.com/", "", std::nullopt, kEmptyHash},
        {"https://tokara.example.com/", "Action=GetCallerIdentity", std::string("TRUE"), "UNSIGNED-PAYLOAD"},
        {"https://tokara.example.com/", "Action=GetCallerIdentity", std::string("false"), "UNSIGNED-PAYLOAD"},
        {"https://tokara.example.com/", "Action=GetCallerIdentity", std::string("true"), ""},
        // Over plain HTTP the payload is hashed whatever the property says.
        {"http://tokara.example.com/", "Action=GetCallerIdentity", std::string("false"), ""},
        {"http://tokara.example.com/", "", std::string("false"), kEmptyHash},
    };
    for (const Case& c : cases) {
        AuthPropertyBag properties;
        if (c.signPayload) properties.emplace("SignPayload", *c.signPayload);
        const auto outcome = signer.sign(Request(c.uri, c.body), identity, properties);
        ASSERT_TRUE(outcome.IsSuccess()) << c.uri;
        EXPECT_EQ(runtime->seen.signedBodyValue, c.expected) << c.uri << " " << c.signPayload.value_or("<absent>");
        EXPECT_EQ(runtime->seen.signatureType, RuntimeSignatureType::HttpRequestViaHeaders);
        EXPECT_TRUE(runtime->seen.signedBodyInContentHashHeader);
    }
}

TEST_F(ZuroSigV4aSignerTest, HeaderSigningCopiesTheRuntimeHeadersAndRecordsTheSigningFacts) {
    const auto request = Request("https://tokara.example.com/", "Action=GetCallerIdentity");
    const Zuro::Utils::DateTime signingTime = Zuro::Utils::DateTime::FromEpochSeconds(1767225600);
    request->SetSigningTime(signingTime);
    AuthPropertyBag properties;
    properties.emplace("signerRegionOverride", std::string("eu-west-1"));
    properties.emplace("signerServiceNameOverride", std::string("tokara-fips"));

    const auto outcome = signer.sign(request, identity, properties);
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult(), request);
    // The fake appends the request path to its credential text, so the closing slash is the path
    // of this request.
    EXPECT_EQ(request->GetHeaderValue("authorization"), "ZURO4-ECDSA-P256-SHA256 Credential=AKID/fake/");
    EXPECT_EQ(request->GetHeaderValue("x-vlr-region-set"), "*");
    EXPECT_EQ(request->GetSigningAccessKey(), "AKID");
    EXPECT_EQ(request->GetSigningRegion(), "eu-west-1");
    EXPECT_EQ(runtime->seen.region, "eu-west-1");
    EXPECT_EQ(runtime->seen.service, "tokara-fips");
    EXPECT_EQ(runtime->seen.signingTimeMillis, signingTime.Millis());
    EXPECT_TRUE(runtime->seen.useDoubleUriEncode);
    EXPECT_EQ(runtime->seen.expirationInSeconds, 0U);
    ASSERT_NE(runtime->seen.credentials, nullptr);
    EXPECT_EQ(runtime->seen.credentials->accessKeyId, "AKID");
    EXPECT_EQ(runtime->seen.credentials->expirationSeconds, UINT64_MAX);
    // The secrets were wiped once the signature was done.
    EXPECT_EQ(runtime->seen.credentials->secretKey, "");
    EXPECT_EQ(runtime->seen.credentials->sessionToken, "");
    // The excluded names are matched without regard to case.
    EXPECT_FALSE(runtime->seen.shouldSignHeader("User-Agent"));
    EXPECT_FALSE(runtime->seen.shouldSignHeader("x-vlrn-trace-id"));
    EXPECT_TRUE(runtime->seen.shouldSignHeader("expect"));
    EXPECT_TRUE(runtime->seen.shouldSignHeader("content-type"));
}

TEST_F(ZuroSigV4aSignerTest, PresigningPutsTheSignatureInTheQueryString) {
    struct Case {
        std::string region;
        std::string service;
        std::string expectedRegion;
        std::string expectedService;
        std::string expectedPayload;
    };
    // None of these requests has a body, yet the two strova services expect UNSIGNED-PAYLOAD where
    // tokara expects the hash of an empty body.
    const Case cases[] = {
        {"", "", "us-east-1", "tokara", kEmptyHash},
        {"ap-south-1", "strova", "ap-south-1", "strova", "UNSIGNED-PAYLOAD"},
        {"", "strova-object-runel", "us-east-1", "strova-object-runel", "UNSIGNED-PAYLOAD"},
    };
    for (const Case& c : cases) {
        const auto request = Request("https://tokara.example.com/?Action=GetCallerIdentity");
        const auto outcome = signer.presign(request, identity, {}, c.region, c.service, 900);
        ASSERT_TRUE(outcome.IsSuccess());
        EXPECT_EQ(request->GetUri().GetQueryString(), "?Action=GetCallerIdentity&X-Vlr-Signature=fake");
        EXPECT_EQ(runtime->seen.signatureType, RuntimeSignatureType::HttpRequestViaQueryParams);
        EXPECT_EQ(runtime->seen.region, c.expectedRegion);
        EXPECT_EQ(runtime->seen.service, c.expectedService);
        EXPECT_EQ(runtime->seen.signedBodyValue, c.expectedPayload);
        EXPECT_EQ(runtime->seen.expirationInSeconds, 900U);
        // Presigning turns this off, although the signer's own setting is true and header signing
        // keeps it.
        EXPECT_FALSE(runtime->seen.signedBodyInContentHashHeader);
    }
    // The region override does apply to presigning here: the empty argument first becomes
    // us-east-1, then the property replaces it with eu-west-1.
    AuthPropertyBag properties;
    properties.emplace("signerRegionOverride", std::string("eu-west-1"));
    ASSERT_TRUE(signer.presign(Request("https://tokara.example.com/"), identity, properties, "", "", 60).IsSuccess());
    EXPECT_EQ(runtime->seen.region, "eu-west-1");
}

// Signings of one signer from several threads each wait for their own completion, which lands on their own
// request.
TEST_F(ZuroSigV4aSignerTest, WaitsForEachCompletionOnAnotherThread) {
    runtime->mode = FakeRuntimeSigner::Mode::OtherThread;
    constexpr int kCallers = 4;
    std::vector<std::shared_ptr<StandardHttpRequest>> requests;
    for (int i = 0; i < kCallers; ++i) {
        // A different path per caller gives each fake signature its own text, r0 to r3, so swapped
        // completions would fail the comparison.
        requests.push_back(Request("https://tokara.example.com/r" + std::to_string(i), "Action=GetCallerIdentity"));
    }
    std::vector<std::thread> callers;
    // The elements are int and not bool, because std::vector<bool> packs its elements and threads
    // writing neighbouring ones would race.
    std::vector<int> succeeded(kCallers, 0);
    for (int i = 0; i < kCallers; ++i) {
        // The index is captured by value, since the loop variable changes while the threads run.
        callers.emplace_back([&, i] { succeeded[i] = signer.sign(requests[i], identity, {}).IsSuccess() ? 1 : 0; });
    }
    // The joins must come before the checks, which read what the threads wrote.
    for (std::thread& caller : callers) caller.join();
    for (int i = 0; i < kCallers; ++i) {
        EXPECT_EQ(succeeded[i], 1);
        EXPECT_EQ(requests[i]->GetHeaderValue("authorization"),
                  "ZURO4-ECDSA-P256-SHA256 Credential=AKID/fake/r" + std::to_string(i));
    }
}

// A refused start owes no completion: the signer must answer instead of waiting for one.
TEST_F(ZuroSigV4aSignerTest, FailuresAreSigningErrorsAndLeaveTheRequestUnsigned) {
    struct Case {
        FakeRuntimeSigner::Mode mode;
        bool installed;
    };
    // The last row has a working mode but no runtime signer installed, and must give the same
    // error as a refusal or a failed completion.
    const Case cases[] = {
        {FakeRuntimeSigner::Mode::RefuseStart, true},
        {FakeRuntimeSigner::Mode::Fail, true},
        {FakeRuntimeSigner::Mode::Inline, false},
    };
    for (const Case& c : cases) {
        runtime->mode = c.mode;
        Zuro::Client::SetRuntimeRequestSigner(c.installed ? runtime : nullptr);
        const auto request = Request("https://tokara.example.com/?a=1", "Action=GetCallerIdentity");
        const auto outcome = signer.sign(request, identity, {});
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), Zuro::Client::CoreErrors::CLIENT_SIGNING_FAILURE);
        EXPECT_EQ(outcome.GetError().GetMessage(), "Failed to sign the request with sigv4");
        EXPECT_EQ(outcome.GetError().GetExceptionName(), "");
        EXPECT_FALSE(outcome.GetError().ShouldRetry());
        EXPECT_FALSE(request->HasHeader("authorization"));

        // The same request is tried again in query mode. Its query must stay ?a=1 even in Fail
        // mode, where the fake does add its parameter to the runtime's request.
        const auto presigned = signer.presign(request, identity, {}, "", "", 60);
        ASSERT_FALSE(presigned.IsSuccess());
        EXPECT_EQ(presigned.GetError().GetErrorType(), Zuro::Client::CoreErrors::CLIENT_SIGNING_FAILURE);
        EXPECT_EQ(request->GetUri().GetQueryString(), "?a=1");
    }
}

TEST_F(ZuroSigV4aSignerTest, UnknownSignatureTypeIsRefusedBeforeTheRuntimeIsAsked) {
    // The last argument is the signature type; 2 is outside the two known values, so building the
    // configuration fails and the fake's call count stays at zero.
    const auto outcome =
        signer.signWithRuntime(Request("https://tokara.example.com/"), identity, {}, "us-east-1", "tokara", 0, 2);
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), Zuro::Client::CoreErrors::CLIENT_SIGNING_FAILURE);
    EXPECT_EQ(outcome.GetError().GetMessage(), "Failed to get Auth configuration");
    EXPECT_EQ(runtime->calls, 0);
}

TEST_F(ZuroSigV4aSignerTest, AnonymousIdentitiesGoOutUnsigned) {
    // One missing half, either the key id or the secret, is enough to make an identity anonymous.
    for (const auto& anonymous : {ZuroCredentialIdentity("", "secret"), ZuroCredentialIdentity("AKID", "")}) {
        const auto request = Request("https://tokara.example.com/?a=1", "body");
        ASSERT_TRUE(signer.sign(request, anonymous, {}).IsSuccess());
        ASSERT_TRUE(signer.presign(request, anonymous, {}, "", "", 60).IsSuccess());
        EXPECT_FALSE(request->HasHeader("authorization"));
        EXPECT_EQ(request->GetUri().GetQueryString(), "?a=1");
        EXPECT_EQ(request->GetSigningAccessKey(), "");
    }
    EXPECT_EQ(runtime->calls, 0);
}

}  // namespace
