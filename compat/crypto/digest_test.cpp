/*
 * Checks the HMAC functions against OpenSSL's own MAC interface and one fixed answer. Hmac drives
 * a whole new, update, finish, free cycle, while OneShotHmac computes the reference value; both
 * return an empty vector on failure. The remaining tests cover interleaved objects, concurrent
 * threads and an algorithm value outside the enum.
 */
#include "compat/crypto/digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct NamedAlgorithm {
    compat_crypto_digest_algorithm algorithm;
    const char* name;
};

// The enum value selects the algorithm under test; the name selects the same one in OneShotHmac
// and labels failures.
constexpr NamedAlgorithm kAlgorithms[] = {
    {COMPAT_CRYPTO_DIGEST_MD5, "MD5"},
    {COMPAT_CRYPTO_DIGEST_SHA1, "SHA1"},
    {COMPAT_CRYPTO_DIGEST_SHA256, "SHA256"},
    {COMPAT_CRYPTO_DIGEST_SHA512, "SHA512"},
};

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Hmac(compat_crypto_digest_algorithm algorithm, const Bytes& key, const Bytes& message) {
    compat_crypto_digest* hmac = compat_crypto_hmac_new(algorithm, key.data(), key.size());
    if (hmac == nullptr) return {};
    // Sized up front because finish writes exactly the digest length through a raw pointer.
    Bytes out(compat_crypto_digest_size(algorithm));
    const bool done = compat_crypto_digest_update(hmac, message.data(), message.size()) &&
                      compat_crypto_digest_finish(hmac, out.data());
    // Reached whether or not update and finish succeed, so a failed run doesn't leak the object.
    compat_crypto_digest_free(hmac);
    return done ? out : Bytes{};
}

// OpenSSL's own HMAC (its MAC interface, naming the digest), the general path ours must agree with.
Bytes OneShotHmac(const char* digest_name, const Bytes& key, const Bytes& message) {
    // An empty vector's data() may be null, which the MAC interface takes as no key supplied
    // rather than a key of length zero. This gives it a valid pointer; the length passed stays 0.
    static const unsigned char kNoKey[1] = {0};
    Bytes out(EVP_MAX_MD_SIZE);
    size_t written = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, digest_name, nullptr, key.empty() ? kNoKey : key.data(), key.size(),
                  message.data(), message.size(), out.data(), out.size(), &written) == nullptr) {
        return {};
    }
    // Cut from the largest digest size to the real one, such as 32 bytes for SHA256, so that whole
    // vectors compare equal.
    out.resize(written);
    return out;
}

// Keys around the block sizes (64 and 128 bytes), where HMAC hashes a long key before use.
std::vector<Bytes> Keys() {
    // The 65-byte key is hashed first for MD5, SHA1 and SHA256 but only padded for SHA512, whose
    // block is 128 bytes; the 131-byte key is hashed for all four.
    return {{}, FromText("key"), Bytes(64, 0x0b), Bytes(65, 0xaa), Bytes(131, 0x5c)};
}

TEST(CryptoHmac, EveryAlgorithmAndKeyLengthMatchesTheOneShotHmac) {
    // With the empty message, update returns early and the inner hash covers the padded key alone.
    const Bytes messages[] = {{}, FromText("The quick brown fox jumps over the lazy dog"), Bytes(1000, 0x36)};
    for (const auto& [algorithm, name] : kAlgorithms) {
        for (const Bytes& key : Keys()) {
            for (const Bytes& message : messages) {
                const Bytes expected = OneShotHmac(name, key, message);
                // Without this, a failure on both sides would compare two empty vectors and pass.
                ASSERT_FALSE(expected.empty()) << name;
                EXPECT_EQ(Hmac(algorithm, key, message), expected)
                    << name << " key of " << key.size() << " bytes, message of " << message.size();
            }
        }
    }
}

TEST(CryptoHmac, KnownAnswerOfAWellKnownKey) {
    // HMAC-SHA256 of the pangram under "key", as published widely.
    const Bytes mac = Hmac(COMPAT_CRYPTO_DIGEST_SHA256, FromText("key"),
                           FromText("The quick brown fox jumps over the lazy dog"));
    std::string hex;
    for (uint8_t byte : mac) {
        static const char kDigits[] = "0123456789abcdef";
        // High half first: 0xf7 becomes "f7", and a byte below 16 keeps its leading zero.
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    EXPECT_EQ(hex, "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

TEST(CryptoHmac, HmacsAliveTogetherKeepTheirOwnKeys) {
    // Two running HMACs share the fetched digest but nothing else: one signing key derived from another is
    // the common use.
    const Bytes first_key = FromText("first"), second_key = FromText("second"), message = FromText("message");
    compat_crypto_digest* first = compat_crypto_hmac_new(COMPAT_CRYPTO_DIGEST_SHA256, first_key.data(),
                                                         first_key.size());
    compat_crypto_digest* second = compat_crypto_hmac_new(COMPAT_CRYPTO_DIGEST_SHA256, second_key.data(),
                                                          second_key.size());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Bytes first_mac(32), second_mac(32);
    // The updates run in the opposite order to creation, and `first` finishes while `second` is
    // still running, so any state shared between the two would spoil a result.
    ASSERT_TRUE(compat_crypto_digest_update(second, message.data(), message.size()));
    ASSERT_TRUE(compat_crypto_digest_update(first, message.data(), message.size()));
    ASSERT_TRUE(compat_crypto_digest_finish(first, first_mac.data()));
    ASSERT_TRUE(compat_crypto_digest_finish(second, second_mac.data()));
    compat_crypto_digest_free(first);
    compat_crypto_digest_free(second);
    EXPECT_EQ(first_mac, OneShotHmac("SHA256", first_key, message));
    EXPECT_EQ(second_mac, OneShotHmac("SHA256", second_key, message));
    // An empty key after a keyed HMAC is the empty key, not the previous one.
    EXPECT_EQ(Hmac(COMPAT_CRYPTO_DIGEST_SHA256, {}, message), OneShotHmac("SHA256", {}, message));
}

TEST(CryptoHmac, ThreadsStartingHmacsAtOnceGetCorrectResults) {
    const Bytes message = FromText("signed by many threads");
    std::vector<Bytes> expected;
    // The references are computed before any thread starts and are only read afterwards. Keys are
    // 1 to 4 bytes long, so each thread expects a different MAC and a mix-up between threads
    // shows.
    for (int t = 0; t < 4; ++t) expected.push_back(OneShotHmac("SHA256", Bytes(t + 1, 0x42), message));
    // Each thread counts mismatches in its own element, so no lock is needed, and the check waits
    // until all have joined.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // OneShotHmac doesn't go through the cached digest table, so when this test runs
                // alone the threads also compete for the table's first initialisation.
                if (Hmac(COMPAT_CRYPTO_DIGEST_SHA256, Bytes(t + 1, 0x42), message) != expected[t]) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(CryptoHmac, UnknownAlgorithmGivesNoHmac) {
    const uint8_t key[1] = {1};
    // 17 lies beyond the four table entries and must be turned away before it is used as an index.
    EXPECT_EQ(compat_crypto_hmac_new(static_cast<compat_crypto_digest_algorithm>(17), key, 1), nullptr);
}

}  // namespace
