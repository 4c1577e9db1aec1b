/*
 * Tests HPACK in three ways: round trips against Python's hpack in both directions, fixed byte
 * sequences, and direct calls on the dynamic table. The helpers at the top turn fields into Python
 * scripts and parse what these print. DecodeInPieces drives the resumable decoder with input cut
 * at a chosen size. DynamicTable wraps one context, so that its tests can insert fields and then
 * ask for them by index and by content. An encoder or decoder keeps its dynamic table from block
 * to block, so tests with several blocks pass them in order to one instance.
 */
#include "runtime/http/hpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/http/http.h"
#include "runtime/testing/external_tools.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using runtime_testing::FromHex;
using runtime_testing::kPython;
using runtime_testing::RunCommand;
using runtime_testing::ToHex;

// Python's hpack decodes header blocks (given in hex) and prints one "name=value" line per field.
Fields DecodeWithPython(const std::vector<std::string>& blocks) {
    // Builds the inside of a Python list of quoted hex strings. The script goes on the command
    // line between double quotes, so it uses only single quotes itself.
    std::string list;
    for (const auto& block : blocks) list += "'" + block + "',";
    // One Decoder reads all the blocks, since a later block may refer to table entries that an
    // earlier one added. The '--' line after each block shows where it ended.
    std::string script = "import hpack\n"
                         "d = hpack.Decoder()\n"
                         "for b in [" + list + "]:\n"
                         "    for n, v in d.decode(bytes.fromhex(b), raw=True):\n"
                         "        print(n.decode() + '=' + v.decode())\n"
                         "    print('--')\n";
    auto result = RunCommand(std::string(kPython) + " -c \"" + script + "\"");
    Fields fields;
    size_t start = 0;
    while (start < result.output.size()) {
        size_t end = result.output.find('\n', start);
        std::string line = result.output.substr(start, end - start);
        start = end + 1;
        // Splits at the first '=' only, so that a value may hold more of them: ":path=/a/b?c=d"
        // gives ":path" and "/a/b?c=d". The '--' line has none and becomes a field named "--" with
        // an empty value, which callers must expect after each block.
        size_t equals = line.find('=');
        fields.emplace_back(equals == std::string::npos ? line : line.substr(0, equals),
                            equals == std::string::npos ? "" : line.substr(equals + 1));
    }
    return fields;
}

// Python's hpack encodes the fields as consecutive blocks of one encoder, Huffman-coding every string or none.
std::vector<std::vector<uint8_t>> EncodeWithPython(const std::vector<Fields>& blocks, bool huffman) {
    // Names and values are pasted between single quotes as they are, so they must not contain
    // quotes or other characters special to Python or the shell.
    std::string list;
    for (const auto& block : blocks) {
        list += "[";
        for (const auto& [name, value] : block) list += "('" + name + "','" + value + "'),";
        list += "],";
    }
    // The Encoder is created outside the loop, so the second block can use indices into the table
    // that the first one filled. Each block is printed as one line of hex.
    std::string script = "import hpack\n"
                         "e = hpack.Encoder()\n"
                         "for h in [" + list + "]:\n"
                         "    print(e.encode(h, huffman=" + std::string(huffman ? "True" : "False") + ").hex())\n";
    auto result = RunCommand(std::string(kPython) + " -c \"" + script + "\"");
    std::vector<std::vector<uint8_t>> encoded;
    size_t start = 0;
    while (start < result.output.size()) {
        size_t end = result.output.find('\n', start);
        encoded.push_back(FromHex(result.output.substr(start, end - start)));
        start = end + 1;
    }
    return encoded;
}

// The header's cursors point into the two strings, which must therefore outlive it.
zuro_http_header Field(const std::string& name, const std::string& value,
                       zuro_http_header_compression compression = ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE) {
    zuro_http_header header{};
    header.name = zuro_byte_cursor_from_array(name.data(), name.size());
    header.value = zuro_byte_cursor_from_array(value.data(), value.size());
    header.compression = compression;
    return header;
}

// Decodes a header block in pieces of the given size (0: all at once); the fields, in order.
Fields DecodeInPieces(zuro_hpack_decoder* decoder, zuro_byte_cursor all, size_t piece_size) {
    Fields fields;
    while (all.len > 0) {
        // The decoder stops after each complete entry, so even with piece size 0 this loop runs
        // once per entry, each time with all that is left.
        zuro_byte_cursor piece =
            zuro_byte_cursor_from_array(all.ptr, piece_size == 0 ? all.len : std::min(piece_size, all.len));
        const size_t before = piece.len;
        zuro_hpack_decode_result result{};
        if (zuro_hpack_decode(decoder, &piece, &result) != ZURO_OP_SUCCESS) {
            ADD_FAILURE() << "decoding failed: " << zuro_error_name(zuro_last_error());
            break;
        }
        // The decoder moves the piece's cursor past what it read, and the difference is what it
        // consumed. With a piece of 16 bytes whose entry ends after 5, piece.len is 11 afterwards,
        // so the block advances by 5 and the next piece starts at the next entry.
        zuro_byte_cursor_advance(&all, before - piece.len);
        // Ongoing results and table resizes yield no field. The bytes are copied into strings at
        // once, because the result points into the decoder and is valid only until the next call.
        if (result.type == ZURO_HPACK_DECODE_T_HEADER_FIELD) {
            fields.emplace_back(
                std::string(reinterpret_cast<const char*>(result.header_field.name.ptr), result.header_field.name.len),
                std::string(reinterpret_cast<const char*>(result.header_field.value.ptr), result.header_field.value.len));
        }
    }
    return fields;
}

// Both blocks come from one encoder and are read by one Python decoder. The second block repeats
// fields of the first, so it reads correctly only if both sides built the same dynamic table.
TEST(HpackTest, BlocksWeEncodeArePythonsToDecode) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_hpack_encoder encoder;
    ASSERT_EQ(zuro_hpack_encoder_init(&encoder, allocator, nullptr), ZURO_OP_SUCCESS);
    const Fields first = {{":method", "GET"}, {":scheme", "https"}, {":path", "/a/b?c=d"},
                          {":authority", "example.com"}, {"x-custom", "value one"}, {"authorization", "secret"}};
    const Fields second = {{":method", "GET"}, {":path", "/a/b?c=d"}, {"x-custom", "value one"},
                           {"x-custom", "value two"}, {"content-length", "0"}};
    std::vector<std::string> hex_blocks;
    for (const Fields* fields : {&first, &second}) {
        zuro_http_headers* headers = zuro_http_headers_new(allocator);
        for (const auto& [name, value] : *fields) {
            // One field asks for a different compression from the rest, so the Python side also
            // reads that form of literal.
            zuro_http_header header = Field(name, value, name == "authorization" ? ZURO_HTTP_HEADER_COMPRESSION_NO_FORWARD_CACHE
                                                                                 : ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE);
            ASSERT_EQ(zuro_http_headers_add_header(headers, &header), ZURO_OP_SUCCESS);
        }
        zuro_byte_buf output;
        // The first block is longer than these 16 bytes, so encoding it has to grow the buffer.
        zuro_byte_buf_init(&output, allocator, 16);
        ASSERT_EQ(zuro_hpack_encode_header_block(&encoder, headers, &output), ZURO_OP_SUCCESS);
        hex_blocks.push_back(ToHex(output.buffer, output.len));
        zuro_byte_buf_clean_up(&output);
        zuro_http_headers_release(headers);
    }
    // DecodeWithPython adds a "--" field after each block, so the expected list has one after each
    // set of fields.
    Fields expected = first;
    expected.emplace_back("--", "");
    expected.insert(expected.end(), second.begin(), second.end());
    expected.emplace_back("--", "");
    EXPECT_EQ(DecodeWithPython(hex_blocks), expected);
    zuro_hpack_encoder_clean_up(&encoder);
}

// Step 0 passes a whole block and step 1 passes single bytes, which makes the decoder stop and
// resume inside prefixes, lengths and strings. Both must give the same fields.
TEST(HpackTest, BlocksPythonEncodesWeDecodeEvenOneByteAtATime) {
    const std::vector<Fields> blocks = {
        {{":method", "POST"}, {":path", "/upload"}, {"user-agent", "peer/1"}, {"x-token", "abc"}},
        {{":method", "POST"}, {":path", "/upload"}, {"user-agent", "peer/1"}, {"x-token", "def"}},
    };
    for (bool huffman : {false, true}) {
    std::vector<std::vector<uint8_t>> encoded = EncodeWithPython(blocks, huffman);
    // Stops here if Python did not print exactly two lines, since the loop below uses the index
    // into encoded for blocks as well.
    ASSERT_EQ(encoded.size(), 2u);
    for (size_t step : {size_t{0}, size_t{1}}) {
        // The decoder is new for each step but shared by the two blocks, as the second may index
        // what the first inserted.
        zuro_hpack_decoder decoder;
        ASSERT_EQ(zuro_hpack_decoder_init(&decoder, zuro_default_allocator(), nullptr), ZURO_OP_SUCCESS);
        for (size_t b = 0; b < encoded.size(); ++b) {
            const Fields decoded = DecodeInPieces(
                &decoder, zuro_byte_cursor_from_array(encoded[b].data(), encoded[b].size()), step);
            EXPECT_EQ(decoded, blocks[b]) << "huffman " << huffman << " step " << step << " block " << b;
        }
        zuro_hpack_decoder_clean_up(&decoder);
    }
    }
}

// Stands between the decoder and HPACK's Huffman code and counts the codes looked up: the work of
// decoding Huffman-coded strings.
struct CountingHuffmanCoder {
    // The coder handed to the decoder in place of the real one.
    zuro_huffman_symbol_coder coder{};
    // The real coder, to which each lookup is passed on with its own userdata.
    zuro_huffman_symbol_coder* code = nullptr;
    size_t lookups = 0;

    // The decoder must be initialized already, since its coder is read here before the body
    // replaces it. From then on the decoder holds a pointer into this object, so the object must
    // stay at its address and outlive the decoder's last decoding call.
    explicit CountingHuffmanCoder(zuro_hpack_decoder* decoder) : code(decoder->huffman_decoder.coder) {
        coder.encode = code->encode;
        // A lambda without captures converts to the plain function pointer the coder needs, so the
        // object arrives through userdata instead. Lookups that find no whole code are counted
        // too.
        coder.decode = [](uint32_t bits, uint8_t* symbol, void* self) {
            auto* counting = static_cast<CountingHuffmanCoder*>(self);
            counting->lookups += 1;
            return counting->code->decode(bits, symbol, counting->code->userdata);
        };
        coder.userdata = this;
        decoder->huffman_decoder.coder = &coder;
    }
};

TEST(HpackTest, AFieldSplitAcrossCallsIsReadOnce) {
    zuro_allocator* allocator = zuro_default_allocator();
    std::string name = "x-long";
    std::string value;
    // Numbered parts are added until the name, and then the value, has at least 2048 bytes. Both
    // stay well under the decoder's default string limit, and in small pieces they span many
    // calls.
    for (int i = 0; name.size() < 2048; ++i) name += "-name" + std::to_string(i);
    for (int i = 0; value.size() < 2048; ++i) value += "value " + std::to_string(i) + ";";
    zuro_hpack_encoder encoder;
    ASSERT_EQ(zuro_hpack_encoder_init(&encoder, allocator, nullptr), ZURO_OP_SUCCESS);
    // Forces Huffman coding for both strings, so that every byte of them costs the decoder a
    // counted lookup.
    encoder.huffman_mode = ZURO_HPACK_HUFFMAN_ALWAYS;
    zuro_http_headers* headers = zuro_http_headers_new(allocator);
    zuro_http_header header = Field(name, value, ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE);
    ASSERT_EQ(zuro_http_headers_add_header(headers, &header), ZURO_OP_SUCCESS);
    zuro_byte_buf block;
    zuro_byte_buf_init(&block, allocator, 64);
    ASSERT_EQ(zuro_hpack_encode_header_block(&encoder, headers, &block), ZURO_OP_SUCCESS);

    // Decodes the block in pieces of the given size (0: whole); the Huffman codes looked up.
    auto decode = [&](size_t piece_size) -> size_t {
        zuro_hpack_decoder decoder;
        EXPECT_EQ(zuro_hpack_decoder_init(&decoder, allocator, nullptr), ZURO_OP_SUCCESS);
        // This has to come after the init, which sets the coder that is being replaced.
        CountingHuffmanCoder counting(&decoder);
        const Fields fields = DecodeInPieces(&decoder, zuro_byte_cursor_from_buf(&block), piece_size);
        EXPECT_EQ(fields, (Fields{{name, value}})) << "pieces of " << piece_size;
        zuro_hpack_decoder_clean_up(&decoder);
        return counting.lookups;
    };
    const size_t whole = decode(0);
    // Each decoded byte needs at least one lookup. This also shows that the counter really sits in
    // the decoder's path, without which the upper bound below would prove nothing.
    EXPECT_GE(whole, name.size() + value.size());
    // Each call may look once at bits that do not yet make a whole code; nothing is decoded twice.
    for (size_t piece_size : {size_t{1}, size_t{16}, size_t{1000}}) {
        // The block's length divided by the piece size, rounded up: 2500 bytes in pieces of 1000
        // would take 3 calls. The block holds a single entry, so no piece is cut short by an entry
        // ending inside it.
        const size_t calls = (block.len + piece_size - 1) / piece_size;
        // A decoder that started a string over on each call would look its earlier codes up again
        // every time and go far beyond this bound.
        EXPECT_LE(decode(piece_size), whole + calls) << "pieces of " << piece_size << ", whole " << whole;
    }
    zuro_byte_buf_clean_up(&block);
    zuro_http_headers_release(headers);
    zuro_hpack_encoder_clean_up(&encoder);
}

TEST(HpackTest, StringsAreHuffmanCodedOnlyWhenThatIsShorter) {
    zuro_allocator* allocator = zuro_default_allocator();
    struct Case {
        std::string value;
        std::string expected_hex;  // literal without indexing, new name "x" (sent raw: its code is no shorter)
    };
    // In the expected bytes, 00 opens the literal and 0178 is the raw name. For the first value 8c
    // is the Huffman flag plus length 12: its codes add up to 89 bits, which ones pad to 96. "{}"
    // would need 15 + 14 = 29 bits, so 4 bytes instead of 2, and stays raw. An empty value cannot
    // get shorter, so its length byte is a plain 00.
    const Case cases[] = {
        // A known example of the code: 15 bytes become 12.
        {"www.example.com", "000178 8cf1e3c2e5f23a6ba0ab90f4ff"},
        // Rare bytes have long codes: sent raw.
        {"{}", "000178 027b7d"},
        {"", "000178 00"},
    };
    for (const Case& c : cases) {
        zuro_hpack_encoder encoder;
        ASSERT_EQ(zuro_hpack_encoder_init(&encoder, allocator, nullptr), ZURO_OP_SUCCESS);
        zuro_http_headers* headers = zuro_http_headers_new(allocator);
        const std::string name = "x";
        zuro_http_header header = Field(name, c.value, ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE);
        ASSERT_EQ(zuro_http_headers_add_header(headers, &header), ZURO_OP_SUCCESS);
        zuro_byte_buf output;
        zuro_byte_buf_init(&output, allocator, 4);
        ASSERT_EQ(zuro_hpack_encode_header_block(&encoder, headers, &output), ZURO_OP_SUCCESS);
        // The space in the expected hex only sets the value apart for the reader, as ToHex prints
        // none.
        std::string expected = c.expected_hex;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(ToHex(output.buffer, output.len), expected) << c.value;
        zuro_byte_buf_clean_up(&output);
        zuro_http_headers_release(headers);
        zuro_hpack_encoder_clean_up(&encoder);
    }
}

TEST(HpackTest, IntegersUseTheirPrefixAndContinuationBytes) {
    zuro_byte_buf output;
    zuro_byte_buf_init(&output, zuro_default_allocator(), 8);
    // 10 is below 31, the highest number of a 5-bit prefix, and takes one byte, 0a. 1337 fills the
    // prefix (1f) and leaves 1306 = 10 * 128 + 26, sent low seven bits first as 9a (26 with the
    // continuation bit) and 0a. 42 fits in the 8-bit prefix as 2a.
    ASSERT_EQ(zuro_hpack_encode_integer(10, 0x00, 5, &output), ZURO_OP_SUCCESS);
    ASSERT_EQ(zuro_hpack_encode_integer(1337, 0x00, 5, &output), ZURO_OP_SUCCESS);
    ASSERT_EQ(zuro_hpack_encode_integer(42, 0x00, 8, &output), ZURO_OP_SUCCESS);
    EXPECT_EQ(ToHex(output.buffer, output.len), "0a1f9a0a2a");
    zuro_byte_buf_clean_up(&output);
}

TEST(HpackTest, MalformedInputIsRefused) {
    // One decoder takes all the cases in turn, so the expected errors assume that after a failed
    // call it reads the next input from the start of an entry.
    zuro_hpack_decoder decoder;
    ASSERT_EQ(zuro_hpack_decoder_init(&decoder, zuro_default_allocator(), nullptr), ZURO_OP_SUCCESS);
    struct Case {
        std::vector<uint8_t> bytes;
        int error;
    };
    // The first byte 0xBF is already a complete index, 63, above the 61 static entries. In the
    // second case nine continuation bytes fill 63 bits and the tenth no longer fits in 64. The
    // table size is 31 + 98 + 31 * 128 = 4097. The code of "a" is 00011, so 0x18 leaves three zero
    // bits as padding, while 0x1F 0xFF leaves eleven ones, more than the seven that can be needed
    // to fill a byte.
    const Case cases[] = {
        {{0xBF, 0x7F}, ZURO_ERROR_INVALID_INDEX},                                          // index 190, table empty
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, ZURO_ERROR_OVERFLOW_DETECTED},
        {{0x3F, 0xE2, 0x1F}, ZURO_ERROR_INVALID_ARGUMENT},                                 // table size 4097 > 4096
        {{0x40, 0x81, 0x18, 0x00}, ZURO_ERROR_INVALID_ARGUMENT},    // "a" padded with zeros, not ones
        {{0x40, 0x82, 0x1F, 0xFF, 0x00}, ZURO_ERROR_INVALID_ARGUMENT},  // "a" and a whole byte of padding
    };
    for (const Case& c : cases) {
        zuro_byte_cursor input = zuro_byte_cursor_from_array(c.bytes.data(), c.bytes.size());
        zuro_hpack_decode_result result{};
        EXPECT_EQ(zuro_hpack_decode(&decoder, &input, &result), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), c.error);
    }
    zuro_hpack_decoder_clean_up(&decoder);
}

// A peer that declares a string longer than the decoder takes is refused at the length itself: nothing of the
// string is waited for or kept, however long it claims to be.
TEST(HpackTest, AStringDeclaredLongerThanTheLimitIsRefusedAtItsLength) {
    // The string's length prefix (7-bit, Huffman flag in the high bit).
    auto declared = [](uint64_t length, bool huffman) {
        // 65 with a 7-bit prefix is the single byte 0x41, or 0xC1 with the Huffman flag. 32769
        // does not fit the prefix and becomes 7f 82 ff 01.
        zuro_byte_buf prefix;
        zuro_byte_buf_init(&prefix, zuro_default_allocator(), 16);
        EXPECT_EQ(zuro_hpack_encode_integer(length, huffman ? 0x80 : 0x00, 7, &prefix), ZURO_OP_SUCCESS);
        std::vector<uint8_t> bytes(prefix.buffer, prefix.buffer + prefix.len);
        zuro_byte_buf_clean_up(&prefix);
        return bytes;
    };
    // A literal field without indexing and with a new name: its first byte, then the name "a".
    const std::vector<uint8_t> literal = {0x00};
    std::vector<uint8_t> literal_named_a = {0x00, 0x01, 'a'};
    // The head is taken by value, so the shared beginnings stay unchanged for the next case.
    auto joined = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The inputs end right after the declared length. A decoder that waited for the string would
    // report success with an ongoing result, so an error here can come only from the length. For
    // the Huffman-coded value the declared length counts coded bytes, and that is what the limit
    // is held against.
    struct {
        const char* name;
        size_t limit;  // 0: the decoder's default
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"a name one byte too long", 64, joined(literal, declared(65, false))},
        {"a value one byte too long", 64, joined(literal_named_a, declared(65, false))},
        {"a Huffman-coded value one byte too long", 64, joined(literal_named_a, declared(65, true))},
        {"a value of 40 MB", 64, joined(literal_named_a, declared(40000000, false))},
        {"a value one byte above the default limit", 0, joined(literal_named_a, declared(32769, false))},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_hpack_decoder decoder;
        ASSERT_EQ(zuro_hpack_decoder_init(&decoder, zuro_default_allocator(), nullptr), ZURO_OP_SUCCESS);
        if (test.limit != 0) zuro_hpack_decoder_set_max_string_length(&decoder, test.limit);
        zuro_byte_cursor input = zuro_byte_cursor_from_array(test.bytes.data(), test.bytes.size());
        zuro_hpack_decode_result result{};
        EXPECT_EQ(zuro_hpack_decode(&decoder, &input, &result), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_PROTOCOL_ERROR) << zuro_error_name(zuro_last_error());
        zuro_hpack_decoder_clean_up(&decoder);
    }
    // A string of just the limit is taken.
    zuro_hpack_decoder decoder;
    ASSERT_EQ(zuro_hpack_decoder_init(&decoder, zuro_default_allocator(), nullptr), ZURO_OP_SUCCESS);
    zuro_hpack_decoder_set_max_string_length(&decoder, 64);
    // 64 equals the limit and fits the prefix as one byte; this time the 64 bytes of the value
    // follow it.
    std::vector<uint8_t> block = joined(literal_named_a, declared(64, false));
    block.insert(block.end(), 64, 'v');
    EXPECT_EQ(DecodeInPieces(&decoder, zuro_byte_cursor_from_array(block.data(), block.size()), 0),
              (Fields{{"a", std::string(64, 'v')}}));
    zuro_hpack_decoder_clean_up(&decoder);
}

// Table-size changes since the last block open the next one: the smallest first when it differs from the last,
// each logged.
TEST(HpackTest, PendingTableSizeUpdatesOpenTheNextBlockSmallestFirst) {
    zuro_allocator* allocator = zuro_default_allocator();
    // In the first case 3f45 is 31 + 69 = 100, the smallest size, and 3f8d02 is 31 + 13 + 2 * 128
    // = 300, the last; 200 is neither and is not sent. With a single update the smallest and the
    // last are the same, so one entry is enough.
    struct {
        std::vector<size_t> updates;
        int result;
        const char* start;  // of the block, in hex
        std::vector<std::pair<zuro_log_level, const char*>> lines;
    } const cases[] = {
        {{200, 100, 300},
         ZURO_OP_SUCCESS,
         "3f453f8d02",
         {{ZURO_LL_TRACE, "id=%p [HPACK]: Encoding smallest dynamic table size update entry size: %zu"},
          {ZURO_LL_TRACE, "id=%p [HPACK]: Encoding last dynamic table size update entry size: %zu"}}},
        // A size above what the table supports is taken as that maximum (0x3fe1ffff07: 16 MiB).
        {{ZURO_HPACK_MAX_TABLE_SIZE + 1},
         ZURO_OP_SUCCESS,
         "3fe1ffff07",
         {{ZURO_LL_TRACE, "id=%p [HPACK]: Encoding last dynamic table size update entry size: %zu"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        runtime_testing::LogFormats lines(ZURO_LS_HTTP_ENCODER);
        zuro_hpack_encoder encoder;
        ASSERT_EQ(zuro_hpack_encoder_init(&encoder, allocator, nullptr), ZURO_OP_SUCCESS);
        for (size_t size : c.updates) zuro_hpack_encoder_update_max_table_size(&encoder, size);
        // The list of headers stays empty, so the size updates do not depend on any field being
        // encoded.
        zuro_http_headers* headers = zuro_http_headers_new(allocator);
        zuro_byte_buf output;
        zuro_byte_buf_init(&output, allocator, 16);
        EXPECT_EQ(zuro_hpack_encode_header_block(&encoder, headers, &output), c.result);
        EXPECT_EQ(ToHex(output.buffer, output.len).substr(0, std::string(c.start).size()), c.start);
        for (const auto& [level, format] : c.lines) EXPECT_TRUE(lines.Logged(level, format)) << format;
        zuro_byte_buf_clean_up(&output);
        zuro_http_headers_release(headers);
        zuro_hpack_encoder_clean_up(&encoder);
    }
}

// The dynamic table as seen through its indices and lookups. Each entry here is "hNNN: v" unless given.
class DynamicTable {
public:
    // The context gets this object's address as its log id, which the last test looks for in the
    // log. The checks are EXPECT because ASSERT returns from the function and cannot be used in a
    // constructor.
    explicit DynamicTable(size_t max_size = ZURO_HPACK_DEFAULT_TABLE_SIZE) {
        EXPECT_EQ(zuro_hpack_context_init(&context_, zuro_default_allocator(), ZURO_LS_HTTP_DECODER, this),
                  ZURO_OP_SUCCESS);
        EXPECT_EQ(zuro_hpack_resize_dynamic_table(&context_, max_size), ZURO_OP_SUCCESS);
    }
    ~DynamicTable() { zuro_hpack_context_clean_up(&context_); }
    // Callers often pass temporaries that are gone after this call, and later read the entry back
    // by index, so the tests count on the table keeping its own bytes.
    void Insert(const std::string& name, const std::string& value = "v") {
        zuro_http_header header = Field(name, value, ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE);
        EXPECT_EQ(zuro_hpack_insert_header(&context_, &header), ZURO_OP_SUCCESS);
    }
    // Index and whether the value matched, as the encoder looks a field up.
    std::pair<size_t, bool> Find(const std::string& name, const std::string& value) {
        // Asks for name and value together. The result is {index, true} for an exact match,
        // {index, false} when only the name is known, and {0, false} when neither is.
        zuro_http_header header = Field(name, value, ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE);
        bool value_found = false;
        size_t index = zuro_hpack_find_index(&context_, &header, true, &value_found);
        return {index, value_found};
    }
    std::string NameAt(size_t index) {
        // An index beyond the last entry gives a null header, shown as "-", which no test uses as
        // a name.
        const zuro_http_header* header = zuro_hpack_get_header(&context_, index);
        return header == nullptr ? "-" : std::string(reinterpret_cast<const char*>(header->name.ptr), header->name.len);
    }
    // Public, so that tests can check the count, the capacity and the sizes of the lookups
    // directly.
    zuro_hpack_context context_;
};

// Numbers below 1000 all give names of four characters (7 becomes "h007"), which keeps the entry
// sizes in the tests predictable.
std::string Numbered(size_t i) {
    char name[8];
    snprintf(name, sizeof name, "h%03zu", i);
    return name;
}

TEST(HpackTest, TheStaticTableAnswersWithTheLowestIndexOfANameAndItsExactEntries) {
    DynamicTable table;
    // A name with several static entries answers with its first one when the value is unknown:
    // ":status" with "302" gives 8. An exact entry wins over that: "/index.html" gives 5 although
    // ":path" starts at 4.
    const struct {
        const char* name;
        const char* value;
        size_t index;
        bool value_found;
    } cases[] = {
        {":method", "PUT", 2, false},     {":path", "/x", 4, false},       {":scheme", "ftp", 6, false},
        {":status", "302", 8, false},     {":path", "/index.html", 5, true}, {":status", "500", 14, true},
        {":authority", "", 1, false},     {"www-authenticate", "b", 61, false}, {"x-unknown", "v", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.Find(c.name, c.value), std::make_pair(c.index, c.value_found)) << c.name << ": " << c.value;
    }
}

TEST(HpackTest, TheDynamicTableKeepsWhatFitsNewestFirstAtIndex62) {
    DynamicTable table;
    // 2 + 2 + 32 bytes each: 113 fit in 4096.
    auto name_of = [](size_t i) { return std::string{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)}; };
    // 113 entries of 36 bytes take 4068 of the 4096 bytes, and the 28 left are too few for
    // another. The next insert therefore evicts exactly one entry, the oldest.
    for (size_t i = 0; i < 113; ++i) table.Insert(name_of(i), "vv");
    EXPECT_EQ(table.context_.count, 113u);
    EXPECT_EQ(table.NameAt(62), name_of(112));
    EXPECT_EQ(table.NameAt(62 + 112), name_of(0));
    table.Insert("zz", "vv");
    EXPECT_EQ(table.context_.count, 113u);
    EXPECT_EQ(table.NameAt(62), "zz");
    EXPECT_EQ(table.NameAt(63), name_of(112));
    EXPECT_EQ(table.NameAt(62 + 112), name_of(1));
    EXPECT_EQ(table.Find(name_of(0), "vv"), std::make_pair(size_t{0}, false)) << "the oldest left every lookup";
    EXPECT_EQ(table.Find(name_of(1), "vv"), std::make_pair(size_t{62 + 112}, true));
    EXPECT_EQ(table.NameAt(62 + 113), "-");
    // An entry larger than the whole table empties it and is not kept.
    table.Insert("big", std::string(5000, 'b'));
    EXPECT_EQ(table.context_.count, 0u);
    EXPECT_EQ(table.Find("zz", "vv"), std::make_pair(size_t{0}, false));
}

// Past its first 512 slots the ring grows and wraps: every index and lookup still names the right entry.
TEST(HpackTest, IndicesAndLookupsAgreeAcrossTheRingsGrowthAndWrap) {
    DynamicTable table(65536);
    // 1000 entries of 4 + 1 + 32 bytes fit; the next 1000 of 38 push the oldest out.
    const size_t inserted = 2000;
    auto name_of = [](size_t i) { return Numbered(i % 1000) + (i >= 1000 ? "x" : ""); };
    // The second thousand names end in "x", so no name occurs twice and each lookup has just one
    // right answer.
    for (size_t i = 0; i < inserted; ++i) table.Insert(name_of(i));
    size_t expected_kept = 0;
    // Walks from the newest entry back for as long as the sizes fit; 33 is the one-byte value plus
    // the 32 bytes counted per entry. The 1000 newest take 38000 bytes, and 744 older ones of 37
    // bytes fit in the remaining 27536, so 1744 are kept and 256 are gone.
    for (size_t size = 0, i = inserted; i-- > 0 && size + name_of(i).size() + 33 <= 65536; ++expected_kept) {
        size += name_of(i).size() + 33;
    }
    ASSERT_EQ(table.context_.count, expected_kept);
    EXPECT_GT(table.context_.capacity, 1000u);
    for (size_t age = 0; age < expected_kept; ++age) {
        const std::string name = name_of(inserted - 1 - age);
        ASSERT_EQ(table.NameAt(62 + age), name) << age;
        ASSERT_EQ(table.Find(name, "v"), std::make_pair(62 + age, true)) << age;
    }
}

// The newest entry of a name answers for it; one made older by a table resize (which rebuilds the lookups from
// the newest entry down) leaves the name with the oldest. An evicted entry takes its name along only when the name
// still pointed at it.
TEST(HpackTest, ANameWithSeveralEntriesIsFoundAtTheEntryItsLookupKept) {
    // 111 bytes hold three entries of 36 bytes (3 + 1 + 32) but not a fourth, so each insert after
    // the third evicts one.
    DynamicTable table(3 * 37);
    table.Insert("x-a", "1");
    table.Insert("x-a", "2");
    EXPECT_EQ(table.Find("x-a", "1"), std::make_pair(size_t{63}, true));
    EXPECT_EQ(table.Find("x-a", "9"), std::make_pair(size_t{62}, false));
    table.Insert("x-b", "1");
    table.Insert("x-c", "1");  // evicts x-a: 1, whose name x-a: 2 had taken over
    // From newest to oldest the table is now x-c: 1, x-b: 1, x-a: 2. The name still leads to the
    // remaining x-a at 64, and asking for the evicted value "1" finds the name only.
    EXPECT_EQ(table.Find("x-a", "9"), std::make_pair(size_t{64}, false));
    EXPECT_EQ(table.Find("x-a", "1"), std::make_pair(size_t{64}, false));
    table.Insert("x-c", "2");
    // 108 bytes are just enough for the three entries, so the resize evicts nothing and only the
    // rebuilt lookups change. x-c: 2 is at 62 and x-c: 1 at 63; the older one is entered last and
    // takes over the name, while each exact pair keeps its own index.
    EXPECT_EQ(zuro_hpack_resize_dynamic_table(&table.context_, 3 * 36), ZURO_OP_SUCCESS);
    EXPECT_EQ(table.Find("x-c", "9"), std::make_pair(size_t{63}, false)) << "the oldest x-c after the resize";
    EXPECT_EQ(table.Find("x-c", "2"), std::make_pair(size_t{62}, true));
}

// An evicted entry leaves the lookups with it: on a long connection a table that holds a few entries keeps as few
// lookup entries, however many fields it has seen, and never answers with one it no longer holds.
TEST(HpackTest, EvictedEntriesLeaveTheLookups) {
    const struct {
        const char* name;
        std::string (*name_of)(size_t);
        std::string (*value_of)(size_t);
    } cases[] = {
        {"every field new", [](size_t i) { return Numbered(i); }, [](size_t) { return std::string("v"); }},
        {"one name, new values", [](size_t) { return std::string("x-a"); }, [](size_t i) { return Numbered(i); }},
        {"the same field again", [](size_t) { return std::string("x-a"); }, [](size_t) { return std::string("1"); }},
    };
    const size_t inserted = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicTable table(120);  // three entries of 36 to 39 bytes
        for (size_t i = 0; i < inserted; ++i) table.Insert(c.name_of(i), c.value_of(i));
        const size_t kept = table.context_.count;
        ASSERT_EQ(kept, 3u);
        // At most, not exactly: entries with the same key share one lookup entry, so three copies
        // of one field need only one in each lookup.
        EXPECT_LE(zuro_hash_table_get_entry_count(&table.context_.by_name_value), kept);
        EXPECT_LE(zuro_hash_table_get_entry_count(&table.context_.by_name), kept);
        const std::string newest = c.name_of(inserted - 1);
        EXPECT_EQ(table.Find(newest, c.value_of(inserted - 1)).first, 62u);
        // Goes through the fields that were evicted, leaving out the last three. Such a field may
        // still be found when a kept entry has its name or is an equal copy, but the index must
        // then be that of a kept entry, 62 to 64.
        for (size_t i = 0; i + kept < inserted; ++i) {
            const auto [index, value_found] = table.Find(c.name_of(i), c.value_of(i));
            ASSERT_TRUE(index == 0 || (index >= 62 && index < 62 + kept)) << i << ": " << index;
            if (value_found) {
                ASSERT_EQ(table.NameAt(index), c.name_of(i)) << i;
            }
        }
    }
}

// The table's own lines are written on its side's subject, for its owner.
TEST(HpackTest, ATableSizeAboveTheLimitIsRefusedAndLoggedForTheTablesOwner) {
    // Listens on the decoder's subject because DynamicTable creates its context with that one.
    runtime_testing::LogFormats lines(ZURO_LS_HTTP_DECODER);
    DynamicTable table;
    EXPECT_EQ(zuro_hpack_resize_dynamic_table(&table.context_, ZURO_HPACK_MAX_TABLE_SIZE + 1), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    EXPECT_TRUE(lines.Logged(ZURO_LL_ERROR,
                             "id=%p [HPACK]: New dynamic table max size %zu is greater than the supported max size (%zu)"));
    // The table passed its own address as log id, so a line written for this owner begins with
    // that pointer.
    char owner[32];
    snprintf(owner, sizeof owner, "id=%p [HPACK]: ", static_cast<void*>(&table));
    EXPECT_TRUE(lines.AnyLineHolds(owner));
    // A refused resize leaves the earlier maximum in force.
    EXPECT_EQ(table.context_.max_size, size_t{ZURO_HPACK_DEFAULT_TABLE_SIZE});
}

}  // namespace
