#include "sdk/core/utils/array.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Zuro::Utils::ByteBuffer;
using Zuro::Utils::CryptoBuffer;

TEST(Array, CopyAndMoveKeepLengthAndContent) {
    const unsigned char source[] = {1, 2, 3, 4};
    ByteBuffer original(source, 4);
    ByteBuffer copy(original);
    EXPECT_TRUE(copy == original);
    EXPECT_NE(copy.GetUnderlyingData(), original.GetUnderlyingData());
    ByteBuffer moved(std::move(copy));
    EXPECT_EQ(moved.GetLength(), 4u);
    EXPECT_EQ(copy.GetUnderlyingData(), nullptr);
    EXPECT_EQ(ByteBuffer(0).GetUnderlyingData(), nullptr);
}

TEST(Array, HoldsNonTrivialElements) {
    Zuro::Utils::Array<std::string> texts(3);
    texts[1] = "middle";
    Zuro::Utils::Array<std::string> copy(texts);
    EXPECT_EQ(copy[1], "middle");
    EXPECT_EQ(copy[0], "");
}

TEST(CryptoBuffer, ZeroClearsAndMoveLeavesNoStorage) {
    const unsigned char key[] = {9, 8, 7};
    CryptoBuffer buffer(key, 3);
    buffer.Zero();
    for (std::size_t i = 0; i < buffer.GetLength(); ++i) EXPECT_EQ(buffer[i], 0);
    CryptoBuffer other(key, 3);
    buffer = std::move(other);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(other.GetUnderlyingData(), nullptr);
}

}  // namespace
