/*
 * Tests the allocator entry points with the default record, a counting one and records with
 * missing or failing hooks. The counting allocator's outstanding figure shows whether blocks were
 * given back. The death tests run the call in a child process and match its stderr, so they depend
 * on the exact wording of the assertions and of the out-of-memory message.
 */
#include "runtime/common/allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/common/error.h"
#include "runtime/testing/counting_allocator.h"

namespace {

TEST(Allocator, AcquireManyRoundsEachBlockUpToEightBytes) {
    runtime_testing::CountingAllocator counting;
    void* first = nullptr;
    void* second = nullptr;
    size_t requested = 0;
    // The replacement hook records the requested size through impl, since a lambda with captures
    // would not convert to a function pointer. Sizes 3 and 5 both become 8, which makes one
    // request of 16.
    counting.allocator.mem_acquire = [](zuro_allocator* self, size_t size) -> void* {
        *static_cast<size_t*>(self->impl) = size;
        return std::malloc(size);
    };
    counting.allocator.impl = &requested;
    void* block = zuro_mem_acquire_many(counting.get(), 2, &first, size_t{3}, &second, size_t{5});
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(requested, 16u);
    EXPECT_EQ(first, block);
    EXPECT_EQ(static_cast<uint8_t*>(second), static_cast<uint8_t*>(first) + 8);
    // The hook above used malloc, so the block goes back through free and not through the counting
    // allocator.
    std::free(block);
}

TEST(Allocator, AcquireManyOfZeroSizesReturnsNullAndWritesNothing) {
    // An address that is only compared, never dereferenced; finding it unchanged proves that the
    // outputs were not written.
    void* sentinel = reinterpret_cast<void*>(0x1234);
    void* a = sentinel;
    void* b = sentinel;
    EXPECT_EQ(zuro_mem_acquire_many(zuro_default_allocator(), 2, &a, size_t{0}, &b, size_t{0}), nullptr);
    EXPECT_EQ(a, sentinel);
    EXPECT_EQ(b, sentinel);
}

TEST(Allocator, ReallocToZeroReleasesAndNulls) {
    runtime_testing::CountingAllocator counting;
    void* block = zuro_mem_acquire(counting.get(), 4);
    EXPECT_EQ(zuro_mem_realloc(counting.get(), &block, 4, 0), ZURO_OP_SUCCESS);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(counting.outstanding, 0u);
}

TEST(Allocator, ReallocWithoutHookGrowsWithZeroFillAndNeverShrinks) {
    runtime_testing::CountingAllocator counting;
    void* block = zuro_mem_acquire(counting.get(), 4);
    std::memcpy(block, "abcd", 4);
    ASSERT_EQ(zuro_mem_realloc(counting.get(), &block, 4, 10), ZURO_OP_SUCCESS);
    const auto* bytes = static_cast<const uint8_t*>(block);
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    for (int i = 4; i < 10; ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    void* before = block;
    ASSERT_EQ(zuro_mem_realloc(counting.get(), &block, 10, 2), ZURO_OP_SUCCESS);
    EXPECT_EQ(block, before);
    // One release is enough, because growing already gave back the 4-byte block.
    zuro_mem_release(counting.get(), block);
    EXPECT_EQ(counting.outstanding, 0u);
}

TEST(Allocator, CallocWithoutHookZeroesTheBlock) {
    runtime_testing::CountingAllocator counting;
    auto* bytes = static_cast<uint8_t*>(zuro_mem_calloc(counting.get(), 3, 5));
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(bytes[i], 0);
    }
    zuro_mem_release(counting.get(), bytes);
}

TEST(Allocator, ReleaseOfNullDoesNothing) {
    runtime_testing::CountingAllocator counting;
    zuro_mem_release(counting.get(), nullptr);
    EXPECT_EQ(counting.outstanding, 0u);
}

// SIZE_MAX times 2 does not fit in size_t. The pattern spells out the asserted expression, so
// renaming num, size or required_bytes in zuro_mem_calloc breaks this test.
TEST(AllocatorDeathTest, OverflowingCallocEndsTheProcessAfterRaisingOverflow) {
    EXPECT_DEATH({ zuro_mem_calloc(zuro_default_allocator(), SIZE_MAX, 2); },
                 "Fatal error condition occurred in .*allocator.c:[0-9]+: !zuro_mul_size_checked\\(num, size, "
                 "&required_bytes\\)\nExiting Application");
}

TEST(AllocatorDeathTest, ZeroSizeAcquireIsAFatalPrecondition) {
    EXPECT_DEATH(zuro_mem_acquire(zuro_default_allocator(), 0), "size != 0");
}

// Value initialisation leaves each hook null. The assertion on mem_release stops the process
// before the address of block, which was never allocated, could be released.
TEST(AllocatorDeathTest, MissingAllocatorOrHookNamesTheBrokenCondition) {
    zuro_allocator no_hooks{};
    int block = 0;
    EXPECT_DEATH(zuro_mem_acquire(nullptr, 8), "allocator != \\(\\(void \\*\\)0\\)");
    EXPECT_DEATH(zuro_mem_acquire(&no_hooks, 8), "allocator->mem_acquire != \\(\\(void \\*\\)0\\)");
    EXPECT_DEATH(zuro_mem_release(&no_hooks, &block), "allocator->mem_release != \\(\\(void \\*\\)0\\)");
}

// The hook returns null where the default one would abort, which is the case s_out_of_memory
// handles.
TEST(AllocatorDeathTest, FailedHookEndsTheProcessWithTheOutOfMemoryText) {
    zuro_allocator failing{};
    failing.mem_acquire = [](zuro_allocator*, size_t) -> void* { return nullptr; };
    failing.mem_release = [](zuro_allocator*, void*) {};
    EXPECT_DEATH(zuro_mem_acquire(&failing, 8), "Unhandled OOM encountered in zuro_mem_acquire with allocator");
}

}  // namespace
