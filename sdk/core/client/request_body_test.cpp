/*
 * Checks which headers body attachment leaves on a request and in what state it leaves the stream,
 * with no network involved. A stub client answers the one question the code asks of it, whether
 * chunking is supported, and each request is an in-memory object that is never sent. The crypto
 * library is set up once around the whole suite because the digest test needs it. A table covers
 * the framing rules, and separate tests cover the warning, unseekable streams, the digest and
 * plain header edits.
 */
#include "sdk/core/client/request_body.h"

#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace {

using namespace Zuro;
using Http::HttpMethod;

// Stands in for a transport: the chunking answer is fixed at construction, and MakeRequest returns
// null because no test sends anything.
class FramingOnlyClient : public Http::HttpClient {
public:
    explicit FramingOnlyClient(bool chunked) : m_chunked(chunked) {}
    std::shared_ptr<Http::HttpResponse> MakeRequest(const std::shared_ptr<Http::HttpRequest>&,
                                                    Utils::RateLimits::RateLimiterInterface*,
                                                    Utils::RateLimits::RateLimiterInterface*) const override {
        return nullptr;
    }
    bool SupportsChunkedTransferEncoding() const override { return m_chunked; }

private:
    bool m_chunked;
};

class RequestBodyTest : public ::testing::Test {
protected:
    // Runs once before the first test and is paired with CleanupCrypto after the last, so the
    // tests share one initialised library.
    static void SetUpTestSuite() { Utils::Crypto::InitCrypto(); }
    static void TearDownTestSuite() { Utils::Crypto::CleanupCrypto(); }

    static std::shared_ptr<Http::HttpRequest> Request(HttpMethod method) {
        return std::make_shared<Http::Standard::StandardHttpRequest>(Http::URI("https://example.com/"), method);
    }
    // Returns nullopt for a missing header, so a table row can tell "not sent" from "sent with an
    // empty value".
    static std::optional<std::string> Header(const Http::HttpRequest& request, const char* name) {
        if (!request.HasHeader(name)) return std::nullopt;
        return request.GetHeaderValue(name);
    }
};

TEST_F(RequestBodyTest, FramingFollowsMethodBodyAndPresetLength) {
    // presetLength is put on the request before the call; contentLength and transferEncoding are
    // what must be there afterwards, with nullopt meaning the header must be absent.
    struct Case {
        const char* name;
        HttpMethod method;
        std::optional<std::string> body;
        std::optional<std::string> presetLength;
        bool chunked;
        std::optional<std::string> contentLength;
        std::optional<std::string> transferEncoding;
    };
    // Rows without a body show the method deciding: POST and PUT end with "0" even over a preset
    // "17", while GET and DELETE end with no length, and asking for chunking changes nothing. Rows
    // with a body show the order of precedence: a preset length first, even the wrong "3" for the
    // five bytes of "hello", then chunking, then the measured size.
    const Case cases[] = {
        {"bodiless POST", HttpMethod::HTTP_POST, std::nullopt, std::nullopt, false, "0", std::nullopt},
        {"bodiless PUT", HttpMethod::HTTP_PUT, std::nullopt, "17", false, "0", std::nullopt},
        {"bodiless GET drops the generated length", HttpMethod::HTTP_GET, std::nullopt, "17", false, std::nullopt,
         std::nullopt},
        {"bodiless DELETE", HttpMethod::HTTP_DELETE, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt},
        {"measured body", HttpMethod::HTTP_POST, "hello", std::nullopt, false, "5", std::nullopt},
        {"empty body", HttpMethod::HTTP_POST, "", std::nullopt, false, "0", std::nullopt},
        {"preset length stays", HttpMethod::HTTP_POST, "hello", "3", false, "3", std::nullopt},
        {"chunked body", HttpMethod::HTTP_PUT, "hello", std::nullopt, true, std::nullopt, "chunked"},
        {"chunked body with preset length", HttpMethod::HTTP_PUT, "hello", "5", true, "5", std::nullopt},
    };
    // Chunking is supported here, so no row takes the warning path; that path has its own test
    // below.
    const FramingOnlyClient client(true);
    for (const Case& c : cases) {
        auto request = Request(c.method);
        if (c.presetLength) request->SetHeaderValue(Http::CONTENT_LENGTH_HEADER, *c.presetLength);
        std::shared_ptr<std::iostream> body;
        // An empty string still makes a real stream, so the "empty body" row gets its "0" by
        // measuring and not through the bodiless branch.
        if (c.body) body = std::make_shared<std::stringstream>(*c.body);
        Client::AttachRequestBody(*request, body, client, false, c.chunked, "Test");
        // Compares pointers: the request must hold the very stream passed in, or null when there
        // was none.
        EXPECT_EQ(request->GetContentBody(), body) << c.name;
        EXPECT_EQ(Header(*request, Http::CONTENT_LENGTH_HEADER), c.contentLength) << c.name;
        EXPECT_EQ(Header(*request, Http::TRANSFER_ENCODING_HEADER), c.transferEncoding) << c.name;
        if (body) {
            // Measuring seeks to the end, so a position other than 0 would mean that the seek back
            // was lost and the payload would go out cut short.
            EXPECT_EQ(body->tellg(), 0) << c.name << ": the body must be sent from its start";
            EXPECT_TRUE(body->good()) << c.name;
        }
    }
}

TEST_F(RequestBodyTest, ClientWithoutChunkingWarnsAndStillMeasuresTheBody) {
    Client::Testing::ScopedLogCapture log;
    auto request = Request(HttpMethod::HTTP_POST);
    auto body = std::make_shared<std::stringstream>("twelve bytes");
    // The chunking flag of the client and that of the request are separate: false for the client
    // causes the warning, and false for the request lets the code reach the measuring step, which
    // counts the 12 bytes.
    Client::AttachRequestBody(*request, body, FramingOnlyClient(false), false, false, "Test");
    EXPECT_EQ(request->GetHeaderValue(Http::CONTENT_LENGTH_HEADER), "12");
    EXPECT_TRUE(
        log.Contains("This http client doesn't support transfer-encoding:chunked. The request may fail if "
                     "it's not a seekable stream."));
}

TEST_F(RequestBodyTest, UnseekableBodyGetsNoNegativeLength) {
    // A stream whose buffer refuses to seek reports position -1.
    struct NoSeekBuffer : std::stringbuf {
        using std::stringbuf::stringbuf;
        // Both virtual functions are overridden because streams use seekoff for relative moves and
        // tellg, and seekpos for absolute positions.
        pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return -1; }
        pos_type seekpos(pos_type, std::ios_base::openmode) override { return -1; }
    };
    // The iostream only points at this buffer and does not own it. Being declared first, the
    // buffer is destroyed last, after the body and the request that share the stream.
    NoSeekBuffer buffer("data");
    auto body = std::make_shared<std::iostream>(&buffer);
    auto request = Request(HttpMethod::HTTP_POST);
    Client::AttachRequestBody(*request, body, FramingOnlyClient(true), false, false, "Test");
    // Had the -1 been written out as a length, the header would exist; its absence shows that the
    // failure branch returned early.
    EXPECT_FALSE(request->HasHeader(Http::CONTENT_LENGTH_HEADER));
}

TEST_F(RequestBodyTest, ContentMd5IsComputedOnceAndTheBodyRewound) {
    auto request = Request(HttpMethod::HTTP_PUT);
    auto body = std::make_shared<std::stringstream>("hello");
    Client::AttachRequestBody(*request, body, FramingOnlyClient(true), true, false, "Test");
    // The 16 digest bytes of "hello" in Base64: 24 characters, the last two of them padding.
    EXPECT_EQ(request->GetHeaderValue(Http::CONTENT_MD5_HEADER), "XUFAKrxLKna5cZ2REBfFkg==");
    EXPECT_EQ(body->tellg(), 0);

    // A digest supplied by the caller is kept as it is, even though "given" could not be the
    // digest of this body.
    auto preset = Request(HttpMethod::HTTP_PUT);
    preset->SetHeaderValue(Http::CONTENT_MD5_HEADER, "given");
    Client::AttachRequestBody(*preset, std::make_shared<std::stringstream>("hello"), FramingOnlyClient(true), true,
                              false, "Test");
    EXPECT_EQ(preset->GetHeaderValue(Http::CONTENT_MD5_HEADER), "given");

    // Asking for a digest without a body must neither crash on the null stream nor add a header.
    auto bodiless = Request(HttpMethod::HTTP_PUT);
    Client::AttachRequestBody(*bodiless, nullptr, FramingOnlyClient(true), true, false, "Test");
    EXPECT_FALSE(bodiless->HasHeader(Http::CONTENT_MD5_HEADER));
}

TEST_F(RequestBodyTest, HeadersAreSetInMapOrderAndAppendedWithAComma) {
    auto request = Request(HttpMethod::HTTP_POST);
    Client::AddHeaders(*request, {{"content-type", "a"}, {"x-one", "1"}});
    // The second call replaces content-type and leaves x-one alone, so headers missing from the
    // new map survive.
    Client::AddHeaders(*request, {{"content-type", "b"}});
    EXPECT_EQ(request->GetHeaderValue("content-type"), "b");
    EXPECT_EQ(request->GetHeaderValue("x-one"), "1");
    Client::AppendHeaderValue(*request, "content-encoding", "br");
    // The first append finds no header and sets "br"; this one finds it and joins with a comma and
    // no blank.
    Client::AppendHeaderValue(*request, "content-encoding", "gzip");
    EXPECT_EQ(request->GetHeaderValue("content-encoding"), "br,gzip");
}

}  // namespace
