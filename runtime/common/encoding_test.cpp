/*
 * Checks the base64 and hexadecimal codecs, the choice of the vector path, and the recognition of
 * IPv4 and IPv6 addresses. A shared table of inputs with their expected texts drives both the
 * public codecs and the vector functions, which are also called directly so that they are
 * exercised whichever path the public calls choose. Small tables of literal texts cover malformed
 * input. A failing call returns only ZURO_OP_ERR, so several tests read zuro_last_error() straight
 * after it to learn the reason.
 */
#include "runtime/common/encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/cpu_feature.h"
#include "runtime/common/error.h"
#include "runtime/common/host_utils.h"
#include "runtime/common/testing/codec_cases.h"
#include "runtime/testing/byte_views.h"

namespace {

using runtime_testing::kCodecCases;
using runtime_testing::Text;

// Ties a byte buffer to a test's scope: the destructor releases its memory even when a failed
// ASSERT returns early. The capacity is what the base64 codecs must stay within.
class Buffer {
public:
    explicit Buffer(size_t capacity) { zuro_byte_buf_init(&buf, zuro_default_allocator(), capacity); }
    ~Buffer() { zuro_byte_buf_clean_up(&buf); }
    zuro_byte_buf buf;
};

TEST(Base64, AgreesWithPythonBothWays) {
    for (const auto& c : kCodecCases) {
        zuro_byte_cursor input = zuro_byte_cursor_from_array(c.input, c.length);
        // More than enough for either text, as base64 needs 4 characters for every started group
        // of 3 bytes.
        Buffer encoded(200 + c.length * 2);
        ASSERT_EQ(zuro_base64_encode(&input, &encoded.buf), 0);
        EXPECT_EQ(Text(encoded.buf), c.base64) << c.base64;

        Buffer url(200 + c.length * 2);
        ASSERT_EQ(zuro_base64_url_encode(&input, &url.buf), 0);
        EXPECT_EQ(Text(url.buf), c.base64url);

        // Starts without capacity, so any non-empty input makes the append grow the buffer.
        Buffer hex(0);
        ASSERT_EQ(zuro_hex_encode_append_dynamic(&input, &hex.buf), 0);
        EXPECT_EQ(Text(hex.buf), c.hex);

        size_t expected_len = 0;
        ASSERT_EQ(zuro_base64_compute_encoded_len(c.length, &expected_len), 0);
        EXPECT_EQ(expected_len, std::string(c.base64).size());

        // One decoder must take both alphabets, with and without padding. Unpadded texts whose
        // length isn't a multiple of 4 go through the scalar path even on a processor with AVX2.
        for (const char* text : {c.base64, c.base64url}) {
            zuro_byte_cursor to_decode = zuro_byte_cursor_from_c_str(text);
            // The extra byte keeps the capacity above zero even for an empty input.
            Buffer decoded(c.length + 1);
            ASSERT_EQ(zuro_base64_decode(&to_decode, &decoded.buf), 0) << text;
            EXPECT_EQ(Text(decoded.buf), std::string(c.input, c.length)) << text;
        }
    }
}

TEST(Base64, SpecificTexts) {
    // Without its padding the text has 3 characters, so 3 * 3 / 4 = 2 bytes.
    zuro_byte_cursor two = zuro_byte_cursor_from_c_str("YWI=");
    size_t len = 0;
    ASSERT_EQ(zuro_base64_compute_decoded_len(&two, &len), 0);
    EXPECT_EQ(len, 2u);
    zuro_byte_cursor single = zuro_byte_cursor_from_c_str("Y");
    EXPECT_EQ(zuro_base64_compute_decoded_len(&single, &len), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_BASE64_STR);

    struct Case {
        const char* text;
        int result;
        size_t decoded_len;
    };
    // The failures come from different checks. "Q" and "Q===" leave one character after stripping,
    // and "YWJj\n" has five, so the length computation refuses them. "=" strips to nothing, passes
    // that step and fails in the decoder for want of two characters. "QQ==QQ==" has padding before
    // the last block, "QQ=x" has a character after padding, and the space in "YW J" is outside the
    // alphabet.
    const Case cases[] = {
        {"QQ==", 0, 1}, {"QQ", 0, 1},    {"QUI", 0, 2},   {"Q", -1, 0},    {"QQ==QQ==", -1, 0}, {"=", -1, 0},
        {"", 0, 0},     {"QQ=x", -1, 0}, {"Q===", -1, 0}, {"YW J", -1, 0}, {"YWJj\n", -1, 0},
    };
    for (const auto& c : cases) {
        zuro_byte_cursor input = zuro_byte_cursor_from_c_str(c.text);
        Buffer decoded(16);
        EXPECT_EQ(zuro_base64_decode(&input, &decoded.buf), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(decoded.buf.len, c.decoded_len) << c.text;
        } else {
            EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_BASE64_STR) << c.text;
        }
    }
}

TEST(Base64, NulByteIsOutsideTheAlphabet) {
    const char text[] = {'Y', 'W', '\0', 'j'};
    // The length is given explicitly because a C string would end at the NUL, leaving "YW", which
    // decodes successfully.
    zuro_byte_cursor input = zuro_byte_cursor_from_array(text, 4);
    Buffer decoded(8);
    EXPECT_EQ(zuro_base64_decode(&input, &decoded.buf), ZURO_OP_ERR);
}

TEST(Base64, CodecsNeverGrowTheBuffer) {
    zuro_byte_cursor input = zuro_byte_cursor_from_c_str("abc");
    // One byte short of the 4 characters that "abc" encodes to. The same buffer is too small for
    // the decoding below, where 6 characters before the padding give 18 / 4 = 4 bytes.
    Buffer small(3);
    EXPECT_EQ(zuro_base64_encode(&input, &small.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    EXPECT_EQ(small.buf.capacity, 3u);
    zuro_byte_cursor text = zuro_byte_cursor_from_c_str("YWJjZA==");
    EXPECT_EQ(zuro_base64_decode(&text, &small.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    size_t len = 0;
    // The number of groups still fits in size_t here; multiplying it by 4 is what overflows.
    EXPECT_EQ(zuro_base64_compute_encoded_len(SIZE_MAX, &len), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    // The smallest length that the URL-safe computation refuses.
    EXPECT_EQ(zuro_base64_url_compute_encoded_len(size_t{1} << 61, &len), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    EXPECT_EQ(zuro_base64_compute_encoded_len(3, nullptr), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

TEST(Base64, UrlSafeOfFbFfHasNoPadding) {
    // The 16 bits split into 62, 63 and, with two zero bits added, 60. The first two values are
    // where the alphabets differ, so standard base64 would begin with "+/" instead of "-_".
    const uint8_t bytes[] = {0xFB, 0xFF};
    zuro_byte_cursor input = zuro_byte_cursor_from_array(bytes, 2);
    Buffer out(8);
    ASSERT_EQ(zuro_base64_url_encode(&input, &out.buf), 0);
    EXPECT_EQ(Text(out.buf), "-_8");
}

TEST(Base64, WidePathsMatchTheScalarOnesAndRefuseNonCanonicalEndings) {
    for (const auto& c : kCodecCases) {
        std::vector<unsigned char> out(std::string(c.base64).size() + 1);
        zuro_common_private_base64_encode_sse41(reinterpret_cast<const unsigned char*>(c.input), out.data(), c.length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), std::string(c.base64).size()), c.base64);
        std::string text = c.base64;
        // The public decoder doesn't hand empty text to the vector function either.
        if (text.empty()) continue;
        std::vector<unsigned char> decoded(c.length + 3);
        // Goes in as the text's length and comes back as the number of decoded bytes, so it must
        // be set anew before each call.
        size_t len = text.size();
        ASSERT_TRUE(zuro_common_private_base64_decode_sse41(reinterpret_cast<const unsigned char*>(text.data()),
                                                            decoded.data(), &len));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.data()), len), std::string(c.input, c.length));
    }
    unsigned char out[4];
    size_t len = 4;
    // 'R' is 17, binary 010001, and its low four bits belong to no byte. The canonical text for
    // this byte is "QQ==", where those bits are zero.
    EXPECT_FALSE(zuro_common_private_base64_decode_sse41(reinterpret_cast<const unsigned char*>("QR=="), out, &len));
    // "QQ=" is refused for its length, which isn't a multiple of 4.
    len = 3;
    EXPECT_FALSE(zuro_common_private_base64_decode_sse41(reinterpret_cast<const unsigned char*>("QQ="), out, &len));
}

// The kernel's own account of the processor, independent of the runtime's feature probe.
bool KernelReportsAvx2() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The first such line decides the answer.
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream flags(line.substr(line.find(':') + 1));
        std::string flag;
        while (flags >> flag) {
            // Compares whole words, so a longer flag that merely contains this text doesn't count.
            if (flag == "avx2") return true;
        }
        return false;
    }
    return false;
}

TEST(Base64, Avx2DecisionFollowsTheProcessor) {
    // Without this file the helper would return false, and the comparison below would wrongly
    // blame the feature probe.
    ASSERT_TRUE(std::ifstream("/proc/cpuinfo").good());
    const bool processor = KernelReportsAvx2();
    EXPECT_EQ(zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX2), processor);
    // Without ZURO_COMMON_AVX2 the processor decides; the setting can only ever narrow the decision.
    const char* setting = std::getenv("ZURO_COMMON_AVX2");
    if (setting == nullptr) {
        EXPECT_EQ(zuro_common_avx2_enabled(), processor);
    } else if (!processor) {
        // When the setting exists and the processor has AVX2, either answer is legitimate, so
        // nothing is checked.
        EXPECT_FALSE(zuro_common_avx2_enabled());
    }
}

TEST(Hex, AppendGrowsAfterExistingBytes) {
    // The '>' uses up the single byte, so the 6 digits force a reallocation that must keep it. The
    // 0x00 shows that leading zeros are written.
    Buffer out(1);
    zuro_byte_buf_append_byte_dynamic(&out.buf, '>');
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    zuro_byte_cursor input = zuro_byte_cursor_from_array(bytes, 3);
    ASSERT_EQ(zuro_hex_encode_append_dynamic(&input, &out.buf), 0);
    EXPECT_EQ(Text(out.buf), ">00ab7f");
}

TEST(HostUtils, Ipv4) {
    // Trailing text matters by kind: a space after the address is accepted, a letter or a fifth
    // part is not. Parts must stay within 255, and there must be four of them.
    const std::pair<const char*, bool> cases[] = {
        {"192.168.0.1", true}, {"256.1.1.1", false},        {"1.2.3", false},
        {"1.2.3.4x", false},   {"0.0.0.0", true},           {"1.2.3.4 ", true},
        {"1234.1.1.1", false}, {"255.255.255.255", true},   {"", false},
        {"1.2.3.4.5", false},  {"255.255.255.2555", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(zuro_host_utils_is_ipv4(zuro_byte_cursor_from_c_str(text)), expected) << text;
    }
}

TEST(HostUtils, Ipv6) {
    struct Case {
        const char* text;
        bool uri_encoded;
        bool expected;
    };
    // The flag changes how a zone is introduced: "%25" when URI-encoded, a bare "%" otherwise, so
    // "fe80::1%eth0" passes only without the flag. An empty zone fails in both forms. Without "::"
    // there must be exactly eight groups; "::" may occur once, also at the end, but a single colon
    // at either end fails.
    const Case cases[] = {
        {"::1", false, true},
        {"fe80::1%25eth0", true, true},
        {"fe80::1%eth0", false, true},
        {"fe80::1%eth0", true, false},
        {"1:2:3:4:5:6:7", false, false},
        {"1:2:3:4:5:6:7:8", false, true},
        {"1::2::3", false, false},
        {":1::2", false, false},
        {"1::2:", false, false},
        {"12345::1", false, false},
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"g::1", false, false},
        {"fe80::1%", false, false},
        {"fe80::1%25", true, false},
        {"fe80::1%25e-0", true, false},
        {"2001:db8::", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zuro_host_utils_is_ipv6(zuro_byte_cursor_from_c_str(c.text), c.uri_encoded), c.expected) << c.text;
    }
}

}  // namespace
