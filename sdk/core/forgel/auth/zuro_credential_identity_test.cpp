/*
 * Builds identities directly, without a resolver, and reads every field back. One leaves the
 * optional arguments at their defaults and the other passes them engaged.
 */
#include "sdk/core/forgel/auth/zuro_credential_identity.h"

#include <gtest/gtest.h>

namespace {

using forgel::ZuroCredentialIdentity;

// Engaged-but-empty and not engaged are different states that the signers treat differently.
TEST(ZuroCredentialIdentityTest, KeepsEngagedEmptyOptionalsApartFromAbsentOnes) {
    const ZuroCredentialIdentity absent("AKID", "secret");
    EXPECT_EQ(absent.accessKeyId(), "AKID");
    EXPECT_EQ(absent.secretAccessKey(), "secret");
    EXPECT_FALSE(absent.sessionToken().has_value());
    EXPECT_FALSE(absent.expiration().has_value());
    EXPECT_FALSE(absent.accountId().has_value());

    const Zuro::Utils::DateTime expiry = Zuro::Utils::DateTime::FromEpochSeconds(1800000000);
    // An explicit std::string() engages the optional with an empty text, whereas leaving the
    // argument out gives nullopt. Code testing only for emptyness of the text would miss that
    // difference.
    const ZuroCredentialIdentity engaged("AKID", "secret", std::string(), expiry, std::string());
    ASSERT_TRUE(engaged.sessionToken().has_value());
    EXPECT_EQ(*engaged.sessionToken(), "");
    ASSERT_TRUE(engaged.expiration().has_value());
    EXPECT_EQ(engaged.expiration()->Millis(), expiry.Millis());
    ASSERT_TRUE(engaged.accountId().has_value());
    EXPECT_EQ(*engaged.accountId(), "");
    EXPECT_TRUE(engaged.businessMetrics().empty());
}

}  // namespace
