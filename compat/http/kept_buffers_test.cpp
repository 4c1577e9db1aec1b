#include "compat/http/kept_buffers.h"

#include <gtest/gtest.h>

#include <string>

namespace compat::http {
namespace {

TEST(KeptBuffers, AGivenBufferComesBackEmptyWithItsStorage) {
    KeptBuffers kept(2, 1024);
    std::string buffer(600, 'x');
    const char* storage = buffer.data();
    kept.Give(std::move(buffer));
    EXPECT_EQ(kept.KeptCount(), 1u);

    std::string again = kept.Take();
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(again.data(), storage);
    EXPECT_GE(again.capacity(), 600u);
    EXPECT_EQ(kept.KeptCount(), 0u);
    // With nothing kept, a new empty buffer.
    EXPECT_TRUE(kept.Take().empty());
}

TEST(KeptBuffers, KeepsNoMoreThanItsLimits) {
    KeptBuffers kept(2, 1024);
    kept.Give(std::string(2000, 'x'));  // past the capacity limit: dropped
    EXPECT_EQ(kept.KeptCount(), 0u);
    for (int i = 0; i < 3; ++i) kept.Give(std::string(500, 'x'));
    EXPECT_EQ(kept.KeptCount(), 2u);
    EXPECT_LE(kept.KeptCapacity(), 2048u);
}

}  // namespace
}  // namespace compat::http
