#include "sdk/core/utils/base64/base64.h"

#include "sdk/core/utils/hashing_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Zuro::Utils::ByteBuffer;

ByteBuffer Bytes(const std::string& text) {
    return ByteBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string Text(const ByteBuffer& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.GetUnderlyingData()), bytes.GetLength());
}

TEST(Base64, EncodesWithPadding) {
    const Zuro::Utils::Base64::Base64 codec;
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec.Encode(Bytes(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(Text(codec.Decode(c.encoded)), c.plain) << c.encoded;
    }
}

TEST(Base64, AcceptsMissingPaddingAndUrlSafeAlphabet) {
    const Zuro::Utils::Base64::Base64 codec;
    EXPECT_EQ(Text(codec.Decode("Zg=")), "f");
    EXPECT_EQ(Text(codec.Decode("Zg")), "f");
    EXPECT_TRUE(codec.Decode("-_-_") == codec.Decode("+/+/"));
    EXPECT_EQ(codec.Decode("+/+/").GetLength(), 3u);
}

TEST(Base64, InvalidTextDecodesToEmpty) {
    const Zuro::Utils::Base64::Base64 codec;
    for (const char* text : {"Zm9v\n", "Z", "Zm=v", "Zm 9v", "Zm9v*", "Z===="}) {
        EXPECT_EQ(codec.Decode(text).GetLength(), 0u) << text;
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    ByteBuffer all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    const Zuro::Utils::Base64::Base64 codec;
    EXPECT_TRUE(codec.Decode(codec.Encode(all)) == all);
}

TEST(HashingUtils, HexEncodeAndDecode) {
    ByteBuffer bytes(3);
    bytes[0] = 0x00;
    bytes[1] = 0xAB;
    bytes[2] = 0xFF;
    EXPECT_EQ(Zuro::Utils::HashingUtils::HexEncode(bytes), "00abff");
    EXPECT_TRUE(Zuro::Utils::HashingUtils::HexDecode("00ABff") == bytes);
    EXPECT_TRUE(Zuro::Utils::HashingUtils::HexDecode("0x00abFF") == bytes);
    for (const char* text : {"abc", "a", "", "0X"}) {
        EXPECT_EQ(Zuro::Utils::HashingUtils::HexDecode(text).GetLength(), 0u) << text;
    }
    const ByteBuffer zz = Zuro::Utils::HashingUtils::HexDecode("zz");
    ASSERT_EQ(zz.GetLength(), 1u);
    EXPECT_EQ(zz[0], 0x53);
}

TEST(HashingUtils, HashStringTakesBytesAsSigned) {
    EXPECT_EQ(Zuro::Utils::HashingUtils::HashString(nullptr), 0);
    EXPECT_EQ(Zuro::Utils::HashingUtils::HashString(""), 0);
    EXPECT_EQ(Zuro::Utils::HashingUtils::HashString("a"), 97);
    EXPECT_EQ(Zuro::Utils::HashingUtils::HashString("ab"), 3105);
    EXPECT_EQ(Zuro::Utils::HashingUtils::HashString("a\xE9"), 97 * 31 - 23);
}

}  // namespace
