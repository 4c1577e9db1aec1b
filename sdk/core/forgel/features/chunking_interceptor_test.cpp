/*
 * Runs the interceptor's request passes on in-memory requests, without a network, and compares the
 * resulting headers and body bytes. The fixture offers a ready request with the body "hello", its
 * length, a checksum header and a checksum object; tests that vary those parts build their own
 * request and context. Framed text is obtained by draining the request's body stream after the
 * sending pass. The last test adds the checksum interceptor and runs both through the chain.
 */
#include "sdk/core/forgel/features/chunking_interceptor.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/forgel/features/checksum_interceptor.h"
#include "sdk/core/forgel/features/testing/checksum_test_request.h"
#include "sdk/core/forgel/features/zuro_chunked_stream.h"
#include "sdk/core/forgel/interceptor/interceptor_chain.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using forgel::client::ChecksumInterceptor;
using forgel::client::features::ChunkingInterceptor;
using forgel::client::features::ZuroChunkedIOStream;
using forgel::client::testing::ChecksumTestRequest;
using forgel::interceptor::InterceptorContext;
using Zuro::Client::CoreErrors;
using Zuro::Client::HttpClientChunkedMode;
using Zuro::Http::HeaderValueCollection;
using Zuro::Http::HttpMethod;
using Zuro::Http::Standard::StandardHttpRequest;

// The last read usually comes up short and sets the fail bit, yet gcount still tells how many
// bytes arrived, so the append comes before the next check of the stream. With 46 bytes, one read
// delivers all 46 and the loop ends. The stream is left at its end.
std::string ReadAll(std::istream& stream) {
    std::string out;
    char block[4096];
    while (stream.good()) {
        stream.read(block, sizeof block);
        out.append(block, static_cast<std::size_t>(stream.gcount()));
    }
    return out;
}

class ChunkingInterceptorTest : public ::testing::Test {
protected:
    // The checksum object is created here, after InitAPI, and not in a member initialiser, which
    // would run before it.
    void SetUp() override {
        Zuro::InitAPI(m_options);
        m_request->AddContentBody(m_body);
        m_request->SetHeaderValue("content-length", "5");
        // The CRC32 of "hello". The signing pass deletes this header, so the same value in the
        // trailer later has to come from the checksum object.
        m_request->SetHeaderValue("x-vlr-checksum-crc32", "NhCmhg==");
        m_request->SetRequestHash("crc32", std::make_shared<Zuro::Utils::Crypto::CRC32>());
        m_context.SetOutgoingRequest(m_request);
    }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }

    Zuro::InitApiOptions m_options;
    ChecksumTestRequest m_modeled;
    // Built from m_modeled, so it must stay declared after it: members are initialised in
    // declaration order.
    InterceptorContext m_context{m_modeled};
    std::shared_ptr<std::iostream> m_body = std::make_shared<std::stringstream>("hello");
    std::shared_ptr<StandardHttpRequest> m_request =
        std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
};

TEST_F(ChunkingInterceptorTest, AnnouncesTheEncodingAndTheTrailerAndFramesTheBody) {
    // The block size is far above the five bytes of the body, so a single chunk is expected.
    ChunkingInterceptor interceptor(HttpClientChunkedMode::DEFAULT, 65536);
    const auto signing = interceptor.AdjustBeforeSigning(m_context);
    ASSERT_TRUE(signing.IsSuccess());
    // The outcome carries the same request object, not a copy.
    EXPECT_EQ(signing.GetResult(), m_request);
    // The whole collection is compared, so a content-length or checksum header left behind would
    // fail the test. The host entry is not set by the fixture; it comes with the request made from
    // the URL.
    const HeaderValueCollection expected{
        {"content-encoding", "zuro-chunked"},      {"host", "example.com"},
        {"transfer-encoding", "chunked"},          {"x-vlr-decoded-content-length", "5"},
        {"x-vlr-trailer", "x-vlr-checksum-crc32"},
    };
    EXPECT_EQ(m_request->GetHeaders(), expected);

    ASSERT_TRUE(interceptor.AdjustBeforeSending(m_context).IsSuccess());
    // A different pointer shows that the body was replaced by the framing stream.
    ASSERT_NE(m_request->GetContentBody(), m_body);
    // The size 5, the data, the zero-size chunk that ends the content, the trailer line and the
    // closing empty line.
    EXPECT_EQ(ReadAll(*m_request->GetContentBody()), "5\r\nhello\r\n0\r\nx-vlr-checksum-crc32:NhCmhg==\r\n\r\n");
}

TEST_F(ChunkingInterceptorTest, ContentEncodingAndLengthHeaders) {
    // An absent encoding or length means the header is not set on the request; an absent expected
    // length means the decoded-length header must not appear at all.
    struct Case {
        const char* what;
        std::optional<std::string> encoding;
        std::optional<std::string> length;
        std::string expectedEncoding;
        std::optional<std::string> expectedDecodedLength;
    };
    const Case cases[] = {
        {"gzip goes after the chunked encoding", "gzip", "5", "zuro-chunked,gzip", "5"},
        {"already chunked stays as it is", "gzip,zuro-chunked", "5", "gzip,zuro-chunked", "5"},
        {"no length", std::nullopt, std::nullopt, "zuro-chunked", std::nullopt},
        // An unknown length must reach the wire neither as the body's length nor as the decoded one.
        {"unknown length", std::nullopt, "-1", "zuro-chunked", std::nullopt},
        {"not a number", std::nullopt, "5 bytes", "zuro-chunked", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pass writes to the headers, so each case needs its own request. The body can be
        // shared because the signing pass does not read it.
        auto request = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
        request->AddContentBody(m_body);
        // A different algorithm from the fixture's, so the trailer name checked below has to
        // follow the checksum object's name.
        request->SetRequestHash("sha256", std::make_shared<Zuro::Utils::Crypto::Sha256>());
        if (c.encoding) request->SetHeaderValue("content-encoding", *c.encoding);
        if (c.length) request->SetHeaderValue("content-length", *c.length);
        InterceptorContext context(m_modeled);
        context.SetOutgoingRequest(request);
        ASSERT_TRUE(
            ChunkingInterceptor(HttpClientChunkedMode::DEFAULT, 65536).AdjustBeforeSigning(context).IsSuccess());
        EXPECT_EQ(request->GetHeaderValue("content-encoding"), c.expectedEncoding);
        // Holds for all rows: a usable length has moved to the other header, an unusable one is
        // dropped.
        EXPECT_FALSE(request->HasHeader("content-length"));
        EXPECT_EQ(request->HasHeader("x-vlr-decoded-content-length"), c.expectedDecodedLength.has_value());
        if (c.expectedDecodedLength) {
            EXPECT_EQ(request->GetHeaderValue("x-vlr-decoded-content-length"), *c.expectedDecodedLength);
        }
        EXPECT_EQ(request->GetHeaderValue("x-vlr-trailer"), "x-vlr-checksum-sha256");
    }
}

// Each row breaks one condition and meets the others, so a condition lost from the interceptor
// shows up as one failing row. The last row also sets an ordinary signer name, which by itself
// would not prevent chunking.
TEST_F(ChunkingInterceptorTest, RequestsItDoesNotApplyToLeaveUnchanged) {
    struct Case {
        const char* what;
        HttpClientChunkedMode mode;
        std::optional<std::string> signer;
        bool body;
        bool checksum;
    };
    const Case cases[] = {
        {"asymmetric signer", HttpClientChunkedMode::DEFAULT, "AsymmetricSignatureV4", true, true},
        {"HTTP client frames itself", HttpClientChunkedMode::CLIENT_IMPLEMENTATION, std::nullopt, true, true},
        {"no body", HttpClientChunkedMode::DEFAULT, std::nullopt, false, true},
        {"no checksum object", HttpClientChunkedMode::DEFAULT, "SignatureV4", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
        if (c.body) request->AddContentBody(m_body);
        if (c.checksum) request->SetRequestHash("crc32", std::make_shared<Zuro::Utils::Crypto::CRC32>());
        request->SetHeaderValue("content-length", "5");
        // Taken after the length is set, so the comparison below also proves that content-length
        // stays where it was.
        const HeaderValueCollection before = request->GetHeaders();
        InterceptorContext context(m_modeled);
        context.SetOutgoingRequest(request);
        if (c.signer) context.SetAttribute(forgel::interceptor::SIGNER_NAME_ATTRIBUTE, *c.signer);
        ChunkingInterceptor interceptor(c.mode, 65536);
        // Not applying counts as success: both passes must let the request through, not report an
        // error.
        ASSERT_TRUE(interceptor.AdjustBeforeSigning(context).IsSuccess());
        ASSERT_TRUE(interceptor.AdjustBeforeSending(context).IsSuccess());
        EXPECT_EQ(request->GetHeaders(), before);
        // Compares pointers, so even a wrapper that yields the same bytes would fail.
        EXPECT_EQ(request->GetContentBody(), c.body ? m_body : nullptr);
    }
}

TEST_F(ChunkingInterceptorTest, BufferSizesOutsideTheSupportedRangeFailEveryRequest) {
    struct Case {
        uint64_t size;
        const char* message;  // null: accepted
    };
    // The rows sit on both sides of each bound: the bounds themselves are accepted, one byte
    // beyond either is refused.
    const Case cases[] = {
        {8191, "zuro-chunked buffer must be over 8KiB to content encode"},
        {8192, nullptr},
        {16 * 1024 * 1024, nullptr},
        {16 * 1024 * 1024 + 1, "zuro-chunked buffer must be at most 16MiB to content encode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A request the interceptor would not chunk anyway is refused as well.
        for (bool chunked : {true, false}) {
            ChecksumTestRequest modeled;
            InterceptorContext context(modeled);
            auto request = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
            if (chunked) {
                // An accepted size lets the sending pass wrap the body, so each round gets a new
                // stream and request. Without body and checksum object the request is one the
                // interceptor leaves alone.
                request->AddContentBody(std::make_shared<std::stringstream>("hello"));
                request->SetRequestHash("crc32", std::make_shared<Zuro::Utils::Crypto::CRC32>());
            }
            context.SetOutgoingRequest(request);
            ChunkingInterceptor interceptor(HttpClientChunkedMode::DEFAULT, c.size);
            // Elements of a braced list are evaluated left to right, so signing runs before
            // sending. Sending runs even after signing was refused, which shows that it checks the
            // size by itself.
            for (const auto& outcome :
                 {interceptor.AdjustBeforeSigning(context), interceptor.AdjustBeforeSending(context)}) {
                EXPECT_EQ(outcome.IsSuccess(), c.message == nullptr);
                // A wrongly accepted size is reported by the line above; the error is read only
                // from an outcome that has one.
                if (c.message != nullptr && !outcome.IsSuccess()) {
                    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::VALIDATION);
                    EXPECT_EQ(outcome.GetError().GetExceptionName(), "ValidationErrorException");
                    EXPECT_EQ(outcome.GetError().GetMessage(), c.message);
                    EXPECT_FALSE(outcome.GetError().ShouldRetry());
                }
            }
        }
    }
}

// A second pass over the same request (a pipeline that runs the hooks again) must not frame the framed body.
TEST_F(ChunkingInterceptorTest, ABodyIsFramedOnlyOnce) {
    // The first pass has removed content-length and set the encoding, so the second one works on
    // headers it wrote itself. It must neither lose the decoded length nor name the encoding
    // twice.
    ChunkingInterceptor interceptor(HttpClientChunkedMode::DEFAULT, 65536);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(interceptor.AdjustBeforeSigning(m_context).IsSuccess());
        ASSERT_TRUE(interceptor.AdjustBeforeSending(m_context).IsSuccess());
    }
    EXPECT_EQ(m_request->GetHeaderValue("content-encoding"), "zuro-chunked");
    EXPECT_EQ(m_request->GetHeaderValue("x-vlr-decoded-content-length"), "5");
    // The framed text is 46 bytes long, so framing it again would make the body start with the
    // chunk size 2E instead of 5.
    EXPECT_EQ(ReadAll(*m_request->GetContentBody()), "5\r\nhello\r\n0\r\nx-vlr-checksum-crc32:NhCmhg==\r\n\r\n");
}

// Stands in for an HTTP client where only the answer of IsBuiltInClient counts. MakeRequest
// returns null, as no test here sends anything through it.
class FakeHttpClient : public Zuro::Http::HttpClient {
public:
    explicit FakeHttpClient(bool builtIn) : m_builtIn(builtIn) {}
    std::shared_ptr<Zuro::Http::HttpResponse> MakeRequest(
        const std::shared_ptr<Zuro::Http::HttpRequest>&, Zuro::Utils::RateLimits::RateLimiterInterface*,
        Zuro::Utils::RateLimits::RateLimiterInterface*) const override {
        return nullptr;
    }
    bool IsBuiltInClient() const override { return m_builtIn; }

private:
    bool m_builtIn;
};

TEST_F(ChunkingInterceptorTest, TheSdksOwnHttpClientsLeaveTheFramingToTheInterceptor) {
    Zuro::Client::ClientConfiguration configuration;  // chunked-body mode: the HTTP client's own
    // The temporary client is gone after this statement, which is enough because the constructor
    // only queries it. Both interceptors share one configuration, so any difference between them
    // comes from the client's answer.
    ChunkingInterceptor forBuiltIn(configuration, FakeHttpClient(true));
    ASSERT_TRUE(forBuiltIn.AdjustBeforeSigning(m_context).IsSuccess());
    EXPECT_EQ(m_request->GetHeaderValue("content-encoding"), "zuro-chunked");

    // A new request, because the first one already carries the encoding header whose absence is
    // checked at the end.
    auto other = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
    other->AddContentBody(m_body);
    other->SetRequestHash("crc32", std::make_shared<Zuro::Utils::Crypto::CRC32>());
    InterceptorContext context(m_modeled);
    context.SetOutgoingRequest(other);
    ChunkingInterceptor forOther(configuration, FakeHttpClient(false));
    ASSERT_TRUE(forOther.AdjustBeforeSigning(context).IsSuccess());
    EXPECT_FALSE(other->HasHeader("content-encoding"));
}

// The checksum interceptor runs first and attaches the checksum object the chunking interceptor frames.
TEST_F(ChunkingInterceptorTest, WithTheChecksumInterceptorAStreamingBodyLeavesWithItsChecksumAsTrailer) {
    // Neither a checksum header nor a checksum object is set by hand here; the algorithm name on
    // the modeled request is all the checksum interceptor gets to work from.
    ChecksumTestRequest modeled;
    modeled.streamingBody = std::make_shared<std::stringstream>("hello world");
    modeled.checksumAlgorithm = "crc32";
    InterceptorContext context(modeled);
    auto request = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
    request->AddContentBody(modeled.GetBody());
    request->SetHeaderValue("content-length", "11");
    context.SetOutgoingRequest(request);
    // With the order reversed, the chunking interceptor would meet a request without a checksum
    // object in the signing pass and announce nothing.
    const forgel::interceptor::InterceptorList interceptors{
        std::make_shared<ChecksumInterceptor>(),
        std::make_shared<ChunkingInterceptor>(HttpClientChunkedMode::DEFAULT, 65536)};
    ASSERT_TRUE(forgel::interceptor::RunBeforeSigning(interceptors, context).IsSuccess());
    ASSERT_TRUE(forgel::interceptor::RunBeforeSending(interceptors, context).IsSuccess());
    EXPECT_EQ(request->GetHeaderValue("x-vlr-trailer"), "x-vlr-checksum-crc32");
    EXPECT_EQ(request->GetHeaderValue("x-vlr-decoded-content-length"), "11");
    // The 11 bytes of "hello world" give the hexadecimal size B, and the trailer holds their
    // CRC32.
    EXPECT_EQ(ReadAll(*request->GetContentBody()), "B\r\nhello world\r\n0\r\nx-vlr-checksum-crc32:DUoRhQ==\r\n\r\n");
}

}  // namespace
