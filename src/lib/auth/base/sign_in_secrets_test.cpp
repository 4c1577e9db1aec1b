#include "src/lib/auth/base/sign_in_secrets.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/secrets/live_secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keys a sign-in obtained stay masked while it holds them, but for the access key id: it names the keys and
// is no secret, so that the log can tell which identity signed.
TEST(SignInSecrets, KeysHeldMaskTheSecretKeyAndTokenButNotTheAccessKeyId) {
    const std::string text = "key AKIDSIGNINHOLDTEST secret sign-in-held-secret-key token sign-in-held-session-token";
    SignInSecrets held;
    {
        const Zuro::Auth::ZUROCredentials credentials("AKIDSIGNINHOLDTEST", "sign-in-held-secret-key",
                                                      "sign-in-held-session-token");
        held.Hold(credentials);
    }
    const std::string shown = Zuro::Utils::Secrets::Masked(text);
    EXPECT_NE(shown.find("AKIDSIGNINHOLDTEST"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("sign-in-held-secret-key"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("sign-in-held-session-token"), std::string::npos) << shown;

    held.Release();
    EXPECT_EQ(Zuro::Utils::Secrets::Masked(text), text);
}

}  // namespace
