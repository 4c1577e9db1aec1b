/*
 * Checks how the wrapper's ciphers, hashes, random bytes and checksums behave at their edges, not
 * just on good input. Results gather in vectors that the calls append to, so the tests read a
 * vector's size and leading bytes to tell what a call added. Ciphers and hashes are also checked
 * after they stop being usable, when calls must return false and leave the output alone.
 */
#include "runtime/wrapper/crypto.h"
#include "runtime/wrapper/checksum.h"

#include "runtime/common/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Zuro::Crt;

const uint8_t kKey[32] = {};

// A 31-byte key is one byte short of the 32 that AES-256 takes, so creation yields an object
// without a cipher. Creation's own error is only required to be nonzero; each later operation
// replaces it with ZURO_ERROR_INVALID_STATE.
TEST(CryptoWrapper, ACipherTheRuntimeRefusedAnswersInvalidStateToEverything) {
    const Crypto::ByteRange shortKey{kKey, 31};
    Crypto::SymmetricCipher cipher = Crypto::SymmetricCipher::CreateAES_256_CBC_Cipher(shortKey, std::nullopt, nullptr);
    EXPECT_FALSE(cipher);
    EXPECT_FALSE(cipher.IsGood());
    EXPECT_EQ(cipher.GetState(), Crypto::CipherState::Error);
    EXPECT_NE(cipher.LastError(), 0);

    // Shared by all the refused calls below, so the one emptiness check at the end covers each of
    // them.
    Crypto::ByteVector out;
    const uint8_t byte = 1;
    EXPECT_FALSE(cipher.Encrypt(&byte, 1, out));
    EXPECT_EQ(cipher.LastError(), ZURO_ERROR_INVALID_STATE);
    EXPECT_FALSE(cipher.Decrypt(&byte, 1, out));
    EXPECT_FALSE(cipher.FinalizeEncryption(out));
    EXPECT_FALSE(cipher.FinalizeDecryption(out));
    EXPECT_FALSE(cipher.Reset());
    EXPECT_EQ(cipher.LastError(), ZURO_ERROR_INVALID_STATE);
    EXPECT_TRUE(out.empty());
}

TEST(CryptoWrapper, AbsentMaterialIsGenerated) {
    Crypto::SymmetricCipher ctr =
        Crypto::SymmetricCipher::CreateAES_256_CTR_Cipher(std::nullopt, std::nullopt, nullptr);
    ASSERT_TRUE(ctr.IsGood());
    EXPECT_EQ(ctr.GetKey().size(), 32u);
    const Crypto::ByteVector iv = ctr.GetIV();
    ASSERT_EQ(iv.size(), 16u);
    // The last four of the 16 bytes hold 1 in big-endian order, which leaves only the first 12 to
    // differ between generated IVs.
    EXPECT_EQ(Crypto::ByteVector(iv.begin() + 12, iv.end()), (Crypto::ByteVector{0, 0, 0, 1}));

    Crypto::SymmetricCipher gcm = Crypto::SymmetricCipher::CreateAES_256_GCM_Cipher(
        Crypto::ByteRange{kKey, 32}, std::nullopt, std::nullopt, nullptr);
    EXPECT_EQ(gcm.GetIV().size(), 12u);
    EXPECT_EQ(Crypto::SymmetricCipher::CreateAES_256_KeyWrap_Cipher(std::nullopt, nullptr).GetIV().size(), 0u);
}

TEST(CryptoWrapper, RandomBytesAreAppendedAfterWhatIsThere) {
    Crypto::ByteVector bytes{0xAB, 0xCD};
    // A count of zero is a success that changes nothing, not an error.
    ASSERT_TRUE(Crypto::GenerateRandomBytes(bytes, 0));
    EXPECT_EQ(bytes, (Crypto::ByteVector{0xAB, 0xCD}));
    ASSERT_TRUE(Crypto::GenerateRandomBytes(bytes, 64));
    ASSERT_EQ(bytes.size(), 66u);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
    // 64 fresh bytes that are all zero, or equal to a second draw, would mean nothing was generated.
    const Crypto::ByteVector first(bytes.begin() + 2, bytes.end());
    EXPECT_NE(first, Crypto::ByteVector(64, 0));
    Crypto::ByteVector second;
    ASSERT_TRUE(Crypto::GenerateRandomBytes(second, 64));
    EXPECT_NE(first, second);
}

TEST(CryptoWrapper, AHashGivesOneDigest) {
    Crypto::Hash hash = Crypto::Hash::CreateSHA256(nullptr);
    EXPECT_EQ(hash.DigestSize(), 32u);
    Crypto::ByteVector digest;
    // A null pointer is accepted with length 0 and hashes the empty message; truncateTo 4 keeps
    // the first 4 of the 32 digest bytes.
    EXPECT_TRUE(hash.ComputeOneShot(nullptr, 0, digest, 4));
    EXPECT_EQ(digest, (Crypto::ByteVector{0xe3, 0xb0, 0xc4, 0x42}));
    // The one-shot call finished the hash, so both calls fail and the vector stays at 4 bytes.
    EXPECT_FALSE(hash.Digest(digest));
    EXPECT_FALSE(hash.Update(kKey, 1));
    EXPECT_EQ(digest.size(), 4u);

    Crypto::Hash moved = std::move(hash);
    // The moved-from hash is read on purpose: it must hold no runtime hash and report size 0.
    EXPECT_FALSE(hash);
    EXPECT_EQ(hash.DigestSize(), 0u);
}

TEST(CryptoWrapper, ChecksumsOfTheCheckString) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(Checksum::ComputeCRC32(bytes, check.size()), 0xCBF43926u);
    EXPECT_EQ(Checksum::ComputeCRC32C(bytes, check.size()), 0xE3069283u);
    // Feeding the CRC of "1234" in as the starting value for "56789" must equal the CRC of all
    // nine bytes at once.
    EXPECT_EQ(Checksum::ComputeCRC32(bytes + 4, 5, Checksum::ComputeCRC32(bytes, 4)), 0xCBF43926u);
    EXPECT_EQ(Checksum::ComputeCRC64NVME(bytes, check.size()), 0xAE8B14860A799888ull);
}

}  // namespace
