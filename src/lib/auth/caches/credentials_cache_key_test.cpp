/*
 * Checks the key's exact text for empty secrets, that secrets do not show in it, and that changing
 * either one changes it.
 */
#include "src/lib/auth/caches/credentials_cache_key.h"

#include <gtest/gtest.h>

namespace {

TEST(CredentialsCacheKey, HashesTheSecretsAndKeepsTheKeyId) {
    // FNV-1a of "\n" alone: the empty secret and token leave only the separator.
    EXPECT_EQ(BuildCredentialsCacheKey("AKID", "", ""), "AKID\n12638164110811449565");
    const std::string key = BuildCredentialsCacheKey("AKID", "secret", "token");
    EXPECT_EQ(key.rfind("AKID\n", 0), 0u);
    EXPECT_EQ(key.find("secret"), std::string::npos);
    EXPECT_EQ(key.find("token"), std::string::npos);
    EXPECT_NE(key, BuildCredentialsCacheKey("AKID", "secret", "token2"));
    EXPECT_NE(key, BuildCredentialsCacheKey("AKID", "secret2", "token"));
    // Both pairs join to "abc"; only the separator in the hash tells them apart.
    EXPECT_NE(BuildCredentialsCacheKey("AKID", "ab", "c"), BuildCredentialsCacheKey("AKID", "a", "bc"));
}

}  // namespace
