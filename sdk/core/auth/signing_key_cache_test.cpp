/*
 * Checks the signing key cache against direct calls of ComputeLongLivedHash, which serve as the
 * reference. One test walks a list of scopes in order on a single cache; the other lets several
 * threads ask one cache for different scopes at once. Both use the crypto set-up of the fixture.
 */
#include "sdk/core/auth/signing_key_cache.h"

#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Zuro;
using Client::SigV4::ComputeLongLivedHash;
using Client::SigV4::SigningKeyCache;

// Crypto is initialized before each test and cleaned up after it, since both the cache and the
// reference derivation hash.
class SigningKeyCacheTest : public ::testing::Test {
protected:
    void SetUp() override { Utils::Crypto::InitCrypto(); }
    void TearDown() override { Utils::Crypto::CleanupCrypto(); }
};

struct Scope {
    std::string secret;
    std::string date;
    std::string region;
    std::string service;
};

// Each input changed alone, then back, so a key kept for the previous scope would be answered wrongly.
const std::vector<Scope> kScopes = {
    {"secret-one", "20260115", "us-east-1", "lumara"},
    {"secret-one", "20260115", "us-east-1", "lumara"},
    {"secret-one", "20260116", "us-east-1", "lumara"},
    {"secret-two", "20260116", "us-east-1", "lumara"},
    {"secret-one", "20260116", "us-east-1", "lumara"},
    {"secret-one", "20260116", "eu-west-1", "lumara"},
    {"secret-one", "20260116", "eu-west-1", "ledra"},
    // A secret that only differs past a shorter one's end, and an empty one.
    {"secret-one-and-more", "20260116", "eu-west-1", "ledra"},
    {"", "20260116", "eu-west-1", "ledra"},
    {"secret-one", "20260115", "us-east-1", "lumara"},
};

TEST_F(SigningKeyCacheTest, EveryKeyEqualsAFreshDerivation) {
    SigningKeyCache cache;
    for (const Scope& scope : kScopes) {
        const Utils::CryptoBuffer expected =
            ComputeLongLivedHash(scope.secret, scope.date, scope.region, scope.service, "test");
        // A failed derivation gives an empty key, and two empty keys could compare equal; the
        // length check rules that out first.
        ASSERT_EQ(expected.GetLength(), 32u);
        EXPECT_TRUE(cache.KeyFor(scope.secret, scope.date, scope.region, scope.service, "test") == expected)
            << scope.secret << " " << scope.date << " " << scope.region << " " << scope.service;
    }
}

// Threads asking for different scopes at once each get their own scope's key.
TEST_F(SigningKeyCacheTest, ThreadsSharingACacheGetTheirOwnScopesKey) {
    // Worked out before the threads start, and only read by them afterwards.
    std::vector<Utils::CryptoBuffer> expected;
    for (const Scope& scope : kScopes) {
        expected.push_back(ComputeLongLivedHash(scope.secret, scope.date, scope.region, scope.service, "test"));
    }
    SigningKeyCache cache;
    // One counter per thread, so the threads count without a lock and the assertions stay on the
    // main thread.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Each thread starts one scope further on, so they keep replacing each other's
                // key: with ten scopes, thread 3 in round 9 asks for scope 12 % 10 = 2.
                const std::size_t i = (t + static_cast<std::size_t>(round)) % kScopes.size();
                const Scope& scope = kScopes[i];
                if (!(cache.KeyFor(scope.secret, scope.date, scope.region, scope.service, "test") == expected[i])) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
