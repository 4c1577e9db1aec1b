#include "runtime/wrapper/http_request_signer.h"

#include "runtime/auth/auth.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/testing/trace_capture.h"
#include "runtime/wrapper/auth_credentials.h"
#include "runtime/wrapper/error.h"
#include "runtime/wrapper/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace Zuro::Crt::Auth;
using Zuro::Crt::Http::HttpRequest;

constexpr int kInvalidArgument = 34;
constexpr int64_t kDateMillis = 1440938160000;  // 2015-08-30T12:36:00Z

std::shared_ptr<HttpRequest> MakeRequest() {
    auto request = std::make_shared<HttpRequest>();
    request->SetMethod("POST");
    request->SetPath("/query?b=2&a=1");
    request->AddHeader("Host", "lumara.us-east-1.zuroapis.com");
    request->AddHeader("content-type", "application/x-vlr-json-1.1");
    request->SetBody(std::make_shared<std::stringstream>("{\"Statement\":\"SELECT 1\"}"));
    return request;
}

std::shared_ptr<Credentials> Keys() {
    return std::make_shared<Credentials>("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token", 0);
}

// A provider that answers as its test says: at once, from another thread, with a failure, or not at all.
class ScriptedProvider : public ICredentialsProvider {
public:
    enum class Mode { Immediate, OtherThread, Fails, RefusesToStart };
    explicit ScriptedProvider(Mode mode) : m_mode(mode) {}

    bool GetCredentials(const OnCredentialsResolved& onResolved) const override {
        ++calls;
        switch (m_mode) {
        case Mode::Immediate:
            onResolved(Keys(), 0);
            return true;
        case Mode::OtherThread:
            std::thread([onResolved] { onResolved(Keys(), 0); }).detach();
            return true;
        case Mode::Fails:
            onResolved(std::make_shared<Credentials>(), 1059);
            return true;
        case Mode::RefusesToStart:
            return false;
        }
        return false;
    }
    mutable std::atomic<int> calls{0};

private:
    Mode m_mode;
};

ZuroSigningConfig BaseConfig() {
    ZuroSigningConfig config;
    config.SetRegion("us-east-1");
    config.SetService("lumara");
    config.SetSigningTimepoint(kDateMillis);
    return config;
}

std::string HeaderValue(const HttpRequest& request, const std::string& name) {
    for (std::size_t i = 0; i < request.GetHeaderCount(); ++i) {
        if (request.GetHeader(i)->name == name) return request.GetHeader(i)->value;
    }
    return {};
}

// The signer's completion, observed from the test thread.
struct Completion {
    std::promise<int> errorCode;
    int calls = 0;
    OnHttpRequestSigningComplete Callback() {
        return [this](const std::shared_ptr<HttpRequest>&, int error) {
            ++calls;
            errorCode.set_value(error);
        };
    }
};

// The reference: the synchronous signature with the same credentials over the same request.
std::string ExpectedAuthorization(const ZuroSigningConfig& config) {
    SigningConfig parameters = config.GetSigningParameters();
    parameters.credentials = {"AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token"};
    SigningResult result;
    EXPECT_EQ(SignHttpRequest(*MakeRequest(), parameters, result), 0);
    for (const auto& [name, value] : result.headers) {
        if (name == "Authorization") return value;
    }
    return {};
}

TEST(HttpRequestSigner, CredentialsFromAProviderSignAsTheSameCredentialsGivenExplicitly) {
    for (const auto mode : {ScriptedProvider::Mode::Immediate, ScriptedProvider::Mode::OtherThread}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ZuroSigningConfig config = BaseConfig();
        auto provider = std::make_shared<ScriptedProvider>(mode);
        config.SetCredentialsProvider(provider);
        auto request = MakeRequest();
        Completion completion;
        Sigv4HttpRequestSigner signer;
        ASSERT_TRUE(signer.SignRequest(request, config, completion.Callback()));
        EXPECT_EQ(completion.errorCode.get_future().get(), 0);
        EXPECT_EQ(provider->calls, 1);
        EXPECT_EQ(HeaderValue(*request, "Authorization"), ExpectedAuthorization(config));
        EXPECT_EQ(HeaderValue(*request, "X-Vlr-Security-Token"), "session-token");
    }
}

TEST(HttpRequestSigner, ExplicitCredentialsWinOverTheProviderAndSignOnTheCallingThread) {
    ZuroSigningConfig config = BaseConfig();
    auto provider = std::make_shared<ScriptedProvider>(ScriptedProvider::Mode::Fails);
    config.SetCredentialsProvider(provider);
    config.SetCredentials(Keys());
    auto request = MakeRequest();
    Completion completion;
    ASSERT_TRUE(Sigv4HttpRequestSigner().SignRequest(request, config, completion.Callback()));
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.errorCode.get_future().get(), 0);
    EXPECT_EQ(provider->calls, 0);
    EXPECT_EQ(HeaderValue(*request, "Authorization"), ExpectedAuthorization(config));
    // A finished signing keeps nothing of the request behind.
    EXPECT_EQ(request.use_count(), 1);
}

TEST(HttpRequestSigner, AsymmetricSigningThroughAProviderAddsAnEcdsaAuthorization) {
    ZuroSigningConfig config = BaseConfig();
    config.SetSigningAlgorithm(SigningAlgorithm::SigV4Asymmetric);
    config.SetCredentialsProvider(std::make_shared<ScriptedProvider>(ScriptedProvider::Mode::OtherThread));
    auto request = MakeRequest();
    Completion completion;
    ASSERT_TRUE(Sigv4HttpRequestSigner().SignRequest(request, config, completion.Callback()));
    EXPECT_EQ(completion.errorCode.get_future().get(), 0);
    EXPECT_EQ(HeaderValue(*request, "Authorization").rfind("ZURO4-ECDSA-P256-SHA256 Credential=AKIDZUROKEY/", 0), 0u);
    EXPECT_EQ(HeaderValue(*request, "X-Vlr-Region-Set"), "us-east-1");
}

TEST(HttpRequestSigner, ExplicitKeysSignAsymmetricallyWithAKeyPairOfTheirOwnForThisSigning) {
    ZuroSigningConfig config = BaseConfig();
    config.SetSigningAlgorithm(SigningAlgorithm::SigV4Asymmetric);
    const std::shared_ptr<Credentials> keys = Keys();
    config.SetCredentials(keys);
    auto request = MakeRequest();
    Completion completion;
    ASSERT_TRUE(Sigv4HttpRequestSigner().SignRequest(request, config, completion.Callback()));
    EXPECT_EQ(completion.errorCode.get_future().get(), 0);
    EXPECT_EQ(HeaderValue(*request, "Authorization").rfind("ZURO4-ECDSA-P256-SHA256 Credential=AKIDZUROKEY/", 0), 0u);
    EXPECT_EQ(keys.use_count(), 2) << "the test and the configuration; the derived credentials are gone";
    EXPECT_EQ(keys->GetKind(), CredentialsKind::Keys);
}

TEST(HttpRequestSigner, TheExpressVariantSignsWithTheProvidersSessionToken) {
    ZuroSigningConfig config = BaseConfig();
    config.SetSigningAlgorithm(SigningAlgorithm::SigV4StrovaExpress);
    config.SetCredentialsProvider(std::make_shared<ScriptedProvider>(ScriptedProvider::Mode::OtherThread));
    auto request = MakeRequest();
    Completion completion;
    ASSERT_TRUE(Sigv4HttpRequestSigner().SignRequest(request, config, completion.Callback()));
    EXPECT_EQ(completion.errorCode.get_future().get(), 0);
    EXPECT_EQ(HeaderValue(*request, "X-Vlr-Strovasession-Token"), "session-token");
    EXPECT_EQ(HeaderValue(*request, "X-Vlr-Security-Token"), "");
    EXPECT_NE(HeaderValue(*request, "Authorization").find("x-vlr-strovasession-token"), std::string::npos);
}

TEST(HttpRequestSigner, ACallersCanonicalRequestAndStreamedPartsSignThroughTheEntry) {
    const std::string canonical = "GET\n/\n\nhost:example.com\n\nhost\nUNSIGNED-PAYLOAD";
    ZuroSigningConfig config = BaseConfig();
    config.SetCredentials(Keys());
    config.SetSignatureType(SignatureType::CanonicalRequestViaQueryParams);
    SigningConfig direct = config.GetSigningParameters();
    direct.credentials = {"AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token"};
    SigningResult expected;
    ASSERT_EQ(SignCanonicalRequest(canonical, direct, expected), 0);
    std::vector<std::pair<std::string, std::string>> params;
    int completions = 0;
    ASSERT_EQ(StartSigning(CanonicalRequestSignable{canonical}, config,
                           [&](const SigningResult* result, int error) {
                               ++completions;
                               ASSERT_EQ(error, 0);
                               params = result->params;
                           }),
              0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(params, expected.params);

    config.SetSignatureType(SignatureType::HttpRequestChunk);
    StreamingSignable chunk;
    chunk.previousSignature = "d164af5dd141b5613fb13072107f305577cc5c9fa84e3e85a6ed116a884eb619";
    std::string signature;
    ASSERT_EQ(StartSigning(chunk, config, [&](const SigningResult* result, int error) {
                  ASSERT_EQ(error, 0);
                  signature = result->signature;
              }),
              0);
    EXPECT_EQ(signature.size(), 64U);
    // A signable of another form than the signature type reads fails through the completion.
    int failure = 0;
    ASSERT_EQ(StartSigning(MakeRequest(), config, [&](const SigningResult* result, int error) {
                  EXPECT_EQ(result, nullptr);
                  failure = error;
              }),
              0);
    EXPECT_EQ(failure, kSigningUnsupportedSignatureType);
}

TEST(HttpRequestSigner, AProviderFailureCompletesWithNoCredentialsAndLeavesTheRequestAlone) {
    ZuroSigningConfig config = BaseConfig();
    config.SetCredentialsProvider(std::make_shared<ScriptedProvider>(ScriptedProvider::Mode::Fails));
    auto request = MakeRequest();
    const std::size_t headersBefore = request->GetHeaderCount();
    Completion completion;
    runtime_testing::TraceCapture trace;
    ASSERT_TRUE(Sigv4HttpRequestSigner().SignRequest(request, config, completion.Callback()));
    EXPECT_EQ(completion.errorCode.get_future().get(), kSigningNoCredentials);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(request->GetHeaderCount(), headersBefore);
    // The provider's own reason is kept for whoever reads the log.
    EXPECT_NE(trace.Text().find("Credentials Provider failed to source credentials with error 1059("),
              std::string::npos)
        << trace.Text();
}

TEST(HttpRequestSigner, AProviderThatCannotStartRefusesTheSigningWithoutACompletion) {
    ZuroSigningConfig config = BaseConfig();
    config.SetCredentialsProvider(std::make_shared<ScriptedProvider>(ScriptedProvider::Mode::RefusesToStart));
    Completion completion;
    EXPECT_FALSE(Sigv4HttpRequestSigner().SignRequest(MakeRequest(), config, completion.Callback()));
    EXPECT_EQ(Zuro::Crt::LastError(), kSigningNoCredentials);
    EXPECT_EQ(completion.calls, 0);
}

TEST(HttpRequestSigner, AnonymousCredentialsCompleteWithNothingAdded) {
    ZuroSigningConfig config = BaseConfig();
    config.SetCredentials(Credentials::Anonymous());
    auto request = MakeRequest();
    const std::size_t headersBefore = request->GetHeaderCount();
    Completion completion;
    ASSERT_TRUE(Sigv4HttpRequestSigner().SignRequest(request, config, completion.Callback()));
    EXPECT_EQ(completion.errorCode.get_future().get(), 0);
    EXPECT_EQ(request->GetHeaderCount(), headersBefore);
    EXPECT_EQ(request->GetPath(), "/query?b=2&a=1");
}

// A configuration kind no signer here knows.
class ForeignConfig : public ISigningConfig {
public:
    SigningConfigType GetType() const override { return static_cast<SigningConfigType>(2); }
};

TEST(HttpRequestSigner, RefusalsBeforeTheSigningStartsNeverCallTheCompletion) {
    struct Case {
        const char* name;
        std::function<void(ZuroSigningConfig&)> change;
        int entryError;  // what the signing entry raises
        int signerError;  // what the request signer raises
    };
    const Case cases[] = {
        {"no region", [](ZuroSigningConfig& c) { c.SetRegion(""); }, kSigningInvalidConfiguration,
         kSigningInvalidConfiguration},
        {"no service", [](ZuroSigningConfig& c) { c.SetService(""); }, kSigningInvalidConfiguration,
         kSigningInvalidConfiguration},
        {"asymmetric event signing",
         [](ZuroSigningConfig& c) {
             c.SetSigningAlgorithm(SigningAlgorithm::SigV4Asymmetric);
             c.SetSignatureType(SignatureType::HttpRequestEvent);
         },
         kSigningInvalidConfiguration, kSigningInvalidConfiguration},
        {"chunk signing with a provider only",
         [](ZuroSigningConfig& c) { c.SetSignatureType(SignatureType::HttpRequestChunk); },
         kSigningInvalidConfiguration, kSigningInvalidConfiguration},
        {"SigV4 with token credentials",
         [](ZuroSigningConfig& c) { c.SetCredentials(Credentials::FromToken("bearer", 0)); },
         kSigningInvalidCredentials, kSigningInvalidCredentials},
        {"SigV4 with key-pair credentials, which hold no secret",
         [](ZuroSigningConfig& c) { c.SetCredentials(Credentials::NewEccFromCredentials(*Keys())); },
         kSigningInvalidCredentials, kSigningInvalidCredentials},
        {"express without a session token",
         [](ZuroSigningConfig& c) {
             c.SetSigningAlgorithm(SigningAlgorithm::SigV4StrovaExpress);
             c.SetCredentials(std::make_shared<Credentials>("AKID", "secret", "", 0));
         },
         kSigningInvalidCredentials, kSigningInvalidCredentials},
        {"express with anonymous credentials",
         [](ZuroSigningConfig& c) {
             c.SetSigningAlgorithm(SigningAlgorithm::SigV4StrovaExpress);
             c.SetCredentials(Credentials::Anonymous());
         },
         kSigningInvalidCredentials, kSigningInvalidCredentials},
        {"asymmetric with credentials that give no key pair",
         [](ZuroSigningConfig& c) {
             c.SetSigningAlgorithm(SigningAlgorithm::SigV4Asymmetric);
             c.SetCredentials(Credentials::FromToken("bearer", 0));
         },
         kInvalidArgument, kInvalidArgument},
        {"asymmetric with credentials from empty key material and no provider",
         [](ZuroSigningConfig& c) {
             c.SetSigningAlgorithm(SigningAlgorithm::SigV4Asymmetric);
             c.SetCredentialsProvider(nullptr);
             c.SetCredentials(std::make_shared<Credentials>("", "", "", 0));
         },
         kSigningInvalidConfiguration, kInvalidArgument},
        {"a caller's canonical request with a provider only",
         [](ZuroSigningConfig& c) { c.SetSignatureType(SignatureType::CanonicalRequestViaHeaders); },
         kSigningInvalidConfiguration, kSigningInvalidConfiguration},
        {"an unknown algorithm",
         [](ZuroSigningConfig& c) { c.SetSigningAlgorithm(static_cast<SigningAlgorithm>(7)); },
         kSigningInvalidConfiguration, kSigningInvalidConfiguration},
        {"neither credentials nor provider",
         [](ZuroSigningConfig& c) {
             c.SetCredentialsProvider(nullptr);
             c.SetCredentials(std::make_shared<Credentials>());
         },
         kSigningInvalidConfiguration, kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuroSigningConfig config = BaseConfig();
        auto provider = std::make_shared<ScriptedProvider>(ScriptedProvider::Mode::Immediate);
        config.SetCredentialsProvider(provider);
        c.change(config);
        int completions = 0;
        EXPECT_EQ(StartSigning(MakeRequest(), config, [&](const SigningResult*, int) { ++completions; }), -1);
        EXPECT_EQ(Zuro::Crt::LastError(), c.entryError);
        Completion completion;
        EXPECT_FALSE(Sigv4HttpRequestSigner().SignRequest(MakeRequest(), config, completion.Callback()));
        EXPECT_EQ(Zuro::Crt::LastError(), c.signerError);
        EXPECT_EQ(completions + completion.calls, 0);
        EXPECT_EQ(provider->calls, 0);
    }
    // The refusal of explicit credentials names the variant.
    runtime_testing::TraceCapture trace;
    ZuroSigningConfig express = BaseConfig();
    express.SetSigningAlgorithm(SigningAlgorithm::SigV4StrovaExpress);
    express.SetCredentials(std::make_shared<Credentials>("AKID", "secret", "", 0));
    EXPECT_EQ(StartSigning(MakeRequest(), express, [](const SigningResult*, int) { FAIL(); }), -1);
    EXPECT_NE(trace.Text().find("Sigv4 Strova Express signing configured with invalid credentials"), std::string::npos)
        << trace.Text();

    ForeignConfig foreign;
    EXPECT_EQ(StartSigning(MakeRequest(), foreign, [](const SigningResult*, int) { FAIL(); }), -1);
    EXPECT_EQ(Zuro::Crt::LastError(), kSigningMismatchedConfiguration);
    Completion completion;
    EXPECT_FALSE(Sigv4HttpRequestSigner().SignRequest(MakeRequest(), foreign, completion.Callback()));
    EXPECT_EQ(Zuro::Crt::LastError(), kInvalidArgument);
    EXPECT_EQ(completion.calls, 0);
}

// Steps that build fixed texts and fail at one chosen step, to see what the entry logs of each.
class ScriptedSteps : public SigningSteps {
public:
    ScriptedSteps(int failingStep, SigningResult& result) : m_failingStep(failingStep), m_result(result) {}
    int MakeCanonicalRequest() override {
        m_result.canonicalRequest = "GET\n/\n\nhost:h\n\nhost\nhash";
        return m_failingStep == 0 ? kSigningIllegalRequestHeader : 0;
    }
    int MakeStringToSign() override {
        m_result.stringToSign = "ZURO4-HMAC-SHA256\nscope";
        return m_failingStep == 1 ? kSigningInvalidCredentials : 0;
    }
    int MakeAuthorization() override { return m_failingStep == 2 ? kSigningInvalidCredentials : 0; }

private:
    int m_failingStep;
    SigningResult& m_result;
};

// Keeps each line with its level and subject.
struct LevelledLine {
    zuro_log_level level;
    zuro_log_subject_t subject;
    std::string text;
};
std::vector<LevelledLine> g_lines;

int KeepLine(zuro_logger*, zuro_log_level level, zuro_log_subject_t subject, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_lines.push_back({level, subject, line});
    return 0;
}

zuro_log_level EveryLevel(zuro_logger*, zuro_log_subject_t) {
    return ZURO_LL_TRACE;
}

TEST(HttpRequestSigner, TheEntryLogsWhatEachStepBuiltAtInfoAndTheStepThatFailedAtError) {
    const void* id = reinterpret_cast<const void*>(0x1234);
    const std::string canonical =
        "(id=0x1234) Signing successfully built canonical request for algorithm SigV4Asymmetric, with contents "
        "\nGET\n/\n\nhost:h\n\nhost\nhash\n";
    const std::string stringToSign =
        "(id=0x1234) Signing successfully built string-to-sign via algorithm SigV4Asymmetric, with contents "
        "\nZURO4-HMAC-SHA256\nscope\n";
    const struct {
        int failingStep;
        int error;
        std::vector<std::pair<zuro_log_level, std::string>> lines;
    } cases[] = {
        {0,
         kSigningIllegalRequestHeader,
         {{ZURO_LL_ERROR, "(id=0x1234) Signing failed to build canonical request via algorithm SigV4Asymmetric, error "
                          "6148(" + std::string(zuro_error_debug_str(kSigningIllegalRequestHeader)) + ")"}}},
        {1,
         kSigningInvalidCredentials,
         {{ZURO_LL_INFO, canonical},
          {ZURO_LL_ERROR, "(id=0x1234) Signing failed to build string-to-sign via algorithm SigV4Asymmetric, error "
                          "6163(" + std::string(zuro_error_debug_str(kSigningInvalidCredentials)) + ")"}}},
        {2,
         kSigningInvalidCredentials,
         {{ZURO_LL_INFO, canonical},
          {ZURO_LL_INFO, stringToSign},
          {ZURO_LL_ERROR,
           "(id=0x1234) Signing failed to build final authorization value via algorithm SigV4Asymmetric"}}},
        {3, 0, {{ZURO_LL_INFO, canonical}, {ZURO_LL_INFO, stringToSign}}},
    };
    const zuro_logger_vtable table{KeepLine, EveryLevel, nullptr, nullptr};
    zuro_logger logger{&table, nullptr, nullptr};
    zuro_logger* const previous = zuro_logger_get();
    zuro_logger_set(&logger);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingStep);
        g_lines.clear();
        SigningResult result;
        ScriptedSteps steps(c.failingStep, result);
        EXPECT_EQ(RunLoggedSigningSteps(steps, result, id, SigningAlgorithm::SigV4Asymmetric), c.error);
        ASSERT_EQ(g_lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(g_lines[i].level, c.lines[i].first) << i;
            EXPECT_EQ(g_lines[i].subject, static_cast<zuro_log_subject_t>(ZURO_LS_AUTH_SIGNING)) << i;
            EXPECT_EQ(g_lines[i].text, c.lines[i].second) << i;
        }
    }
    zuro_logger_set(previous);
}

}  // namespace
