/*
 * Checks the message pool's two promises: which capacity a request gets, and how many blocks stay
 * for reuse. Each test acquires messages from a fresh pool, releases them through their own
 * allocator and looks at capacities, addresses or stack lengths.
 */
#include "runtime/io/message_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/channel.h"

namespace {

class MessagePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Four large blocks of 16384 data bytes and four small ones of 128.
        zuro_message_pool_creation_args args{16384, 4, 128, 4};
        ASSERT_EQ(zuro_message_pool_init(&pool_, zuro_default_allocator(), &args), ZURO_OP_SUCCESS);
    }
    void TearDown() override { zuro_message_pool_clean_up(&pool_); }

    zuro_message_pool pool_{};
};

TEST_F(MessagePoolTest, RequestsGetTheSmallestBlockThatHoldsThemUpToTheLargestMessage) {
    // The pairs sit on the edges: 128 still fits a small block, 129 needs a large one, and 20000
    // is cut to 16384.
    struct {
        size_t requested;
        size_t capacity;
    } const cases[] = {{0, 0}, {1, 1}, {128, 128}, {129, 129}, {16384, 16384}, {20000, 16384}};
    for (const auto& test : cases) {
        zuro_io_message* message = zuro_message_pool_acquire(&pool_, ZURO_IO_MESSAGE_APPLICATION_DATA, test.requested);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->message_data.capacity, test.capacity) << test.requested;
        EXPECT_EQ(message->message_data.len, 0u);
        // Writing the whole capacity stays inside the block (the sanitizers would tell otherwise).
        zuro_byte_buf_write_u8_n(&message->message_data, 0xAB, message->message_data.capacity);
        zuro_mem_release(message->allocator, message);
    }
}

TEST_F(MessagePoolTest, ReleasedBlocksAreReusedAndOnlyTheIdealCountIsKept) {
    zuro_io_message* small = zuro_message_pool_acquire(&pool_, ZURO_IO_MESSAGE_APPLICATION_DATA, 100);
    zuro_mem_release(small->allocator, small);
    // Sizes 100 and 10 both use the small stack, so the same address is expected although the
    // capacities differ.
    zuro_io_message* again = zuro_message_pool_acquire(&pool_, ZURO_IO_MESSAGE_APPLICATION_DATA, 10);
    EXPECT_EQ(again, small) << "the block just released comes back first";
    zuro_mem_release(again->allocator, again);

    // More messages than the pool keeps: the surplus is freed on release, the stack stays at its ideal size.
    std::vector<zuro_io_message*> messages;
    // Four messages empty the stack and six are newly allocated. On release the first four refill
    // it and the other six are freed.
    for (int i = 0; i < 10; ++i) {
        messages.push_back(zuro_message_pool_acquire(&pool_, ZURO_IO_MESSAGE_APPLICATION_DATA, 16384));
    }
    EXPECT_EQ(zuro_array_list_length(&pool_.application_data_pool.stack), 0u);
    for (zuro_io_message* message : messages) zuro_mem_release(message->allocator, message);
    EXPECT_EQ(zuro_array_list_length(&pool_.application_data_pool.stack), 4u);
    EXPECT_EQ(zuro_array_list_length(&pool_.small_block_pool.stack), 4u);
}

}  // namespace
