// The secret key and session token of a credentials value leave no copy behind in memory the value still
// holds: scrubbing zeroes the whole allocation, also what a shorter later value left unused.
#include "sdk/core/auth/zuro_credentials.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Zuro::Auth::ScrubString;
using Zuro::Auth::ZUROCredentials;

// True when the buffer, read up to its capacity, holds only zero bytes. Only for a buffer the string still
// owns (scrubbing clears the text but keeps the allocation).
bool AllZero(const char* buffer, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity; ++i) {
        if (buffer[i] != '\0') return false;
    }
    return true;
}

TEST(ZUROCredentialsScrub, TheWholeAllocationIsZeroedNotOnlyTheTextInUse) {
    std::string secret(64, 's');
    secret = "short";  // the first 64 bytes are still in the allocation
    const char* buffer = secret.data();
    const std::size_t capacity = secret.capacity();
    ASSERT_GE(capacity, 64U);
    ScrubString(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), buffer);
    EXPECT_TRUE(AllZero(buffer, capacity));
}

TEST(ZUROCredentialsScrub, ReplacingOrScrubbingCredentialsZeroesTheOldSecretAndToken) {
    ZUROCredentials credentials("AKIDOLD", std::string(48, 'k'), std::string(96, 't'));
    const char* secret = credentials.GetZUROSecretKey().data();
    const std::size_t secretCapacity = credentials.GetZUROSecretKey().capacity();
    const char* token = credentials.GetSessionToken().data();
    const std::size_t tokenCapacity = credentials.GetSessionToken().capacity();

    // A shorter value copied over the old one reuses its allocation: the old tail must not survive.
    const ZUROCredentials replacement("AKIDNEW", "new", "tok");
    credentials = replacement;
    ASSERT_EQ(credentials.GetZUROSecretKey().data(), secret);
    EXPECT_EQ(credentials.GetZUROSecretKey(), "new");
    EXPECT_TRUE(AllZero(secret + 4, secretCapacity - 4));

    credentials.Scrub();
    EXPECT_TRUE(credentials.GetZUROSecretKey().empty());
    EXPECT_TRUE(credentials.GetSessionToken().empty());
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDNEW") << "the key id is no secret";
    ASSERT_EQ(credentials.GetSessionToken().data(), token);
    EXPECT_TRUE(AllZero(secret, secretCapacity));
    EXPECT_TRUE(AllZero(token, tokenCapacity));
}

TEST(ZUROCredentialsScrub, AMovedFromValueKeepsNoSecret) {
    ZUROCredentials from("AKID", "moved-secret", "moved-token");
    ZUROCredentials to(std::move(from));
    EXPECT_EQ(to.GetZUROSecretKey(), "moved-secret");
    EXPECT_TRUE(from.GetZUROSecretKey().empty());
    EXPECT_TRUE(from.GetSessionToken().empty());
    EXPECT_FALSE(from.HasAnyKey());
}

}  // namespace
