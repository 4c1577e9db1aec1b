#include "sdk/core/forgel/features/zuro_chunked_stream.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/zuro_init.h"
#include "sdk/core/utils/stream/testing/failing_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Zuro::Utils::Stream::Testing::FailingStream;

using forgel::client::features::ZuroChunkedIOStream;
using Zuro::Http::HttpMethod;
using Zuro::Http::Standard::StandardHttpRequest;
using Zuro::Utils::HashingUtils;
using namespace Zuro::Utils::Crypto;

std::string BodyOfSize(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 31 + 7) % 251);
    return body;
}

// Reads the way the transport does, so a failure shows as the stream's bad flag instead of an exception.
std::string ReadChunkedBody(std::istream& stream) {
    std::string out;
    char block[5000];
    while (stream.good()) {
        stream.read(block, sizeof block);
        out.append(block, static_cast<std::size_t>(stream.gcount()));
    }
    return out;
}

struct Framing {
    std::vector<std::size_t> chunkSizes;
    std::string data;
    std::string end;  // everything after the last data chunk, from "0\r\n" on
};

// An independent reading of the framing: hexadecimal size lines, data, CR LF after each chunk.
Framing Parse(const std::string& framed) {
    Framing result;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lineEnd = framed.find("\r\n", pos);
        if (lineEnd == std::string::npos) throw std::runtime_error("size line without CR LF");
        const std::string sizeText = framed.substr(pos, lineEnd - pos);
        const std::size_t size = std::stoul(sizeText, nullptr, 16);
        if (size == 0) {
            result.end = framed.substr(pos);
            return result;
        }
        char canonical[24];
        std::snprintf(canonical, sizeof canonical, "%zX", size);
        if (sizeText != canonical) throw std::runtime_error("size line not in upper-case hex: " + sizeText);
        result.chunkSizes.push_back(size);
        result.data += framed.substr(lineEnd + 2, size);
        if (framed.compare(lineEnd + 2 + size, 2, "\r\n") != 0) throw std::runtime_error("chunk without CR LF");
        pos = lineEnd + 2 + size + 2;
    }
}

class ZuroChunkedStreamTest : public ::testing::Test {
protected:
    void SetUp() override { Zuro::InitAPI(m_options); }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }

    std::shared_ptr<StandardHttpRequest> m_request =
        std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);

private:
    Zuro::InitApiOptions m_options;
};

TEST_F(ZuroChunkedStreamTest, SmallBodyHasExactlyOneChunkAndTheChecksumTrailer) {
    m_request->SetRequestHash("crc32", std::make_shared<CRC32>());
    ZuroChunkedIOStream stream(m_request.get(), std::make_shared<std::stringstream>("hello"));
    EXPECT_EQ(ReadChunkedBody(stream), "5\r\nhello\r\n0\r\nx-vlr-checksum-crc32:NhCmhg==\r\n\r\n");
    EXPECT_FALSE(stream.bad());
}

TEST_F(ZuroChunkedStreamTest, WithoutAChecksumObjectTheEndHasNoTrailer) {
    ZuroChunkedIOStream stream(m_request.get(), std::make_shared<std::stringstream>("hello"));
    EXPECT_EQ(ReadChunkedBody(stream), "5\r\nhello\r\n0\r\n\r\n");
}

TEST_F(ZuroChunkedStreamTest, BlocksBecomeChunksAndTheTrailerCoversEveryByte) {
    struct Case {
        std::size_t bodySize;
        std::size_t bufferSize;
        std::vector<std::size_t> chunkSizes;
    };
    const Case cases[] = {
        {0, 65536, {}},
        {1, 65536, {1}},
        {65536, 65536, {65536}},
        {70000, 65536, {65536, 4464}},
        {20000, 8192, {8192, 8192, 3616}},
        // Blocks above the default size get a framed buffer large enough to hold them.
        {100000, 100000, {100000}},
        {250000, 100000, {100000, 100000, 50000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bodySize << " bytes in blocks of " << c.bufferSize);
        const std::string body = BodyOfSize(c.bodySize);
        m_request->SetRequestHash("crc32", std::make_shared<CRC32>());
        ZuroChunkedIOStream stream(m_request.get(), std::make_shared<std::stringstream>(body), c.bufferSize);
        const std::string framed = ReadChunkedBody(stream);
        EXPECT_FALSE(stream.bad());

        const Framing framing = Parse(framed);
        EXPECT_EQ(framing.chunkSizes, c.chunkSizes);
        EXPECT_TRUE(framing.data == body);
        const std::string crc = HashingUtils::Base64Encode(CRC32().Calculate(body).GetResult());
        EXPECT_EQ(framing.end, "0\r\nx-vlr-checksum-crc32:" + crc + "\r\n\r\n");
    }
}

TEST_F(ZuroChunkedStreamTest, SizeLinesAreUpperCaseHexadecimal) {
    ZuroChunkedIOStream stream(m_request.get(), std::make_shared<std::stringstream>(BodyOfSize(70000)));
    const std::string framed = ReadChunkedBody(stream);
    EXPECT_EQ(framed.substr(0, 7), "10000\r\n");
    EXPECT_EQ(framed.substr(7 + 65536, 8), "\r\n1170\r\n");
}

// A trailer that does not fit next to a full block waits for the next pass instead of being dropped.
TEST_F(ZuroChunkedStreamTest, ALongTrailerAfterAFullBlockStillArrivesWhole) {
    const std::string name(300, 'n');
    const std::string body = BodyOfSize(65536);
    m_request->SetRequestHash(name, std::make_shared<CRC32>());
    ZuroChunkedIOStream stream(m_request.get(), std::make_shared<std::stringstream>(body));
    const Framing framing = Parse(ReadChunkedBody(stream));
    EXPECT_FALSE(stream.bad());
    EXPECT_TRUE(framing.data == body);
    const std::string crc = HashingUtils::Base64Encode(CRC32().Calculate(body).GetResult());
    EXPECT_EQ(framing.end, "0\r\nx-vlr-checksum-" + name + ":" + crc + "\r\n\r\n");
}

// A retried request sends its body again: after a rewind the stream gives the same bytes and the same
// trailer, however much of the body the first pass had read.
TEST_F(ZuroChunkedStreamTest, RewindingFramesTheBodyAgainWithTheSameTrailer) {
    const std::string body = BodyOfSize(70000);
    m_request->SetRequestHash("crc32", std::make_shared<CRC32>());
    const std::string crc = HashingUtils::Base64Encode(CRC32().Calculate(body).GetResult());
    for (const std::size_t firstPass : {std::size_t{0}, std::size_t{1000}, std::size_t{65545}, std::size_t{70000}}) {
        SCOPED_TRACE(firstPass);
        auto underlying = std::make_shared<std::stringstream>(body);
        m_request->SetRequestHash("crc32", std::make_shared<CRC32>());
        ZuroChunkedIOStream stream(m_request.get(), underlying);
        EXPECT_EQ(stream.tellg(), 0);
        std::string prefix(firstPass, '\0');
        stream.read(prefix.data(), static_cast<std::streamsize>(prefix.size()));
        EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(firstPass));
        const std::string rest = ReadChunkedBody(stream);

        stream.clear();
        stream.seekg(0);
        ASSERT_TRUE(stream.good());
        const std::string again = ReadChunkedBody(stream);
        EXPECT_TRUE(again == prefix + rest);
        const Framing framing = Parse(again);
        EXPECT_TRUE(framing.data == body);
        EXPECT_EQ(framing.end, "0\r\nx-vlr-checksum-crc32:" + crc + "\r\n\r\n");
        // Sought positions other than the start are refused.
        stream.clear();
        stream.seekg(5);
        EXPECT_TRUE(stream.fail());
    }
}

// Gives its text but cannot be positioned, as a pipe cannot.
class NoSeekBuffer : public std::streambuf {
public:
    explicit NoSeekBuffer(std::string text) : m_text(std::move(text)) {
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

private:
    std::string m_text;
};

class NoSeekStream : public std::iostream {
public:
    explicit NoSeekStream(std::string text) : std::iostream(nullptr), m_buffer(std::move(text)) { rdbuf(&m_buffer); }

private:
    NoSeekBuffer m_buffer;
};

TEST_F(ZuroChunkedStreamTest, ABodyThatCannotBeRewoundCannotBeFramedAgain) {
    ZuroChunkedIOStream stream(m_request.get(), std::make_shared<NoSeekStream>("hello"));
    EXPECT_EQ(ReadChunkedBody(stream), "5\r\nhello\r\n0\r\n\r\n");
    stream.clear();
    stream.seekg(0);
    EXPECT_TRUE(stream.fail());
}

// Gives no digest, as a hash whose implementation is missing does.
class BrokenHash : public Hash {
public:
    HashResult Calculate(std::istream&) override { return {}; }
    HashResult Calculate(const std::string&) override { return {}; }
    void Update(unsigned char*, std::size_t) override {}
    HashResult GetHash() override { return {}; }
};

// A cut or unchecked body must never end with a well-formed end: the receiver would take it as whole.
TEST_F(ZuroChunkedStreamTest, FailuresMakeTheStreamBadAndNeverWriteTheEnd) {
    struct Case {
        const char* what;
        std::shared_ptr<std::iostream> body;
        std::shared_ptr<Hash> hash;
    };
    auto failedBeforeReading = std::make_shared<std::stringstream>("abc");
    failedBeforeReading->setstate(std::ios_base::failbit);
    const Case cases[] = {
        {"body breaks after its first block", std::make_shared<FailingStream>(BodyOfSize(70000)),
         std::make_shared<CRC32>()},
        {"body breaks before its end", std::make_shared<FailingStream>("abc"), std::make_shared<CRC32>()},
        {"body already failed", failedBeforeReading, std::make_shared<CRC32>()},
        {"no body", nullptr, std::make_shared<CRC32>()},
        {"checksum gives no digest", std::make_shared<std::stringstream>("abc"), std::make_shared<BrokenHash>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_request->SetRequestHash("crc32", c.hash);
        ZuroChunkedIOStream stream(m_request.get(), c.body, 65536);
        const std::string framed = ReadChunkedBody(stream);
        EXPECT_TRUE(stream.bad());
        EXPECT_EQ(framed.find("x-vlr-checksum"), std::string::npos);
        EXPECT_FALSE(framed.size() >= 5 && framed.compare(framed.size() - 5, 5, "0\r\n\r\n") == 0);
        // Reading again does not resume with an end either.
        stream.clear();
        EXPECT_EQ(ReadChunkedBody(stream), "");
        EXPECT_TRUE(stream.bad());
    }
}

}  // namespace
