// The secret key and session token of a credentials value leave no copy behind in memory the value still
// holds: scrubbing zeroes the whole allocation, also what a shorter later value left unused.
#include "sdk/core/auth/zuro_credentials.h"

#include "sdk/core/auth/environment_credentials_provider.h"
#include "sdk/core/utils/secrets/live_secrets.h"

#include <gtest/gtest.h>

#include <stdlib.h>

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

// Whichever source made a credentials value, its secret key and session token are masked wherever a line or
// a message quotes them, in any form, for as long as any copy holds them, and no longer; the key id is shown.
constexpr char kHeldSecret[] = "zc-held-secret/+=&9";
constexpr char kHeldToken[] = "zc-held-token/+=&'<7";
const std::string kQuote = std::string("key AKIDHELDTEST secret ") + kHeldSecret + " token zc-held-token%2F%2B%3D%26%27%3C7";

std::string Shown() {
    return Zuro::Utils::Secrets::Masked(kQuote);
}

TEST(ZUROCredentialsHeld, SecretsStayMaskedWhileAnyCopyHoldsThem) {
    const std::string masked = "key AKIDHELDTEST secret ***** token *****";
    ASSERT_EQ(kQuote, Shown());
    {
        ZUROCredentials original("AKIDHELDTEST", kHeldSecret, kHeldToken);
        EXPECT_EQ(masked, Shown());
        ZUROCredentials copied(original);
        ZUROCredentials moved(std::move(original));
        ZUROCredentials assigned("AKIDOTHER", "zc-other-secret-1", "zc-other-token-1");
        assigned = copied;
        copied.Scrub();
        copied = ZUROCredentials();
        EXPECT_EQ(masked, Shown()) << "moved and assigned still hold them";
        moved = ZUROCredentials();
        EXPECT_EQ(masked, Shown()) << "assigned still holds them";
        assigned.SetZUROSecretKey("zc-replaced-secret-2");
        assigned.SetSessionToken("zc-replaced-token-2");
        EXPECT_EQ(kQuote, Shown()) << "no value holds them now";
        EXPECT_EQ("*****", Zuro::Utils::Secrets::Masked("zc-replaced-token-2"));
    }
    EXPECT_EQ("zc-replaced-token-2", Zuro::Utils::Secrets::Masked("zc-replaced-token-2"));
}

// The environment is read again on every call and nothing is answered from a cache; the keys last read stay
// held by the provider, so that a refusal quoting them after their request is gone is masked too.
TEST(ZUROCredentialsHeld, TheEnvironmentProviderHoldsTheKeysItLastRead) {
    ASSERT_EQ(0, setenv("ZURO_ACCESS_KEY_ID", "AKIDHELDTEST", 1));
    ASSERT_EQ(0, setenv("ZURO_SECRET_ACCESS_KEY", kHeldSecret, 1));
    ASSERT_EQ(0, setenv("ZURO_SESSION_TOKEN", kHeldToken, 1));
    {
        Zuro::Auth::EnvironmentZUROCredentialsProvider provider;
        EXPECT_EQ(kHeldToken, provider.GetZUROCredentials().GetSessionToken());
        EXPECT_EQ("key AKIDHELDTEST secret ***** token *****", Shown());
        ASSERT_EQ(0, setenv("ZURO_SESSION_TOKEN", "zc-next-token-3", 1));
        EXPECT_EQ("zc-next-token-3", provider.GetZUROCredentials().GetSessionToken());
        EXPECT_EQ("*****", Zuro::Utils::Secrets::Masked("zc-next-token-3"));
    }
    EXPECT_EQ(kQuote, Shown());
    for (const char* name : {"ZURO_ACCESS_KEY_ID", "ZURO_SECRET_ACCESS_KEY", "ZURO_SESSION_TOKEN"}) unsetenv(name);
}

}  // namespace
