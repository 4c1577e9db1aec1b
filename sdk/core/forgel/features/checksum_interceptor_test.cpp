/*
 * Calls the interceptor's hooks directly on an InterceptorContext and checks the headers, hashes,
 * user-agent features, errors and log lines they leave behind. Tests of the signing side mostly go
 * through Sign, which builds a fresh HTTP request for each call. Tests of validation go through
 * Receive, which signs first and then plays the HTTP client's part by feeding the body to one of
 * the armed hashes. Where a test runs a table of cases, SCOPED_TRACE names the row that failed.
 */
#include "sdk/core/forgel/features/checksum_interceptor.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/forgel/features/testing/checksum_test_request.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/zuro_init.h"
#include "sdk/core/utils/stream/testing/failing_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Zuro::Utils::Stream::Testing::FailingStream;

using forgel::client::ChecksumInterceptor;
using forgel::client::testing::ChecksumTestRequest;
using forgel::interceptor::InterceptorContext;
using Zuro::Client::CoreErrors;
using Zuro::Client::RequestChecksumCalculation;
using Zuro::Client::ResponseChecksumValidation;
using Zuro::Client::UserAgentFeature;
using Zuro::Client::UserAgentFeatureSet;
using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Http::HttpMethod;
using Zuro::Http::HttpResponseCode;
using Zuro::Http::Standard::StandardHttpRequest;
using Zuro::Http::Standard::StandardHttpResponse;

constexpr auto kWhenSupported = RequestChecksumCalculation::WHEN_SUPPORTED;
constexpr auto kWhenRequired = RequestChecksumCalculation::WHEN_REQUIRED;
constexpr auto kValidateWhenSupported = ResponseChecksumValidation::WHEN_SUPPORTED;
constexpr auto kValidateWhenRequired = ResponseChecksumValidation::WHEN_REQUIRED;

// Base64 checksums of "hello", worked out apart from the SDK.
constexpr char kHelloCrc32[] = "NhCmhg==";
// A SHA-256 digest of 32 bytes takes 44 Base64 characters, while the 4 bytes of a CRC32 take 8.
constexpr char kHelloSha256[] = "LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ=";

// Brings the SDK up before each test and down after it, since GoogleTest builds a new fixture
// object for every test.
class ChecksumInterceptorTest : public ::testing::Test {
protected:
    void SetUp() override { Zuro::InitAPI(m_options); }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }

    // Runs the hook before signing over a fresh HTTP request for the given request object.
    std::shared_ptr<StandardHttpRequest> Sign(const ChecksumTestRequest& modeled, ChecksumInterceptor& interceptor) {
        // The context lives only for this call. A test that goes on to another hook needs its own
        // context and has to set the returned request on it.
        InterceptorContext context(modeled);
        auto request = std::make_shared<StandardHttpRequest>("https://example.com/object?part=1", HttpMethod::HTTP_PUT);
        context.SetOutgoingRequest(request);
        const auto outcome = interceptor.AdjustBeforeSigning(context);
        // EXPECT is used because an ASSERT macro returns without a value and so does not compile
        // in a function that returns one. The request is handed back even after a failure.
        EXPECT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        if (outcome.IsSuccess()) {
            // Both sides are shared pointers, so this checks that the hook returned the very
            // request it was given and not a copy.
            EXPECT_EQ(outcome.GetResult(), request);
        }
        return request;
    }

private:
    // Kept as a member so that InitAPI and ShutdownAPI receive the same options object.
    Zuro::InitApiOptions m_options;
};

// Covers the decision alone: the body stays "hello" and is never streaming, so a checksum, if
// there is one, must show up as a header.
TEST_F(ChecksumInterceptorTest, WhetherARequestCarriesAChecksum) {
    // The given flag marks an algorithm the caller set, as opposed to one that is merely named;
    // required marks an operation that demands a checksum.
    struct Case {
        const char* what;
        std::string algorithm;
        bool given;
        bool required;
        RequestChecksumCalculation setting;
        bool expectChecksum;
    };
    // Rows two and three differ only in the given flag, which is what tips the decision under
    // WHEN_REQUIRED. In the row without a name but with required set, a checksum is wanted, yet
    // there is no algorithm to compute it with.
    const Case cases[] = {
        {"named, when supported", "crc32", false, false, kWhenSupported, true},
        {"named, when required", "crc32", false, false, kWhenRequired, false},
        {"chosen by the caller, when required", "crc32", true, false, kWhenRequired, true},
        {"required by the operation", "crc32", false, true, kWhenRequired, true},
        {"upper-case name", "CRC32", false, false, kWhenSupported, true},
        {"required but no name", "", true, true, kWhenSupported, false},
        {"nothing named", "", false, false, kWhenSupported, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row because the hook adds features to this object, and the full set
        // is compared at the end.
        ChecksumTestRequest modeled;
        modeled.payload = "hello";
        modeled.checksumAlgorithm = c.algorithm;
        modeled.checksumAlgorithmGiven = c.given;
        modeled.checksumRequired = c.required;
        ChecksumInterceptor interceptor(c.setting, kValidateWhenSupported);
        const auto request = Sign(modeled, interceptor);

        // The lower-case header name is expected for the "CRC32" row as well.
        EXPECT_EQ(request->HasHeader("x-vlr-checksum-crc32"), c.expectChecksum);
        if (c.expectChecksum) {
            EXPECT_EQ(request->GetHeaderValue("x-vlr-checksum-crc32"), kHelloCrc32);
        }
        // One header is "host" and the checksum makes two. The exact count also shows that the
        // checksum mode header was not added, as no row arms response validation.
        EXPECT_EQ(request->GetHeaders().size(), c.expectChecksum ? 2u : 1u);  // with "host"
        EXPECT_FALSE(request->GetRequestHash());
        // The set is compared as a whole, so a surplus feature fails as surely as a missing one.
        // Both setting features are expected even in rows without a checksum; the algorithm's
        // feature is expected only with one.
        UserAgentFeatureSet expected{c.setting == kWhenSupported
                                         ? UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_WHEN_SUPPORTED
                                         : UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_WHEN_REQUIRED,
                                     UserAgentFeature::FLEXIBLE_CHECKSUMS_RES_WHEN_SUPPORTED};
        if (c.expectChecksum) expected.insert(UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC32);
        EXPECT_EQ(modeled.GetUserAgentFeatures(), expected);
    }
}

// Uses the default interceptor, where a named algorithm is enough to get a checksum, and varies
// the algorithm and the body.
TEST_F(ChecksumInterceptorTest, HeaderChecksumsOfWholeBodies) {
    struct Case {
        std::string algorithm;
        std::optional<std::string> payload;
        std::string header;
        std::string value;
        UserAgentFeature feature;
    };
    // The "SHA1" row shows that the name is lower-cased for the header and the lookup alike. The
    // CRC32 of no bytes is 0, and its four zero bytes encode as "AAAAAA==".
    const Case cases[] = {
        {"crc32", "hello", "x-vlr-checksum-crc32", kHelloCrc32, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC32},
        {"sha256", "hello", "x-vlr-checksum-sha256", kHelloSha256, UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_SHA256},
        {"SHA1", "hello", "x-vlr-checksum-sha1",
         "qvTGHdzF6KLavt4PO0gs2a6pQ00=", UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_SHA1},
        // A request without a body carries the checksum of no bytes.
        {"crc32", std::nullopt, "x-vlr-checksum-crc32", "AAAAAA==", UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        ChecksumTestRequest modeled;
        modeled.payload = c.payload;
        modeled.checksumAlgorithm = c.algorithm;
        ChecksumInterceptor interceptor;
        const auto request = Sign(modeled, interceptor);
        EXPECT_EQ(request->GetHeaderValue(c.header.c_str()), c.value);
        EXPECT_EQ(modeled.GetUserAgentFeatures().count(c.feature), 1u);
    }
}

// Sign itself expects success, so this also shows that an unknown name does not stop the request.
TEST_F(ChecksumInterceptorTest, AnUnsupportedAlgorithmSendsTheRequestWithoutAChecksum) {
    // Has to exist before Sign runs, or the warning would be logged without being captured.
    ScopedLogCapture log;
    ChecksumTestRequest modeled;
    modeled.payload = "hello";
    modeled.checksumAlgorithm = "md5";
    ChecksumInterceptor interceptor;
    const auto request = Sign(modeled, interceptor);
    EXPECT_FALSE(request->HasHeader("x-vlr-checksum-md5"));
    EXPECT_FALSE(request->GetRequestHash());
    EXPECT_TRUE(log.Contains("Checksum algorithm: md5 is not supported by SDK."));
}

// The hash goes onto the HTTP request under the lower-cased name, and no checksum header is set
// because the value is not known until the body has been sent.
TEST_F(ChecksumInterceptorTest, AStreamingBodyGetsAChecksumObjectForItsTrailer) {
    ChecksumTestRequest modeled;
    modeled.streamingBody = std::make_shared<std::stringstream>("hello");
    modeled.checksumAlgorithm = "CRC32";
    ChecksumInterceptor interceptor;
    const auto request = Sign(modeled, interceptor);
    EXPECT_FALSE(request->HasHeader("x-vlr-checksum-crc32"));
    EXPECT_EQ(request->GetRequestHashName(), "crc32");
    // ASSERT stops the test here if no hash was attached.
    ASSERT_TRUE(request->GetRequestHash());
    // Nothing is read ahead of sending: the body is left for the chunked stream.
    EXPECT_EQ(modeled.streamingBody->tellg(), 0);

    // A checksum object already attached (an earlier pass) is kept.
    InterceptorContext context(modeled);
    // The attached hash is a CRC32C while the request names CRC32, so a replacement would show in
    // both the name and the pointer.
    auto again = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
    auto existing = std::make_shared<Zuro::Utils::Crypto::CRC32C>();
    again->SetRequestHash("crc32c", existing);
    context.SetOutgoingRequest(again);
    ASSERT_TRUE(interceptor.AdjustBeforeSigning(context).IsSuccess());
    EXPECT_EQ(again->GetRequestHashName(), "crc32c");
    // Compares pointers: an equal but newly made hash would not pass.
    EXPECT_EQ(again->GetRequestHash(), existing);
}

// The same supplied value takes two routes: a header for a whole body, and a precalculated hash on
// the HTTP request for a streaming one.
TEST_F(ChecksumInterceptorTest, ACallerSuppliedValueIsSentAsGiven) {
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "whole body");
        ChecksumTestRequest modeled;
        if (streaming) {
            modeled.streamingBody = std::make_shared<std::stringstream>("hello");
        } else {
            modeled.payload = "hello";
        }
        // The value set below for this algorithm is a CRC32, 4 bytes in place of 32, so a
        // recomputed SHA-256 could not be mistaken for it.
        modeled.checksumAlgorithm = "sha256";
        // Deliberately not the checksum of the body: the caller's value is sent, not recomputed.
        modeled.ownHeaders["x-vlr-checksum-sha256"] = kHelloCrc32;
        ChecksumInterceptor interceptor;
        const auto request = Sign(modeled, interceptor);
        if (streaming) {
            // Setting the header as well would send the value twice, once here and once as the
            // trailer.
            EXPECT_FALSE(request->HasHeader("x-vlr-checksum-sha256"));
            ASSERT_TRUE(request->GetRequestHash());
            EXPECT_EQ(request->GetRequestHashName(), "sha256");
            // GetHash returns the decoded bytes, so they are encoded again before the comparison
            // with the caller's text.
            EXPECT_EQ(Zuro::Utils::HashingUtils::Base64Encode(request->GetRequestHash()->GetHash().GetResult()),
                      kHelloCrc32);
            EXPECT_EQ(modeled.GetUserAgentFeatures().count(UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_SHA256), 1u);
        } else {
            EXPECT_EQ(request->GetHeaderValue("x-vlr-checksum-sha256"), kHelloCrc32);
            EXPECT_FALSE(request->GetRequestHash());
        }
    }
}

// A checksum of the part of a body that could be read must not go out as the body's checksum.
TEST_F(ChecksumInterceptorTest, ABodyThatCannotBeReadFailsTheRequest) {
    ChecksumTestRequest modeled;
    // The body yields "hel" and then fails, so there are bytes from which a plausible but wrong
    // checksum could be made.
    modeled.bodyFactory = [] { return std::make_shared<FailingStream>("hel", true); };
    modeled.checksumAlgorithm = "crc32";
    ChecksumInterceptor interceptor;
    InterceptorContext context(modeled);
    auto request = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
    context.SetOutgoingRequest(request);
    // The hook is called directly because Sign would report the expected failure as a test
    // failure.
    const auto outcome = interceptor.AdjustBeforeSigning(context);
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::VALIDATION);
    EXPECT_FALSE(outcome.GetError().ShouldRetry());
    // The request object outlives the failed call, so it must not be left holding a checksum of
    // the first three bytes.
    EXPECT_FALSE(request->HasHeader("x-vlr-checksum-crc32"));
}

TEST_F(ChecksumInterceptorTest, ResponseValidationIsArmedAsTheSettingsSay) {
    // The wanted flag is the request asking for validation itself; armed is the presence of the
    // mode header, and hashes are the names expected on the request.
    struct Case {
        const char* what;
        std::vector<std::string> listed;
        bool wanted;
        ResponseChecksumValidation setting;
        bool armed;
        std::vector<std::string> hashes;
    };
    // Being armed and having hashes are separate results: with nothing listed, or only "md5", the
    // mode header is sent although no hash is attached. The first row also shows "CRC32" stored as
    // "crc32".
    const Case cases[] = {
        {"listed, when supported", {"CRC32", "sha256"}, false, kValidateWhenSupported, true, {"crc32", "sha256"}},
        {"listed, when required", {"crc32"}, false, kValidateWhenRequired, false, {}},
        {"asked for, when required", {"crc32"}, true, kValidateWhenRequired, true, {"crc32"}},
        {"asked for, nothing listed", {}, true, kValidateWhenSupported, true, {}},
        {"only unsupported names", {"md5"}, false, kValidateWhenSupported, true, {}},
        {"nothing listed or asked", {}, false, kValidateWhenSupported, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChecksumTestRequest modeled;
        modeled.responseAlgorithms = c.listed;
        modeled.wantsResponseChecksum = c.wanted;
        ChecksumInterceptor interceptor(kWhenSupported, c.setting);
        const auto request = Sign(modeled, interceptor);
        EXPECT_EQ(request->HasHeader("x-vlr-checksum-mode"), c.armed);
        if (c.armed) {
            EXPECT_EQ(request->GetHeaderValue("x-vlr-checksum-mode"), "enabled");
        }
        std::vector<std::string> names;
        for (const auto& entry : request->GetResponseValidationHashes()) names.push_back(entry.first);
        // Comparing vectors checks the order too, which must follow the listing because the first
        // algorithm present in the response is the one checked.
        EXPECT_EQ(names, c.hashes);
        // The setting's feature is recorded in each row, armed or not.
        EXPECT_EQ(modeled.GetUserAgentFeatures().count(c.setting == kValidateWhenSupported
                                                           ? UserAgentFeature::FLEXIBLE_CHECKSUMS_RES_WHEN_SUPPORTED
                                                           : UserAgentFeature::FLEXIBLE_CHECKSUMS_RES_WHEN_REQUIRED),
                  1u);
    }
}

// Adds the receiving half to the fixture, so that a test only states the body and the response
// headers.
class ResponseValidationTest : public ChecksumInterceptorTest {
protected:
    // Arms crc32 then sha256, feeds the body to the entry the HTTP client would feed (the first whose
    // header the response carries), and runs the hook before parsing.
    Zuro::HttpResponseOutcome Receive(const std::string& body, const Zuro::Http::HeaderValueCollection& headers) {
        m_modeled.responseAlgorithms = {"crc32", "sha256"};
        ChecksumInterceptor interceptor;
        // Sign uses a context of its own, so the signed request has to be set again on this one;
        // AdjustBeforeParsing finds the hashes through it.
        InterceptorContext context(m_modeled);
        auto request = Sign(m_modeled, interceptor);
        context.SetOutgoingRequest(request);
        auto response = std::make_shared<StandardHttpResponse>(request);
        response->SetResponseCode(HttpResponseCode::OK);
        // The headers must be in place before the body is fed, because they decide which hash
        // receives it.
        for (const auto& [name, value] : headers) response->AddHeader(name, value);
        for (const auto& [name, hash] : request->GetResponseValidationHashes()) {
            if (!response->HasHeader(("x-vlr-checksum-" + name).c_str())) continue;
            // A copy is taken because Update wants a pointer to non-const bytes and the body
            // parameter is const.
            std::string bytes = body;
            hash->Update(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
            // Stopping after the first match leaves the later hashes without data, so the hook has
            // to pick the same entry to get a meaningful digest.
            break;
        }
        context.SetIncomingResponse(response);
        auto outcome = interceptor.AdjustBeforeParsing(context);
        if (outcome.IsSuccess()) {
            EXPECT_EQ(outcome.GetResult(), response);
        }
        return outcome;
    }

    // Shared by all Receive calls of one test. Each call signs a new HTTP request with new hashes,
    // so no digest carries over from one row to the next.
    ChecksumTestRequest m_modeled;
};

TEST_F(ResponseValidationTest, ChecksumsThatMatchOrCannotBeComparedPass) {
    struct Case {
        const char* what;
        Zuro::Http::HeaderValueCollection headers;
    };
    // In the second row crc32 is armed first but its header is absent, so the hook moves on to
    // sha256. The composite rows pass although "AAAAAA==" is not the checksum of "hello": the
    // suffixes convert to 3 and 12, and the comparison is skipped.
    const Case cases[] = {
        {"crc32 matches", {{"x-vlr-checksum-crc32", kHelloCrc32}}},
        {"only the second algorithm's header, and it matches", {{"x-vlr-checksum-sha256", kHelloSha256}}},
        {"no checksum header", {{"content-type", "text/plain"}}},
        {"composite checksum", {{"x-vlr-checksum-crc32", "AAAAAA==-3"}}},
        {"composite checksum with leading digits", {{"x-vlr-checksum-crc32", "AAAAAA==-12abc"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Receive("hello", c.headers).IsSuccess());
    }
}

TEST_F(ResponseValidationTest, ChecksumsThatDifferFailTheResponse) {
    struct Case {
        const char* what;
        Zuro::Http::HeaderValueCollection headers;
    };
    // In the last two rows the text before the dash is the right checksum. Their suffixes convert
    // to 0, so the whole string including the suffix is compared and differs.
    const Case cases[] = {
        {"crc32 differs", {{"x-vlr-checksum-crc32", "DUoRhQ=="}}},
        {"compared case-sensitively", {{"x-vlr-checksum-crc32", "NHCMHG=="}}},
        // Only the first armed algorithm present is checked, and it is wrong even though sha256 is right.
        {"first present differs", {{"x-vlr-checksum-crc32", "DUoRhQ=="}, {"x-vlr-checksum-sha256", kHelloSha256}}},
        {"part count 0 is not composite", {{"x-vlr-checksum-crc32", "NhCmhg==-0"}}},
        {"text after the dash is not a number", {{"x-vlr-checksum-crc32", "NhCmhg==-x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened inside the loop so that a message logged for an earlier row cannot satisfy the
        // check for this one.
        ScopedLogCapture log;
        const auto outcome = Receive("hello", c.headers);
        // A failure here ends the whole test, not just the row, since GetError is read next.
        ASSERT_FALSE(outcome.IsSuccess());
        const auto& error = outcome.GetError();
        EXPECT_EQ(error.GetErrorType(), CoreErrors::VALIDATION);
        EXPECT_EQ(error.GetExceptionName(), "");
        EXPECT_EQ(error.GetMessage(), "Response checksums mismatch");
        EXPECT_FALSE(error.ShouldRetry());
        // The error reports the code the service sent, so it is OK although the outcome failed.
        EXPECT_EQ(error.GetResponseCode(), HttpResponseCode::OK);
        // Each row supplies the crc32 header, which at() relies on. Finding the same value in the
        // error shows that the response headers were copied.
        EXPECT_EQ(error.GetResponseHeaders().at("x-vlr-checksum-crc32"), c.headers.at("x-vlr-checksum-crc32"));
        EXPECT_TRUE(log.Contains("Response checksums mismatch"));
    }
}

TEST_F(ChecksumInterceptorTest, HooksWithoutTheirRequestOrResponseFail) {
    ChecksumTestRequest modeled;
    ChecksumInterceptor interceptor;
    // Starts with neither a request nor a response; the two hooks are then tried on this one
    // context.
    InterceptorContext context(modeled);
    const auto signing = interceptor.AdjustBeforeSigning(context);
    ASSERT_FALSE(signing.IsSuccess());
    EXPECT_EQ(signing.GetError().GetExceptionName(), "ValidationErrorException");
    EXPECT_EQ(signing.GetError().GetMessage(), "Checksum request validation missing request");

    // With a request in place, the second failure can only come from the missing response.
    context.SetOutgoingRequest(std::make_shared<StandardHttpRequest>("https://example.com/", HttpMethod::HTTP_GET));
    const auto parsing = interceptor.AdjustBeforeParsing(context);
    ASSERT_FALSE(parsing.IsSuccess());
    EXPECT_EQ(parsing.GetError().GetErrorType(), CoreErrors::VALIDATION);
    EXPECT_EQ(parsing.GetError().GetMessage(), "Checksum response validation missing request or response");
}

}  // namespace
