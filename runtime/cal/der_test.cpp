/*
 * Checks the DER decoder and encoder against short hex inputs with known results. The fixture
 * initialises the library and wraps decoder creation, so that a test can give bytes and compare
 * values as hex text. Decoding tests cover values, positions, length forms, refused input and the
 * nesting limit; encoding tests cover sign padding, long lengths, unbalanced sequences and a full
 * buffer.
 */
#include "runtime/cal/der.h"
#include "runtime/cal/cal.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/testing/external_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runtime_testing::FromHex;
using runtime_testing::ToHex;

class DerTest : public ::testing::Test {
protected:
    // Runs before each test; after the first one the call returns at once because the library is
    // already initialised.
    void SetUp() override { zuro_cal_library_init(zuro_default_allocator()); }

    // The decoder keeps pointing into bytes, so callers hold the vector in a named variable that
    // outlives it. A temporary would leave it dangling.
    zuro_der_decoder* Decoder(const std::vector<uint8_t>& bytes) {
        return zuro_der_decoder_new(zuro_default_allocator(), zuro_byte_cursor_from_array(bytes.data(), bytes.size()));
    }

    // The error of a decode that must fail.
    int DecodeError(const std::string& hex) {
        const auto bytes = FromHex(hex);
        zuro_der_decoder* decoder = Decoder(bytes);
        EXPECT_EQ(decoder, nullptr) << hex;
        // Does nothing for the expected null, and frees the decoder if the input was wrongly
        // accepted.
        zuro_der_decoder_destroy(decoder);
        return zuro_last_error();
    }

    static std::string Hex(zuro_byte_cursor cursor) { return ToHex(cursor.ptr, cursor.len); }
};

TEST_F(DerTest, DecodesASequenceOfIntegers) {
    // A sequence of six content bytes holding 02 01 01 and 02 01 02.
    const auto bytes = FromHex("3006020101020102");
    zuro_der_decoder* decoder = Decoder(bytes);
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(zuro_der_decoder_next(decoder));
    EXPECT_EQ(zuro_der_decoder_tlv_type(decoder), ZURO_DER_SEQUENCE);
    EXPECT_EQ(zuro_der_decoder_tlv_count(decoder), 2u);
    zuro_byte_cursor value;
    ASSERT_TRUE(zuro_der_decoder_next(decoder));
    ASSERT_EQ(zuro_der_decoder_tlv_unsigned_integer(decoder, &value), ZURO_OP_SUCCESS);
    EXPECT_EQ(Hex(value), "01");
    ASSERT_TRUE(zuro_der_decoder_next(decoder));
    ASSERT_EQ(zuro_der_decoder_tlv_unsigned_integer(decoder, &value), ZURO_OP_SUCCESS);
    EXPECT_EQ(Hex(value), "02");
    // A getter of the wrong type fails without moving the position, so the following next still
    // starts from the second integer.
    EXPECT_EQ(zuro_der_decoder_tlv_string(decoder, &value), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_MISMATCHED_DER_TYPE);
    EXPECT_FALSE(zuro_der_decoder_next(decoder));
    // Past the last element there is nothing to read; it is reported, not fatal.
    EXPECT_EQ(zuro_der_decoder_tlv_blob(decoder, &value), ZURO_OP_ERR);

    zuro_der_decoder_reset(decoder);
    EXPECT_EQ(zuro_der_decoder_tlv_type(decoder), 0);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_INDEX);
    // The placeholder before the first element has tag 0, so the blob getter returns it as empty
    // while the integer getter refuses it.
    ASSERT_EQ(zuro_der_decoder_tlv_blob(decoder, &value), ZURO_OP_SUCCESS);
    EXPECT_EQ(value.len, 0u);
    EXPECT_EQ(zuro_der_decoder_tlv_unsigned_integer(decoder, &value), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_MISMATCHED_DER_TYPE);
    zuro_der_decoder_destroy(decoder);
}

TEST_F(DerTest, ElementRules) {
    struct Case {
        std::string hex;
        uint8_t tag;
        std::string value;
    };
    // The cases cover the dropped sign byte, the number zero, the unused-bits byte of bit strings,
    // and lengths written in one, two and four bytes even where a short form would do.
    for (const Case& c : {Case{"02020080", ZURO_DER_INTEGER, "80"}, Case{"020100", ZURO_DER_INTEGER, "00"},
                          Case{"030100", ZURO_DER_BIT_STRING, ""}, Case{"0303004142", ZURO_DER_BIT_STRING, "4142"},
                          Case{"048103414243", ZURO_DER_OCTET_STRING, "414243"},
                          Case{"04820003414243", ZURO_DER_OCTET_STRING, "414243"},
                          Case{"0484000000024142", ZURO_DER_OCTET_STRING, "4142"}}) {
        const auto bytes = FromHex(c.hex);
        zuro_der_decoder* decoder = Decoder(bytes);
        ASSERT_NE(decoder, nullptr) << c.hex;
        ASSERT_TRUE(zuro_der_decoder_next(decoder));
        EXPECT_EQ(zuro_der_decoder_tlv_type(decoder), c.tag);
        zuro_byte_cursor value;
        // The blob getter is used because it accepts each of the tags in the table.
        ASSERT_EQ(zuro_der_decoder_tlv_blob(decoder, &value), ZURO_OP_SUCCESS);
        EXPECT_EQ(Hex(value), c.value) << c.hex;
        zuro_der_decoder_destroy(decoder);
    }
    EXPECT_EQ(DecodeError("020180"), ZURO_ERROR_CAL_DER_UNSUPPORTED_NEGATIVE_INT);
    // In order: an integer with no content, a bit string with unused bits but no data, one without
    // its unused-bits byte, a missing length, a three-byte length, the indefinite form, a
    // five-byte length, a value shorter than its length, and a lone sequence tag.
    for (const char* malformed :
         {"0200", "030105", "0300", "04", "0483000003414243", "048003", "0485000000000141", "040341", "30"}) {
        EXPECT_EQ(DecodeError(malformed), ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED) << malformed;
    }
}

TEST_F(DerTest, LineFeedsBetweenElementsAreSkipped) {
    // Two line feeds lie between the integers and count towards the sequence length of 8; the last
    // one follows the sequence itself. The three elements are the sequence and its two integers.
    const auto bytes = FromHex("30080201010a0a0201020a");
    zuro_der_decoder* decoder = Decoder(bytes);
    ASSERT_NE(decoder, nullptr);
    int elements = 0;
    while (zuro_der_decoder_next(decoder)) ++elements;
    EXPECT_EQ(elements, 3);
    zuro_der_decoder_destroy(decoder);
}

TEST_F(DerTest, NestingIsLimited) {
    // Builds empty sequences from the inside out, so a depth of 2 gives 30 02 30 00. Each level
    // adds two bytes, and the 30 bytes inside the deepest case still fit a one-byte length.
    auto nested = [](int depth) {
        std::vector<uint8_t> bytes;
        for (int i = depth - 1; i >= 0; --i) {
            bytes.insert(bytes.begin(), static_cast<uint8_t>(bytes.size()));
            bytes.insert(bytes.begin(), 0x30);
        }
        return bytes;
    };
    // The top level takes one parse call and each sequence one more, even when empty. Fifteen
    // sequences therefore reach the limit of 16 exactly, and sixteen go one past it.
    const auto fifteen = nested(15);
    zuro_der_decoder* decoder = Decoder(fifteen);
    EXPECT_NE(decoder, nullptr);
    zuro_der_decoder_destroy(decoder);
    const auto sixteen = nested(16);
    EXPECT_EQ(Decoder(sixteen), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
}

TEST_F(DerTest, DecodesTheContentsOfAString) {
    // An octet string whose five content bytes are themselves an integer. The outer decoder sees
    // one primitive element; the inner one decodes the integer and drops its leading zero.
    const auto bytes = FromHex("0405020300aabb");
    zuro_der_decoder* decoder = Decoder(bytes);
    ASSERT_TRUE(zuro_der_decoder_next(decoder));
    zuro_der_decoder* inner = zuro_der_decoder_new_from_current_string(decoder);
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(zuro_der_decoder_next(inner));
    zuro_byte_cursor value;
    ASSERT_EQ(zuro_der_decoder_tlv_unsigned_integer(inner, &value), ZURO_OP_SUCCESS);
    EXPECT_EQ(Hex(value), "aabb");
    zuro_der_decoder_destroy(inner);
    zuro_der_decoder_destroy(decoder);
}

TEST_F(DerTest, EncodesIntegersInSequences) {
    struct Case {
        std::vector<uint8_t> integer;
        std::string der;
    };
    // The three cases are a value that needs a sign byte, the largest single byte that does not,
    // and an empty integer, which is written as zero.
    for (const Case& c : {Case{{0x80}, "02020080"}, Case{{0x7F}, "02017f"}, Case{{}, "020100"}}) {
        zuro_der_encoder* encoder = zuro_der_encoder_new(zuro_default_allocator(), 16);
        ASSERT_EQ(zuro_der_encoder_write_unsigned_integer(
                      encoder, zuro_byte_cursor_from_array(c.integer.data(), c.integer.size())),
                  ZURO_OP_SUCCESS);
        zuro_byte_cursor contents;
        ASSERT_EQ(zuro_der_encoder_get_contents(encoder, &contents), ZURO_OP_SUCCESS);
        EXPECT_EQ(Hex(contents), c.der);
        zuro_der_encoder_destroy(encoder);
    }

    // Sequences of 200 and 300 content bytes take the one- and two-byte long length forms.
    struct Length {
        size_t integer_bytes;
        std::string header;
    };
    // The integer's own header counts too: 197 bytes plus 02 81 c5 make 200, or c8, and 296 plus a
    // four-byte header make 300, or 01 2c. With 70000 the content is 70006 bytes, 00 01 11 76, of
    // which the expected text leaves out the last digit.
    for (const Length& l : {Length{197, "3081c8"}, Length{296, "3082012c"}, Length{70000, "30840001117"}}) {
        // The filler byte 11 has its top bit clear, so no sign byte is added and the sums stay
        // exact.
        const std::vector<uint8_t> integer(l.integer_bytes, 0x11);
        zuro_der_encoder* encoder = zuro_der_encoder_new(zuro_default_allocator(), 80000);
        ASSERT_EQ(zuro_der_encoder_begin_sequence(encoder), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_der_encoder_write_unsigned_integer(encoder,
                                                          zuro_byte_cursor_from_array(integer.data(), integer.size())),
                  ZURO_OP_SUCCESS);
        zuro_byte_cursor contents;
        // The sequence is still open here, so the contents are refused until it has been ended.
        EXPECT_EQ(zuro_der_encoder_get_contents(encoder, &contents), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
        ASSERT_EQ(zuro_der_encoder_end_sequence(encoder), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_der_encoder_get_contents(encoder, &contents), ZURO_OP_SUCCESS);
        EXPECT_EQ(Hex(contents).substr(0, l.header.size()), l.header);
        // Ending once more with nothing open is an error.
        EXPECT_EQ(zuro_der_encoder_end_sequence(encoder), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_LIST_EMPTY);
        zuro_der_encoder_destroy(encoder);
    }

    // Output beyond the capacity is refused.
    zuro_der_encoder* small = zuro_der_encoder_new(zuro_default_allocator(), 3);
    const uint8_t two[] = {1, 2};
    // The encoding 02 02 01 02 needs four bytes, one more than the capacity of 3.
    EXPECT_EQ(zuro_der_encoder_write_unsigned_integer(small, zuro_byte_cursor_from_array(two, 2)), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_BUFFER_SIZE);
    zuro_der_encoder_destroy(small);
}

}  // namespace
