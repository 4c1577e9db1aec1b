/*
 * Exercises the elliptic-curve key pairs and signature conversions against the openssl command, so
 * results are compared with a second implementation and not only with themselves. OpensslKey has
 * openssl write one key to files and then signs or verifies digests with it; the EccTest fixture
 * turns those files into key pairs and wraps signing and verifying. Digests and DER signatures
 * pass between the two sides in both directions, and malformed keys are fed in to see them
 * refused. Key pairs are reference counted, so a test releases the ones it obtains. Last errors
 * are read right after the failing call, before another failure can replace them.
 */
#include "runtime/cal/ecc.h"
#include "runtime/cal/cal.h"
#include "runtime/cal/cal_function_table.h"
#include "runtime/cal/der.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/testing/byte_views.h"
#include "runtime/testing/counting_allocator.h"
#include "runtime/testing/external_tools.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using runtime_testing::Cursor;
using runtime_testing::FromHex;
using runtime_testing::RandomBytes;
using runtime_testing::RunCommand;
using runtime_testing::ToHex;

// A key pair made by the openssl command in the three DER forms, in a private temporary folder.
struct OpensslKey {
    // Declared ahead of the paths because they are built from dir.path(); the files are needed for
    // as long as the key object is in use.
    runtime_testing::TempDir dir;
    std::string pem, sec1, pkcs8, spki;

    // Makes one private key as PEM and converts that same key three times, so the SEC1, PKCS#8 and
    // public files all describe one key. The && chain stops at the first failing step, so exit
    // status 0 means that all four commands succeeded.
    explicit OpensslKey(const std::string& curve) {
        pem = dir.path() + "/key.pem";
        sec1 = dir.path() + "/sec1.der";
        pkcs8 = dir.path() + "/pkcs8.der";
        spki = dir.path() + "/spki.der";
        const std::string commands = "openssl ecparam -name " + curve + " -genkey -noout -out " + pem +
                                     " && openssl ec -in " + pem + " -outform DER -out " + sec1 +
                                     " && openssl pkcs8 -topk8 -nocrypt -in " + pem + " -outform DER -out " + pkcs8 +
                                     " && openssl ec -in " + pem + " -pubout -outform DER -out " + spki;
        // The parentheses make the redirection cover the whole chain and not just its last
        // command.
        EXPECT_EQ(RunCommand("(" + commands + ") 2>/dev/null").exit_status, 0);
    }

    // Takes one of the full paths stored above and strips the folder and its slash, since ReadFile
    // takes a name inside the folder: with a folder of 8 characters, substr(9) leaves "sec1.der".
    // The path must therefore lie directly under dir.
    std::vector<uint8_t> Read(const std::string& path) const {
        return dir.ReadFile(path.substr(dir.path().size() + 1));
    }

    // Whether `openssl pkeyutl -verify` accepts the DER signature of the digest under the public key.
    bool OpensslVerifies(const std::vector<uint8_t>& digest, const std::vector<uint8_t>& signature) const {
        // Each call overwrites digest.bin and signature.der, so calls on the same key must run one
        // after another.
        const std::string digest_file = dir.WriteFile("digest.bin", digest);
        const std::string signature_file = dir.WriteFile("signature.der", signature);
        // pkeyutl works on the digest as given and does not hash it again. Any nonzero exit status
        // counts as a rejection, so the tests pair a rejected digest with an accepted one for the
        // same signature.
        return RunCommand("openssl pkeyutl -verify -pubin -inkey " + spki + " -keyform DER -in " + digest_file +
                          " -sigfile " + signature_file + " >/dev/null 2>&1")
                   .exit_status == 0;
    }

    // Signs with the PEM private key and returns the DER signature. ECDSA signatures normally
    // differ from call to call, so a test that needs the same signature twice has to keep the
    // returned bytes.
    std::vector<uint8_t> OpensslSigns(const std::vector<uint8_t>& digest) const {
        const std::string digest_file = dir.WriteFile("digest.bin", digest);
        EXPECT_EQ(RunCommand("openssl pkeyutl -sign -inkey " + pem + " -in " + digest_file + " -out " + dir.path() +
                             "/openssl.der")
                      .exit_status,
                  0);
        return dir.ReadFile("openssl.der");
    }
};

class EccTest : public ::testing::Test {
protected:
    void SetUp() override { zuro_cal_library_init(zuro_default_allocator()); }
    zuro_allocator* allocator() { return zuro_default_allocator(); }

    // Returns null when the DER is refused, with the reason in the last error where the tests look
    // at it. A key pair that is returned belongs to the caller, who must release it.
    zuro_ecc_key_pair* FromDer(const std::vector<uint8_t>& der) {
        zuro_byte_cursor cursor = Cursor(der);
        return zuro_ecc_key_pair_new_from_asn1(allocator(), &cursor);
    }

    // DER signatures vary in length because each integer drops its leading zeros and may gain a
    // sign byte. The buffer is sized for the longest case the key reports and then cut to the
    // bytes really written.
    static std::vector<uint8_t> Sign(zuro_ecc_key_pair* key, const std::vector<uint8_t>& digest) {
        std::vector<uint8_t> signature(zuro_ecc_key_pair_signature_length(key));
        zuro_byte_buf out = zuro_byte_buf_from_empty_array(signature.data(), signature.size());
        zuro_byte_cursor message = Cursor(digest);
        EXPECT_EQ(zuro_ecc_key_pair_sign_message(key, &message, &out), ZURO_OP_SUCCESS);
        signature.resize(out.len);
        return signature;
    }

    // Calls the vtable entry directly and hands back the raw result code, so callers can test for
    // failure as well as success.
    static int Verify(zuro_ecc_key_pair* key, const std::vector<uint8_t>& digest, const std::vector<uint8_t>& sig) {
        zuro_byte_cursor message = Cursor(digest);
        zuro_byte_cursor signature = Cursor(sig);
        return key->vtable->verify_signature(key, &message, &signature);
    }
};

// Signatures made here verify with `openssl pkeyutl`, signatures made by openssl verify here, for keys
// read in each DER form OpenSSL writes.
TEST_F(EccTest, InteroperatesWithOpensslOnBothCurves) {
    struct Curve {
        std::string name;
        // signature_length is the longest DER form. For a 32-byte coordinate each integer takes up
        // to 33 content bytes plus 2 of header, so two take 70, and the sequence header makes 72.
        // For 48 bytes it is 2 * (49 + 2) + 2 = 104.
        size_t coordinate, signature_length;
    };
    for (const Curve& curve : {Curve{"prime256v1", 32, 72}, Curve{"secp384r1", 48, 104}}) {
        const OpensslKey key(curve.name);
        // The digest is as long as a coordinate, 32 or 48 bytes, so neither side has to shorten it
        // before signing.
        const auto digest = RandomBytes(curve.coordinate, 1);
        // Both private forms hold the same key, so either one must work with the same openssl
        // public file.
        for (const std::string& form : {key.sec1, key.pkcs8}) {
            zuro_ecc_key_pair* pair = FromDer(key.Read(form));
            ASSERT_NE(pair, nullptr) << curve.name << " " << form << " " << zuro_error_name(zuro_last_error());
            EXPECT_EQ(zuro_ecc_key_pair_signature_length(pair), curve.signature_length);
            const auto signature = Sign(pair, digest);
            // The reported length is an upper bound and not an exact size, hence less than or
            // equal.
            EXPECT_LE(signature.size(), curve.signature_length);
            EXPECT_TRUE(key.OpensslVerifies(digest, signature)) << curve.name << " " << form;
            // One flipped bit must make the same signature fail, which shows that the acceptance
            // above depends on the digest.
            auto other = digest;
            other[0] ^= 1;
            EXPECT_FALSE(key.OpensslVerifies(other, signature));
            EXPECT_EQ(Verify(pair, digest, key.OpensslSigns(digest)), ZURO_OP_SUCCESS);
            zuro_ecc_key_pair_release(pair);
        }

        // The third form carries only the point, so this pair can verify but has no private
        // scalar.
        zuro_ecc_key_pair* public_only = FromDer(key.Read(key.spki));
        ASSERT_NE(public_only, nullptr);
        // Kept in a variable because the same signature must be accepted for the digest and
        // refused for the altered copy.
        const auto openssl_signature = key.OpensslSigns(digest);
        EXPECT_EQ(Verify(public_only, digest, openssl_signature), ZURO_OP_SUCCESS);
        auto other = digest;
        other[5] ^= 0x10;
        EXPECT_EQ(Verify(public_only, other, openssl_signature), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_SIGNATURE_VALIDATION_FAILED);
        // A public key cannot sign or give up a private part.
        std::vector<uint8_t> room(200);
        // 200 bytes exceed both maximum lengths, 72 and 104, so the signing failure below cannot
        // come from a lack of room.
        zuro_byte_buf out = zuro_byte_buf_from_empty_array(room.data(), room.size());
        zuro_byte_cursor message = Cursor(digest);
        EXPECT_EQ(zuro_ecc_key_pair_sign_message(public_only, &message, &out), ZURO_OP_ERR);
        // The last error checked next belongs to this call, not to the refused signing before it.
        EXPECT_EQ(public_only->vtable->derive_pub_key(public_only), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_MISSING_REQUIRED_KEY_COMPONENT);
        zuro_ecc_key_pair_release(public_only);
    }
}

// From the bare private scalar the public point is derived; it equals the one openssl wrote.
TEST_F(EccTest, PrivateScalarYieldsTheMatchingPublicKey) {
    // Takes the scalar out of the SEC1 file, builds a pair from it alone, and compares the derived
    // point with the public file that openssl wrote for the same key.
    const OpensslKey key("prime256v1");
    const auto sec1 = key.Read(key.sec1);
    const auto spki = key.Read(key.spki);
    zuro_der_decoder* decoder = zuro_der_decoder_new(allocator(), Cursor(sec1));
    zuro_byte_cursor x, y, d;
    zuro_ecc_curve_name curve;
    ASSERT_EQ(zuro_der_decoder_load_ecc_key_pair(decoder, &x, &y, &d, &curve), ZURO_OP_SUCCESS);
    EXPECT_EQ(curve, ZURO_CAL_ECDSA_P256);
    ASSERT_EQ(d.len, 32u);
    // Only d is handed over, although the decoder found the point too; the public half has to come
    // from derive_pub_key.
    zuro_ecc_key_pair* pair = zuro_ecc_key_pair_new_from_private_key(allocator(), ZURO_CAL_ECDSA_P256, &d);
    ASSERT_NE(pair, nullptr);
    // Destroyed only after the constructor has run, because d is a cursor and does not own the
    // bytes it points to.
    zuro_der_decoder_destroy(decoder);

    // Until derived, the coordinates of the blob are zero.
    EXPECT_EQ(ToHex(pair->pub_x.buffer, 32), std::string(64, '0'));
    ASSERT_EQ(pair->vtable->derive_pub_key(pair), ZURO_OP_SUCCESS);
    // The last 64 bytes of the SubjectPublicKeyInfo are X and Y.
    EXPECT_EQ(ToHex(pair->pub_x.buffer, 32) + ToHex(pair->pub_y.buffer, 32), ToHex(spki.data() + spki.size() - 64, 64));
    // Pins the first 8 bytes of key_buf, so a change to how the blob begins fails here.
    EXPECT_EQ(ToHex(pair->key_buf.buffer, 8), "4543533220000000");

    const auto digest = RandomBytes(32, 2);
    // The pair still signs after the derivation, and openssl accepts the result under the original
    // public key.
    EXPECT_TRUE(key.OpensslVerifies(digest, Sign(pair, digest)));
    zuro_ecc_key_pair_release(pair);
}

// Needs no openssl: the verifier is built from nothing but the X and Y of a generated pair, so it
// can accept the signature only if those coordinates match the generated private scalar.
TEST_F(EccTest, RandomKeysSignWhatTheirPublicHalfVerifies) {
    for (zuro_ecc_curve_name curve : {ZURO_CAL_ECDSA_P256, ZURO_CAL_ECDSA_P384}) {
        zuro_ecc_key_pair* pair = zuro_ecc_function_table->zuro_ecc_key_pair_new_generate_random_fn(allocator(), curve);
        ASSERT_NE(pair, nullptr);
        // These cursors view the buffers inside pair, which must stay alive until the verifier has
        // been constructed.
        zuro_byte_cursor x = zuro_byte_cursor_from_buf(&pair->pub_x);
        zuro_byte_cursor y = zuro_byte_cursor_from_buf(&pair->pub_y);
        zuro_ecc_key_pair* verifier =
            zuro_ecc_function_table->zuro_ecc_key_pair_new_from_public_key_fn(allocator(), curve, &x, &y);
        ASSERT_NE(verifier, nullptr);
        // For P-384 this digest is shorter than a coordinate, 32 bytes against 48, so the loop
        // also covers a short digest.
        const auto digest = RandomBytes(32, 3);
        EXPECT_EQ(Verify(verifier, digest, Sign(pair, digest)), ZURO_OP_SUCCESS);
        zuro_ecc_key_pair_release(verifier);
        zuro_ecc_key_pair_release(pair);
    }
}

TEST_F(EccTest, RefusesBadKeys) {
    // One byte short of the 32 that a P-256 scalar takes.
    const auto d31 = RandomBytes(31, 4);
    zuro_byte_cursor short_d = Cursor(d31);
    EXPECT_EQ(zuro_ecc_key_pair_new_from_private_key(allocator(), ZURO_CAL_ECDSA_P256, &short_d), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_INVALID_KEY_LENGTH_FOR_ALGORITHM);
    const auto d32 = RandomBytes(32, 5);
    zuro_byte_cursor d = Cursor(d32);
    // The scalar has the right length this time, so the refusal is due to the curve value, which
    // is cast from a number that the library does not accept as a curve.
    EXPECT_EQ(zuro_ecc_key_pair_new_from_private_key(allocator(), static_cast<zuro_ecc_curve_name>(2), &d), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // A point that is not on the curve.
    const auto x = RandomBytes(32, 6);
    // Both coordinates have the right length. A given x fits at most two values of y, so an
    // unrelated random y misses the curve for all practical purposes.
    const auto y = RandomBytes(32, 7);
    zuro_byte_cursor cx = Cursor(x), cy = Cursor(y);
    EXPECT_EQ(
        zuro_ecc_function_table->zuro_ecc_key_pair_new_from_public_key_fn(allocator(), ZURO_CAL_ECDSA_P256, &cx, &cy),
        nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

// Starts from encodings that load and changes one property at a time, so each refusal can be tied
// to that property.
TEST_F(EccTest, RefusesKeysInUnsupportedForms) {
    const OpensslKey key("prime256v1");
    auto sec1 = key.Read(key.sec1);
    auto pkcs8 = key.Read(key.pkcs8);
    auto spki = key.Read(key.spki);

    // SEC1 without the [0] curve parameters: SEQUENCE { INTEGER 1, OCTET STRING d }.
    std::vector<uint8_t> bare = {0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20};
    const auto d = RandomBytes(32, 8);
    bare.insert(bare.end(), d.begin(), d.end());
    EXPECT_EQ(FromDer(bare), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);

    // PKCS#8 of version 1 and SEC1 of version 0: the version is the first INTEGER after the header.
    auto bump_version = [](std::vector<uint8_t> der, uint8_t from, uint8_t to) {
        // Writing the bound as i + 2 < size keeps it valid for inputs shorter than three bytes,
        // where size - 2 would wrap around.
        for (size_t i = 0; i + 2 < der.size(); ++i) {
            // Looks for tag 02, length 01 and the expected value, and changes only the first
            // match. In 30 77 02 01 01 that is index 2. The vector is passed by value, so the
            // caller's key stays as it was.
            if (der[i] == 0x02 && der[i + 1] == 0x01 && der[i + 2] == from) {
                der[i + 2] = to;
                break;
            }
        }
        return der;
    };
    EXPECT_EQ(FromDer(bump_version(pkcs8, 0, 1)), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);
    EXPECT_EQ(FromDer(bump_version(sec1, 1, 0)), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);

    // A SubjectPublicKeyInfo whose point lacks its leading 04 (64 content bytes).
    std::vector<uint8_t> point(spki.end() - 64, spki.end());
    // The outer length 0x58 is 88: 21 bytes for the inner sequence, 2 for the bit string header
    // and 0x41 = 65 for its content, which is one 00 byte and the 64 bytes of the point.
    std::vector<uint8_t> short_point = {0x30, 0x58, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                        0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x41, 0x00};
    short_point.insert(short_point.end(), point.begin(), point.end());
    EXPECT_EQ(FromDer(short_point), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);
    // The same with the 04 restored is accepted, which shows the structure above is otherwise sound.
    short_point[1] = 0x59;
    short_point[24] = 0x42;
    short_point.insert(short_point.begin() + 26, 0x04);
    zuro_ecc_key_pair* pair = FromDer(short_point);
    EXPECT_NE(pair, nullptr);
    // Reached even if the expectation above fails; releasing null is allowed, as
    // LastReleaseDestroysOnce also shows.
    zuro_ecc_key_pair_release(pair);

    // An RSA key is not understood; garbage is not DER.
    const std::string rsa = key.dir.path() + "/rsa.der";
    // An assertion, because without a real RSA file the null result below would prove nothing.
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -outform DER -out " + rsa +
                         " 2>/dev/null")
                  .exit_status,
              0);
    EXPECT_EQ(FromDer(key.dir.ReadFile("rsa.der")), nullptr);
    // The header announces 5 content bytes but only one follows.
    EXPECT_EQ(FromDer({0x30, 0x05, 0x01}), nullptr);
}

// Counts allocations to show that memory is held while a reference remains and is fully returned
// with the last one.
TEST_F(EccTest, LastReleaseDestroysOnce) {
    runtime_testing::CountingAllocator counting;
    const auto d = FromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
    zuro_byte_cursor scalar = Cursor(d);
    zuro_ecc_key_pair* pair = zuro_ecc_key_pair_new_from_private_key(counting.get(), ZURO_CAL_ECDSA_P256, &scalar);
    ASSERT_NE(pair, nullptr);
    // The pair now has two references, one from construction and one from this call, so the first
    // release must not free it.
    zuro_ecc_key_pair_acquire(pair);
    zuro_ecc_key_pair_release(pair);
    EXPECT_GT(counting.outstanding, 0u);
    zuro_ecc_key_pair_release(pair);
    EXPECT_EQ(counting.outstanding, 0u);
    zuro_ecc_key_pair_release(nullptr);
}

// Takes one signature through both directions, with values chosen so that one integer needs an
// extra zero byte in DER and the other needs padding in the raw form.
TEST_F(EccTest, ConvertsSignaturesBetweenDerAndRaw) {
    // r with a leading zero byte (33 content bytes), s of 31 bytes.
    const std::string r = "80" + std::string(62, '1');
    const std::string s = std::string(62, '2');
    // Length 0x44 is 68: 2 + 33 bytes for r and 2 + 31 for s. r starts with 80, whose high bit
    // would read as a minus sign, so DER puts 00 in front of it.
    const auto der = FromHex("3044022100" + r + "021f" + s);
    std::vector<uint8_t> raw(64);
    zuro_byte_buf out = zuro_byte_buf_from_empty_array(raw.data(), raw.size());
    ASSERT_EQ(zuro_ecc_decode_signature_der_to_raw(allocator(), Cursor(der), &out, 32), ZURO_OP_SUCCESS);
    // The raw form has a fixed width of 32 bytes per number: r loses its sign byte and s is padded
    // on the left to 32.
    EXPECT_EQ(ToHex(raw), r + "00" + s);

    // Raw output needs 2 * 32 = 64 bytes, so 63 must fail and leave the used length at 0.
    zuro_byte_buf small = zuro_byte_buf_from_empty_array(raw.data(), 63);
    EXPECT_EQ(zuro_ecc_decode_signature_der_to_raw(allocator(), Cursor(der), &small, 32), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_BUFFER_SIZE);
    EXPECT_EQ(small.len, 0u);
    // The buffer is large enough here; it is the width of 31 that cannot hold the 32 significant
    // bytes of r.
    zuro_byte_buf narrow = zuro_byte_buf_from_empty_array(raw.data(), raw.size());
    EXPECT_EQ(zuro_ecc_decode_signature_der_to_raw(allocator(), Cursor(der), &narrow, 31), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // A well-formed sequence that holds a single integer, so the second number is missing. The
    // temporary vector lives until the end of the full expression, which covers the call.
    EXPECT_EQ(zuro_ecc_decode_signature_der_to_raw(allocator(), Cursor(FromHex("3003020101")), &narrow, 32),
              ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);

    // Back to DER: leading zeros are dropped, a high first bit gets its zero byte.
    const auto raw_r = FromHex(r);
    const auto raw_s = FromHex("00" + s);
    std::vector<uint8_t> encoded(80);
    zuro_byte_buf der_out = zuro_byte_buf_from_empty_array(encoded.data(), encoded.size());
    ASSERT_EQ(zuro_ecc_encode_signature_raw_to_der(allocator(), Cursor(raw_r), Cursor(raw_s), &der_out),
              ZURO_OP_SUCCESS);
    // Encoding the padded values gives back exactly the bytes that the test started from.
    EXPECT_EQ(ToHex(encoded.data(), der_out.len), ToHex(der));
}

}  // namespace
