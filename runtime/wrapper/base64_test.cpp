/*
 * Checks the Base64 wrapper in both directions, with known pairs, with each byte value once, and
 * with malformed, unpadded and URL-safe text.
 */
#include "runtime/wrapper/base64.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Crt::Base64Decode;
using Zuro::Crt::Base64Encode;

std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64Wrapper, EncodesWithPaddingAndDecodesBack) {
    const struct {
        const char* bytes;
        const char* encoded;
    } cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"hello", "aGVsbG8="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Base64Encode(Bytes(c.bytes)), c.encoded);
        EXPECT_EQ(Base64Decode(c.encoded), Bytes(c.bytes));
    }
    EXPECT_EQ(Base64Encode({}), "");
    EXPECT_TRUE(Base64Decode("").empty());

    std::vector<uint8_t> every(256);
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(i);
    const std::string encoded = Base64Encode(every);
    // 256 bytes make 85 full groups of three and one byte left over, so 86 groups of four
    // characters, which is 344.
    EXPECT_EQ(encoded.size(), 344u);
    EXPECT_EQ(Base64Decode(encoded), every);
}

TEST(Base64Wrapper, InvalidTextDecodesToNothing) {
    // "Z" and "Zm9vY" each leave a single character in the last group, whose six bits cannot fill
    // a byte.
    for (const char* text : {"Zm9v!mFy", "Z", "Zm9vY", "Zg=a", "====", "Zm 9v", "Zg==Zg=="}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Base64Decode(text).empty());
    }
    // The URL-safe form, which goes without padding, is read as well.
    EXPECT_EQ(Base64Decode("Zm9vYmF"), Bytes("fooba"));
    // '-' is 62, '_' is 63 and '8' is 60: the bits 111110 111111 111100 give FB and FF, with two
    // zero bits left over.
    EXPECT_EQ(Base64Decode("-_8"), (std::vector<uint8_t>{0xFB, 0xFF}));
    // A view ends where it says, even inside a longer text.
    const std::string longer = "Zm9vYmFy";
    EXPECT_EQ(Base64Decode(std::string_view(longer).substr(0, 4)), Bytes("foo"));
}

}  // namespace
