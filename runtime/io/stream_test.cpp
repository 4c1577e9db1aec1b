/*
 * Tests the cursor stream through the public stream calls, over a fixed string of ten digits whose
 * characters equal their positions. The fixture makes a new stream for each test and releases it
 * afterwards. The helpers drain the stream or ask whether it has ended, so a test can tell the
 * current position from the bytes that remain.
 */
#include "runtime/io/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"

namespace {

class CursorStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cursor is a local, but the bytes are a string literal and so outlive the stream.
        zuro_byte_cursor cursor = zuro_byte_cursor_from_c_str(kBytes);
        stream_ = zuro_input_stream_new_from_cursor(zuro_default_allocator(), &cursor);
    }
    void TearDown() override { zuro_input_stream_release(stream_); }

    // Reads everything that is left, through a buffer of the given capacity, and returns the bytes.
    std::string ReadRest(size_t capacity) {
        std::string out;
        // The capacity passed in must be from 1 to 16: more would overrun this storage, and 0
        // would look like the end at once.
        uint8_t storage[16];
        for (;;) {
            zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, capacity);
            EXPECT_EQ(zuro_input_stream_read(stream_, &buf), ZURO_OP_SUCCESS);
            // The buffer was empty with room to spare, so a read that adds nothing means the end.
            if (buf.len == 0) return out;
            out.append(reinterpret_cast<const char*>(buf.buffer), buf.len);
        }
    }
    bool AtEnd() {
        zuro_stream_status status{};
        EXPECT_EQ(zuro_input_stream_get_status(stream_, &status), ZURO_OP_SUCCESS);
        EXPECT_TRUE(status.is_valid);
        return status.is_end_of_stream;
    }

    static constexpr const char* kBytes = "0123456789";
    zuro_input_stream* stream_ = nullptr;
};

TEST_F(CursorStreamTest, ReadsFillOnlyTheFreeSpaceAndStopAtTheEnd) {
    uint8_t storage[4];
    std::vector<size_t> lengths;
    for (int i = 0; i < 3; ++i) {
        zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, 4);
        ASSERT_EQ(zuro_input_stream_read(stream_, &buf), ZURO_OP_SUCCESS);
        lengths.push_back(buf.len);
        // Ten bytes through a buffer of four arrive as 4, 4 and 2. The end shows right after the
        // third read, without a further empty one.
        EXPECT_EQ(AtEnd(), i == 2);
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{4, 4, 2}));

    // What the buffer already holds stays; a full buffer reads nothing and the position does not move.
    ASSERT_EQ(zuro_input_stream_seek(stream_, 0, ZURO_SSB_BEGIN), ZURO_OP_SUCCESS);
    uint8_t held[5] = {'a', 'b'};
    zuro_byte_buf partly = zuro_byte_buf_from_array(held, 2);
    // Opens three free bytes behind the two already held, so the next read must append "012" after
    // "ab".
    partly.capacity = 5;
    ASSERT_EQ(zuro_input_stream_read(stream_, &partly), ZURO_OP_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(partly.buffer), partly.len), "ab012");
    ASSERT_EQ(zuro_input_stream_read(stream_, &partly), ZURO_OP_SUCCESS);
    EXPECT_EQ(partly.len, 5u);
    // Three bytes were taken by the first read and none by the second, so the rest starts at '3'.
    EXPECT_EQ(ReadRest(16), "3456789");

    int64_t length = 0;
    ASSERT_EQ(zuro_input_stream_get_length(stream_, &length), ZURO_OP_SUCCESS);
    EXPECT_EQ(length, 10);
}

TEST_F(CursorStreamTest, SeeksStayInsideTheStream) {
    struct Case {
        int64_t offset;
        // A plain int, so that the table can also carry the value 1, which the enum does not name.
        int basis;
        int error;  // 0: the seek succeeds and leaves `rest`
        const char* rest;
    } const cases[] = {
        {0, ZURO_SSB_BEGIN, 0, "0123456789"},
        {10, ZURO_SSB_BEGIN, 0, ""},
        {7, ZURO_SSB_BEGIN, 0, "789"},
        {-3, ZURO_SSB_END, 0, "789"},
        {-10, ZURO_SSB_END, 0, "0123456789"},
        {0, ZURO_SSB_END, 0, ""},
        {11, ZURO_SSB_BEGIN, ZURO_IO_STREAM_INVALID_SEEK_POSITION, nullptr},
        {-1, ZURO_SSB_BEGIN, ZURO_IO_STREAM_INVALID_SEEK_POSITION, nullptr},
        {-11, ZURO_SSB_END, ZURO_IO_STREAM_INVALID_SEEK_POSITION, nullptr},
        {1, ZURO_SSB_END, ZURO_IO_STREAM_INVALID_SEEK_POSITION, nullptr},
        {INT64_MIN, ZURO_SSB_END, ZURO_IO_STREAM_INVALID_SEEK_POSITION, nullptr},
        {INT64_MAX, ZURO_SSB_BEGIN, ZURO_IO_STREAM_INVALID_SEEK_POSITION, nullptr},
        {0, 1, ZURO_ERROR_INVALID_ARGUMENT, nullptr},
    };
    for (const Case& test : cases) {
        // Start each case from the middle, so a refused seek shows that the position did not move.
        ASSERT_EQ(zuro_input_stream_seek(stream_, 5, ZURO_SSB_BEGIN), ZURO_OP_SUCCESS);
        int result = zuro_input_stream_seek(stream_, test.offset, static_cast<zuro_stream_seek_basis>(test.basis));
        if (test.error == 0) {
            ASSERT_EQ(result, ZURO_OP_SUCCESS) << test.offset << "/" << test.basis;
            // Reading in threes also checks that the position carries on across several reads
            // after a seek.
            EXPECT_EQ(ReadRest(3), test.rest) << test.offset << "/" << test.basis;
        } else {
            ASSERT_EQ(result, ZURO_OP_ERR) << test.offset << "/" << test.basis;
            EXPECT_EQ(zuro_last_error(), test.error) << test.offset << "/" << test.basis;
            // The position is still 5, where this round began, so the refused seek changed
            // nothing.
            EXPECT_EQ(ReadRest(3), "56789") << test.offset << "/" << test.basis;
        }
    }
}

}  // namespace
