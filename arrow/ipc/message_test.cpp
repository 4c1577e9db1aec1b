#include "arrow/ipc/message.h"

#include "arrow/testing/counting_pool.h"
#include "arrow/testing/fixtures.h"
#include "arrow/testing/ipc_stream_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace arrow::ipc {
namespace {

using testing::CountingPool;

// A body of tens of megabytes takes one block, reserved for its whole length before the read: nothing is
// copied into a larger block while it arrives, and the next body of that size is read into the same block.
TEST(ReadExactlyIntoTest, ReservesOneBlockPerBodyAndReadsTheNextIntoIt) {
    const int64_t length = int64_t{40} << 20;
    std::string bytes(static_cast<size_t>(length) * 2, '\0');
    bytes[0] = 'a';
    bytes[static_cast<size_t>(length)] = 'b';
    const auto stream = testing::StreamOf(bytes);
    CountingPool pool;
    ResizableBuffer buffer(&pool);

    ASSERT_TRUE(ReadExactlyInto(*stream, length, buffer).ok());
    EXPECT_EQ(buffer.size(), length);
    EXPECT_EQ(buffer.data()[0], 'a');
    EXPECT_EQ(pool.allocations, 1);
    EXPECT_EQ(pool.copied_bytes, 0);
    const uint8_t* block = buffer.data();

    ASSERT_TRUE(ReadExactlyInto(*stream, length, buffer).ok());
    EXPECT_EQ(buffer.data()[0], 'b');
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(pool.allocations, 1);
}

// A reader that keeps the rows of a rowset holds the previous batch while it reads the next one when the rowset
// spans both: the bodies still take turns in two blocks instead of a fresh block (fresh pages) per batch.
TEST(MessageReaderTest, BodiesTakeTurnsInTwoBlocksWhileThePreviousOneIsHeld) {
    const std::string body(size_t{1} << 20, '\0');
    std::string bytes;
    for (int message = 0; message < 5; ++message) {
        bytes += testing::RecordBatchMessage(2, {{2, 0}}, {{0, 0}, {0, 8}}, body);
    }
    CountingPool pool;
    const auto reader = MessageReader::Open(testing::StreamOf(bytes), kMaxBodyBytes, &pool);
    std::unique_ptr<Message> held;
    for (int message = 0; message < 5; ++message) {
        auto next = reader->ReadNextMessage();
        ASSERT_TRUE(next.ok()) << next.status().ToString();
        held = std::move(*next);
        EXPECT_EQ(held->body()->size(), int64_t{1} << 20);
    }
    EXPECT_EQ(pool.allocations, 2);
}

// A message announcing a body past the cap (1 TiB here, with bytes streaming behind it) is refused from its
// metadata: not one byte of the body is read or held.
TEST(MessageReaderTest, RefusesABodyLargerThanTheCapBeforeReadingIt) {
    const std::string metadata = testing::RecordBatchMessage(2, {{2, 0}}, {{0, 0}, {0, 8}}, "", -1, int64_t{1} << 40);
    const auto stream = testing::StreamOf(metadata + std::string(int64_t{1} << 20, '\0'));
    const auto reader = MessageReader::Open(stream);
    const auto message = reader->ReadNextMessage();
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.status().message(),
              "IPC message body of 1099511627776 bytes is larger than the 536870912 bytes a reply held in memory may "
              "take; it is refused.");
    EXPECT_EQ(*stream->Tell(), static_cast<int64_t>(metadata.size()));
}

TEST(MessageReaderTest, ABodyAtTheCapIsRead) {
    const std::string body(4096, '\0');
    const std::string message = testing::RecordBatchMessage(2, {{2, 0}}, {{0, 0}, {0, 8}}, body);
    const auto read = MessageReader::Open(testing::StreamOf(message), 4096)->ReadNextMessage();
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    EXPECT_EQ((*read)->body()->size(), 4096);
    EXPECT_FALSE(MessageReader::Open(testing::StreamOf(message), 4095)->ReadNextMessage().ok());
}

}  // namespace
}  // namespace arrow::ipc
