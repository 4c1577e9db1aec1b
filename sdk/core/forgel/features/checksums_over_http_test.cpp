// The checksum and chunking interceptors around the SDK's own HTTP client and a real server: what reaches
// the server, and how the client's feeding of response checksums meets the validation.

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/forgel/features/checksum_interceptor.h"
#include "sdk/core/forgel/features/chunking_interceptor.h"
#include "sdk/core/forgel/features/testing/checksum_test_request.h"
#include "sdk/core/forgel/interceptor/interceptor_chain.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/http/windows/win_http_sync_http_client.h"
#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/zuro_init.h"
#include "sdk/core/utils/stream/testing/failing_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using Zuro::Utils::Stream::Testing::FailingStream;

using forgel::client::ChecksumInterceptor;
using forgel::client::features::ChunkingInterceptor;
using forgel::client::testing::ChecksumTestRequest;
using forgel::interceptor::InterceptorContext;
using forgel::interceptor::InterceptorList;
using Zuro::Http::HttpMethod;
using Zuro::Http::HttpRequest;
using Zuro::Http::HttpResponse;
using Zuro::Http::Testing::TestServer;
using Zuro::Utils::HashingUtils;

// Copies the whole stream buffer, so zero bytes and line breaks in a body survive. Reading moves
// the response stream to its end, so take the text once and keep it.
std::string BodyOf(const HttpResponse& response) {
    std::ostringstream text;
    text << response.GetResponseBody().rdbuf();
    return text.str();
}

// One server process-wide for the suite, but the SDK is initialised and shut down around each
// test. The test bodies therefore run between InitAPI and ShutdownAPI, while the server outlives
// every one of them.
class ChecksumsOverHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { Zuro::InitAPI(m_options); }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }

    // One attempt as a client pipeline makes it: interceptors before signing and sending, the request, the
    // interceptors before parsing. Returns the response, with the parsing pass's verdict.
    std::shared_ptr<HttpResponse> Exchange(const ChecksumTestRequest& modeled,
                                           const std::shared_ptr<HttpRequest>& request,
                                           Zuro::HttpResponseOutcome* parsed = nullptr) {
        // Configuration, client, interceptors and context are new on each call. Between two
        // attempts only the request object, with its headers, body and checksum object, carries
        // state over.
        const Zuro::Client::ClientConfiguration configuration;
        Zuro::Http::WinHttpSyncHttpClient client{configuration};
        // The order matters: the checksum interceptor attaches the checksum object to the request,
        // and the chunking interceptor leaves a request without one alone.
        const InterceptorList interceptors{std::make_shared<ChecksumInterceptor>(),
                                           std::make_shared<ChunkingInterceptor>(configuration, client)};
        InterceptorContext context(modeled);
        context.SetOutgoingRequest(request);
        EXPECT_TRUE(forgel::interceptor::RunBeforeSigning(interceptors, context).IsSuccess());
        EXPECT_TRUE(forgel::interceptor::RunBeforeSending(interceptors, context).IsSuccess());
        auto response = client.MakeRequest(request);
        // The parsing pass reads the response from the context, so it has to be stored before that
        // pass runs. A caller that passes no outcome pointer skips the pass, and with it the
        // validation.
        context.SetIncomingResponse(response);
        if (parsed != nullptr) *parsed = forgel::interceptor::RunBeforeParsing(interceptors, context);
        return response;
    }

    // Static because the suite-level hooks that create and delete it are static; null before the
    // first test and after the last.
    static TestServer* server;

private:
    // Kept as a member so that ShutdownAPI gets the same options object that InitAPI was given.
    Zuro::InitApiOptions m_options;
};
TestServer* ChecksumsOverHttpTest::server = nullptr;

// The server decodes the HTTP chunks and echoes what they carried: exactly the zuro-chunked body, so the
// transport framed the transfer once and nothing framed the content twice.
TEST_F(ChecksumsOverHttpTest, AStreamingBodyArrivesZuroChunkedInsideOneChunkedTransfer) {
    // 70000 bytes do not fit one 65536-byte block, so the body needs two chunks. The pattern
    // repeats every 253 bytes, which does not divide 65536: the second chunk starts with value 9,
    // not 0, so a repeated or shifted block would show.
    std::string body(70000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
    ChecksumTestRequest modeled;
    modeled.streamingBody = std::make_shared<std::stringstream>(body);
    modeled.checksumAlgorithm = "crc32";
    auto request =
        Zuro::Http::DefaultHttpClientFactory().CreateHttpRequest(server->Url("/echo"), HttpMethod::HTTP_PUT, nullptr);
    request->AddContentBody(modeled.GetBody());
    // This is the length of the plain body. The signing pass moves it to the decoded-length
    // header, which is why the server is expected to see no content-length below.
    request->SetHeaderValue("content-length", std::to_string(body.size()));

    const std::string crc = HashingUtils::Base64Encode(Zuro::Utils::Crypto::CRC32().Calculate(body).GetResult());
    // Chunk sizes are hexadecimal: 65536 is 10000, and the remaining 70000 - 65536 = 4464 is 1170.
    // The zero-size chunk ends the content, then come the trailer with the checksum and an empty
    // line. The split holds for a configured buffer of 65536 bytes.
    const std::string expected = "10000\r\n" + body.substr(0, 65536) + "\r\n1170\r\n" + body.substr(65536) +
                                 "\r\n0\r\nx-vlr-checksum-crc32:" + crc + "\r\n\r\n";
    // Sent twice over the same request, as a pipeline that retries it does: the body is framed once per
    // attempt and the checksum still covers it once.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // On the second attempt the body is already the chunked stream, so it is not wrapped
        // again; it has to deliver the same bytes from its start once more.
        const auto response = Exchange(modeled, request);
        ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
        EXPECT_EQ(response->GetHeader("x-got-te"), "chunked");
        EXPECT_EQ(response->GetHeader("x-got-length"), "");
        // Compared as a plain condition, so a mismatch does not print 70000 bytes of binary text.
        EXPECT_TRUE(BodyOf(*response) == expected);
    }
}

// Exchange expects both request passes to succeed, so the broken body may not surface there; it
// has to come back as a client error on the response, not as a shortened upload that looks
// complete.
TEST_F(ChecksumsOverHttpTest, ABodyThatBreaksWhileSentFailsTheRequest) {
    ChecksumTestRequest modeled;
    modeled.streamingBody = std::make_shared<FailingStream>(std::string(70000, 'b'));
    modeled.checksumAlgorithm = "sha256";
    auto request =
        Zuro::Http::DefaultHttpClientFactory().CreateHttpRequest(server->Url("/echo"), HttpMethod::HTTP_PUT, nullptr);
    request->AddContentBody(modeled.GetBody());
    const auto response = Exchange(modeled, request);
    EXPECT_TRUE(response->HasClientError());
}

TEST_F(ChecksumsOverHttpTest, TheClientFeedsTheChecksumTheResponseNamesAndTheInterceptorChecksIt) {
    struct Case {
        const char* what;
        std::string query;
        bool valid;
    };
    // The checksums travel in a query string, where the '+' and '=' of Base64 have meanings of
    // their own, hence the URL encoding. Both values are digests of "hello", the body the server
    // returns.
    const std::string helloCrc32 = Zuro::Utils::StringUtils::URLEncode("NhCmhg==");
    const std::string helloSha256 = Zuro::Utils::StringUtils::URLEncode("LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ=");
    // The query names the checksum header of the response. The crc32 marked wrong is that of
    // "hello world". The wrong sha256 row carries a crc32 value, which is too short to equal any
    // SHA-256 digest. A response without a checksum header passes.
    const Case cases[] = {
        {"matching crc32", "x-vlr-checksum-crc32=" + helloCrc32, true},
        {"crc32 of other bytes", "x-vlr-checksum-crc32=" + Zuro::Utils::StringUtils::URLEncode("DUoRhQ=="), false},
        {"only the second armed algorithm, matching", "x-vlr-checksum-sha256=" + helloSha256, true},
        {"only the second armed algorithm, wrong", "x-vlr-checksum-sha256=" + helloCrc32, false},
        {"no checksum header", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChecksumTestRequest modeled;
        // Two algorithms are armed while each response names at most one, so the sha256 rows show
        // that validation does not stop at the first armed name.
        modeled.responseAlgorithms = {"crc32", "sha256"};
        auto request = Zuro::Http::DefaultHttpClientFactory().CreateHttpRequest(server->Url("/checksummed?" + c.query),
                                                                                HttpMethod::HTTP_GET, nullptr);
        Zuro::HttpResponseOutcome parsed;
        const auto response = Exchange(modeled, request, &parsed);
        ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
        // Read after the parsing pass, so the validation must leave the body complete for whoever
        // parses it, even when the checksum is wrong.
        EXPECT_EQ(BodyOf(*response), "hello");
        EXPECT_EQ(parsed.IsSuccess(), c.valid);
        // An outcome that wrongly succeeded is already reported above and holds no error worth
        // inspecting.
        if (!c.valid && !parsed.IsSuccess()) {
            EXPECT_EQ(parsed.GetError().GetMessage(), "Response checksums mismatch");
            // The exchange itself succeeded with status 200; the failure comes from the checksum
            // comparison alone.
            EXPECT_EQ(parsed.GetError().GetResponseCode(), Zuro::Http::HttpResponseCode::OK);
            // The HTTP client records the address it reached; the error names it.
            EXPECT_EQ(parsed.GetError().GetRemoteHostIpAddress(), "127.0.0.1");
        }
    }
}

}  // namespace
