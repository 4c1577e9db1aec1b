/*
 * Checks AES-256 in CBC, CTR, GCM and key wrap form through the C cipher interface, against the
 * openssl command, published vectors and expected failures. A test builds a cipher from key
 * material, feeds input with encrypt or decrypt, which may append output early, and then
 * finalizes, which releases what was held back. Decryption uses a fresh cipher, because finalizing
 * ends a cipher's use until it is reset. Errors show up in three places: the return code, the last
 * error and the cipher's state; the last error is read straight after the failing call. The CBC
 * and CTR comparisons and the corrupt padding test need an openssl program that the shell can run.
 */
#include "runtime/cal/symmetric_cipher.h"
#include "runtime/cal/cal.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/testing/byte_views.h"
#include "runtime/testing/external_tools.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using runtime_testing::Cursor;
using runtime_testing::FromHex;
using runtime_testing::RandomBytes;
using runtime_testing::ToHex;

// Lets unique_ptr release ciphers through the library's own destroy function. unique_ptr skips the
// deleter for a null pointer, so wrapping the result of a failed constructor is harmless.
struct CipherDeleter {
    void operator()(zuro_symmetric_cipher* cipher) const { zuro_symmetric_cipher_destroy(cipher); }
};
using Cipher = std::unique_ptr<zuro_symmetric_cipher, CipherDeleter>;

// An output buffer that grows through the default allocator.
struct Output {
    zuro_byte_buf buf{};
    // Starting at capacity 0 makes the first write in a test grow the buffer, so the growth path
    // is exercised along with the cipher.
    Output() { zuro_byte_buf_init(&buf, zuro_default_allocator(), 0); }
    ~Output() { zuro_byte_buf_clean_up_secure(&buf); }
    // Copies the contents, so the result stays valid when the buffer grows or is cleaned up. With
    // nothing written it gives an empty vector.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(buf.buffer, buf.buffer + buf.len); }
    std::string hex() const { return ToHex(buf.buffer, buf.len); }
};

// Supplies library setup and short constructors that hand a new cipher straight to its owning
// pointer.
class SymmetricCipherTest : public ::testing::Test {
protected:
    // Runs before each test in the fixture, so the library is initialized repeatedly within one
    // process.
    void SetUp() override { zuro_cal_library_init(zuro_default_allocator()); }
    zuro_allocator* allocator() { return zuro_default_allocator(); }

    Cipher Cbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
        // The cursors are views of the caller's vectors and live just for this call. Some tests
        // pass temporaries to these helpers, so they depend on the cipher not needing those bytes
        // after construction.
        zuro_byte_cursor k = Cursor(key), v = Cursor(iv);
        return Cipher(zuro_aes_cbc_256_new(allocator(), &k, &v));
    }
    Cipher Ctr(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
        zuro_byte_cursor k = Cursor(key), v = Cursor(iv);
        return Cipher(zuro_aes_ctr_256_new(allocator(), &k, &v));
    }
    Cipher Gcm(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, const std::vector<uint8_t>& aad) {
        zuro_byte_cursor k = Cursor(key), v = Cursor(iv), a = Cursor(aad);
        // Empty additional data is passed as a null pointer instead of a zero-length cursor, so
        // tests without it go through the constructor's null case.
        return Cipher(zuro_aes_gcm_256_new(allocator(), &k, &v, aad.empty() ? nullptr : &a));
    }
    // Key wrap takes no IV from the caller, so the key is its sole material.
    Cipher KeyWrap(const std::vector<uint8_t>& key) {
        zuro_byte_cursor k = Cursor(key);
        return Cipher(zuro_aes_keywrap_256_new(allocator(), &k));
    }
};

// The same transformation by the openssl command, which pads CBC with PKCS#7 as the platform does.
std::vector<uint8_t> OpensslEnc(const std::string& cipher, const std::vector<uint8_t>& key,
                                const std::vector<uint8_t>& iv, const std::vector<uint8_t>& input) {
    // Input and output go through files in a directory of their own, which keeps binary data out
    // of the command line and the shell.
    runtime_testing::TempDir dir;
    const std::string in = dir.WriteFile("in.bin", input);
    // The key and IV are given as hex, so openssl uses them directly and derives nothing from a
    // password.
    const auto result = runtime_testing::RunCommand("openssl enc -" + cipher + " -K " + ToHex(key) + " -iv " +
                                                    ToHex(iv) + " -in " + in + " -out " + dir.path() + "/out.bin");
    // An EXPECT is needed here because the ASSERT macros return void and cannot be used in a
    // function that returns a value. After a failed run the function therefore still goes on to
    // read the output file.
    EXPECT_EQ(result.exit_status, 0);
    return dir.ReadFile("out.bin");
}

// Encrypts in one set of pieces and decrypts in another, so a result that depended on how the
// input was split would show up as a mismatch.
TEST_F(SymmetricCipherTest, CbcAgreesWithTheOpensslCommand) {
    const auto key = RandomBytes(32, 1);
    const auto iv = RandomBytes(16, 2);
    // The lengths sit on and next to block boundaries, such as 15, 16 and 17, where padding and
    // held-back data change. A 16-byte input, for example, becomes 32 bytes because PKCS#7 adds a
    // whole block.
    for (size_t length : {1u, 10u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 1000u, 4099u}) {
        const auto plain = RandomBytes(length, static_cast<uint32_t>(length));
        Cipher cipher = Cbc(key, iv);
        Output out;
        // In uneven pieces, as a stream would deliver them.
        for (size_t done = 0, piece = 7; done < length; done += piece, piece += 13) {
            // The clamp keeps the last piece inside the input. For 33 bytes the pieces are 7, 20
            // and 6: the third would be 33 long, but just 6 bytes remain after 27.
            const size_t take = std::min(piece, length - done);
            ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(),
                                                    zuro_byte_cursor_from_array(plain.data() + done, take), &out.buf),
                      ZURO_OP_SUCCESS);
        }
        ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &out.buf), ZURO_OP_SUCCESS);
        // Streaming the input an append at a time must equal the result of a single openssl run.
        // The length is printed on failure to identify the case.
        EXPECT_EQ(out.bytes(), OpensslEnc("aes-256-cbc", key, iv, plain)) << length;

        // Decrypting in other pieces gives the plaintext back without padding.
        Cipher decipher = Cbc(key, iv);
        Output back;
        const auto ciphertext = out.bytes();
        for (size_t done = 0, piece = 5; done < ciphertext.size(); done += piece, piece += 11) {
            // A 33-byte plaintext gives 48 bytes of ciphertext, which arrive here as 5, 16 and 27,
            // so the cipher has to assemble blocks from parts of calls.
            const size_t take = std::min(piece, ciphertext.size() - done);
            ASSERT_EQ(zuro_symmetric_cipher_decrypt(
                          decipher.get(), zuro_byte_cursor_from_array(ciphertext.data() + done, take), &back.buf),
                      ZURO_OP_SUCCESS);
        }
        ASSERT_EQ(zuro_symmetric_cipher_finalize_decryption(decipher.get(), &back.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(back.bytes(), plain) << length;
    }
}

// Pins down when output appears, not just what it is. Callers that size buffers or forward data as
// it comes depend on this split.
TEST_F(SymmetricCipherTest, CbcHoldsBackUpToTwoBlocksForThePadding) {
    const auto key = RandomBytes(32, 3);
    const auto iv = RandomBytes(16, 4);
    struct Case {
        size_t input;
        // Bytes appended by the encrypt call itself.
        size_t at_once;
        // Bytes added by finalize on top of at_once, not the total.
        size_t at_finalize;
    };
    // 32 bytes yield nothing at first, then 48: two held blocks plus a full block of padding. With
    // 33 bytes, 32 come out at once and the last byte plus 15 of padding make the final 16. Empty
    // input gives no output at all, not even a padding block.
    for (const Case& c : {Case{0, 0, 0}, Case{10, 0, 16}, Case{32, 0, 48}, Case{33, 32, 16}}) {
        Cipher cipher = Cbc(key, iv);
        Output out;
        const auto plain = RandomBytes(c.input, 5);
        ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(plain), &out.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(out.buf.len, c.at_once) << c.input;
        ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &out.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(out.buf.len, c.at_once + c.at_finalize) << c.input;
        EXPECT_EQ(zuro_symmetric_cipher_get_state(cipher.get()), ZURO_SYMMETRIC_CIPHER_FINALIZED);
    }
}

// Corruption inside the last block is noticed when the padding is removed, which happens at
// finalize.
TEST_F(SymmetricCipherTest, CbcRefusesCorruptPadding) {
    const auto key = RandomBytes(32, 6);
    const auto iv = RandomBytes(16, 7);
    auto ciphertext = OpensslEnc("aes-256-cbc", key, iv, RandomBytes(20, 8));
    // The 20 bytes were padded to 32, so this bit lies in the block that holds the padding, and
    // changing it scrambles that whole block on decryption. A scrambled block can still end in
    // valid padding by chance, about once in 256, so other key, IV or plaintext inputs might not
    // fail here.
    ciphertext.back() ^= 0x01;
    Cipher cipher = Cbc(key, iv);
    Output out;
    // Decrypt still succeeds, since it cannot know that the last block it received is the final
    // one.
    ASSERT_EQ(zuro_symmetric_cipher_decrypt(cipher.get(), Cursor(ciphertext), &out.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_symmetric_cipher_finalize_decryption(cipher.get(), &out.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_symmetric_cipher_get_state(cipher.get()), ZURO_SYMMETRIC_CIPHER_ERROR);
}

TEST_F(SymmetricCipherTest, CtrAgreesWithTheOpensslCommandAndIsItsOwnInverse) {
    const auto key = RandomBytes(32, 9);
    auto iv = RandomBytes(12, 10);
    // The 16-byte IV is 12 bytes of nonce followed by a 32-bit big-endian counter, starting at 1.
    iv.insert(iv.end(), {0, 0, 0, 1});
    for (size_t length : {1u, 15u, 16u, 20u, 33u, 1000u, 5000u}) {
        const auto plain = RandomBytes(length, static_cast<uint32_t>(length) + 100);
        Cipher cipher = Ctr(key, iv);
        Output out;
        ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(plain), &out.buf), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &out.buf), ZURO_OP_SUCCESS);
        // CTR adds no padding, so the lengths match as well. The longest input, 5000 bytes, takes
        // 313 blocks, far from the end of the 32-bit counter.
        EXPECT_EQ(out.bytes(), OpensslEnc("aes-256-ctr", key, iv, plain)) << length;

        // The first cipher is finalized and its counter has moved on, so the inverse starts from a
        // new one with the same key and IV.
        Cipher decipher = Ctr(key, iv);
        Output back;
        ASSERT_EQ(zuro_symmetric_cipher_decrypt(decipher.get(), Cursor(out.bytes()), &back.buf), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_decryption(decipher.get(), &back.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(back.bytes(), plain);
    }
}

TEST_F(SymmetricCipherTest, CtrCounterSteps) {
    // Null for both the key and the IV asks the constructor to supply them; the checks below look
    // at the form of what it chose.
    Cipher generated(zuro_aes_ctr_256_new(allocator(), nullptr, nullptr));
    const zuro_byte_cursor iv = zuro_symmetric_cipher_get_initialization_vector(generated.get());
    ASSERT_EQ(iv.len, 16u);
    // The last four bytes hold the counter, so a generated IV begins counting at 1, as the
    // hand-built IV in the previous test does.
    EXPECT_EQ(ToHex(iv.ptr + 12, 4), "00000001");
    EXPECT_EQ(zuro_symmetric_cipher_get_key(generated.get()).len, 32u);

    Output out;
    const auto plain = RandomBytes(20, 11);
    ASSERT_EQ(zuro_symmetric_cipher_encrypt(generated.get(), Cursor(plain), &out.buf), ZURO_OP_SUCCESS);
    // Of the 20 bytes one whole block is written immediately; the other 4 wait for more input or
    // for finalize.
    EXPECT_EQ(out.buf.len, 16u);
    ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(generated.get(), &out.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(out.buf.len, 20u);

    // At the last counter value the block is still produced, then the counter refuses to wrap.
    const auto key = RandomBytes(32, 12);
    auto last = RandomBytes(12, 13);
    // The counter part is at its maximum, so exactly one block can be produced.
    last.insert(last.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    Cipher at_end = Ctr(key, last);
    Output partial;
    // The 32 bytes need two blocks. The first uses counter 0xFFFFFFFF and the second would need
    // the counter to wrap, so the call fails partway, with the first 16 bytes already appended. A
    // caller must not take an error to mean that the output is unchanged.
    EXPECT_EQ(zuro_symmetric_cipher_encrypt(at_end.get(), Cursor(RandomBytes(32, 14)), &partial.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    EXPECT_EQ(partial.buf.len, 16u);
    EXPECT_EQ(zuro_symmetric_cipher_get_state(at_end.get()), ZURO_SYMMETRIC_CIPHER_ERROR);
}

// The AES-GCM test cases 13 to 16 published with the GCM mode (256-bit key, 96-bit IV), as used in NIST's
// validation vectors.
TEST_F(SymmetricCipherTest, GcmMatchesThePublishedVectors) {
    struct Vector {
        // All fields are hex text, two digits to a byte, and an empty string stands for absent
        // data.
        std::string key, iv, plain, aad, cipher, tag;
    };
    const std::string key15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const std::string plain15 =
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0d"
        "e657ba637b391aafd255";
    const std::string cipher15 =
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba"
        "7a0abcc9f662898015ad";
    // The last vector reuses the first 120 digits of the third one's text, which is 60 bytes:
    // three whole blocks and a partial one of 12. Its ciphertext is the same prefix because key
    // and IV are equal, but the tag differs, as it also covers the additional data and the
    // lengths.
    const std::vector<Vector> vectors = {
        {std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {key15, "cafebabefacedbaddecaf888", plain15, "", cipher15, "b094dac5d93471bdec1a502270e3cc6c"},
        {key15, "cafebabefacedbaddecaf888", plain15.substr(0, 120), "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         cipher15.substr(0, 120), "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const Vector& v : vectors) {
        Cipher cipher = Gcm(FromHex(v.key), FromHex(v.iv), FromHex(v.aad));
        Output out;
        ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(FromHex(v.plain)), &out.buf), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &out.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(out.hex(), v.cipher);
        // The tag is fetched after finalize and separately from the ciphertext; it is not appended
        // to the output, as the comparison above shows.
        const zuro_byte_cursor tag = zuro_symmetric_cipher_get_tag(cipher.get());
        EXPECT_EQ(ToHex(tag.ptr, tag.len), v.tag);

        Cipher decipher = Gcm(FromHex(v.key), FromHex(v.iv), FromHex(v.aad));
        // The expected tag has to be in place before the first decrypt call, which is refused
        // without one.
        ASSERT_EQ(zuro_symmetric_cipher_set_tag(decipher.get(), Cursor(FromHex(v.tag))), ZURO_OP_SUCCESS);
        Output back;
        ASSERT_EQ(zuro_symmetric_cipher_decrypt(decipher.get(), Cursor(FromHex(v.cipher)), &back.buf), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_decryption(decipher.get(), &back.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(back.hex(), v.plain);
    }
}

TEST_F(SymmetricCipherTest, GcmHoldsBackPartialBlocksAndChecksTheTag) {
    const auto key = RandomBytes(32, 20);
    const auto iv = RandomBytes(12, 21);
    const auto plain = RandomBytes(15, 22);
    Cipher cipher = Gcm(key, iv, {});
    Output out;
    ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(plain), &out.buf), ZURO_OP_SUCCESS);
    // 15 bytes do not fill a block, so they stay inside the cipher until finalize.
    EXPECT_EQ(out.buf.len, 0u);
    ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &out.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(out.buf.len, 15u);
    const zuro_byte_cursor tag_cursor = zuro_symmetric_cipher_get_tag(cipher.get());
    // Copied into a vector so that a changed version can be made for the forged case below.
    const std::vector<uint8_t> tag(tag_cursor.ptr, tag_cursor.ptr + tag_cursor.len);
    ASSERT_EQ(tag.size(), 16u);

    // Without a tag there is nothing to check against.
    Cipher untagged = Gcm(key, iv, {});
    Output ignored;
    // The refusal comes from decrypt itself rather than from finalize, so no input is processed
    // that could not be verified later.
    EXPECT_EQ(zuro_symmetric_cipher_decrypt(untagged.get(), Cursor(out.bytes()), &ignored.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);

    // A wrong tag fails at finalize and leaves the cipher in error.
    auto wrong = tag;
    // Flips a single bit, enough to show that the comparison reaches beyond the first bytes.
    wrong[3] ^= 0x40;
    Cipher forged = Gcm(key, iv, {});
    ASSERT_EQ(zuro_symmetric_cipher_set_tag(forged.get(), Cursor(wrong)), ZURO_OP_SUCCESS);
    Output rejected;
    ASSERT_EQ(zuro_symmetric_cipher_decrypt(forged.get(), Cursor(out.bytes()), &rejected.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_symmetric_cipher_finalize_decryption(forged.get(), &rejected.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_symmetric_cipher_get_state(forged.get()), ZURO_SYMMETRIC_CIPHER_ERROR);
    // The 15 bytes were still held back when the check failed, and finalize does not release them.
    // This covers a message shorter than one block and says nothing about longer ones.
    EXPECT_EQ(rejected.buf.len, 0u);
}

// A one-byte tag would let a forger succeed once in 256 tries: tags shorter than 96 bits are refused; a
// 96-bit prefix of the real tag still authenticates.
TEST_F(SymmetricCipherTest, GcmRefusesShortTags) {
    const auto key = RandomBytes(32, 30);
    const auto iv = RandomBytes(12, 31);
    Cipher cipher = Gcm(key, iv, {});
    Output out;
    ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(RandomBytes(40, 32)), &out.buf), ZURO_OP_SUCCESS);
    ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &out.buf), ZURO_OP_SUCCESS);
    const zuro_byte_cursor tag = zuro_symmetric_cipher_get_tag(cipher.get());

    Cipher decipher = Gcm(key, iv, {});
    // The accepted range is 12 to 16 bytes; 11 and 17 are the nearest lengths outside it.
    for (size_t length : {0u, 1u, 4u, 8u, 11u, 17u}) {
        const std::vector<uint8_t> bad(length, 0xAB);
        EXPECT_EQ(zuro_symmetric_cipher_set_tag(decipher.get(), Cursor(bad)), ZURO_OP_ERR) << length;
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM);
    }
    // A refused tag is not stored, and the cipher stays usable: the same one accepts a proper tag
    // next.
    EXPECT_EQ(zuro_symmetric_cipher_get_tag(decipher.get()).len, 0u);
    // Takes the first 12 of the 16 tag bytes. The cursor came from the encrypting cipher, which is
    // still alive at this point.
    ASSERT_EQ(zuro_symmetric_cipher_set_tag(decipher.get(), zuro_byte_cursor_from_array(tag.ptr, 12)), ZURO_OP_SUCCESS);
    Output back;
    ASSERT_EQ(zuro_symmetric_cipher_decrypt(decipher.get(), Cursor(out.bytes()), &back.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_symmetric_cipher_finalize_decryption(decipher.get(), &back.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(back.buf.len, 40u);
}

// RFC 3394, sections 4.3, 4.5 and 4.6: 128, 192 and 256 bits of key data under a 256-bit KEK.
TEST_F(SymmetricCipherTest, KeyWrapMatchesRfc3394) {
    const auto kek = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    struct Vector {
        std::string data, wrapped;
    };
    // Wrapping adds 8 bytes of integrity data, so 16, 24 and 32 bytes become 24, 32 and 40.
    for (const Vector& v :
         {Vector{"00112233445566778899aabbccddeeff", "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
          Vector{"00112233445566778899aabbccddeeff0001020304050607",
                 "a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1"},
          Vector{"00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f",
                 "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"}}) {
        Cipher wrap = KeyWrap(kek);
        Output wrapped;
        const auto data = FromHex(v.data);
        // The input arrives in two calls; the work happens at finalize.
        ASSERT_EQ(zuro_symmetric_cipher_encrypt(wrap.get(), zuro_byte_cursor_from_array(data.data(), 5), &wrapped.buf),
                  ZURO_OP_SUCCESS);
        // The split after 5 bytes falls inside an 8-byte unit of the algorithm, so the cipher has
        // to join the calls before wrapping.
        ASSERT_EQ(zuro_symmetric_cipher_encrypt(
                      wrap.get(), zuro_byte_cursor_from_array(data.data() + 5, data.size() - 5), &wrapped.buf),
                  ZURO_OP_SUCCESS);
        // Key wrap mixes the whole input in several passes, so no part of the result exists before
        // the end.
        EXPECT_EQ(wrapped.buf.len, 0u);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(wrap.get(), &wrapped.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(wrapped.hex(), v.wrapped);

        Cipher unwrap = KeyWrap(kek);
        Output unwrapped;
        ASSERT_EQ(zuro_symmetric_cipher_decrypt(unwrap.get(), Cursor(wrapped.bytes()), &unwrapped.buf),
                  ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_decryption(unwrap.get(), &unwrapped.buf), ZURO_OP_SUCCESS);
        EXPECT_EQ(unwrapped.hex(), v.data);
    }

    // 20 bytes are no AES key; a corrupted wrapping fails its integrity check.
    Cipher odd = KeyWrap(kek);
    Output ignored;
    // Encrypt accepts the 20 bytes because more could follow; the total length is not known until
    // finalize.
    ASSERT_EQ(zuro_symmetric_cipher_encrypt(odd.get(), Cursor(RandomBytes(20, 40)), &ignored.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_symmetric_cipher_finalize_encryption(odd.get(), &ignored.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_symmetric_cipher_get_state(odd.get()), ZURO_SYMMETRIC_CIPHER_ERROR);

    auto corrupt = FromHex("64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7");
    // Starts from the first vector's wrapped key. Byte 10 lies in the key data, not in the leading
    // 8 bytes, yet unwrapping spreads the change into the integrity value.
    corrupt[10] ^= 1;
    Cipher bad = KeyWrap(kek);
    ASSERT_EQ(zuro_symmetric_cipher_decrypt(bad.get(), Cursor(corrupt), &ignored.buf), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_symmetric_cipher_finalize_decryption(bad.get(), &ignored.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

// A constructor given bad material returns null and sets the last error, with one code for keys
// and another for IVs.
TEST_F(SymmetricCipherTest, MaterialOfTheWrongSizeIsRefused) {
    const auto key31 = RandomBytes(31, 50);
    const auto key32 = RandomBytes(32, 51);
    zuro_byte_cursor short_key = Cursor(key31);
    // The raw result can be compared directly, as a null result leaves nothing to destroy. The
    // null IV is permitted, so the 31-byte key is the one thing wrong here.
    EXPECT_EQ(zuro_aes_cbc_256_new(allocator(), &short_key, nullptr), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_INVALID_KEY_LENGTH_FOR_ALGORITHM);
    EXPECT_EQ(zuro_aes_keywrap_256_new(allocator(), &short_key), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_INVALID_KEY_LENGTH_FOR_ALGORITHM);

    const auto iv16 = RandomBytes(16, 52);
    zuro_byte_cursor key = Cursor(key32), iv = Cursor(iv16);
    // The two IV sizes are not interchangeable: GCM requires 12 bytes and refuses 16, while CTR
    // below requires 16 and refuses 12. The key is valid in both calls.
    EXPECT_EQ(zuro_aes_gcm_256_new(allocator(), &key, &iv, nullptr), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM);
    const auto iv12 = RandomBytes(12, 53);
    zuro_byte_cursor short_iv = Cursor(iv12);
    EXPECT_EQ(zuro_aes_ctr_256_new(allocator(), &key, &short_iv), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM);
}

TEST_F(SymmetricCipherTest, FinalizedCiphersRefuseWorkUntilReset) {
    // Covers the three modes whose constructors accept null for every piece of material; the key
    // is therefore unknown here and results are compared with each other.
    std::vector<Cipher> ciphers;
    ciphers.emplace_back(zuro_aes_cbc_256_new(allocator(), nullptr, nullptr));
    ciphers.emplace_back(zuro_aes_ctr_256_new(allocator(), nullptr, nullptr));
    ciphers.emplace_back(zuro_aes_gcm_256_new(allocator(), nullptr, nullptr, nullptr));
    for (Cipher& cipher : ciphers) {
        // 45 bytes are two blocks and 13 bytes, so finalize has held-back data to write and reset
        // must leave none of it behind.
        const auto plain = RandomBytes(45, 60);
        Output first;
        ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(plain), &first.buf), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &first.buf), ZURO_OP_SUCCESS);
        // Not being good does not imply an error: a cipher that finished successfully reports the
        // same.
        EXPECT_FALSE(zuro_symmetric_cipher_is_good(cipher.get()));
        Output refused;
        EXPECT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(plain), &refused.buf), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
        EXPECT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &refused.buf), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);

        ASSERT_EQ(zuro_symmetric_cipher_reset(cipher.get()), ZURO_OP_SUCCESS);
        EXPECT_TRUE(zuro_symmetric_cipher_is_good(cipher.get()));
        Output second;
        ASSERT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(plain), &second.buf), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_symmetric_cipher_finalize_encryption(cipher.get(), &second.buf), ZURO_OP_SUCCESS);
        // Equal output shows that reset returns to the original key and IV, with counters and held
        // data cleared. In CTR and GCM this repeats the keystream, so different plaintext after a
        // reset would be encrypted with the same one.
        EXPECT_EQ(second.bytes(), first.bytes()) << cipher->vtable->alg_name;
    }
}

TEST_F(SymmetricCipherTest, InputsTooLargeForOneCallAreRefusedUntouched) {
    Cipher cipher(zuro_aes_cbc_256_new(allocator(), nullptr, nullptr));
    uint8_t byte = 0;
    Output out;
    // The cursor claims 2147483632 bytes but has one behind it, so the refusal must rest on the
    // length alone, before any read. One more 16-byte block would make 2147483648, just past
    // INT_MAX.
    zuro_byte_cursor huge = zuro_byte_cursor_from_array(&byte, static_cast<size_t>(INT_MAX) - 15);
    EXPECT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), huge, &out.buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_BUFFER_TOO_LARGE_FOR_ALGORITHM);
    // Unlike the counter overflow, this refusal leaves the cipher ready for smaller input.
    EXPECT_TRUE(zuro_symmetric_cipher_is_good(cipher.get()));
}

TEST_F(SymmetricCipherTest, OutputsThatCannotGrowAreTooShort) {
    Cipher cipher(zuro_aes_ctr_256_new(allocator(), nullptr, nullptr));
    uint8_t storage[8];
    // Wraps stack storage with no allocator behind it, so the buffer cannot grow and needs no
    // Output to clean it up.
    zuro_byte_buf fixed = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    EXPECT_EQ(zuro_symmetric_cipher_encrypt(cipher.get(), Cursor(RandomBytes(32, 70)), &fixed), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    // Nothing is written, not even the 8 bytes that would fit.
    EXPECT_EQ(fixed.len, 0u);
}

}  // namespace
