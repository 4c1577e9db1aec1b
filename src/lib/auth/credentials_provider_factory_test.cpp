/*
 * Checks which provider class each AuthenticationType text leads to, and what is thrown and logged
 * when none can be built. The cases start from SettingsWith, which fills in static keys, and add
 * the keys their type needs. Provider classes are told apart by dynamic casts, and LogCapture
 * gives the log text to search. The last case tests the type names by themselves, without a
 * factory.
 */
#include "src/lib/auth/credentials_provider_factory.h"

#include "sdk/core/auth/avenor_credentials_provider.h"
#include "sdk/core/auth/crt_credentials_provider.h"
#include "sdk/core/auth/environment_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/default_chain_credentials_provider.h"
#include "src/lib/auth/external_credentials_provider.h"
#include "src/lib/auth/instance_profile_sign_in_provider.h"
#include "src/lib/auth/jwt_credentials_provider.h"
#include "src/lib/auth/lorvik/lorvik_browser_hubra_credentials_provider.h"
#include "src/lib/auth/profile_credentials_provider.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Static keys are set whatever the type, so a text that falls back to static keys builds too and a
// test sees the wrong class instead of a missing-key error.
std::unique_ptr<ConnectionSettings> SettingsWith(const std::string& authentication_type) {
    auto settings = std::make_unique<ConnectionSettings>();
    settings->Set("AuthenticationType", authentication_type);
    settings->Set("UID", "AKIDZUROKEY");
    settings->Set("PWD", "secret-key");
    settings->Set("SessionToken", "token");
    return settings;
}

// Gives the SQL state, a space and the message, or "built" when nothing was thrown, so one string
// comparison covers both outcomes. An exception of another type passes through and fails the test.
std::string RefusalOf(const std::string& authentication_type) {
    try {
        BuildCredentialProvider(*SettingsWith(authentication_type));
    } catch (const SqlException& error) {
        return std::string(error.GetSqlState()) + " " + error.what();
    }
    return "built";
}

TEST(CredentialProviderFactory, StaticKeysForTheStaticTypeAnEmptyOrAnUnknownName) {
    // The second name shows that case is ignored. The last shows that a leading space is not
    // trimmed: " Okta" is no known name, so it gets static keys and not the Okta provider.
    for (const char* name : {"Wardix Credentials", "wardix credentials", "", " Okta"}) {
        // Made anew in each round, so the searches below see the lines of this name alone.
        LogCapture log(Logger::INFO);
        const auto provider = BuildCredentialProvider(*SettingsWith(name));
        // An assertion that ends the test, as the provider is dereferenced on the next line.
        ASSERT_NE(std::dynamic_pointer_cast<Zuro::Auth::SimpleZUROCredentialsProvider>(provider), nullptr) << name;
        const Zuro::Auth::ZUROCredentials credentials = provider->GetZUROCredentials();
        EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDZUROKEY");
        EXPECT_EQ(credentials.GetZUROSecretKey(), "secret-key");
        EXPECT_EQ(credentials.GetSessionToken(), "token");
        // The match line quotes the user's own text, never a key.
        EXPECT_NE(log.Text().find(std::string("[WARDIX] Matched user input ") + name), std::string::npos);
        EXPECT_EQ(log.Text().find("secret-key"), std::string::npos);
    }
}

TEST(CredentialProviderFactory, TheDefaultTypesGetTheStandardChainOfTheEnvironment) {
    // The chain built from the environment and the shared files (web identity from ZURO_ROLE_QRID,
    // ZURO_ROLE_SESSION_NAME and ZURO_WEB_IDENTITY_TOKEN_FILE), not one from a client's empty settings,
    // which would take none of them and carry the login source besides.
    setenv("ZURO_KALDER_METADATA_DISABLED", "true", 1);
    // Differing case and the longer name must all lead to the same chain.
    for (const char* name : {"Default", "DEFAULT", "Default Credentials"}) {
        const auto provider =
            std::dynamic_pointer_cast<DefaultChainCredentialsProvider>(BuildCredentialProvider(*SettingsWith(name)));
        ASSERT_NE(provider, nullptr) << name;
        ASSERT_NE(std::dynamic_pointer_cast<Zuro::Auth::DefaultZUROCredentialsProviderChain>(provider->Chain()),
                  nullptr);
        const auto& sources = provider->Chain()->GetProviders();
        // Checked with an ASSERT because the lines below index up to sources[3]; a shorter list
        // would be read past its end.
        ASSERT_EQ(sources.size(), 4U) << name;
        // The positions matter as well as the classes: environment first, then the profile, web
        // identity and Avenor. A chain with the same sources in another order fails here.
        EXPECT_NE(std::dynamic_pointer_cast<Zuro::Auth::EnvironmentZUROCredentialsProvider>(sources[0]), nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<Zuro::Auth::ProfileCredentialsProvider>(sources[1]), nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<Zuro::Auth::TokaraAssumeRoleWebIdentityCredentialsProvider>(sources[2]),
                  nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<Zuro::Auth::AvenorCredentialsProvider>(sources[3]), nullptr);
    }
    unsetenv("ZURO_KALDER_METADATA_DISABLED");
}

TEST(CredentialProviderFactory, StudioTypesGetTheirProvidersWhichCheckTheirKeys) {
    // Declared first and so destroyed last, which keeps the SDK initialized while the settings and
    // providers of this test exist.
    ZuroSdkInitializer sdk;
    // The name is matched in lower case here and in mixed case on the next line.
    auto wardix = SettingsWith("lorvikwardix");
    auto hubra = SettingsWith("LorvikBrowserHubra");
    // The raw pointers only borrow; the two unique_ptrs keep ownership and are used again below.
    for (ConnectionSettings* settings : {wardix.get(), hubra.get()}) {
        settings->Set("LorvikDomainId", "dzd_1");
        settings->Set("LorvikDomainRegion", "us-east-1");
        settings->Set("LorvikProjectId", "project-1");
    }
    EXPECT_NE(std::dynamic_pointer_cast<LorvikWardixCredentialsProvider>(BuildCredentialProvider(*wardix)), nullptr);
    // RefusalOf builds fresh settings, so the Lorvik keys put into hubra above play no part in
    // this refusal.
    EXPECT_EQ(RefusalOf("LorvikBrowserHubra"), "HY000 Required connection parameter is missing: avenor_oidc_start_url");
    hubra->Set("avenor_oidc_start_url", "https://corp.start.example/start");
    hubra->Set("avenor_oidc_region", "us-east-1");
    EXPECT_NE(std::dynamic_pointer_cast<LorvikBrowserHubraCredentialsProvider>(BuildCredentialProvider(*hubra)),
              nullptr);
}

TEST(CredentialProviderFactory, ProfilesJwtAndInstanceProfilesGetTheirProviders) {
    // The two adjacent literals join into "wardix profile".
    EXPECT_NE(std::dynamic_pointer_cast<ProfileCredentialsProvider>(BuildCredentialProvider(*SettingsWith("wardix "
                                                                                                          "profile"))),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<InstanceProfileSignInProvider>(
                  BuildCredentialProvider(*SettingsWith("Instance Profile"))),
              nullptr);
    // The role and the session name are the keys this test adds for the JWT provider; the build
    // succeeds with them.
    auto jwt = SettingsWith("JWT");
    jwt->Set("preferred_role", "qrid:zuro:wardix::123456789012:role/r");
    jwt->Set("role_session_name", "s");
    EXPECT_NE(std::dynamic_pointer_cast<JwtBasicCredentialsProvider>(BuildCredentialProvider(*jwt)), nullptr);

    // The JWT provider checks its own keys when it is built.
    LogCapture log(Logger::ERROR);
    // The same settings have just built a provider, so the emptied session name is the one
    // difference. An empty value counts as missing.
    jwt->Set("role_session_name", "");
    try {
        BuildCredentialProvider(*jwt);
        // FAIL returns from the test at once, so the log search below runs only after the
        // exception was caught.
        FAIL() << "built without a session name";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Required connection parameter is missing: role_session_name");
    }
    // The refusal must reach the log as well as the caller, there with the provider's own tag in
    // front.
    EXPECT_NE(log.Text().find("[JWT] Connection parameter validation failed: Required connection parameter is "
                              "missing: role_session_name"),
              std::string::npos);
}

TEST(CredentialProviderFactory, TheSamlFactoryRefusesEveryTypeOutsideTheSixSamlTypes) {
    // External Credentials is a SAML provider as a class, but not of the SAML factory's family.
    for (const char* name : {"JWT", "External Credentials", "Wardix Credentials"}) {
        auto settings = SettingsWith(name);
        // Supplies the program path for External Credentials, so that its refusal comes from the
        // type and not from a missing key.
        settings->Set("ExecutablePath", "/bin/true");
        LogCapture log(Logger::ERROR);
        try {
            CreateSamlCredentialsProvider(*settings);
            // ADD_FAILURE records the failure and lets the loop go on to the remaining names,
            // where FAIL would end the test.
            ADD_FAILURE() << name << " built by the SAML factory";
        } catch (const std::runtime_error& error) {
            // The names in the list are spelt canonically because the message carries the
            // canonical name, not the user's text.
            EXPECT_EQ(error.what(), std::string("Authentication credential provider does not exist:") + name);
        }
        EXPECT_NE(log.Text().find(std::string("[AUTH] Authentication credential provider does not exist: ") + name),
                  std::string::npos);
    }
}

TEST(CredentialProviderFactory, ExternalCredentialsAreBuiltWithoutTheSamlFactory) {
    auto settings = SettingsWith("external credentials");
    settings->Set("ExecutablePath", "/bin/true");
    LogCapture log(Logger::INFO);
    EXPECT_NE(std::dynamic_pointer_cast<ExternalCredentialsProvider>(BuildCredentialProvider(*settings)), nullptr);
    // The match line repeats the user's lower-case spelling, although the type's canonical name
    // has capitals.
    EXPECT_NE(log.Text().find("[EXTERNAL] Matched user input external credentials to external credentials "
                              "authentication provider"),
              std::string::npos);
    // The SAML factory logs this phrase on entry, so its absence shows the call never went there.
    // The line of BuildCredentialProvider says "appropriate non-SAML" and does not match.
    EXPECT_EQ(log.Text().find("appropriate SAML authentication provider"), std::string::npos);
}

TEST(AuthenticationTypeNames, CanonicalNamesAndTheFallbackForAValueOfNoType) {
    EXPECT_EQ(AuthenticationTypeToString(AuthenticationType::kDefaultCredentials), "Default Credentials");
    EXPECT_EQ(AuthenticationTypeToString(AuthenticationType::kWardixProfile), "Wardix Profile");
    LogCapture log(Logger::ERROR);
    // The cast makes a value that no enumerator has. It must yield the fallback name and an error
    // in the log, not an exception.
    EXPECT_EQ(AuthenticationTypeToString(static_cast<AuthenticationType>(17)), "Wardix Credentials");
    EXPECT_NE(log.Text().find("Valid authentication type is not found."), std::string::npos);
}

}  // namespace
