/*
 * Checks the ciphers through their factory slots: key and IV lengths, round trips, published GCM
 * and key-wrap vectors, and objects whose creation failed. The fixture starts the SDK before each
 * test, which fills the slots, and shuts it down afterwards. Data is written as hex text, two
 * digits to a byte, and results are compared as hex.
 */
#include "sdk/core/utils/crypto/symmetric_cipher.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Zuro::Utils;
using namespace Zuro::Utils::Crypto;

CryptoBuffer Hex(const std::string& text) {
    return CryptoBuffer(HashingUtils::HexDecode(text));
}

std::string HexOf(const ByteBuffer& bytes) {
    return HashingUtils::HexEncode(bytes);
}

CryptoBuffer Concat(const CryptoBuffer& a, const CryptoBuffer& b) {
    CryptoBuffer out(a.GetLength() + b.GetLength());
    for (std::size_t i = 0; i < a.GetLength(); ++i) out[i] = a[i];
    for (std::size_t i = 0; i < b.GetLength(); ++i) out[a.GetLength() + i] = b[i];
    return out;
}

CryptoBuffer EncryptAll(SymmetricCipher& cipher, const CryptoBuffer& data) {
    // The body gets its own statement because the evaluation order of function arguments is
    // unspecified, and finalizing must come after the data.
    const CryptoBuffer body = cipher.EncryptBuffer(data);
    return Concat(body, cipher.FinalizeEncryption());
}

CryptoBuffer DecryptAll(SymmetricCipher& cipher, const CryptoBuffer& data) {
    const CryptoBuffer body = cipher.DecryptBuffer(data);
    return Concat(body, cipher.FinalizeDecryption());
}

// 64 hex digits make the 32 bytes of an AES-256 key.
const std::string kZeroKey(64, '0');

class CipherTest : public ::testing::Test {
protected:
    void SetUp() override { Zuro::InitAPI(m_options); }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }
    Zuro::InitApiOptions m_options;
};

TEST_F(CipherTest, KeyAndIvLengthsDecideWhetherACipherIsGood) {
    const auto cbc = GetAES_CBCFactory();
    const auto good = cbc->CreateImplementation(Hex(kZeroKey));
    EXPECT_TRUE(good->Good());
    EXPECT_EQ(good->GetIV().GetLength(), 16u);
    EXPECT_EQ(good->GetKey().GetLength(), 32u);

    // 32 digits are only 16 bytes, half the key length. The factory still returns an object, and
    // its operations give empty buffers.
    const auto shortKey = cbc->CreateImplementation(Hex(std::string(32, '0')));
    EXPECT_FALSE(shortKey->Good());
    EXPECT_EQ(shortKey->EncryptBuffer(Hex("00")).GetLength(), 0u);
    EXPECT_EQ(shortKey->FinalizeEncryption().GetLength(), 0u);

    // The four-buffer form passes an empty IV on, which the runtime refuses for CBC; GCM generates one.
    EXPECT_FALSE(cbc->CreateImplementation(Hex(kZeroKey), CryptoBuffer(), CryptoBuffer(), CryptoBuffer())->Good());
    const auto gcm =
        GetAES_GCMFactory()->CreateImplementation(Hex(kZeroKey), CryptoBuffer(), CryptoBuffer(), CryptoBuffer());
    EXPECT_TRUE(gcm->Good());
    EXPECT_EQ(gcm->GetIV().GetLength(), 12u);
    // With an empty key too, GCM generates one of 32 bytes.
    const auto generatedKey =
        GetAES_GCMFactory()->CreateImplementation(CryptoBuffer(), CryptoBuffer(), CryptoBuffer(), CryptoBuffer());
    EXPECT_TRUE(generatedKey->Good());
    EXPECT_EQ(generatedKey->GetKey().GetLength(), 32u);

    const auto ctr = GetAES_CTRFactory()->CreateImplementation(Hex(kZeroKey));
    // ASSERT rather than EXPECT, since substr(24) throws on a text shorter than 24 digits. The
    // last 8 of the 32 digits are the final 4 bytes, a counter that starts at 1.
    ASSERT_EQ(ctr->GetIV().GetLength(), 16u);
    EXPECT_EQ(HexOf(ctr->GetIV()).substr(24), "00000001");
}

TEST_F(CipherTest, CbcAndCtrRoundTrip) {
    // 24 bytes are one and a half AES blocks, so CBC has to pad while CTR can stop mid-block.
    const CryptoBuffer plain = Hex("00112233445566778899aabbccddeeff0011223344556677");
    for (const auto& factory : {GetAES_CBCFactory(), GetAES_CTRFactory()}) {
        const auto encryptor = factory->CreateImplementation(Hex(kZeroKey));
        const CryptoBuffer cipherText = EncryptAll(*encryptor, plain);
        EXPECT_TRUE(encryptor->Good());
        EXPECT_EQ(encryptor->FinalizeEncryption().GetLength(), 0u);

        // The encryptor generated its IV, so the decryptor must be given that same one.
        const auto decryptor =
            factory->CreateImplementation(encryptor->GetKey(), encryptor->GetIV(), CryptoBuffer(), CryptoBuffer());
        const CryptoBuffer back = DecryptAll(*decryptor, cipherText);
        EXPECT_EQ(HexOf(back), HexOf(plain));
    }
}

TEST_F(CipherTest, GcmProducesTheReferenceTagAndKeepsItOverReset) {
    // GCM reference case: zero key, zero IV, one zero block.
    const auto cipher = GetAES_GCMFactory()->CreateImplementation(Hex(kZeroKey), Hex(std::string(24, '0')),
                                                                  CryptoBuffer(), CryptoBuffer());
    ASSERT_TRUE(cipher->Good());
    const CryptoBuffer cipherText = EncryptAll(*cipher, Hex(std::string(32, '0')));
    EXPECT_EQ(HexOf(cipherText), "cea7403d4d606b6e074ec5d3baf39d18");
    EXPECT_EQ(HexOf(cipher->GetTag()), "d0d1c8a799996bf0265b98b5d48ab919");

    // The repeated call fails, and a failed finalization must not overwrite the tag.
    EXPECT_EQ(cipher->FinalizeEncryption().GetLength(), 0u);
    EXPECT_EQ(HexOf(cipher->GetTag()), "d0d1c8a799996bf0265b98b5d48ab919");

    // Reset hands the stored tag back to the runtime, so the same object can check it when
    // decrypting its own output.
    cipher->Reset();
    EXPECT_EQ(HexOf(cipher->GetTag()), "d0d1c8a799996bf0265b98b5d48ab919");
    const CryptoBuffer plain = DecryptAll(*cipher, cipherText);
    EXPECT_EQ(HexOf(plain), std::string(32, '0'));
    EXPECT_TRUE(cipher->Good());

    // A wrong tag handed to the factory makes the decryption fail.
    CryptoBuffer wrongTag = Hex("d0d1c8a799996bf0265b98b5d48ab918");
    const auto forged =
        GetAES_GCMFactory()->CreateImplementation(Hex(kZeroKey), Hex(std::string(24, '0')), wrongTag, CryptoBuffer());
    // The tag ends in 18 instead of 19, one bit off. GCM compares tags at finalization, so Good is
    // asked only after that.
    forged->DecryptBuffer(cipherText);
    forged->FinalizeDecryption();
    EXPECT_FALSE(forged->Good());
}

TEST_F(CipherTest, KeyWrapTakesAKeyAlone) {
    const auto factory = GetAES_KeyWrapFactory();
    // The four-buffer form gives a null pointer here, with or without a key, not an object whose
    // Good is false.
    EXPECT_EQ(factory->CreateImplementation(Hex(kZeroKey), CryptoBuffer(), CryptoBuffer(), CryptoBuffer()), nullptr);
    EXPECT_EQ(factory->CreateImplementation(CryptoBuffer(), CryptoBuffer(), CryptoBuffer(), CryptoBuffer()), nullptr);

    // RFC 3394, 256-bit key data wrapped with a 256-bit key.
    const auto wrap =
        factory->CreateImplementation(Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    ASSERT_TRUE(wrap->Good());
    // Wrapping adds an 8-byte integrity block: 32 bytes go in and 40 come out.
    const CryptoBuffer wrapped =
        EncryptAll(*wrap, Hex("00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(HexOf(wrapped), "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21");
}

TEST_F(CipherTest, ResetOfACipherWithoutARuntimePartDoesNothing) {
    // One byte is no AES key, so there is no runtime cipher, and Reset must return before using
    // it.
    const auto cipher = GetAES_CBCFactory()->CreateImplementation(Hex("00"));
    cipher->Reset();
    EXPECT_FALSE(cipher->Good());
    EXPECT_EQ(cipher->DecryptBuffer(Hex("00")).GetLength(), 0u);
}

}  // namespace
