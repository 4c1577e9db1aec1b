/*
 * Checks the UUID text layout and the version and variant digits from both random sources. The
 * secure source is tried before InitCrypto, where it must yield nothing, and again between
 * InitCrypto and CleanupCrypto.
 */
#include "sdk/core/utils/uuid.h"

#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(UUID, TextFormAndRandomVersionFour) {
    std::array<uint8_t, 16> bytes{};
    for (uint8_t i = 0; i < 16; ++i) bytes[i] = i;
    EXPECT_EQ(Zuro::Utils::UUID(bytes).ToString(), "00010203-0405-0607-0809-0A0B0C0D0E0F");
    EXPECT_FALSE(Zuro::Utils::UUID::RandomUUID().has_value());  // before crypto start-up
    Zuro::Utils::Crypto::InitCrypto();
    for (int i = 0; i < 20; ++i) {
        const auto uuid = Zuro::Utils::UUID::RandomUUID();
        ASSERT_TRUE(uuid.has_value());
        const std::string text = uuid->ToString();
        // Six bytes make 12 digits and two hyphens precede byte 6, so its high digit, the version,
        // is at index 14; byte 8 starts at 19.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    }
    Zuro::Utils::Crypto::CleanupCrypto();
}

TEST(UUID, PseudoRandomIsVersionFourWithoutCryptoStartUp) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string text = Zuro::Utils::UUID::PseudoRandomUUID().ToString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    // The set drops duplicates, so a size of 50 means no value was repeated.
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
