/*
 * Checks the Huffman coder with the real HPACK code, loaded from Python's hpack package through a
 * command. EncodeSymbol and DecodeSymbol serve that table to the fixture's coder, and the
 * fixture's Encode and Decode run a whole string through and leave the encoder or decoder reset
 * for the next one. The tests cover known strings, agreement with the Python encoder, padding, and
 * resuming after a full output or between pieces of input; those that need partial progress call
 * the coder directly. Without the hpack package each test fails in SetUp.
 */
#include "runtime/compression/huffman.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/compression/compression.h"
#include "runtime/testing/external_tools.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runtime_testing::FromHex;
using runtime_testing::ToHex;

// The static Huffman code of HPACK (RFC 7541, appendix B), read at test time from Python's hpack
// package, which also serves as the independent encoder the results are compared with.
struct HpackCode {
    std::vector<zuro_huffman_code> codes;  // 257 entries; the last is the end-of-string code

    static const HpackCode& Get() {
        // The command runs once per process, on the first call; later calls return the same table.
        static const HpackCode code = [] {
            HpackCode loaded;
            const auto result =
                runtime_testing::RunCommand(std::string(runtime_testing::kPython) +
                                            " -c \"from hpack import huffman_constants as h\n"
                                            "for c, n in zip(h.REQUEST_CODES, h.REQUEST_CODES_LENGTH): print(c, n)\"");
            std::istringstream lines(result.output);
            uint32_t pattern = 0;
            unsigned bits = 0;
            while (lines >> pattern >> bits) loaded.codes.push_back({pattern, static_cast<uint8_t>(bits)});
            // If the command fails, codes stays short of its 257 entries, which SetUp turns into a
            // test failure.
            return loaded;
        }();
        return code;
    }
};

zuro_huffman_code EncodeSymbol(uint8_t symbol, void*) {
    // A byte cannot index entry 256, so the end-of-string code is never encoded.
    return HpackCode::Get().codes[symbol];
}

// Linear search is plenty for a test: the code whose bits start the window. The end-of-string code is no
// byte's code, so it matches nothing.
uint8_t DecodeSymbol(uint32_t bits, uint8_t* symbol, void*) {
    const auto& codes = HpackCode::Get().codes;
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t length = codes[i].num_bits;
        // Compares the top bits of the window: for a 5-bit code that is bits >> 27. No HPACK code
        // is the prefix of another, so the first match is the only one; lengths run from 5 to 30,
        // which keeps the shift below 32.
        if ((bits >> (32 - length)) == codes[i].pattern) {
            *symbol = static_cast<uint8_t>(i);
            return length;
        }
    }
    return 0;
}

class HuffmanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Calls after the first one return at once, so running this before each test registers the
        // errors only once.
        zuro_compression_library_init(zuro_default_allocator());
        // A fatal failure in SetUp keeps the test body from running, and so from indexing past the
        // end of an incomplete table.
        ASSERT_EQ(HpackCode::Get().codes.size(), 257u) << "python3-hpack is needed";
        zuro_huffman_encoder_init(&encoder_, &coder_);
        zuro_huffman_decoder_init(&decoder_, &coder_);
    }

    std::vector<uint8_t> Encode(const std::string& text) {
        // Enough for any text: the longest code has 30 bits, under 4 bytes a symbol.
        std::vector<uint8_t> out(text.size() * 4 + 8);
        zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out.data(), out.size());
        zuro_byte_cursor input = zuro_byte_cursor_from_array(text.data(), text.size());
        EXPECT_EQ(zuro_huffman_encode(&encoder_, &input, &buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(input.len, 0u);
        out.resize(buf.len);
        zuro_huffman_encoder_reset(&encoder_);
        return out;
    }

    // Decodes a whole string and ends it; the result is empty and *ok false when either step fails.
    std::string Decode(const std::vector<uint8_t>& bytes, bool* ok) {
        // The shortest code has 5 bits, so a byte yields at most 1.6 symbols and the output cannot
        // fill.
        std::string out(bytes.size() * 2 + 8, '\0');
        zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out.data(), out.size());
        zuro_byte_cursor input = zuro_byte_cursor_from_array(bytes.data(), bytes.size());
        *ok = zuro_huffman_decode(&decoder_, &input, &buf) == ZURO_OP_SUCCESS &&
              zuro_huffman_decoder_finish(&decoder_) == ZURO_OP_SUCCESS;
        // When decode fails, finish is not called, and the bits left in the decoder would run into
        // the next string.
        zuro_huffman_decoder_reset(&decoder_);
        out.resize(buf.len);
        return *ok ? out : std::string();
    }

    // The encoder and decoder hold a pointer to this member, so it must live as long as they do.
    zuro_huffman_symbol_coder coder_{EncodeSymbol, DecodeSymbol, nullptr};
    zuro_huffman_encoder encoder_{};
    zuro_huffman_decoder decoder_{};
};

// The Huffman-coded strings of RFC 7541, appendix C.4.
TEST_F(HuffmanTest, EncodesTheHpackExamples) {
    struct Example {
        std::string text, hex;
    };
    for (const Example& e :
         {Example{"www.example.com", "f1e3c2e5f23a6ba0ab90f4ff"}, Example{"no-cache", "a8eb10649cbf"},
          Example{"custom-key", "25a849e95ba97d7f"}, Example{"custom-value", "25a849e95bb8e8b4bf"}}) {
        EXPECT_EQ(ToHex(Encode(e.text)), e.hex);
        bool ok = false;
        EXPECT_EQ(Decode(FromHex(e.hex), &ok), e.text);
        EXPECT_TRUE(ok);
    }
}

TEST_F(HuffmanTest, AgreesWithPythonHpackOnEveryByteValue) {
    // A fixed seed gives the same texts on each run.
    std::mt19937 engine(17);
    std::vector<std::string> texts;
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    texts.push_back(all);
    for (int i = 0; i < 40; ++i) {
        std::string text(static_cast<size_t>(engine() % 64), '\0');
        for (char& c : text) c = static_cast<char>(engine());
        texts.push_back(text);
    }
    runtime_testing::TempDir dir;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Files carry the arbitrary bytes, including zeros, quotes and line breaks, that a command
        // line could not.
        dir.WriteFile("t" + std::to_string(i), std::vector<uint8_t>(texts[i].begin(), texts[i].end()));
    }
    const std::string script = dir.WriteFile("encode.py",
                                             "import sys, os\n"
                                             "from hpack import huffman_constants as h, huffman\n"
                                             "enc = huffman.HuffmanEncoder(h.REQUEST_CODES, h.REQUEST_CODES_LENGTH)\n"
                                             "for i in range(int(sys.argv[2])):\n"
                                             "    data = open(os.path.join(sys.argv[1], 't%d' % i), 'rb').read()\n"
                                             "    print(enc.encode(data).hex() or '-')\n");
    const auto result = runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + script + " " +
                                                    dir.path() + " " + std::to_string(texts.size()));
    ASSERT_EQ(result.exit_status, 0);
    std::istringstream lines(result.output);
    for (const std::string& text : texts) {
        std::string expected;
        ASSERT_TRUE(lines >> expected);
        // The script prints "-" for an empty encoding because >> skips blank lines, and the
        // results would then no longer line up with the texts.
        if (expected == "-") expected.clear();
        const auto encoded = Encode(text);
        EXPECT_EQ(ToHex(encoded), expected);
        zuro_byte_cursor input = zuro_byte_cursor_from_array(text.data(), text.size());
        EXPECT_EQ(zuro_huffman_get_encoded_length(&encoder_, input), encoded.size());
        bool ok = false;
        EXPECT_EQ(Decode(encoded, &ok), text);
        EXPECT_TRUE(ok);
    }
}

TEST_F(HuffmanTest, PadsOnlyAPartialLastByteWithOnes) {
    // "0" has a 5-bit code: eight of them end on a byte boundary.
    EXPECT_EQ(Encode("00000000").size(), 5u);
    EXPECT_EQ(ToHex(Encode("a")), "1f");  // 00011 then 111
    zuro_byte_cursor empty = {0, nullptr};
    EXPECT_EQ(zuro_huffman_get_encoded_length(&encoder_, empty), 0u);
    zuro_byte_cursor one = zuro_byte_cursor_from_c_str("a");
    // 5 bits round up to a byte: (5 + 7) / 8 is 1.
    EXPECT_EQ(zuro_huffman_get_encoded_length(&encoder_, one), 1u);
}

TEST_F(HuffmanTest, EncodingResumesAfterAShortOutput) {
    const std::string text = "Mon, 21 Oct 2013 20:13:21 GMT";
    const auto whole = Encode(text);
    // Tries each split point from 1 byte to one short of the full length, so that the first call
    // always runs out of room.
    for (size_t first_room = 1; first_room < whole.size(); ++first_room) {
        std::vector<uint8_t> joined;
        std::vector<uint8_t> piece(first_room);
        zuro_byte_buf buf = zuro_byte_buf_from_empty_array(piece.data(), piece.size());
        zuro_byte_cursor input = zuro_byte_cursor_from_array(text.data(), text.size());
        ASSERT_EQ(zuro_huffman_encode(&encoder_, &input, &buf), ZURO_OP_ERR);
        ASSERT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
        // The failed call wrote no padding, so its bytes join directly with those of the second
        // call.
        joined.insert(joined.end(), piece.begin(), piece.begin() + static_cast<long>(buf.len));
        std::vector<uint8_t> rest(64);
        zuro_byte_buf rest_buf = zuro_byte_buf_from_empty_array(rest.data(), rest.size());
        // The cursor has already moved past the symbols consumed, and the rest of a split code
        // comes from the encoder, so neither may be reset in between.
        ASSERT_EQ(zuro_huffman_encode(&encoder_, &input, &rest_buf), ZURO_OP_SUCCESS);
        joined.insert(joined.end(), rest.begin(), rest.begin() + static_cast<long>(rest_buf.len));
        EXPECT_EQ(joined, whole) << first_room;
        zuro_huffman_encoder_reset(&encoder_);
    }
}

TEST_F(HuffmanTest, DecodingAcceptsOnlyHpackPadding) {
    bool ok = false;
    // 'a' (00011) with three 1 bits of padding, and the same with a whole string ending exactly.
    EXPECT_EQ(Decode({0x1F}, &ok), "a");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Decode({0x00, 0x00, 0x00, 0x00, 0x00}, &ok), "00000000");
    EXPECT_TRUE(ok);

    // Padding of more than 7 bits, padding with a 0 bit, and a whole end-of-string code are errors.
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>{0x1F, 0xFF}, std::vector<uint8_t>{0x18}, std::vector<uint8_t>{0x1F, 0xFF, 0xFF},
          std::vector<uint8_t>{0x1B}, std::vector<uint8_t>{0xFF, 0xFF, 0xFF}}) {
        // After the 'a', 0x1F 0xFF leaves 11 ones and 0x1F 0xFF 0xFF leaves 19, and three bytes of
        // 0xFF are 24 ones: all more than 7. 0x18 leaves 000 and 0x1B leaves 011. None has 32
        // bits, so decode itself succeeds and finish rejects them.
        EXPECT_EQ(Decode(bad, &ok), "") << ToHex(bad);
        EXPECT_FALSE(ok) << ToHex(bad);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL);
    }

    // 32 bits that start no code of a byte (the end-of-string code) fail at once.
    const std::vector<uint8_t> eos = {0xFF, 0xFF, 0xFF, 0xFF};
    std::string out(8, '\0');
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out.data(), out.size());
    zuro_byte_cursor input = zuro_byte_cursor_from_array(eos.data(), eos.size());
    // With a full window of 32 bits the lack of a match is final, so decode fails without waiting
    // for finish.
    EXPECT_EQ(zuro_huffman_decode(&decoder_, &input, &buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL);
}

// A string may arrive in pieces that cut its codes anywhere; the decoder keeps the partial code.
TEST_F(HuffmanTest, DecodingContinuesAcrossPieces) {
    const std::string text = "https://www.example.com/index.html?q=%7E";
    const auto encoded = Encode(text);
    std::string out(64, '\0');
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out.data(), out.size());
    for (uint8_t byte : encoded) {
        zuro_byte_cursor piece = zuro_byte_cursor_from_array(&byte, 1);
        ASSERT_EQ(zuro_huffman_decode(&decoder_, &piece, &buf), ZURO_OP_SUCCESS);
        // The byte is taken in even when it completes no code; its bits wait in the decoder.
        ASSERT_EQ(piece.len, 0u);
    }
    EXPECT_EQ(zuro_huffman_decoder_finish(&decoder_), ZURO_OP_SUCCESS);
    EXPECT_EQ(out.substr(0, buf.len), text);
}

TEST_F(HuffmanTest, DecodingIntoAFullOutput) {
    const auto encoded = Encode("custom-value");
    uint8_t small[4];
    zuro_byte_buf fixed = zuro_byte_buf_from_empty_array(small, sizeof(small));
    zuro_byte_cursor input = zuro_byte_cursor_from_array(encoded.data(), encoded.size());
    // Twelve symbols go into 4 bytes: the fifth finds no room.
    EXPECT_EQ(zuro_huffman_decode(&decoder_, &input, &fixed), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    EXPECT_EQ(fixed.len, 4u);
    // Bits of the symbols not yet written remain buffered and would precede the fresh input below.
    zuro_huffman_decoder_reset(&decoder_);

    zuro_huffman_decoder_allow_growth(&decoder_, true);
    zuro_byte_buf growing;
    zuro_byte_buf_init(&growing, zuro_default_allocator(), 4);
    input = zuro_byte_cursor_from_array(encoded.data(), encoded.size());
    ASSERT_EQ(zuro_huffman_decode(&decoder_, &input, &growing), ZURO_OP_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(growing.buffer), growing.len), "custom-value");
    // Doubled from 4 to 8 for the fifth symbol and to 16 for the ninth; all twelve then fit.
    EXPECT_EQ(growing.capacity, 16u);
    zuro_byte_buf_clean_up(&growing);
}

}  // namespace
