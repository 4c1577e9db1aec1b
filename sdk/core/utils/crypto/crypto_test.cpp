/*
 * Tests the hashes, the HMAC and the random bytes through the HashingUtils one-call functions and
 * the handles, and then the start-up and shut-down of the factory slots beneath them. The
 * CryptoTest fixture fills the slots before each of its tests and empties them after.
 * CryptoWithoutStartUp depends on finding the slots empty, so a test that fills them must also
 * clean up. CountingSha256Factory takes the place of the default SHA-256 factory to count how
 * often its static state is set up and torn down.
 */
#include "runtime/wrapper/crypto.h"
#include "sdk/core/utils/crypto/crt_hash.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/testing/line_log.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Zuro::Utils;
using namespace Zuro::Utils::Crypto;

class CryptoTest : public ::testing::Test {
protected:
    void SetUp() override { InitCrypto(); }
    void TearDown() override { CleanupCrypto(); }
};

TEST_F(CryptoTest, DigestsOfKnownInputs) {
    EXPECT_EQ(HashingUtils::HexEncode(HashingUtils::CalculateSHA256("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HashingUtils::Base64Encode(HashingUtils::CalculateMD5("")), "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(HashingUtils::HexEncode(HashingUtils::CalculateSHA1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::istringstream stream("abc");
    // Only the first 8 bytes, 16 hex digits, are compared.
    EXPECT_EQ(HashingUtils::HexEncode(HashingUtils::CalculateSHA512(stream)).substr(0, 16), "ddaf35a193617aba");
    // RFC 4231, test case 2.
    const std::string key = "Jefe";
    const std::string data = "what do ya want for nothing?";
    // The data comes first and the key second.
    EXPECT_EQ(HashingUtils::HexEncode(HashingUtils::CalculateSHA256HMAC(
                  ByteBuffer(reinterpret_cast<const unsigned char*>(data.data()), data.size()),
                  ByteBuffer(reinterpret_cast<const unsigned char*>(key.data()), key.size()))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST_F(CryptoTest, DigestIsTakenOnceAndStreamsAreRewound) {
    Sha256 hash;
    unsigned char bytes[] = {'a', 'b', 'c'};
    hash.Update(bytes, 3);
    EXPECT_TRUE(hash.GetHash().IsSuccess());
    // The first GetHash ended the hash, so a second one fails instead of repeating the digest.
    EXPECT_FALSE(hash.GetHash().IsSuccess());

    std::istringstream stream("0123456789");
    // From position 5 only "56789" would be left if the hash began where the stream stood; the
    // comparison below shows that it covers all ten digits.
    stream.seekg(5);
    Sha256 whole;
    const HashResult fromMiddle = whole.Calculate(stream);
    ASSERT_TRUE(fromMiddle.IsSuccess());
    EXPECT_TRUE(fromMiddle.GetResult() == HashingUtils::CalculateSHA256("0123456789"));
    EXPECT_EQ(stream.tellg(), 0);
    stream.seekg(3);
    EXPECT_TRUE(HashingUtils::CalculateSHA256FromStream(stream) == fromMiddle.GetResult());
    EXPECT_EQ(HashingUtils::HexEncode(HashingUtils::CalculateSHA1FromStream(stream)),
              "87acec17cd9dcd20a716cc2cf67417b71c8a7016");

    std::istringstream bad("x");
    bad.setstate(std::ios_base::badbit);
    Sha256 refused;
    EXPECT_FALSE(refused.Calculate(bad).IsSuccess());
}

TEST_F(CryptoTest, PrecalculatedHashRefusesUndecodableText) {
    // Four base64 characters without padding decode to 3 bytes.
    PrecalculatedHash known("AAAA");
    ASSERT_TRUE(known.GetHash().IsSuccess());
    EXPECT_EQ(known.GetHash().GetResult().GetLength(), 3u);
    EXPECT_FALSE(PrecalculatedHash("not base64!").GetHash().IsSuccess());
}

TEST_F(CryptoTest, SecureRandomBytesFillTheBuffer) {
    auto random = CreateSecureRandomBytesImplementation();
    ASSERT_NE(random, nullptr);
    unsigned char first[32] = {0};
    unsigned char second[32] = {0};
    EXPECT_TRUE(random->GetBytes(first, sizeof(first)));
    EXPECT_TRUE(random->GetBytes(second, sizeof(second)));
    // Two equal 32-byte draws are so unlikely that equality means the buffers were not filled with
    // random bytes.
    EXPECT_NE(std::string(reinterpret_cast<char*>(first), 32), std::string(reinterpret_cast<char*>(second), 32));
}

TEST(CryptoWithoutStartUp, OneCallDigestsAreEmpty) {
    auto log = std::make_shared<Zuro::Testing::LineLog>();
    Logging::InstallLogSystem(log);
    EXPECT_EQ(HashingUtils::CalculateSHA256("x").GetLength(), 0u);
    // Removed before the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the log installed.
    Logging::RemoveLogSystem();
    // The failed digest is read through its outcome, which reports the read of a failed result.
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].first, Logging::LogLevel::Fatal);
    EXPECT_EQ(log->lines[0].second, "GetResult called on a failed outcome! Result is not initialized!");
    // Null, not a failing object: callers of the Create functions have to check.
    EXPECT_EQ(CreateSha256Implementation(), nullptr);
    // The checksum slots are empty too until the start-up fills them.
    EXPECT_EQ(CreateCRC32Implementation(), nullptr);
    EXPECT_EQ(CreateCRC32CImplementation(), nullptr);
    EXPECT_EQ(CreateCRC64Implementation(), nullptr);
}

// Counts the start-ups and shut-downs it sees.
class CountingSha256Factory : public HashFactory {
public:
    std::shared_ptr<Hash> CreateImplementation() const override {
        return std::make_shared<CRTHash>(Zuro::Crt::Crypto::Hash::CreateSHA256(nullptr));
    }
    void InitStaticState() override { ++inits; }
    void CleanupStaticState() override { ++cleanups; }
    int inits = 0;
    int cleanups = 0;
};

TEST(CryptoShutDown, ASecondCleanUpDoesNothingAndHandlesMadeBeforeItStillWork) {
    auto factory = std::make_shared<CountingSha256Factory>();
    // Set before InitCrypto, which keeps a slot that is already filled and calls InitStaticState
    // on its factory.
    SetSha256Factory(factory);
    InitCrypto();
    // Holds its own reference to the implementation, which is why CleanupCrypto does not affect
    // it.
    Sha256 madeBefore;
    CleanupCrypto();
    // The slot is null by now, so CleanupStaticState is not called again and cleanups stays 1.
    CleanupCrypto();
    // The test's own pointer keeps the factory alive after the slot let go of it.
    EXPECT_EQ(factory->inits, 1);
    EXPECT_EQ(factory->cleanups, 1);
    EXPECT_EQ(CreateSha256Implementation(), nullptr);
    EXPECT_EQ(CreateCRC32Implementation(), nullptr);
    EXPECT_EQ(CreateSecureRandomBytesImplementation(), nullptr);
    EXPECT_EQ(HashingUtils::HexEncode(madeBefore.Calculate(std::string("abc")).GetResult()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
