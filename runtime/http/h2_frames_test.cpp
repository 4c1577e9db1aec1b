/*
 * Drives the frame constructors and the encoder directly, with plain arrays in place of channel
 * messages, and checks the bytes that come out. The fixture gives a test its own encoder, since
 * compression tables and a half-written frame are state that carries from one call to the next.
 * Whole frames go through a helper that encodes and destroys them, and a small splitter reads the
 * prefixes back. The split-frame and DATA tests call the encoder themselves, because they choose
 * how much room it gets.
 */
#include "runtime/http/h2_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/request_response.h"
#include "runtime/io/stream.h"

namespace {

// The fields of the 9-byte frame prefix, converted from network byte order.
struct FramePrefix {
    uint32_t length;
    uint8_t type;
    uint8_t flags;
    uint32_t stream_id;
};

// Splits encoded bytes into frames (prefix and payload length only).
std::vector<FramePrefix> Frames(const uint8_t* bytes, size_t length) {
    std::vector<FramePrefix> frames;
    size_t at = 0;
    // Stops when fewer than 9 bytes are left, so an empty output gives no frames. A payload length
    // that runs past the end just ends the loop.
    while (at + 9 <= length) {
        FramePrefix prefix{};
        // The length is 24 bits, high byte first: 00 40 00 gives 64 << 8 = 16384.
        prefix.length = (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
        prefix.type = bytes[at + 3];
        prefix.flags = bytes[at + 4];
        prefix.stream_id = (uint32_t{bytes[at + 5]} << 24) | (uint32_t{bytes[at + 6]} << 16) |
                           (uint32_t{bytes[at + 7]} << 8) | bytes[at + 8];
        frames.push_back(prefix);
        at += 9 + prefix.length;
    }
    return frames;
}

class H2FramesTest : public ::testing::Test {
protected:
    void SetUp() override { zuro_h2_frame_encoder_init(&encoder_, allocator_, this); }
    void TearDown() override { zuro_h2_frame_encoder_clean_up(&encoder_); }

    // Encodes the whole frame into one large output.
    std::vector<uint8_t> EncodeWhole(zuro_h2_frame* frame) {
        // Room for the largest frame built here, the header block of over 40000 bytes with its
        // prefixes. A frame that did not fit would come back incomplete and fail the check below.
        std::vector<uint8_t> storage(70000);
        zuro_byte_buf output = zuro_byte_buf_from_empty_array(storage.data(), storage.size());
        bool complete = false;
        EXPECT_EQ(zuro_h2_encode_frame(&encoder_, frame, &output, &complete), ZURO_OP_SUCCESS);
        EXPECT_TRUE(complete);
        // Cut to the bytes written, so that callers can take size() as the encoded length.
        storage.resize(output.len);
        // The helper takes over the frame, which lets callers pass a new one inline.
        zuro_h2_frame_destroy(frame);
        return storage;
    }

    zuro_allocator* allocator_ = zuro_default_allocator();
    zuro_h2_frame_encoder encoder_{};
};

TEST_F(H2FramesTest, ConstructorsKeepTheProtocolsLimits) {
    std::vector<zuro_http2_setting> settings(2731, zuro_http2_setting{ZURO_HTTP2_SETTINGS_ENABLE_PUSH, 0});
    // 2730 settings of 6 bytes make 16380; one more would make 16386, over the default frame size
    // of 16384.
    std::vector<uint8_t> largest = EncodeWhole(zuro_h2_frame_new_settings(allocator_, settings.data(), 2730, false));
    EXPECT_EQ(largest.size(), 9u + 16380u);
    EXPECT_EQ(zuro_h2_frame_new_settings(allocator_, settings.data(), 2731, false), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // An acknowledgement must be empty, so one with a setting is refused, while the empty one
    // below is a bare prefix of 9 bytes.
    EXPECT_EQ(zuro_h2_frame_new_settings(allocator_, settings.data(), 1, true), nullptr);
    EXPECT_EQ(EncodeWhole(zuro_h2_frame_new_settings(allocator_, nullptr, 0, true)).size(), 9u);

    EXPECT_EQ(EncodeWhole(zuro_h2_frame_new_window_update(allocator_, 0, 2147483647u)).size(), 13u);
    // The increment is a 31-bit field: 2147483648 is 2^31, one more than it can hold.
    EXPECT_EQ(zuro_h2_frame_new_window_update(allocator_, 0, 2147483648u), nullptr);
    // RST_STREAM has to name a stream, and id 0 stands for the connection, so it is refused.
    EXPECT_EQ(zuro_h2_frame_new_rst_stream(allocator_, 0, 0), nullptr);
    EXPECT_EQ(EncodeWhole(zuro_h2_frame_new_rst_stream(allocator_, 2147483647u, 0)).size(), 13u);

    // Debug data that does not fit one default frame is left out whole, not cut.
    std::string debug(16377, 'd');
    // The last stream id and the error code take 8 bytes of the payload, which leaves 16384 - 8 =
    // 16376 for debug data.
    zuro_byte_cursor fits = zuro_byte_cursor_from_array(debug.data(), 16376);
    zuro_byte_cursor too_long = zuro_byte_cursor_from_array(debug.data(), 16377);
    EXPECT_EQ(Frames(EncodeWhole(zuro_h2_frame_new_goaway(allocator_, 1, 0, fits)).data(), 9 + 16384)[0].length, 16384u);
    EXPECT_EQ(EncodeWhole(zuro_h2_frame_new_goaway(allocator_, 1, 0, too_long)).size(), 9u + 8u);
}

TEST_F(H2FramesTest, AFrameSplitOverTwoMessagesBlocksEveryOtherFrameUntilItIsWhole) {
    std::vector<zuro_http2_setting> settings(5, zuro_http2_setting{ZURO_HTTP2_SETTINGS_ENABLE_PUSH, 0});
    zuro_h2_frame* big = zuro_h2_frame_new_settings(allocator_, settings.data(), 5, false);  // 39 bytes
    zuro_h2_frame* other = zuro_h2_frame_new_settings(allocator_, nullptr, 0, true);
    // 30 bytes take the prefix and 21 of the 30 payload bytes, so the cut falls inside the fourth
    // setting: 3 * 6 = 18, then 3 bytes more.
    uint8_t first[30];
    uint8_t second[100];
    zuro_byte_buf output = zuro_byte_buf_from_empty_array(first, sizeof(first));
    // Starts true so that the check below proves that the encoder sets it to false.
    bool complete = true;
    ASSERT_EQ(zuro_h2_encode_frame(&encoder_, big, &output, &complete), ZURO_OP_SUCCESS);
    EXPECT_FALSE(complete);
    EXPECT_EQ(output.len, 30u);
    zuro_byte_buf rest = zuro_byte_buf_from_empty_array(second, sizeof(second));
    // The refused frame must leave the output untouched and the first frame in progress: the 9
    // bytes counted below are exactly 39 - 30.
    EXPECT_EQ(zuro_h2_encode_frame(&encoder_, other, &rest, &complete), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
    ASSERT_EQ(zuro_h2_encode_frame(&encoder_, big, &rest, &complete), ZURO_OP_SUCCESS);
    EXPECT_TRUE(complete);
    EXPECT_EQ(rest.len, 9u);
    // Encoding leaves the frames with the caller, even when they are complete, so both are freed
    // here.
    zuro_h2_frame_destroy(big);
    zuro_h2_frame_destroy(other);
}

TEST_F(H2FramesTest, ALargeHeaderBlockContinuesInContinuationFramesAndOnlyTheFirstEndsTheStream) {
    std::string value(40000, '\0');
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(0x80 + i % 64);  // no shorter when coded
    zuro_http_headers* headers = zuro_http_headers_new(allocator_);
    zuro_http_header header{zuro_byte_cursor_from_c_str("x-big"),
                            zuro_byte_cursor_from_array(value.data(), value.size()),
                            ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE};
    ASSERT_EQ(zuro_http_headers_add_header(headers, &header), ZURO_OP_SUCCESS);
    // The block's length, from an encoder of the same state.
    zuro_hpack_encoder hpack;
    // The fixture's encoder has coded nothing yet, so both start from the same tables and produce
    // blocks of the same length.
    ASSERT_EQ(zuro_hpack_encoder_init(&hpack, allocator_, nullptr), ZURO_OP_SUCCESS);
    zuro_byte_buf block;
    zuro_byte_buf_init(&block, allocator_, 128);
    ASSERT_EQ(zuro_hpack_encode_header_block(&hpack, headers, &block), ZURO_OP_SUCCESS);
    const size_t block_length = block.len;
    zuro_byte_buf_clean_up(&block);
    zuro_hpack_encoder_clean_up(&hpack);

    std::vector<uint8_t> bytes = EncodeWhole(zuro_h2_frame_new_headers(allocator_, 1, headers, true, 0, nullptr));
    std::vector<FramePrefix> frames = Frames(bytes.data(), bytes.size());
    // The block is a little over 40000 bytes: two full frames of 16384 and a third for the rest.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].type, ZURO_H2_FRAME_T_HEADERS);
    // END_HEADERS is absent because the block goes on; the last CONTINUATION carries it.
    // END_STREAM has to go here, since CONTINUATION does not define that flag.
    EXPECT_EQ(frames[0].flags, ZURO_H2_FRAME_F_END_STREAM);
    EXPECT_EQ(frames[0].length, 16384u);
    EXPECT_EQ(frames[1].type, ZURO_H2_FRAME_T_CONTINUATION);
    EXPECT_EQ(frames[1].flags, 0);
    EXPECT_EQ(frames[1].length, 16384u);
    EXPECT_EQ(frames[2].type, ZURO_H2_FRAME_T_CONTINUATION);
    EXPECT_EQ(frames[2].flags, ZURO_H2_FRAME_F_END_HEADERS);
    EXPECT_EQ(frames[2].length, block_length - 32768u);
    zuro_http_headers_release(headers);
}

TEST_F(H2FramesTest, DataIsBoundedByRoomFrameSizeAndBothWindows) {
    std::string body(50000, 'b');
    struct Case {
        const char* name;
        size_t room;
        int32_t stream_window;
        uint32_t connection_window;
        uint8_t pad_length;
        size_t body_length;
        bool end_stream;
        // An empty body with end_stream has 0 here too, yet a frame without payload is expected,
        // because the flag needs a frame to carry it.
        size_t expected_payload;  // 0: nothing written
        bool expected_complete;
    };
    // With padding of 10, the window of 1000 is used up by 1 pad-length byte, 989 body bytes and
    // the 10 padding bytes. With 70000 bytes of room and windows of 100000, the frame size of
    // 16384 is the smallest bound. A room of 8 cannot hold even the prefix.
    const Case cases[] = {
        {"both windows 1000", 20000, 1000, 1000, 0, 50000, true, 1000, false},
        {"padding counts against the windows", 20000, 1000, 1000, 10, 50000, true, 1000, false},
        {"the peer's frame size", 70000, 100000, 100000, 0, 50000, true, 16384, false},
        {"a closed stream window", 20000, 0, 1000, 0, 50000, true, 0, false},
        {"8 free bytes take nothing", 8, 1000, 1000, 0, 50000, true, 0, false},
        {"an empty body with END_STREAM", 100, 1000, 1000, 0, 0, true, 0, true},
        {"an empty body without it", 100, 1000, 1000, 0, 0, false, 0, true},
        {"the whole rest", 20000, 65535, 65535, 0, 300, true, 300, true},
    };
    for (const Case& c : cases) {
        zuro_byte_cursor cursor = zuro_byte_cursor_from_array(body.data(), c.body_length);
        zuro_input_stream* input = zuro_input_stream_new_from_cursor(allocator_, &cursor);
        std::vector<uint8_t> storage(c.room);
        zuro_byte_buf output = zuro_byte_buf_from_empty_array(storage.data(), storage.size());
        // Copies, because the encoder lowers both windows through the pointers and the checks
        // below compare with the starting values.
        int32_t stream_window = c.stream_window;
        uint32_t connection_window = c.connection_window;
        bool complete = false, stalled = false, failed = false;
        ASSERT_EQ(zuro_h2_encode_data_frame(&encoder_, 1, input, c.end_stream, c.pad_length, &stream_window,
                                            &connection_window, &output, &complete, &stalled, &failed),
                  ZURO_OP_SUCCESS)
            << c.name;
        std::vector<FramePrefix> frames = Frames(storage.data(), output.len);
        bool wrote_frame = !frames.empty();
        if (c.expected_payload == 0 && !(c.body_length == 0 && c.end_stream)) {
            EXPECT_FALSE(wrote_frame) << c.name;
        } else {
            ASSERT_TRUE(wrote_frame) << c.name;
            EXPECT_EQ(frames[0].length, c.expected_payload) << c.name;
            // A frame that leaves part of the body unsent must not end the stream: the cases cut
            // at 1000 bytes ask for end_stream but expect no flag.
            EXPECT_EQ((frames[0].flags & ZURO_H2_FRAME_F_END_STREAM) != 0, c.expected_complete && c.end_stream) << c.name;
            EXPECT_EQ(stream_window, c.stream_window - static_cast<int32_t>(c.expected_payload)) << c.name;
            EXPECT_EQ(connection_window, c.connection_window - c.expected_payload) << c.name;
            if (c.pad_length > 0) {
                // The prefix fills bytes 0 to 8, so the pad length, first in the payload, is byte
                // 9.
                EXPECT_EQ(storage[9], c.pad_length) << c.name;
            }
        }
        EXPECT_EQ(complete, c.expected_complete) << c.name;
        zuro_input_stream_release(input);
    }
}

}  // namespace
