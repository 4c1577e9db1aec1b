/*
 * Checks what each resolver makes of the same credentials and which provider it asks on the way.
 * CountingProvider hands out fixed credentials and counts the calls, while ExpectIdentity performs
 * one fetch and compares the whole identity with the shared key, secret and expiry. The second
 * test also installs a process-wide chain factory, which it takes out again before trying the
 * standard chain.
 */
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/forgel/auth/default_identity_resolver.h"

#include <gtest/gtest.h>

namespace {

using namespace forgel;
using Zuro::Auth::ZUROCredentials;

// Counts fetches so a test can tell which provider a resolver asked.
class CountingProvider : public Zuro::Auth::ZUROCredentialsProvider {
public:
    explicit CountingProvider(ZUROCredentials credentials) : m_credentials(std::move(credentials)) {}
    ZUROCredentials GetZUROCredentials() override {
        ++fetches;
        return m_credentials;
    }
    int fetches = 0;

private:
    ZUROCredentials m_credentials;
};

// Token and account id are left unset, so their getters feed the resolvers empty texts. The expiry
// must match the number ExpectIdentity compares with.
ZUROCredentials KeysWithoutTokenOrAccount() {
    ZUROCredentials credentials("AKID", "secret");
    credentials.SetExpiration(Zuro::Utils::DateTime::FromEpochSeconds(1800000000));
    return credentials;
}

struct Expected {
    std::optional<std::string> sessionToken;
    std::optional<std::string> accountId;
};

// Each call fetches exactly once, which the fetch counts in the tests rely on. A failed ASSERT
// leaves only this helper, and the test itself carries on.
void ExpectIdentity(IdentityResolverBase<ZuroCredentialIdentityBase>& resolver, const Expected& expected) {
    auto outcome = resolver.fetchIdentity({}, {});
    ASSERT_TRUE(outcome.IsSuccess());
    const ZuroCredentialIdentityBase& identity = *outcome.GetResult();
    EXPECT_EQ(identity.accessKeyId(), "AKID");
    EXPECT_EQ(identity.secretAccessKey(), "secret");
    EXPECT_EQ(identity.sessionToken(), expected.sessionToken);
    EXPECT_EQ(identity.accountId(), expected.accountId);
    ASSERT_TRUE(identity.expiration().has_value());
    EXPECT_EQ(identity.expiration()->Seconds(), 1800000000);
    EXPECT_TRUE(identity.businessMetrics().empty());
}

// Which optional fields are engaged for empty texts differs by resolver; the signers build different
// credentials from the two states.
TEST(ZuroCredentialIdentityResolverTest, EngagesEmptyTextsOnlyForTheProviderResolver) {
    // Both provider-backed resolvers share this one provider, so its counter ends at 2, one fetch
    // from each; the simple resolver holds its own copy and adds none.
    const auto provider = std::make_shared<CountingProvider>(KeysWithoutTokenOrAccount());
    DefaultZuroCredentialIdentityResolver chainResolver(provider);
    ZuroCredentialsProviderIdentityResolver providerResolver(provider);
    SimpleZuroCredentialIdentityResolver simpleResolver(KeysWithoutTokenOrAccount());

    ExpectIdentity(chainResolver, {std::nullopt, std::nullopt});
    ExpectIdentity(providerResolver, {std::string(), std::string()});
    ExpectIdentity(simpleResolver, {std::nullopt, std::nullopt});
    EXPECT_EQ(provider->fetches, 2);

    // With the token and account id filled in, the simple resolver must pass both through as
    // engaged values.
    ZUROCredentials full("AKID", "secret", "token");
    full.SetAccountId("123456789012");
    full.SetExpiration(Zuro::Utils::DateTime::FromEpochSeconds(1800000000));
    SimpleZuroCredentialIdentityResolver fullResolver(full);
    ExpectIdentity(fullResolver, {std::string("token"), std::string("123456789012")});
    // The held credentials stay intact for the next call.
    ExpectIdentity(fullResolver, {std::string("token"), std::string("123456789012")});
}

TEST(ZuroCredentialIdentityResolverTest, DefaultResolversGetAChainEachFromTheInstalledFactory) {
    std::vector<std::shared_ptr<CountingProvider>> made;
    // The lambda holds made by reference, so it must not stay installed after this test ends;
    // resetting the factory to null below takes care of that.
    SetDefaultCredentialsChainFactory([&made](const Zuro::Client::CredentialProviderConfiguration& settings) {
        EXPECT_EQ(settings.profile, "analytics");
        // Kept as CountingProvider pointers so the counters stay readable after the resolvers take
        // them through the base type.
        made.push_back(std::make_shared<CountingProvider>(KeysWithoutTokenOrAccount()));
        return made.back();
    });
    Zuro::Client::CredentialProviderConfiguration settings;
    settings.profile = "analytics";
    const auto sigv4Resolver = CreateDefaultIdentityResolver(settings);
    const auto sigv4aResolver = CreateDefaultIdentityResolver(settings);
    // One chain per created resolver, not a shared one: two calls to CreateDefaultIdentityResolver
    // leave two providers in made.
    ASSERT_EQ(made.size(), 2U);
    ExpectIdentity(*sigv4Resolver, {std::nullopt, std::nullopt});
    // Fetching through the first resolver reaches only the first provider, so the second counter
    // is still 0.
    EXPECT_EQ(made[0]->fetches, 1);
    EXPECT_EQ(made[1]->fetches, 0);

    // The standard chain finding nothing leaves nothing to sign with: an empty identity, so requests go out
    // unsigned.
    SetDefaultCredentialsChainFactory(nullptr);
    Zuro::Client::Testing::ScopedEnvironment environment;
    environment.Set("ZURO_KALDER_METADATA_DISABLED", "true");
    // The resolver is not kept; the identity owns copies of its texts and can be read after this
    // statement.
    auto outcome = CreateDefaultIdentityResolver(settings)->fetchIdentity({}, {});
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult()->accessKeyId(), "");
    EXPECT_EQ(outcome.GetResult()->secretAccessKey(), "");
}

}  // namespace
