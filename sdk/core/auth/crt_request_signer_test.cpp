/*
 * Drives the asymmetric signer through ZUROAuthV4Signer, the way SDK code reaches it, rather than
 * by calling it directly. Each test starts the SDK, signs at a fixed time with made-up keys, and
 * shuts the SDK down with the same options object. One test checks the headers, the presigned
 * query and the log; the other checks that the body survives signing.
 */
#include "sdk/core/auth/crt_request_signer.h"

#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/payload_copying_stream.h"
#include "sdk/core/http/testing/one_way_stream.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

using namespace Zuro;

// With the SDK started, the asymmetric signer signs through the runtime's own signer.
TEST(CrtRequestSigner, AsymmetricSigningWorksOnceTheSdkStarted) {
    // The SDK's log with the runtime's lines bridged into it, as a logging application starts it.
    const auto log = std::make_shared<Client::Testing::CapturingLogSystem>();
    InitApiOptions options;
    options.logLevel = Utils::Logging::LogLevel::Trace;
    // The SDK and the test share one log object, so the test can still read what was logged after
    // signing.
    options.logSystemCreator = [log] { return log; };
    InitAPI(options);
    const auto keys = std::make_shared<Auth::SimpleZUROCredentialsProvider>(
        Auth::ZUROCredentials("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "the-session-token"));
    Client::ZUROAuthV4Signer signer(keys, "lumara", "us-east-1", Client::PayloadSigningPolicy::RequestDependent, true,
                                    Client::ZUROSigningAlgorithm::ASYMMETRIC_SIGV4);
    auto request = std::make_shared<Http::Standard::StandardHttpRequest>(
        Http::URI("https://lumara.us-east-1.example.com/?a=1"), Http::HttpMethod::HTTP_GET);
    // Fixing the time makes the credential scope predictable: this instant gives the 20260115
    // expected below.
    request->SetSigningTime(Utils::DateTime("20260115T123456Z", Utils::DateFormat::ISO_8601_BASIC));
    ASSERT_TRUE(signer.SignRequest(*request));
    // rfind with position 0 matches only at the start, so this is a prefix test; the signature
    // value is left unchecked. The scope is key, date, service and terminator, without a region:
    // the region travels in the region-set header checked next.
    EXPECT_EQ(request->GetHeaderValue("authorization")
                  .rfind("ZURO4-ECDSA-P256-SHA256 Credential=AKIDZUROKEY/20260115/lumara/zuro4_request, ", 0),
              0U)
        << request->GetHeaderValue("authorization");
    EXPECT_EQ(request->GetHeaderValue("x-vlr-region-set"), "us-east-1");
    EXPECT_EQ(request->GetHeaderValue("x-vlr-security-token"), "the-session-token");

    auto presigned = std::make_shared<Http::Standard::StandardHttpRequest>(
        Http::URI("https://lumara.us-east-1.example.com/object"), Http::HttpMethod::HTTP_GET);
    presigned->SetSigningTime(Utils::DateTime("20260115T123456Z", Utils::DateFormat::ISO_8601_BASIC));
    // Presigning puts the signature in the URL's query instead of a header, so this covers the
    // signer's other signature type.
    ASSERT_TRUE(signer.PresignRequest(*presigned, 60));
    EXPECT_NE(presigned->GetUri().GetQueryString().find("X-Vlr-Signature="), std::string::npos);
    // Both signings above ran with the token at Trace level, so a leak from either would show
    // here.
    EXPECT_FALSE(log->Contains("the-session-token")) << "the canonical request is logged with its token masked";
    // The signing goes through the runtime's signing entry, which logs each step it built.
    EXPECT_TRUE(log->Contains("Signing successfully built canonical request for algorithm SigV4Asymmetric"))
        << log->All();
    // The newlines on both sides pin a whole line of the canonical request: the header is listed,
    // with its value replaced by the mask, although the request itself carries the real token.
    EXPECT_TRUE(log->Contains("\nx-vlr-security-token:*****\n")) << log->All();
    ShutdownAPI(options);
}

// The runtime hashes the body from its start: a body that cannot seek back is signed all the same, and
// the request then still holds the whole body to send.
TEST(CrtRequestSigner, AsymmetricSigningOfABodyThatCannotSeekKeepsTheWholeBody) {
    InitApiOptions options;
    InitAPI(options);
    const auto keys = std::make_shared<Auth::SimpleZUROCredentialsProvider>(
        Auth::ZUROCredentials("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey"));
    // The Always policy makes the body part of what is signed, so it has to be read before it is
    // sent.
    Client::ZUROAuthV4Signer signer(keys, "lumara", "us-east-1", Client::PayloadSigningPolicy::Always, true,
                                    Client::ZUROSigningAlgorithm::ASYMMETRIC_SIGV4);
    auto request = std::make_shared<Http::Standard::StandardHttpRequest>(
        Http::URI("https://lumara.us-east-1.example.com/events"), Http::HttpMethod::HTTP_PUT);
    request->SetSigningTime(Utils::DateTime("20260115T123456Z", Utils::DateFormat::ISO_8601_BASIC));
    const std::string text = "an event the application streams";
    // The source stream can be read only once, so the request gets it wrapped in a payload copy.
    request->AddContentBody(Http::WithPayloadCopy(*request, std::make_shared<Http::Testing::OneWayStream>(text)));

    EXPECT_TRUE(signer.SignRequest(*request));
    std::string sent;
    if (const std::shared_ptr<std::iostream>& body = request->GetContentBody()) {
        // Reads from wherever signing left the stream, with no seek first: a body left at its end
        // would give an empty string and fail the comparison. A missing body fails it the same
        // way, as sent stays empty.
        sent.assign(std::istreambuf_iterator<char>(*body), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(sent, text);
    ShutdownAPI(options);
}

}  // namespace
