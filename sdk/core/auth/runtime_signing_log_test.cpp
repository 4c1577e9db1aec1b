// What the runtime's signing entry writes into the SDK's log about each signature: the canonical request,
// the string to sign and the authorization value at info, or the step that failed at error; and never
// the session token the canonical request signs, nor the signature.
#include "runtime/common/error.h"
#include "runtime/common/allocator.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/auth_credentials.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/http_request_signer.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/utils/logging/crt_log_system_interface.h"
#include "sdk/core/utils/logging/runtime_log_bridge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace Zuro;
using Crt::Auth::Sigv4HttpRequestSigner;
using Utils::Logging::LogLevel;

// Holds the word "session" as well as '/', '+' and '=', so the tests can look for pieces of it in
// the log, whichever part might slip through.
constexpr char kToken[] = "VG9rYXJhX3pvbmVfEJr//session+token=";
constexpr int64_t kDateMillis = 1440938160000;  // 2015-08-30T12:36:00Z

// The path may carry a query string, as in "/query?a=1". Host is the one header set here; the date
// and token headers seen in the expected log are added by signing.
std::shared_ptr<Crt::Http::HttpRequest> Request(const std::string& path) {
    auto request = std::make_shared<Crt::Http::HttpRequest>();
    request->SetMethod("POST");
    request->SetPath(path);
    request->AddHeader("Host", "lumara.us-east-1.zuroapis.com");
    request->SetBody(std::make_shared<std::stringstream>("{}"));
    return request;
}

// The SDK's log at one level, with the runtime's lines bridged into it, for one test.
class BridgedLog {
public:
    // The capture is a member, so it is in place before the bridge starts forwarding. Both get the
    // same level, so neither lets through more than the test asked for.
    explicit BridgedLog(LogLevel level) : m_capture(level) {
        Utils::Logging::InstallRuntimeLogSystem(std::make_shared<Utils::Logging::DefaultCRTLogSystem>(level));
    }
    // Runs before m_capture is destroyed, so the bridge is gone by the time the capture ends.
    ~BridgedLog() { Utils::Logging::RemoveRuntimeLogSystem(); }
    std::string All() const { return m_capture.All(); }

private:
    Client::Testing::ScopedLogCapture m_capture;
};

// The log of one signing of the request, and the error its completion received.
std::string SigningLog(LogLevel level, const std::shared_ptr<Crt::Http::HttpRequest>& request, int& error) {
    Crt::Auth::ZuroSigningConfig config;
    config.SetRegion("us-east-1");
    config.SetService("lumara");
    config.SetSigningTimepoint(kDateMillis);
    config.SetCredentials(
        std::make_shared<Crt::Auth::Credentials>("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", kToken, 0));
    // Created after the configuration, so that only what the signing itself writes is captured.
    BridgedLog log(level);
    // A value that neither success (0) nor the expected failures use, so a completion that was not
    // called shows up in the caller's check.
    error = -1;
    // SignRequest is expected to return true even for requests that cannot be signed: the failure
    // comes through the completion's code. The callers read error right after this function, so
    // the completion has to run before SignRequest returns.
    EXPECT_TRUE(Sigv4HttpRequestSigner().SignRequest(
        request, config, [&error](const std::shared_ptr<Crt::Http::HttpRequest>&, int code) { error = code; }));
    return log.All();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The runtime libraries started, as the SDK's start-up leaves them: the log subjects and error texts named.
class RuntimeSigningLog : public ::testing::Test {
protected:
    // One handle serves the whole suite; it is created before the first test and deleted after the
    // last, since the tests sign through the runtime without starting it themselves.
    static void SetUpTestSuite() { handle = new Crt::ApiHandle(zuro_default_allocator()); }
    static void TearDownTestSuite() {
        delete handle;
        handle = nullptr;
    }
    static Crt::ApiHandle* handle;
};

Crt::ApiHandle* RuntimeSigningLog::handle = nullptr;

TEST_F(RuntimeSigningLog, EachStepIsLoggedAtInfoWithTheTokenAndTheSignatureMasked) {
    // Info is the least verbose level that shows the steps. Debug and Trace are run too, because
    // more detail must not bring the token or the signature into the log.
    for (const LogLevel level : {LogLevel::Info, LogLevel::Debug, LogLevel::Trace}) {
        SCOPED_TRACE(static_cast<int>(level));
        int error = -1;
        const std::string log = SigningLog(level, Request("/query?a=1"), error);
        ASSERT_EQ(error, 0);
        EXPECT_TRUE(Has(log, "[INFO] "));
        EXPECT_TRUE(Has(log, " AuthSigning ")) << log;
        // "/query?a=1" is split in the canonical request: the path on the second line, the query
        // without its '?' on the third, then the headers.
        EXPECT_TRUE(Has(log, ") Signing successfully built canonical request for algorithm SigV4, with contents \n"
                             "POST\n/query\na=1\nhost:lumara.us-east-1.zuroapis.com\n"))
            << log;
        EXPECT_TRUE(Has(log, "\nx-vlr-security-token:*****\n")) << log;
        EXPECT_TRUE(Has(log, ") Signing successfully built string-to-sign via algorithm SigV4, with contents \n"
                             "ZURO4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/lumara/zuro4_request\n"))
            << log;
        // The credential scope repeats the day, region and service from SigningLog. The signed
        // header names are in lower case and joined with ';', and the mask replaces just the
        // signature.
        EXPECT_TRUE(Has(log, ") Http request successfully built final authorization value via algorithm SigV4, with "
                             "contents \nZURO4-HMAC-SHA256 Credential=AKIDZUROKEY/20150830/us-east-1/lumara/"
                             "zuro4_request, SignedHeaders=host;x-vlr-date;x-vlr-security-token, Signature=*****\n"))
            << log;
        // Two separate pieces of the token are searched for, so a partly masked token fails as
        // well.
        EXPECT_FALSE(Has(log, "session")) << log;
        EXPECT_FALSE(Has(log, "VG9rYXJhX3pv")) << log;
    }
    // Below info, nothing of a signature that succeeded is written.
    int error = -1;
    // Comparing with an empty text rules out every line, not just the ones checked above.
    EXPECT_EQ(SigningLog(LogLevel::Warn, Request("/query"), error), "");
    EXPECT_EQ(error, 0);
}

TEST_F(RuntimeSigningLog, AFailedCanonicalRequestIsLoggedAtErrorByItsStep) {
    // A null header means the request is signed without an extra one. Both cases fail while the
    // canonical request is being built: one by a header that signing adds itself, the other by
    // "%zz", which is not a hexadecimal escape.
    const struct {
        const char* name;
        std::string path;
        const char* header;
        int error;
    } cases[] = {
        {"a signing header already present", "/query", "X-Vlr-Date", Crt::Auth::kSigningIllegalRequestHeader},
        {"a query escape that does not decode", "/query?a=%zz", nullptr, ZURO_ERROR_MALFORMED_INPUT_STRING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = Request(c.path);
        if (c.header != nullptr) request->AddHeader(c.header, "20150830T123600Z");
        // Error shows that the line is written at the least verbose of the two levels, Trace that
        // nothing contradictory joins it. The same request object is signed both times.
        for (const LogLevel level : {LogLevel::Error, LogLevel::Trace}) {
            int error = -1;
            const std::string log = SigningLog(level, request, error);
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(Has(log, "[ERROR] ")) << log;
            // Matches up to the parenthesis after the code, which leaves the wording of the error
            // text open.
            EXPECT_TRUE(Has(log, ") Signing failed to build canonical request via algorithm SigV4, error " +
                                     std::to_string(c.error) + "("))
                << log;
            EXPECT_FALSE(Has(log, "successfully built")) << log;
            // The failing step is reported once; no second, general failure line may follow it.
            EXPECT_FALSE(Has(log, "Signing failed via algorithm")) << log;
        }
    }
}

}  // namespace
