#include "sdk/core/utils/thread_random.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

namespace {

using Zuro::Utils::HashThreadId;
using Zuro::Utils::NextThreadRandom;

TEST(ThreadRandom, ThreadIdHashIsFnv1aOverFourBytes) {
    EXPECT_EQ(HashThreadId(0), 0x9dce13f5u);
    EXPECT_EQ(HashThreadId(12345), 0xe46a5d8cu);
    EXPECT_EQ(HashThreadId(0xdeadbeef), 0x7150f42bu);
}

TEST(ThreadRandom, ThreadsStartedTogetherDrawDifferentSequences) {
    constexpr int kThreads = 8;
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < 4; ++i) drawn[t].push_back(NextThreadRandom());
        });
    }
    for (auto& thread : threads) thread.join();
    for (int a = 0; a < kThreads; ++a) {
        for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(drawn[a], drawn[b]) << a << " and " << b;
    }
}

// Back-off jitter scales the draws to a range: they must spread over all 32 bits, high and low. With a
// sound generator each of the 16 top-nibble buckets holds 256 of 4096 draws give or take 16; the bounds
// are eight deviations away, so only a broken generator (a narrow, constant or low-bits-only one) fails.
TEST(ThreadRandom, DrawsSpreadOverTheWholeRange) {
    constexpr int kDraws = 4096;
    int buckets[16] = {};
    int odd = 0;
    for (int i = 0; i < kDraws; ++i) {
        const uint32_t value = NextThreadRandom();
        ++buckets[value >> 28];
        odd += static_cast<int>(value & 1u);
    }
    for (int bucket = 0; bucket < 16; ++bucket) {
        EXPECT_GT(buckets[bucket], 128) << bucket;
        EXPECT_LT(buckets[bucket], 384) << bucket;
    }
    EXPECT_GT(odd, kDraws / 2 - 256);
    EXPECT_LT(odd, kDraws / 2 + 256);
}

// A forked child's thread goes on from neither the parent's place in its sequence nor a brother's: children
// forked one after another, each drawing as the parent then does, draw three different sequences.
TEST(ThreadRandom, ForkedChildrenDrawSequencesOfTheirOwn) {
    using Draws = std::array<uint32_t, 4>;
    const auto draw = [] {
        Draws drawn{};
        for (uint32_t& value : drawn) value = NextThreadRandom();
        return drawn;
    };
    draw();  // the parent's thread is seeded before the forks
    std::vector<Draws> sequences;
    for (int child = 0; child < 2; ++child) {
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const int ended = compat::thread::testing::RunInForkedChild([&] {
            const Draws drawn = draw();
            const auto size = static_cast<ssize_t>(sizeof drawn);
            return write(channel[1], drawn.data(), sizeof drawn) == size ? 0 : 1;
        });
        close(channel[1]);
        Draws drawn{};
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(read(channel[0], drawn.data(), sizeof drawn), static_cast<ssize_t>(sizeof drawn));
        close(channel[0]);
        sequences.push_back(drawn);
    }
    sequences.push_back(draw());
    EXPECT_NE(sequences[0], sequences[1]);
    EXPECT_NE(sequences[0], sequences[2]);
    EXPECT_NE(sequences[1], sequences[2]);
}

}  // namespace
