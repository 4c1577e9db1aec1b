#include "src/lib/auth/base/credentials_provider.h"

#include "sdk/core/utils/date/date_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Zuro::Auth::ZUROCredentials;
using Zuro::Utils::DateTime;

// A provider whose sign-in hands out the scripted credentials and counts its runs.
class ScriptedProvider : public CredentialsProvider {
public:
    explicit ScriptedProvider(const ConnectionSettings& settings) : CredentialsProvider(settings) {}

    ZUROCredentials GetZUROCredentials() override {
        return CachedCredentials([this] {
            ++sign_ins;
            if (fail_next) {
                fail_next = false;
                throw std::runtime_error("identity provider refused");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            ZUROCredentials credentials("AKID" + std::to_string(sign_ins.load()), secret);
            credentials.SetExpiration(DateTime::Now() + std::chrono::milliseconds(lifetime_ms));
            return credentials;
        });
    }
    void ValidateConnectionParameters() override {}

    std::string Region() const { return Settings().GetAsString("ZuroRegion"); }

    std::atomic<int> sign_ins{0};
    bool fail_next = false;
    std::string secret = "secret";
    int64_t lifetime_ms = 3600000;
    int delay_ms = 0;
};

TEST(CredentialsProvider, RenewsOnlyEmptyOrSoonExpiringCredentials) {
    ConnectionSettings settings;
    ScriptedProvider provider(settings);
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKID1");
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKID1");
    EXPECT_EQ(provider.sign_ins, 1);

    ScriptedProvider expiring(settings);
    expiring.lifetime_ms = 119000;
    expiring.GetZUROCredentials();
    expiring.GetZUROCredentials();
    EXPECT_EQ(expiring.sign_ins, 2);

    ScriptedProvider keyless(settings);
    keyless.secret.clear();
    keyless.GetZUROCredentials();
    keyless.GetZUROCredentials();
    EXPECT_EQ(keyless.sign_ins, 2);
}

TEST(CredentialsProvider, TheExpiryTestsAtTheirEdges) {
    ZUROCredentials credentials("AKID", "secret");
    credentials.SetExpiration(DateTime::Now() + std::chrono::milliseconds(125000));
    EXPECT_FALSE(CredentialsProvider::IsCredentialExpiringSoon(credentials));
    credentials.SetExpiration(DateTime::Now() + std::chrono::milliseconds(119000));
    EXPECT_TRUE(CredentialsProvider::IsCredentialExpiringSoon(credentials));
    credentials.SetExpiration(DateTime::Now() - std::chrono::milliseconds(1000));
    EXPECT_TRUE(CredentialsProvider::IsCredentialExpiringSoon(credentials));
    EXPECT_FALSE(CredentialsProvider::IsCredentialExpiringSoon(ZUROCredentials("AKID", "secret")));
    EXPECT_TRUE(CredentialsProvider::IsCredentialEmpty(ZUROCredentials("", "secret")));
    EXPECT_FALSE(CredentialsProvider::IsCredentialEmpty(ZUROCredentials("AKID", "secret")));
}

TEST(CredentialsProvider, TheRenewalWindowEndsAtExactlyTwoMinutesInWholeMilliseconds) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    const std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    const struct {
        nanoseconds left;
        bool renewed;
    } cases[] = {
        {milliseconds(120000), false},
        {milliseconds(120000) + nanoseconds(900), false},
        {milliseconds(120001), false},
        // Less than a whole millisecond short of two minutes counts as 119999 ms.
        {milliseconds(120000) - nanoseconds(100), true},
        {milliseconds(119999), true},
        {nanoseconds(0), true},
        {milliseconds(-5000), true},
    };
    for (const auto& entry : cases) {
        ZUROCredentials credentials("AKID", "secret");
        credentials.SetExpiration(DateTime(now + entry.left));
        EXPECT_EQ(CredentialsProvider::IsCredentialExpiringSoon(credentials, DateTime(now)), entry.renewed)
            << entry.left.count() << " ns left";
    }
}

TEST(CredentialsProvider, AFailedSignInIsTriedAgainByTheNextCall) {
    ConnectionSettings settings;
    ScriptedProvider provider(settings);
    provider.fail_next = true;
    EXPECT_THROW(provider.GetZUROCredentials(), std::runtime_error);
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKID2");
}

TEST(CredentialsProvider, ConcurrentCallersShareOneSignIn) {
    ConnectionSettings settings;
    ScriptedProvider provider(settings);
    provider.delay_ms = 20;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&provider] { provider.GetZUROCredentials(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(provider.sign_ins, 1);
}

TEST(CredentialsProvider, KeepsTheSettingsItWasBuiltWith) {
    ConnectionSettings settings;
    settings.Set("ZuroRegion", "eu-west-1");
    ScriptedProvider provider(settings);
    settings.Set("ZuroRegion", "us-east-2");
    EXPECT_EQ(provider.Region(), "eu-west-1");
}

}  // namespace
