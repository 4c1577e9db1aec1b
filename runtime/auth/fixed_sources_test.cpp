// The sources that need no service: static and anonymous credentials, and the environment's keys.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/scoped_environment.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::ScopedVariable;

TEST(FixedSourcesTest, StaticAndAnonymousAnswerWithWhatTheyHold) {
    const auto held = std::make_shared<Credentials>("AKIDSTATIC", "secret", "token", 1234);
    const auto source = MakeStaticSource(held);
    ASSERT_TRUE(source);
    // Compares pointers: each request must give the very record that was handed in, not an equal
    // copy.
    EXPECT_EQ(FetchCredentials(*source).first, held);
    EXPECT_EQ(FetchCredentials(*source).first, held);
    EXPECT_FALSE(MakeStaticSource(nullptr));
    EXPECT_FALSE(MakeStaticSource(std::make_shared<Credentials>())) << "a failed record is not credentials";

    // Anonymous credentials are a success with error 0 although their keys are empty, which sets
    // them apart from a failed record.
    const auto anonymous = FetchCredentials(*MakeAnonymousSource());
    ASSERT_TRUE(anonymous.first);
    EXPECT_EQ(anonymous.second, 0);
    EXPECT_TRUE(anonymous.first->IsAnonymous());
    EXPECT_TRUE(anonymous.first->GetAccessKeyId().empty());
    EXPECT_TRUE(anonymous.first->GetSecretAccessKey().empty());
    EXPECT_FALSE(held->IsAnonymous());
}

TEST(FixedSourcesTest, EnvironmentKeysAreReadAtEveryRequest) {
    // Key id and secret are both needed, and an empty value counts as a missing one: "AKIDENV"
    // with the secret "" fails just as an unset key id does. Token and account are optional.
    const struct {
        std::optional<std::string> keyId, secret, token, account;
        const char* expectedKeyId;  // null: none with the invalid-environment error
    } cases[] = {
        {"AKIDENV", "secret", "token", "123456789012", "AKIDENV"},
        {"AKIDENV", "secret", std::nullopt, std::nullopt, "AKIDENV"},
        {"AKIDENV", "", "token", std::nullopt, nullptr},
        {"", "secret", std::nullopt, std::nullopt, nullptr},
        {std::nullopt, "secret", std::nullopt, std::nullopt, nullptr},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr},
    };
    // Made once, before any variable is set, so the changing results prove that the values are
    // read at the request and not at creation.
    const auto source = MakeEnvironmentSource();
    for (const auto& c : cases) {
        // The four variables stay in scope until the end of the iteration, past the request that
        // reads them.
        ScopedVariable keyId("ZURO_ACCESS_KEY_ID", c.keyId);
        ScopedVariable secret("ZURO_SECRET_ACCESS_KEY", c.secret);
        ScopedVariable token("ZURO_SESSION_TOKEN", c.token);
        ScopedVariable account("ZURO_ACCOUNT_ID", c.account);
        const auto [credentials, error] = FetchCredentials(*source);
        const std::string label = c.keyId.value_or("(unset)") + "/" + c.secret.value_or("(unset)");
        if (c.expectedKeyId == nullptr) {
            EXPECT_FALSE(credentials) << label;
            EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT) << label;
            // A failed case has no credentials to look into, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(credentials) << label;
        EXPECT_EQ(credentials->GetAccessKeyId(), c.expectedKeyId);
        EXPECT_EQ(credentials->GetSecretAccessKey(), "secret");
        // An unset token or account must read as empty text, not as an error.
        EXPECT_EQ(credentials->GetSessionToken(), c.token.value_or(""));
        EXPECT_EQ(credentials->GetAccountId(), c.account.value_or(""));
        // The environment gives no expiry, so the largest value is expected.
        EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), UINT64_MAX);
    }
}

}  // namespace
