/*
 * Checks the CRC and xxHash handles against fixed digests, through strings, byte updates and
 * streams. The fixture starts the SDK before each of its tests and shuts it down after, since the
 * CRC handles take their implementation from slots that start-up fills. The stream tests pin down
 * two rules: a stream that fails gives no digest, and afterwards a CRC returns the stream to its
 * earlier position while an xxHash leaves it at the start. The last test runs without the fixture
 * to see the handles with empty slots.
 */
#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/zuro_init.h"
#include "sdk/core/utils/stream/testing/failing_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using Zuro::Utils::Stream::Testing::FailingBuffer;

using namespace Zuro::Utils;
using namespace Zuro::Utils::Crypto;

std::string Base64Of(const HashResult& result) {
    return HashingUtils::Base64Encode(result.GetResult());
}

// Gives its text but cannot be positioned, as a pipe cannot.
class NoSeekBuffer : public std::streambuf {
public:
    explicit NoSeekBuffer(std::string text) : m_text(std::move(text)) {
        // The get area points into m_text, so that string must not change afterwards. Seeking is
        // not overridden, and the std::streambuf defaults report failure.
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

private:
    std::string m_text;
};

class ChecksumTest : public ::testing::Test {
protected:
    void SetUp() override { Zuro::InitAPI(m_options); }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }
    Zuro::InitApiOptions m_options;
};

TEST_F(ChecksumTest, CrcsOfTheCheckString) {
    struct Case {
        std::string (*run)(const std::string&);
        const char* base64;
    };
    const Case cases[] = {
        {[](const std::string& s) { return Base64Of(CRC32().Calculate(s)); }, "y/Q5Jg=="},
        {[](const std::string& s) { return Base64Of(CRC32C().Calculate(s)); }, "4waSgw=="},
        {[](const std::string& s) { return Base64Of(CRC64().Calculate(s)); }, "rosUhgp5mIg="},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run("123456789"), c.base64);

    std::istringstream stream("123456789");
    EXPECT_EQ(HashingUtils::Base64Encode(HashingUtils::CalculateCRC32C(stream)), "4waSgw==");
}

TEST_F(ChecksumTest, ACrcContinuesOverEverythingItWasFed) {
    CRC32 crc;
    // The result is dropped, but the call still moves the running value on, so the next one covers
    // all nine characters.
    crc.Calculate(std::string("1234"));
    EXPECT_EQ(Base64Of(crc.Calculate(std::string("56789"))), "y/Q5Jg==");
    EXPECT_EQ(Base64Of(crc.GetHash()), "y/Q5Jg==");

    CRC64 pieces;
    unsigned char bytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    pieces.Update(bytes, 4);
    pieces.Update(bytes + 4, 5);
    EXPECT_EQ(Base64Of(pieces.GetHash()), "rosUhgp5mIg=");
}

TEST_F(ChecksumTest, ACrcReadsTheWholeStreamAndLeavesItWhereItWas) {
    std::istringstream stream("123456789");
    stream.seekg(4);
    EXPECT_EQ(Base64Of(CRC32().Calculate(stream)), "y/Q5Jg==");
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.tellg(), 4);

    std::istringstream atEnd("123456789");
    // Asking for 100 of 9 characters sets eofbit. Calculate clears it and takes 0 as the position
    // to return to, so the stream finishes at the start and not at the end.
    atEnd.ignore(100);
    ASSERT_TRUE(atEnd.eof());
    EXPECT_EQ(Base64Of(CRC32().Calculate(atEnd)), "y/Q5Jg==");
    EXPECT_EQ(atEnd.tellg(), 0);
}

TEST_F(ChecksumTest, ACrcOverAStreamThatFailsIsAFailure) {
    FailingBuffer buffer("1234", true);
    std::istream broken(&buffer);
    CRC32 crc;
    const HashResult result = crc.Calculate(broken);
    EXPECT_FALSE(result.IsSuccess());
    EXPECT_EQ(result.GetResult().GetLength(), 0u);

    // A stream that cannot be rewound is not read: its checksum would be the one of no bytes.
    NoSeekBuffer unseekable("1234");
    std::istream cannotRewind(&unseekable);
    EXPECT_FALSE(CRC32().Calculate(cannotRewind).IsSuccess());

    std::istringstream alreadyBad("123456789");
    alreadyBad.setstate(std::ios_base::badbit);
    EXPECT_FALSE(CRC32C().Calculate(alreadyBad).IsSuccess());
    // The call before cleared the stream's state, so the bad bit has to be set again.
    alreadyBad.setstate(std::ios_base::badbit);
    EXPECT_EQ(HashingUtils::CalculateCRC64(alreadyBad).GetLength(), 0u);
}

TEST_F(ChecksumTest, XxHashDigestsInCanonicalForm) {
    EXPECT_EQ(HashingUtils::HexEncode(Checksum::XXHash64().Calculate(std::string()).GetResult()), "ef46db3751d8e999");
    EXPECT_EQ(HashingUtils::HexEncode(Checksum::XXHash3().Calculate(std::string()).GetResult()), "2d06800538d394c2");
    EXPECT_EQ(HashingUtils::HexEncode(Checksum::XXHash128().Calculate(std::string()).GetResult()),
              "99aa06d3014798d86001c324468d497f");

    // The state accumulates: taking a digest does not end it.
    const std::string text = "the quick brown fox";
    Checksum::XXHash64 whole;
    const HashResult once = whole.Calculate(text);
    Checksum::XXHash64 pieces;
    pieces.Calculate(text.substr(0, 7));
    EXPECT_TRUE(pieces.Calculate(text.substr(7)).GetResult() == once.GetResult());

    std::istringstream stream(text);
    // Starting at 5 shows that the whole text is hashed; the position then ends at 0 rather than
    // 5.
    stream.seekg(5);
    EXPECT_TRUE(HashingUtils::CalculateXXHash64(stream) == once.GetResult());
    EXPECT_EQ(stream.tellg(), 0);
}

TEST_F(ChecksumTest, XxHashOverAStreamThatFailsIsAFailure) {
    FailingBuffer buffer("abc", true);
    std::istream broken(&buffer);
    EXPECT_FALSE(Checksum::XXHash3().Calculate(broken).IsSuccess());
}

// A plain TEST, so no start-up runs for it and the handles receive null. Update returns nothing,
// so the missing implementation shows only in the results of GetHash and Calculate.
TEST(ChecksumWithoutStartUp, HandlesWithoutAnImplementationFail) {
    CRC64 crc;
    unsigned char byte = 1;
    crc.Update(&byte, 1);
    EXPECT_FALSE(crc.GetHash().IsSuccess());
    EXPECT_FALSE(crc.Calculate(std::string("x")).IsSuccess());
    EXPECT_FALSE(Sha256().GetHash().IsSuccess());
}

}  // namespace
