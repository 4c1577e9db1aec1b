/*
 * Builds HTTP/2 frames byte by byte, feeds them to a decoder and compares what comes back. The
 * helpers compose from the inside out: settings or header fields become a payload, the payload
 * gets its frame prefix, and frames are joined into one byte string. A Recorder owns one decoder
 * and turns its callbacks into text lines, so a test checks the order and content of events by
 * comparing vectors of strings, and refusals by the returned error code. A client-side decoder
 * wants SETTINGS first, so most inputs start with an empty SETTINGS frame. Decoder state lasts
 * between calls, which is why table-driven cases build a new Recorder for each row.
 */
#include "runtime/http/h2_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/http/hpack.h"
#include "runtime/http/http.h"

// The HTTP/2 frame decoder fed hand-made frames: what it reports, and which input it refuses.

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Writes one frame: 9-byte prefix and payload.
std::string Frame(uint8_t type, uint8_t flags, uint32_t stream_id, const std::string& payload) {
    // The length goes out as 24 bits, high byte first, and each cast keeps only the low 8 bits. A
    // payload of 16385 bytes (0x4001) gives 00 40 01. The length counts the payload alone, not
    // these 9 bytes.
    std::string frame;
    frame += static_cast<char>(payload.size() >> 16);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size());
    frame += static_cast<char>(type);
    frame += static_cast<char>(flags);
    // All 32 bits are written, the reserved top bit included, so the caller's number appears on
    // the wire unchanged. Stream 1 gives 00 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(stream_id >> shift);
    return frame + payload;
}

// One SETTINGS entry is 6 bytes, a 16-bit id and a 32-bit value, both high byte first: Setting(5,
// 16383) gives 00 05 00 00 3f ff. Entries are concatenated to form a payload with several
// settings.
std::string Setting(uint16_t id, uint32_t value) {
    std::string bytes;
    bytes += static_cast<char>(id >> 8);
    bytes += static_cast<char>(id);
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
    return bytes;
}

// A header block of raw literals without indexing, in the given order.
std::string Block(const Fields& fields) {
    std::string block;
    for (const auto& [name, value] : fields) {
        // A zero byte means a literal without indexing whose name follows as a string, so these
        // fields leave the decoder's dynamic table unchanged.
        block += '\0';
        // The length is a single byte, which holds only for strings of up to 126 bytes: 127 in the
        // 7-bit prefix announces further length bytes, and the top bit would mark the string as
        // Huffman-coded. Longer strings need Literal().
        block += static_cast<char>(name.size());
        block += name;
        block += static_cast<char>(value.size());
        block += value;
    }
    return block;
}

// An empty SETTINGS frame is valid and changes nothing, yet it satisfies the rule about the first
// frame. It shows up as a bare "settings" line at the front of the recorded events.
const std::string kServerSettings = Frame(ZURO_H2_FRAME_T_SETTINGS, 0, 0, "");

// Records every callback as a line of text.
class Recorder {
public:
    // A server's decoder reads request blocks (its client preface taken as read).
    explicit Recorder(bool is_server = false) {
        // A lambda without captures converts to a plain C function pointer, so the Recorder has to
        // come back through the user data argument. Callbacks not assigned here stay null, and
        // their events add no line.
        callbacks_.on_headers_i = [](uint32_t id, const zuro_http_header* header, zuro_http_header_name,
                                     zuro_http_header_block block, void* self) {
            return static_cast<Recorder*>(self)->Add("header " + std::to_string(id) + " " + std::to_string(block) + " " +
                                                     Text(header->name) + ": " + Text(header->value));
        };
        // The block number tells the kinds of header block apart: the cases below get 0 for a
        // final response, 1 for a 100 response and 2 for trailers.
        callbacks_.on_headers_end = [](uint32_t id, bool malformed, zuro_http_header_block block, void* self) {
            return static_cast<Recorder*>(self)->Add("end " + std::to_string(id) + (malformed ? " malformed" : "") +
                                                     " block=" + std::to_string(block));
        };
        // The length is that of the whole payload, padding included. The padding figure also
        // counts the pad length byte, so a 3-byte payload with pad length 0 is recorded as "3
        // pad=1".
        callbacks_.on_data_begin = [](uint32_t id, uint32_t length, uint32_t padding, bool end, void* self) {
            return static_cast<Recorder*>(self)->Add("data_begin " + std::to_string(id) + " " + std::to_string(length) +
                                                     " pad=" + std::to_string(padding) + (end ? " end" : ""));
        };
        callbacks_.on_data_i = [](uint32_t, zuro_byte_cursor data, void* self) {
            return static_cast<Recorder*>(self)->Add("data " + Text(data));
        };
        callbacks_.on_end_stream = [](uint32_t id, void* self) {
            return static_cast<Recorder*>(self)->Add("end_stream " + std::to_string(id));
        };
        // Settings are listed in the order the decoder passes them, as id=value; an empty frame
        // leaves just "settings".
        callbacks_.on_settings = [](const zuro_http2_setting* settings, size_t count, void* self) {
            std::string line = "settings";
            for (size_t i = 0; i < count; ++i) line += " " + std::to_string(settings[i].id) + "=" + std::to_string(settings[i].value);
            return static_cast<Recorder*>(self)->Add(line);
        };
        callbacks_.on_goaway = [](uint32_t last, uint32_t code, zuro_byte_cursor debug, void* self) {
            return static_cast<Recorder*>(self)->Add("goaway " + std::to_string(last) + " " + std::to_string(code) +
                                                     " [" + Text(debug) + "]");
        };
        callbacks_.on_ping = [](const uint8_t[8], void* self) { return static_cast<Recorder*>(self)->Add("ping"); };
        zuro_h2_decoder_params params{};
        params.alloc = zuro_default_allocator();
        params.vtable = &callbacks_;
        // The decoder hands this address back in later callbacks, so a Recorder must stay where it
        // was constructed for as long as it is fed.
        params.userdata = this;
        params.logging_id = this;
        params.is_server = is_server;
        // Request blocks can then be fed without the client's preface string in front of them.
        // Client-side recorders keep the check, which the case of a first frame other than
        // SETTINGS relies on.
        params.skip_connection_preface = is_server;
        decoder_ = zuro_h2_decoder_new(&params);
    }
    // The destructor body runs before the members are destroyed, so the callback table and the
    // lines still exist while the decoder is torn down.
    ~Recorder() { zuro_h2_decoder_destroy(decoder_); }

    // Feeds the bytes in pieces of the given size (0: all at once); the decoder's result.
    zuro_h2_result Feed(const std::string& bytes, size_t piece = 0) {
        size_t at = 0;
        while (at < bytes.size()) {
            // With piece 0 the whole input goes in one call and the loop ends. Otherwise the last
            // piece may be shorter: 12 bytes in pieces of 5 are fed as 5, 5 and 2. Empty input
            // makes no call and counts as success.
            size_t count = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - at);
            zuro_byte_cursor cursor = zuro_byte_cursor_from_array(bytes.data() + at, count);
            zuro_h2_result result = zuro_h2_decode(decoder_, &cursor);
            // Feeding stops at the first failure because the decoder must not be called again
            // after one; the remaining bytes are dropped.
            if (zuro_h2_result_failed(result)) return result;
            // A successful call has to leave the cursor empty. Without this check, bytes left over
            // by the decoder would be lost unnoticed, since the loop advances by the full count.
            EXPECT_EQ(cursor.len, 0u);
            at += count;
        }
        return zuro_h2_result_success();
    }
    const std::vector<std::string>& Lines() const { return lines_; }
    // Exposed only as an address, for comparison with the id printed in log lines.
    const void* Decoder() const { return decoder_; }

private:
    // A cursor has a length and no terminator, so the text is copied by length. The copy also
    // keeps recorded lines independent of the bytes the decoder pointed at.
    static std::string Text(zuro_byte_cursor cursor) {
        return std::string(reinterpret_cast<const char*>(cursor.ptr), cursor.len);
    }
    // Reporting success every time means the recorder never stops the decoder, so a failure seen
    // by a test comes from the decoder itself.
    zuro_h2_result Add(std::string line) {
        lines_.push_back(std::move(line));
        return zuro_h2_result_success();
    }
    zuro_h2_decoder_callbacks callbacks_{};
    zuro_h2_decoder* decoder_ = nullptr;
    std::vector<std::string> lines_;
};

// The stream is 70 bytes long: 9 of SETTINGS, 47 of HEADERS and 14 of DATA. Pieces of 1 cut inside
// every multi-byte field. Pieces of 4 cut the payload of DATA, which starts at offset 65, into
// "hel" and "lo". Pieces of 5 happen to deliver that payload whole while still cutting the frame
// prefixes.
TEST(H2DecoderTest, FramesSplitAnywhereDecodeAsWhole) {
    const std::string stream = kServerSettings +
                               Frame(ZURO_H2_FRAME_T_HEADERS, ZURO_H2_FRAME_F_END_HEADERS, 1,
                                     Block({{":status", "200"}, {"content-type", "text/plain"}})) +
                               Frame(ZURO_H2_FRAME_T_DATA, ZURO_H2_FRAME_F_END_STREAM, 1, "hello");
    for (size_t piece : {0u, 1u, 4u, 5u}) {
        Recorder recorder;
        ASSERT_FALSE(zuro_h2_result_failed(recorder.Feed(stream, piece))) << piece;
        std::vector<std::string> lines = recorder.Lines();
        // Pieces of DATA may arrive in several calls: join them for the comparison.
        std::string data;
        std::vector<std::string> others;
        for (const auto& line : lines) {
            // rfind with position 0 is a prefix test. The trailing space matters: "data " matches
            // payload lines but not "data_begin", and its 5 characters are what substr removes.
            if (line.rfind("data ", 0) == 0) {
                data += line.substr(5);
            } else {
                others.push_back(line);
            }
        }
        EXPECT_EQ(data, "hello") << piece;
        // END_STREAM is seen twice, first as a flag when the data begins and then as an event of
        // its own after the frame. Because payload lines were taken out, this comparison fixes the
        // order of the other events only.
        EXPECT_EQ(others, (std::vector<std::string>{"settings", "header 1 0 :status: 200",
                                                    "header 1 0 content-type: text/plain", "end 1 block=0",
                                                    "data_begin 1 5 pad=0 end", "end_stream 1"}))
            << piece;
    }
}

// The padding figure includes the pad length byte because HTTP/2 flow control charges for the
// whole payload. The first payload has 3 bytes: one length byte and "ab", so 1 is counted. The
// second has 4: one length byte and 3 of padding, so 4 are counted and no data line follows. That
// is the largest padding a payload can hold.
TEST(H2DecoderTest, PaddingIsCountedAndRemoved) {
    Recorder recorder;
    // Pad length 0, then pad length payload - 1 (no data at all).
    std::string frames = kServerSettings + Frame(ZURO_H2_FRAME_T_DATA, ZURO_H2_FRAME_F_PADDED, 1, std::string(1, '\0') + "ab") +
                         Frame(ZURO_H2_FRAME_T_DATA, ZURO_H2_FRAME_F_PADDED, 1, std::string(1, '\3') + "xyz");
    ASSERT_FALSE(zuro_h2_result_failed(recorder.Feed(frames)));
    EXPECT_EQ(recorder.Lines(), (std::vector<std::string>{"settings", "data_begin 1 3 pad=1", "data ab",
                                                          "data_begin 1 4 pad=4"}));
}

// Breaking a message rule is not a connection error, so feeding must succeed and the fault shows
// only in the closing line. Fields accepted before the offending one are still reported, while
// those after it are not: after the second :status, "x: y" is missing. Pseudo-headers can be
// withheld as well, as with the 100 response that ends its stream.
TEST(H2DecoderTest, HeaderBlocksFollowTheMessageRules) {
    struct Case {
        const char* name;
        Fields fields;
        uint8_t flags;
        std::vector<std::string> expected;
    };
    const uint8_t kEnd = ZURO_H2_FRAME_F_END_HEADERS;
    // With END_STREAM set, the end of the stream is reported after the end of the block, even when
    // the block is malformed. The flag also decides whether a block without :status can be
    // trailers.
    const uint8_t kEndStream = ZURO_H2_FRAME_F_END_HEADERS | ZURO_H2_FRAME_F_END_STREAM;
    const Case cases[] = {
        {"cookies are joined at the end",
         {{":status", "200"}, {"cookie", "a=1"}, {"x", "y"}, {"cookie", "b=2"}},
         kEnd,
         {"header 1 0 :status: 200", "header 1 0 x: y", "header 1 0 cookie: a=1; b=2", "end 1 block=0"}},
        {"a second :status after a regular field",
         {{":status", "200"}, {"content-type", "a"}, {":status", "201"}, {"x", "y"}},
         kEnd,
         {"header 1 0 :status: 200", "header 1 0 content-type: a", "end 1 malformed block=0"}},
        {"te other than trailers", {{":status", "200"}, {"te", "gzip"}}, kEnd, {"header 1 0 :status: 200", "end 1 malformed block=0"}},
        {"upper-case name", {{":status", "200"}, {"TE", "trailers"}}, kEnd, {"header 1 0 :status: 200", "end 1 malformed block=0"}},
        {"connection passes", {{":status", "200"}, {"connection", "close"}}, kEnd,
         {"header 1 0 :status: 200", "header 1 0 connection: close", "end 1 block=0"}},
        {"204 with content-length", {{":status", "204"}, {"content-length", "0"}}, kEnd,
         {"header 1 0 :status: 204", "end 1 malformed block=0"}},
        {"1xx cannot end the stream", {{":status", "100"}}, kEndStream, {"end 1 malformed block=1", "end_stream 1"}},
        {"trailers", {{"x-checksum", "1"}}, kEndStream, {"header 1 2 x-checksum: 1", "end 1 block=2", "end_stream 1"}},
        {"trailers without END_STREAM", {{"x-checksum", "1"}}, kEnd, {"end 1 malformed block=0"}},
        {"a request pseudo-header in a response", {{":path", "/"}}, kEnd, {"end 1 malformed block=0"}},
    };
    for (const Case& c : cases) {
        // A new decoder per row keeps header compression and stream state from one case out of the
        // next.
        Recorder recorder;
        ASSERT_FALSE(zuro_h2_result_failed(
            recorder.Feed(kServerSettings + Frame(ZURO_H2_FRAME_T_HEADERS, c.flags, 1, Block(c.fields)))))
            << c.name;
        std::vector<std::string> expected{"settings"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(recorder.Lines(), expected) << c.name;
    }
}

// A request block without the pseudo-headers its method needs is malformed, and the line says which one.
TEST(H2DecoderTest, ARequestBlockMissingAPseudoHeaderSaysWhich) {
    struct Case {
        Fields fields;
        zuro_log_level level;
        const char* format;
        const char* text;
    };
    // Each row gives both the format string and the finished text: the first pins the log call and
    // its level, the second the arguments filled in. CONNECT follows rules of its own: it needs
    // :authority and must not carry :scheme or :path, the reverse of what GET and PUT need here.
    // The method "G T" is refused for its space, and that line is logged at debug level rather
    // than as an error.
    const Case cases[] = {
        {{{":method", "GET"}, {":path", "/"}},
         ZURO_LL_ERROR,
         "id=%p %.*s request is missing required ':scheme' header",
         "GET request is missing required ':scheme' header"},
        {{{":method", "PUT"}, {":scheme", "https"}},
         ZURO_LL_ERROR,
         "id=%p %.*s request is missing required ':path' header",
         "PUT request is missing required ':path' header"},
        {{{":method", "CONNECT"}, {":scheme", "https"}, {":authority", "h:1"}},
         ZURO_LL_ERROR,
         "id=%p %s",
         "CONNECT request must not contain ':scheme' header"},
        {{{":method", "CONNECT"}, {":path", "/"}, {":authority", "h:1"}},
         ZURO_LL_ERROR,
         "id=%p %s",
         "CONNECT request must not contain ':path' header"},
        {{{":method", "CONNECT"}}, ZURO_LL_ERROR, "id=%p %s", "CONNECT request is missing :authority."},
        {{{":method", "G T"}, {":scheme", "https"}, {":path", "/"}},
         ZURO_LL_DEBUG,
         "id=%p Bad method is: '%.*s'",
         "Bad method is: 'G T'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared before the recorder, so it is destroyed after it and covers the decoder's whole
        // life.
        runtime_testing::LogFormats lines(ZURO_LS_HTTP_DECODER);
        Recorder recorder(/*is_server=*/true);
        ASSERT_FALSE(zuro_h2_result_failed(
            recorder.Feed(kServerSettings + Frame(ZURO_H2_FRAME_T_HEADERS, ZURO_H2_FRAME_F_END_HEADERS |
                                                  ZURO_H2_FRAME_F_END_STREAM, 1, Block(c.fields)))));
        EXPECT_EQ(recorder.Lines().at(1), "end 1 malformed block=0");
        EXPECT_TRUE(lines.Logged(c.level, c.format));
        EXPECT_TRUE(lines.AnyLineHolds(c.text));
    }
}

TEST(H2DecoderTest, AHeaderBlockInOneByteContinuationsDecodesAsWhole) {
    // Huffman-coded, added to the table: the decoder's string and entry progress must outlive each frame.
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_hpack_encoder encoder;
    ASSERT_EQ(zuro_hpack_encoder_init(&encoder, allocator, nullptr), ZURO_OP_SUCCESS);
    // The Huffman code for "v" is 7 bits long, so the codes of the long value straddle byte
    // borders, and with one byte per frame they straddle frame borders too.
    encoder.huffman_mode = ZURO_HPACK_HUFFMAN_ALWAYS;
    zuro_http_headers* headers = zuro_http_headers_new(allocator);
    // The entry takes 11 + 3000 + 32 = 3043 bytes, which fits the default dynamic table of 4096.
    // The repeated field can therefore refer to the entry stored by the first, which works only if
    // that entry was assembled correctly across frames.
    const std::string long_value(3000, 'v');
    const Fields fields = {{":status", "200"}, {"x-long-name", long_value}, {"x-long-name", long_value}};
    for (const auto& [name, value] : fields) {
        zuro_http_header header{};
        // The cursors borrow the bytes of the strings in fields, which live until the end of the
        // test, past the release of the headers.
        header.name = zuro_byte_cursor_from_array(name.data(), name.size());
        header.value = zuro_byte_cursor_from_array(value.data(), value.size());
        ASSERT_EQ(zuro_http_headers_add_header(headers, &header), ZURO_OP_SUCCESS);
    }
    zuro_byte_buf block;
    zuro_byte_buf_init(&block, allocator, 64);
    ASSERT_EQ(zuro_hpack_encode_header_block(&encoder, headers, &block), ZURO_OP_SUCCESS);
    const std::string bytes(reinterpret_cast<const char*>(block.buffer), block.len);
    // HEADERS goes out without END_HEADERS and carries the first byte alone, which leaves the
    // block open for the frames that follow.
    std::string frames = kServerSettings + Frame(ZURO_H2_FRAME_T_HEADERS, 0, 1, bytes.substr(0, 1));
    for (size_t i = 1; i < bytes.size(); ++i) {
        // Only the frame with the last byte closes the block. This needs a block of at least two
        // bytes, since a single byte would already have gone out in HEADERS with no frame left to
        // set the flag.
        frames += Frame(ZURO_H2_FRAME_T_CONTINUATION, i + 1 == bytes.size() ? ZURO_H2_FRAME_F_END_HEADERS : 0, 1,
                        bytes.substr(i, 1));
    }
    Recorder recorder;
    ASSERT_FALSE(zuro_h2_result_failed(recorder.Feed(frames)));
    EXPECT_EQ(recorder.Lines(),
              (std::vector<std::string>{"settings", "header 1 0 :status: 200", "header 1 0 x-long-name: " + long_value,
                                        "header 1 0 x-long-name: " + long_value, "end 1 block=0"}));
    zuro_byte_buf_clean_up(&block);
    zuro_http_headers_release(headers);
    zuro_hpack_encoder_clean_up(&encoder);
}

// In contrast to a malformed header block, these inputs must make the decode call itself fail. The
// HTTP/2 code differs by the kind of fault, while the library's own error code is the same for all
// of them.
TEST(H2DecoderTest, FramingViolationsAreConnectionErrors) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t h2_code;
    };
    // Its header block is complete, but END_HEADERS is not set, so the next frame has to be a
    // CONTINUATION on stream 1.
    const std::string headers_open = Frame(ZURO_H2_FRAME_T_HEADERS, 0, 1, Block({{":status", "200"}}));
    // Most values sit just past a limit: 16383 is one below the smallest frame size, 2147483648 is
    // one above the largest window, and 16385 is one above the default frame size. Pad length 3 in
    // a 3-byte payload leaves only 2 bytes for it. The cut block keeps 00, the length 7 and ":st",
    // so the name is 4 bytes short when END_HEADERS arrives. Rows that test SETTINGS itself have
    // no empty SETTINGS frame in front.
    const Case cases[] = {
        {"first frame is not SETTINGS", Frame(ZURO_H2_FRAME_T_PING, 0, 0, std::string(8, '\0')),
         ZURO_HTTP2_ERR_PROTOCOL_ERROR},
        {"max frame size below 16384", Frame(ZURO_H2_FRAME_T_SETTINGS, 0, 0, Setting(5, 16383)),
         ZURO_HTTP2_ERR_PROTOCOL_ERROR},
        {"enable push 2", Frame(ZURO_H2_FRAME_T_SETTINGS, 0, 0, Setting(2, 2)), ZURO_HTTP2_ERR_PROTOCOL_ERROR},
        {"initial window above 2^31-1", Frame(ZURO_H2_FRAME_T_SETTINGS, 0, 0, Setting(4, 2147483648u)),
         ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR},
        {"SETTINGS payload not a multiple of 6", Frame(ZURO_H2_FRAME_T_SETTINGS, 0, 0, "12345"),
         ZURO_HTTP2_ERR_FRAME_SIZE_ERROR},
        {"pad length equal to the payload",
         kServerSettings + Frame(ZURO_H2_FRAME_T_DATA, ZURO_H2_FRAME_F_PADDED, 1, std::string(1, '\3') + "xy"),
         ZURO_HTTP2_ERR_PROTOCOL_ERROR},
        {"DATA where CONTINUATION is due",
         kServerSettings + headers_open + Frame(ZURO_H2_FRAME_T_DATA, 0, 1, "x"), ZURO_HTTP2_ERR_PROTOCOL_ERROR},
        {"CONTINUATION with no block open",
         kServerSettings + Frame(ZURO_H2_FRAME_T_CONTINUATION, ZURO_H2_FRAME_F_END_HEADERS, 1, ""),
         ZURO_HTTP2_ERR_PROTOCOL_ERROR},
        {"PRIORITY of 4 bytes", kServerSettings + Frame(ZURO_H2_FRAME_T_PRIORITY, 0, 1, "1234"),
         ZURO_HTTP2_ERR_FRAME_SIZE_ERROR},
        {"RST_STREAM of 5 bytes", kServerSettings + Frame(ZURO_H2_FRAME_T_RST_STREAM, 0, 1, "12345"),
         ZURO_HTTP2_ERR_FRAME_SIZE_ERROR},
        {"DATA on stream 0", kServerSettings + Frame(ZURO_H2_FRAME_T_DATA, 0, 0, "x"), ZURO_HTTP2_ERR_PROTOCOL_ERROR},
        {"a frame above the frame size", kServerSettings + Frame(ZURO_H2_FRAME_T_DATA, 0, 1, std::string(16385, 'x')),
         ZURO_HTTP2_ERR_FRAME_SIZE_ERROR},
        {"a block cut inside an entry", kServerSettings + Frame(ZURO_H2_FRAME_T_HEADERS, ZURO_H2_FRAME_F_END_HEADERS, 1,
                                                                Block({{":status", "200"}}).substr(0, 5)),
         ZURO_HTTP2_ERR_COMPRESSION_ERROR},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        zuro_h2_result result = recorder.Feed(c.bytes);
        EXPECT_EQ(result.h2_code, c.h2_code) << c.name;
        EXPECT_EQ(result.error_code, ZURO_ERROR_HTTP_PROTOCOL_ERROR) << c.name;
    }
}

// An HPACK integer of the prefix size, the first byte's other bits given.
std::string HpackInteger(uint64_t value, uint8_t first_bits, uint8_t prefix_size) {
    zuro_byte_buf bytes;
    zuro_byte_buf_init(&bytes, zuro_default_allocator(), 16);
    // With a 7-bit prefix, values up to 126 take one byte. For larger ones the prefix is filled
    // with 127 and the rest follows in groups of 7 bits, lowest first: 32769 leaves 32642 and
    // becomes 7f 82 ff 01.
    EXPECT_EQ(zuro_hpack_encode_integer(value, first_bits, prefix_size, &bytes), ZURO_OP_SUCCESS);
    // The text is copied out before the buffer is freed.
    std::string text(reinterpret_cast<const char*>(bytes.buffer), bytes.len);
    zuro_byte_buf_clean_up(&bytes);
    return text;
}

// A raw literal without indexing of any length.
std::string Literal(const std::string& name, const std::string& value) {
    // Passing 0 as the first bits leaves the Huffman flag clear, so both strings are read as raw
    // bytes.
    return std::string(1, '\0') + HpackInteger(name.size(), 0, 7) + name + HpackInteger(value.size(), 0, 7) + value;
}

// A header block on stream 1 as a HEADERS frame and as many CONTINUATION frames as the frame size asks for.
std::string HeaderFrames(const std::string& block, bool end_headers) {
    constexpr size_t kFrameSize = 16384;
    std::string frames;
    // The test for at == 0 makes an empty block still produce one HEADERS frame. A block of 32713
    // bytes becomes a HEADERS frame of 16384 and a CONTINUATION of 16329.
    for (size_t at = 0; at == 0 || at < block.size(); at += kFrameSize) {
        // Using >= means a block that is an exact multiple of the frame size ends with a full
        // frame and no empty one after it. When end_headers is false, no frame gets the flag and
        // the block stays open.
        const bool last = at + kFrameSize >= block.size();
        frames += Frame(at == 0 ? ZURO_H2_FRAME_T_HEADERS : ZURO_H2_FRAME_T_CONTINUATION,
                        last && end_headers ? ZURO_H2_FRAME_F_END_HEADERS : 0, 1, block.substr(at, kFrameSize));
    }
    return frames;
}

// The header list a peer sends is bounded by SETTINGS_MAX_HEADER_LIST_SIZE (32768 unless changed), counted as
// each field's name and value and 32 bytes; a string declared longer than that bound is refused at its length,
// before any of it is read.
// A header block the HPACK decoder refuses: its own line names the frame decoder it belongs to, the frame decoder's
// line names the connection.
TEST(H2DecoderTest, AnHpackFailureIsACompressionErrorLoggedByBothDecoders) {
    runtime_testing::LogFormats lines(ZURO_LS_HTTP_DECODER);
    Recorder recorder;
    // A dynamic table size update to 4097, above the 4096 this side announced.
    const std::string size_update = "\x3f\xe2\x1f";
    // The three bytes are a size update with a 5-bit prefix: 3f fills the prefix with 31, e2 adds
    // 98 and 1f adds 31 * 128 = 3968, which makes 4097, the smallest size that exceeds the limit.
    const zuro_h2_result result =
        recorder.Feed(kServerSettings + Frame(ZURO_H2_FRAME_T_HEADERS, ZURO_H2_FRAME_F_END_HEADERS, 1, size_update));
    EXPECT_EQ(result.h2_code, uint32_t{ZURO_HTTP2_ERR_COMPRESSION_ERROR});
    char hpack_owner[48];
    // The HPACK line carries the address of the frame decoder, while the connection line carries
    // the logging id, which the recorder set to its own address. Two separate prefixes are
    // therefore needed to tell who logged what.
    snprintf(hpack_owner, sizeof hpack_owner, "id=%p [HPACK]: ", recorder.Decoder());
    char connection[48];
    snprintf(connection, sizeof connection, "id=%p Error decoding header-block fragment: ", static_cast<void*>(&recorder));
    EXPECT_TRUE(lines.AnyLineHolds(std::string(hpack_owner) + "Dynamic table update size is larger than the protocol setting"));
    EXPECT_TRUE(lines.AnyLineHolds(connection));
}

TEST(H2DecoderTest, AHeaderListBeyondItsBoundIsRefused) {
    const std::string status = Literal(":status", "200");  // 7 + 3 + 32 bytes of the list
    // With a field "a" of a value of this many bytes, the list is 32768 bytes long.
    constexpr size_t kValueFillingTheList = 32768 - 42 - 33;
    // A field "a" costs 1 + 32 = 33 bytes beyond its value, so the filling value has 32768 - 42 -
    // 33 = 32693 bytes. The blank field costs 32, hence the value shortened by 32 and then raised
    // by 1: 42 + 32 + 33 + 32662 = 32769. The two rows with a declared length send none of the
    // string and leave the block open, so the refusal can come only from the length. A list that
    // is too long and a string that is too long give different codes.
    struct {
        const char* name;
        std::string bytes;
        uint32_t h2_code;  // 0: taken
    } const cases[] = {
        {"a list of just the bound", HeaderFrames(status + Literal("a", std::string(kValueFillingTheList, 'v')), true),
         0},
        {"a list one byte past the bound",
         HeaderFrames(status + Literal("a", std::string(kValueFillingTheList + 1, 'v')), true),
         ZURO_HTTP2_ERR_ENHANCE_YOUR_CALM},
        // A field with a blank name makes the block malformed; what follows it still counts.
        {"a malformed list one byte past the bound",
         HeaderFrames(status + Literal("", "") + Literal("a", std::string(kValueFillingTheList - 32 + 1, 'v')), true),
         ZURO_HTTP2_ERR_ENHANCE_YOUR_CALM},
        {"a value declared 40 MB long, of which nothing came yet",
         HeaderFrames(status + std::string(1, '\0') + HpackInteger(1, 0, 7) + "a" + HpackInteger(40000000, 0, 7),
                      false),
         ZURO_HTTP2_ERR_COMPRESSION_ERROR},
        {"a name declared one byte longer than the bound",
         HeaderFrames(status + std::string(1, '\0') + HpackInteger(32769, 0, 7), false),
         ZURO_HTTP2_ERR_COMPRESSION_ERROR},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Recorder recorder;
        const zuro_h2_result result = recorder.Feed(kServerSettings + test.bytes);
        EXPECT_EQ(result.h2_code, test.h2_code);
        // Code 0 alone would not show that the block was finished, so the accepted case also has
        // to end with a well-formed closing line. The emptiness check comes first because back()
        // on an empty vector is undefined.
        if (test.h2_code == 0) {
            ASSERT_FALSE(recorder.Lines().empty());
            EXPECT_EQ(recorder.Lines().back(), "end 1 block=0");
        }
    }
}

TEST(H2DecoderTest, SettingsOfUnknownIdsAndUnknownFramesAreSkipped) {
    Recorder recorder;
    // Setting 9 is dropped while setting 2 in the same frame is kept, and the 100 bytes of frame
    // type 0x20 must be skipped exactly or the GOAWAY after them would be misread. Its payload
    // needs the explicit length 8, since a literal starting with a zero byte would otherwise give
    // an empty string. The HEADERS payload is laid out as pad length 2, five priority bytes, the
    // block and two bytes of padding; only the block may reach the header decoder.
    std::string bytes = Frame(ZURO_H2_FRAME_T_SETTINGS, 0, 0, Setting(2, 0) + Setting(9, 7)) +
                        Frame(0x20, 0, 0, std::string(100, 'u')) +
                        Frame(ZURO_H2_FRAME_T_GOAWAY, 0, 0, std::string("\0\0\0\3\0\0\0\0", 8)) +
                        Frame(ZURO_H2_FRAME_T_HEADERS, ZURO_H2_FRAME_F_PADDED | ZURO_H2_FRAME_F_PRIORITY |
                                                           ZURO_H2_FRAME_F_END_HEADERS,
                              1, std::string(1, '\2') + std::string(5, '\0') + Block({{":status", "200"}}) + "pp");
    ASSERT_FALSE(zuro_h2_result_failed(recorder.Feed(bytes)));
    EXPECT_EQ(recorder.Lines(), (std::vector<std::string>{"settings 2=0", "goaway 3 0 []", "header 1 0 :status: 200",
                                                          "end 1 block=0"}));
}

}  // namespace
