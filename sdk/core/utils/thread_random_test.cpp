#include "sdk/core/utils/thread_random.h"

#include <gtest/gtest.h>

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

TEST(ThreadRandom, SeedsDifferBetweenCallsOnOneThread) {
    // Consecutive outputs of the process-wide generator mixed with the same thread hash.
    EXPECT_NE(Zuro::Utils::MakeThreadSeed(), Zuro::Utils::MakeThreadSeed());
}

}  // namespace
