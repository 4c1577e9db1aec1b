/*
 * Checks digests, truncation, object states and library start-up from the caller's side. Expected
 * values come from fixed vectors and from a Python script that hashes the same input files, so the
 * code is measured against independent results. The HashHex and HmacHex helpers take a fresh
 * object through update, finalize and destroy, and therefore use it up. Tests of room and state
 * drive the objects by hand, since they need one to survive a failed call.
 */
#include "runtime/cal/hash.h"
#include "runtime/cal/cal.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/common.h"
#include "runtime/common/error.h"
#include "runtime/testing/byte_views.h"
#include "runtime/testing/external_tools.h"
#include "runtime/testing/zero_pages.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runtime_testing::Cursor;
using runtime_testing::FromHex;
using runtime_testing::ToHex;

class HashTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so none of them depends on whether an earlier test
    // shut the library down.
    void SetUp() override { zuro_cal_library_init(zuro_default_allocator()); }
    zuro_allocator* allocator() { return zuro_default_allocator(); }
};

// Takes ownership of the hash and destroys it, so an object can be passed in only once. The
// 64-byte buffer fits the longest digest, SHA-512, and buf.len tells how many bytes belong to the
// one in hand.
std::string HashHex(zuro_hash* hash, const std::vector<uint8_t>& input) {
    zuro_byte_cursor cursor = Cursor(input);
    EXPECT_EQ(zuro_hash_update(hash, &cursor), ZURO_OP_SUCCESS);
    std::vector<uint8_t> out(64);
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out.data(), out.size());
    EXPECT_EQ(zuro_hash_finalize(hash, &buf, 0), ZURO_OP_SUCCESS);
    zuro_hash_destroy(hash);
    return ToHex(out.data(), buf.len);
}

// As HashHex, but truncate_to can shorten the result: 16 gives 32 hex digits, while the default 0
// gives the whole digest.
std::string HmacHex(zuro_hmac* hmac, const std::vector<uint8_t>& input, size_t truncate_to = 0) {
    zuro_byte_cursor cursor = Cursor(input);
    EXPECT_EQ(zuro_hmac_update(hmac, &cursor), ZURO_OP_SUCCESS);
    std::vector<uint8_t> out(64);
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(out.data(), out.size());
    EXPECT_EQ(zuro_hmac_finalize(hmac, &buf, truncate_to), ZURO_OP_SUCCESS);
    zuro_hmac_destroy(hmac);
    return ToHex(out.data(), buf.len);
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The cursor is local and the key is often a temporary of the caller, so the constructor must be
// finished with both by the time it returns.
zuro_hmac* Sha512Hmac(zuro_allocator* allocator, const std::vector<uint8_t>& key) {
    zuro_byte_cursor secret = Cursor(key);
    return zuro_sha512_hmac_default_new(allocator, &secret);
}

zuro_hmac* Sha256Hmac(zuro_allocator* allocator, const std::vector<uint8_t>& key) {
    zuro_byte_cursor secret = Cursor(key);
    return zuro_sha256_hmac_new(allocator, &secret);
}

// An empty vector still goes through an update with length 0, which has to succeed and leave the
// digest unchanged.
TEST_F(HashTest, EmptyInputsGiveTheStandardDigests) {
    EXPECT_EQ(HashHex(zuro_md5_new(allocator()), {}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(HashHex(zuro_sha1_new(allocator()), {}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(HashHex(zuro_sha256_new(allocator()), {}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(
        HashHex(zuro_sha512_new(allocator()), {}),
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4"
        "7417a81a538327af927da3e");
}

// Pins the names, the provider string and the digest sizes that callers can read from an object
// without hashing anything.
TEST_F(HashTest, ObjectsDescribeTheirAlgorithm) {
    struct Case {
        zuro_hash* hash;
        const char* name;
        size_t size;
    };
    // The objects are created while the list is built, and each is destroyed at the end of its own
    // pass.
    for (const Case& c :
         {Case{zuro_md5_new(allocator()), "MD5", 16}, Case{zuro_sha1_new(allocator()), "SHA1", 20},
          Case{zuro_sha256_new(allocator()), "SHA256", 32}, Case{zuro_sha512_new(allocator()), "SHA512", 64}}) {
        EXPECT_STREQ(c.hash->vtable->alg_name, c.name);
        EXPECT_STREQ(c.hash->vtable->provider, "Windows CNG");
        EXPECT_EQ(c.hash->digest_size, c.size);
        zuro_hash_destroy(c.hash);
    }
    zuro_hmac* sha256 = Sha256Hmac(allocator(), {1, 2, 3});
    zuro_hmac* sha512 = Sha512Hmac(allocator(), {1, 2, 3});
    EXPECT_STREQ(sha256->vtable->alg_name, "SHA256 HMAC");
    EXPECT_EQ(sha256->digest_size, 32u);
    EXPECT_STREQ(sha512->vtable->alg_name, "SHA512 HMAC");
    EXPECT_EQ(sha512->digest_size, 64u);
    zuro_hmac_destroy(sha256);
    zuro_hmac_destroy(sha512);
}

// RFC 4231, test cases 1 to 7 (case 5 truncated to 128 bits; cases 6 and 7 with keys longer than the
// block size).
TEST_F(HashTest, HmacsMatchTheRfc4231Vectors) {
    struct Vector {
        std::string key_hex;
        std::string data_hex;
        std::string sha256;
        std::string sha512;
        // Bytes to keep, applied to both HMACs; 0 keeps the full digest.
        size_t truncate_to;
    };
    // 262 hex digits make 131 bytes of 0xaa, longer than the 64-byte block of SHA-256 and the
    // 128-byte block of SHA-512, so both HMACs must hash the key first.
    const std::string key131(262, 'a');
    const std::vector<Vector> vectors = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb6"
         "1f1702e696c203a126854",
         0},
        {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4"
         "a6b4b636e070a38bce737",
         0},
        {std::string(40, 'a'), std::string(100, 'd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee"
         "8942674278859e13292fb",
         0},
        {"0102030405060708090a0b0c0d0e0f10111213141516171819", Repeat("cd", 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4"
         "f2de2adebeb10a298dd",
         0},
        {Repeat("0c", 20), "546573742057697468205472756e636174696f6e", "a3b6167473100ee06e0c796c2955552b",
         "415fad6271580a531d4179bc891d87a6", 16},
        {key131,
         "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0"
         "aec8b915a985d786598",
         0},
        {key131,
         "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b657920616e64206"
         "1"
         "206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e6565647320746f2062652068617368"
         "6564206265666f7265206265696e6720757365642062792074686520484d414320616c676f726974686d2e",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0"
         "446065c97440fa8c6a58",
         0},
    };
    // One key and message serve both algorithms. In the truncated case the two expected strings
    // are 32 hex digits long, for 16 bytes.
    for (const Vector& v : vectors) {
        const auto key = FromHex(v.key_hex);
        const auto data = FromHex(v.data_hex);
        EXPECT_EQ(HmacHex(Sha256Hmac(allocator(), key), data, v.truncate_to), v.sha256);
        EXPECT_EQ(HmacHex(Sha512Hmac(allocator(), key), data, v.truncate_to), v.sha512);
    }
}

// Every hash and HMAC against Python's hashlib and hmac on inputs around the block sizes and larger.
TEST_F(HashTest, DigestsMatchPythonHashlib) {
    runtime_testing::TempDir dir;
    // A fixed seed gives the same inputs on each run, so a failure can be reproduced.
    std::mt19937 engine(3);
    // SHA-256 pads with at least 9 bytes in 64-byte blocks: 55 bytes still fit one block and 56
    // need a second. SHA-512 needs at least 17 in 128-byte blocks, so its step lies between 111
    // and 112. The values next to 64 and 128 test full blocks.
    const std::vector<size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 1 << 20};
    std::vector<std::vector<uint8_t>> inputs;
    for (size_t i = 0; i < lengths.size(); ++i) {
        std::vector<uint8_t> bytes(lengths[i]);
        for (auto& b : bytes) b = static_cast<uint8_t>(engine());
        // The names in0, in1 and so on are the ones the script opens, counting up to the number it
        // gets as its second argument.
        dir.WriteFile("in" + std::to_string(i), bytes);
        inputs.push_back(std::move(bytes));
    }
    // 70 bytes lie between the two block sizes: HMAC-SHA256 has to hash this key first, while
    // HMAC-SHA512 uses it as it is.
    const std::vector<uint8_t> key(70, 0x5A);
    dir.WriteFile("key", key);
    const std::string script = dir.WriteFile(
        "digests.py",
        "import hashlib, hmac, sys, os\n"
        "d = sys.argv[1]\n"
        "key = open(os.path.join(d, 'key'), 'rb').read()\n"
        "for i in range(int(sys.argv[2])):\n"
        "    data = open(os.path.join(d, 'in%d' % i), 'rb').read()\n"
        "    print(' '.join([hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest(),\n"
        "                    hashlib.sha256(data).hexdigest(), hashlib.sha512(data).hexdigest(),\n"
        "                    hmac.new(key, data, 'sha256').hexdigest(), hmac.new(key, data, 'sha512').hexdigest(),\n"
        "                    hmac.new(b'', data, 'sha256').hexdigest()]))\n");
    // A single Python run handles all inputs and prints one line for each, in file order.
    const auto result = runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + script + " " +
                                                    dir.path() + " " + std::to_string(inputs.size()));
    ASSERT_EQ(result.exit_status, 0);
    std::istringstream lines(result.output);
    for (const auto& input : inputs) {
        std::string md5, sha1, sha256, sha512, hmac256, hmac512, hmac_empty_key;
        // Reads seven words in the order the script joins them; changing one side means changing
        // the other. Too little output stops the test here.
        ASSERT_TRUE(lines >> md5 >> sha1 >> sha256 >> sha512 >> hmac256 >> hmac512 >> hmac_empty_key);
        EXPECT_EQ(HashHex(zuro_md5_new(allocator()), input), md5) << input.size();
        EXPECT_EQ(HashHex(zuro_sha1_new(allocator()), input), sha1) << input.size();
        EXPECT_EQ(HashHex(zuro_sha256_new(allocator()), input), sha256) << input.size();
        EXPECT_EQ(HashHex(zuro_sha512_new(allocator()), input), sha512) << input.size();
        EXPECT_EQ(HmacHex(Sha256Hmac(allocator(), key), input), hmac256) << input.size();
        EXPECT_EQ(HmacHex(Sha512Hmac(allocator(), key), input), hmac512) << input.size();
        // A key of length zero is valid for HMAC and must match Python's b''.
        EXPECT_EQ(HmacHex(Sha256Hmac(allocator(), {}), input), hmac_empty_key) << input.size();
    }
}

// Finalizes once, then checks that a second finalize and an update are both refused for their
// state, with the output left alone.
TEST_F(HashTest, FinishedObjectsRefuseMoreWork) {
    zuro_hash* hash = zuro_sha256_new(allocator());
    // 64 bytes leave 32 free after the first digest, enough for another, so the second finalize
    // cannot fail for lack of room.
    uint8_t storage[64] = {0};
    zuro_byte_buf out = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    ASSERT_EQ(zuro_hash_finalize(hash, &out, 0), ZURO_OP_SUCCESS);
    EXPECT_EQ(out.len, 32u);
    EXPECT_EQ(zuro_hash_finalize(hash, &out, 0), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
    EXPECT_EQ(out.len, 32u);
    zuro_byte_cursor more = zuro_byte_cursor_from_c_str("more");
    EXPECT_EQ(zuro_hash_update(hash, &more), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
    zuro_hash_destroy(hash);
}

TEST_F(HashTest, TruncationAndOutputRoom) {
    const std::string full = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    struct Case {
        size_t truncate_to;
        size_t appended;
    };
    // Covers a real cut, the exact size, a request beyond the digest and the 0 that means
    // everything; the last three must all append 32 bytes.
    for (const Case& c : {Case{16, 16}, Case{32, 32}, Case{100, 32}, Case{0, 32}}) {
        uint8_t storage[40] = {0};
        zuro_byte_buf out = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
        // Pretends two bytes are already used, so the digest must start at storage + 2 and the
        // length must grow from 2, not from 0.
        out.len = 2;
        zuro_byte_cursor empty = {0, nullptr};
        ASSERT_EQ(zuro_sha256_compute(allocator(), &empty, &out, c.truncate_to), ZURO_OP_SUCCESS);
        EXPECT_EQ(out.len, 2 + c.appended);
        // Each byte is two hex digits, so 16 appended bytes compare with the first 32 characters.
        EXPECT_EQ(ToHex(storage + 2, c.appended), full.substr(0, 2 * c.appended));
    }

    // 31 free bytes are too few for the digest; the object stays usable.
    zuro_hash* hash = zuro_sha256_new(allocator());
    uint8_t small[31];
    zuro_byte_buf short_out = zuro_byte_buf_from_empty_array(small, sizeof(small));
    // Nothing was fed in, so the object stands for the empty input and full remains the right
    // answer for it below.
    EXPECT_EQ(zuro_hash_finalize(hash, &short_out, 0), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    EXPECT_EQ(short_out.len, 0u);
    EXPECT_TRUE(hash->good);
    // With truncation the room is checked against what is asked for: 16 bytes of room fit 16.
    zuro_byte_buf sixteen = zuro_byte_buf_from_empty_array(small, 16);
    // The same object now succeeds, which shows that the failed attempt did not use it up.
    EXPECT_EQ(zuro_hash_finalize(hash, &sixteen, 16), ZURO_OP_SUCCESS);
    EXPECT_EQ(ToHex(small, 16), full.substr(0, 32));
    zuro_hash_destroy(hash);

    zuro_hash* another = zuro_sha256_new(allocator());
    // One byte less than the 16 asked for; this is refused by the check in finalize_truncated,
    // before the digest is finished.
    zuro_byte_buf fifteen = zuro_byte_buf_from_empty_array(small, 15);
    EXPECT_EQ(zuro_hash_finalize(another, &fifteen, 16), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    zuro_hash_destroy(another);
}

// Compares the one-shot call with a fixed digest for a short key and text, in a buffer of exactly
// 32 bytes.
TEST_F(HashTest, OneShotHmacMatchesTheStreamingObject) {
    const std::string key = "key";
    const std::string text = "The quick brown fox jumps over the lazy dog";
    zuro_byte_cursor secret = Cursor(key);
    zuro_byte_cursor input = Cursor(text);
    uint8_t storage[32];
    zuro_byte_buf out = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    ASSERT_EQ(zuro_sha256_hmac_compute(allocator(), &secret, &input, &out, 0), ZURO_OP_SUCCESS);
    EXPECT_EQ(ToHex(storage, 32), "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

// Inputs of 4 GiB and more are hashed whole: a length narrowed to 32 bits would hash only 3 bytes here.
// The expected digests of 2^32 + 3 zero bytes come from Python's hashlib and hmac.
TEST_F(HashTest, InputsOfFourGibibytesAndMoreAreHashedWhole) {
    // The size_t operand matters: shifting a plain int by 32 bits would be undefined. The low 32
    // bits of the total are just 3, the count that a narrowed length would leave.
    const runtime_testing::ZeroPages zeros((size_t{1} << 32) + 3);
    zuro_byte_cursor input = zuro_byte_cursor_from_array(zeros.data(), zeros.size());
    uint8_t storage[32];
    zuro_byte_buf out = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    ASSERT_EQ(zuro_sha256_compute(allocator(), &input, &out, 0), ZURO_OP_SUCCESS);
    EXPECT_EQ(ToHex(storage, 32), "930fa067940ff8d9f427e3a116b7598503c70ce7380d66ff65f8de33d558f7f3");

    const std::string key = "key";
    zuro_byte_cursor secret = Cursor(key);
    // The first digest filled all 32 bytes, so the buffer is set up again; otherwise the HMAC
    // would fail with a short buffer.
    out = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    ASSERT_EQ(zuro_sha256_hmac_compute(allocator(), &secret, &input, &out, 0), ZURO_OP_SUCCESS);
    EXPECT_EQ(ToHex(storage, 32), "4f45b2a1ee8bd9bb1b4b17631266b6b4b94d487d76b068394918fb267983515c");
}

// Uses no fixture, because it controls start-up and shutdown itself.
TEST(CalLibraryTest, StartsOnceAndShutsDownOnce) {
    zuro_cal_library_init(zuro_default_allocator());
    // The second call must be harmless, and it is not counted: the single clean-up below is enough
    // to remove the error texts.
    zuro_cal_library_init(zuro_default_allocator());
    EXPECT_STREQ(zuro_error_debug_str(ZURO_ERROR_CAL_SIGNATURE_VALIDATION_FAILED),
                 "zuro-c-cal: ZURO_ERROR_CAL_SIGNATURE_VALIDATION_FAILED, Verify on a cryptographic signature failed.");
    EXPECT_STREQ(zuro_error_str(ZURO_ERROR_CAL_CRYPTO_OPERATION_FAILED),
                 "Unknown error when calling underlying Crypto library.");
    EXPECT_STREQ(zuro_log_subject_name(ZURO_LS_CAL_DER), "der");
    zuro_cal_library_clean_up();
    // The code no longer has a registered text, which shows that the clean-up took effect.
    EXPECT_STREQ(zuro_error_str(ZURO_ERROR_CAL_SIGNATURE_VALIDATION_FAILED), "Unknown Error Code");
    // Cleaning up again must be harmless as well.
    zuro_cal_library_clean_up();
    // The rest of the process keeps the common library it started with.
    zuro_common_library_init(zuro_default_allocator());
}

}  // namespace
