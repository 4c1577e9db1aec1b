#include "src/lib/auth/base/connection_parameter_validation.h"

#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string FailureOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const SqlException& error) {
        EXPECT_EQ("HY000", error.GetSqlState());
        return error.what();
    }
    return {};
}

TEST(EndpointOverrides, AreCheckedAndStoredInTheirNormalForm) {
    struct Case {
        const char* value;
        const char* stored;  // null: refused
    };
    const Case cases[] = {
        {"lumara.example:8443/base?x=1", "https://lumara.example:8443/base?x=1"},
        {"HTTPS://Lumara.Example/Path", "https://Lumara.Example/Path"},
        {"https://user:pw@host.example", "https://user:pw@host.example"},
        {"https://[::1]:443", "https://[::1]:443"},
        {"http://lumara.example", nullptr},
        {"lumara.example:84a3", nullptr},
        {"https://[]:443", nullptr},
        {"lumara.example:", nullptr},
        {":443", nullptr},
        {"https://lumara example", nullptr},
        {"ftp://lumara.example", nullptr},
    };
    for (const Case& test : cases) {
        ConnectionSettings settings;
        settings.Set("LedraEndpointOverride", test.value);
        const std::string failure = FailureOf([&] { ValidateAndNormalizeEndpointOverrides(settings); });
        if (test.stored == nullptr) {
            EXPECT_EQ("LedraEndpointOverride must be a valid https endpoint.", failure) << test.value;
            EXPECT_EQ(test.value, settings.GetAsString("LedraEndpointOverride"));
        } else {
            EXPECT_EQ("", failure) << test.value;
            EXPECT_EQ(test.stored, settings.GetAsString("LedraEndpointOverride"));
        }
    }
}

TEST(EndpointOverrides, OverridesBeforeTheFailingOneAreAlreadyRewritten) {
    ConnectionSettings settings;
    settings.Set("EndpointOverride", "query.example");
    settings.Set("LedraEndpointOverride", "http://catalog.example");
    settings.Set("LorvikEndpointOverride", "studio.example");
    EXPECT_EQ("LedraEndpointOverride must be a valid https endpoint.",
              FailureOf([&] { ValidateAndNormalizeEndpointOverrides(settings); }));
    EXPECT_EQ("https://query.example", settings.GetAsString("EndpointOverride"));
    EXPECT_EQ("studio.example", settings.GetAsString("LorvikEndpointOverride"));
}

TEST(RequiredParameters, FollowTheAuthenticationTypeAndAreLookedUpInOrder) {
    struct Case {
        SettingsMap pairs;
        std::optional<std::string> missing;
    };
    const Case cases[] = {
        {{{"UID", "u"}, {"PWD", "p"}}, "ZuroRegion"},
        {{{"ZuroRegion", "r"}, {"UID", "u"}}, "PWD"},
        {{{"ZuroRegion", "r"}, {"UID", "u"}, {"PWD", " "}}, std::nullopt},
        {{{"ZuroRegion", "r"}, {"UID", "u"}, {"PWD", ""}}, "PWD"},
        {{{"ZuroRegion", "r"}, {"AuthenticationType", "oKtA"}, {"UID", "u"}, {"PWD", "p"}, {"idp_host", "h"}},
         "idp_port"},
        {{{"ZuroRegion", "r"}, {"AuthenticationType", "BrowserSAML"}}, std::nullopt},
        {{{"ZuroRegion", "r"}, {"AuthenticationType", "Kerberos"}}, "UID"},
        {{{"ZuroRegion", "r"}, {"AuthenticationType", "Instance Profile"}}, std::nullopt},
    };
    for (const Case& test : cases) {
        ConnectionSettings settings(test.pairs, {});
        const auto missing = FindMissingRequiredParameter(settings);
        if (test.missing) {
            EXPECT_EQ("Required connection parameter is missing: " + *test.missing, missing.value_or(""));
        } else {
            EXPECT_EQ(std::nullopt, missing);
        }
        EXPECT_EQ(test.missing.has_value(), IsRequiredParameterMissing(settings));
    }
}

TEST(BrowseConnectString, ListsTheRegionTheTypesKeysThenTheOptionalOnes) {
    ConnectionSettings wardix;
    const std::string text = BuildBrowseConnectString(wardix);
    EXPECT_EQ(0u, text.find("ZuroRegion:ZuroRegion=?;PWD:PWD=?;UID:UID=?;*AccessRoleQrid:AccessRoleQrid=?;"));
    EXPECT_TRUE(text.ends_with("*UseSingleCatalogAndSchema:UseSingleCatalogAndSchema=?;*Workgroup:Workgroup=?;"));

    ConnectionSettings adfs({{"AuthenticationType", "ADFS"}}, {});
    EXPECT_EQ(0u, BuildBrowseConnectString(adfs).find(
                      "ZuroRegion:ZuroRegion=?;idp_host:idp_host=?;idp_port:idp_port=?;*AccessRoleQrid:"));
    ConnectionSettings saml({{"AuthenticationType", "BrowserSAML"}}, {});
    EXPECT_EQ(0u, BuildBrowseConnectString(saml).find("ZuroRegion:ZuroRegion=?;*AccessRoleQrid:"));
}

TEST(ValueChecks, RefuseWhatNoSettingMeans) {
    ConnectionSettings settings;
    EXPECT_EQ("", FailureOf([&] { ValidateAuthenticationType(settings); }));
    settings.Set("AuthenticationType", "");
    EXPECT_EQ("", FailureOf([&] { ValidateAuthenticationType(settings); }));
    settings.Set("AuthenticationType", " Okta");
    EXPECT_EQ(0u, FailureOf([&] {
                      ValidateAuthenticationType(settings);
                  }).find("Unsupported AuthenticationType value ' Okta'. Supported values: Wardix Credentials, "));

    for (const char* value : {"true", "01", "", "2"}) {
        settings.Set("UseSingleCatalogAndSchema", value);
        EXPECT_EQ("UseSingleCatalogAndSchema must be 0 (disabled) or 1 (enabled).",
                  FailureOf([&] { ValidateUseSingleCatalogAndSchema(settings); }))
            << value;
    }
    settings.Set("UseSingleCatalogAndSchema", "1");
    EXPECT_EQ("", FailureOf([&] { ValidateUseSingleCatalogAndSchema(settings); }));
}

TEST(ValueChecks, ADriverWideLogLevelNeedsALogPathUnlessItIsOff) {
    struct Case {
        std::optional<std::string> level;
        std::optional<std::string> path;
        const char* connection_level;
        const char* failure;
    };
    const Case cases[] = {
        {"OFF", std::nullopt, nullptr, ""},
        {"0", "", nullptr, ""},
        {"DEBUG", "", nullptr, "LogLevel enables logging but LogPath is missing."},
        {"DEBUG", "/tmp/logs", nullptr, ""},
        {"loud", "/tmp/logs", nullptr,
         "Invalid LogLevel value 'loud'. Expected a supported name or a number from 0 to 6."},
        // The connection's own level is parsed only when there is no driver-wide one, and needs no path.
        {"OFF", std::nullopt, "bogus", ""},
        {std::nullopt, std::nullopt, "TRACE", ""},
        {std::nullopt, std::nullopt, "bogus",
         "Invalid LogLevel value 'bogus'. Expected a supported name or a number from 0 to 6."},
    };
    for (const Case& test : cases) {
        ConnectionSettings settings;
        if (test.connection_level != nullptr) settings.Set("loglevel", test.connection_level);
        EXPECT_EQ(test.failure, FailureOf([&] { ValidateLogLevelSettings(settings, test.level, test.path); }));
    }
}

TEST(PollMultiplier, AValueThatIsNoNumberOfAtLeastOneIsClearedWithAWarning) {
    struct Case {
        const char* value;
        bool cleared;
    };
    for (const Case& test : {Case{"abc", true}, Case{"0.5", true}, Case{"1", false}, Case{"2.5", false}}) {
        ConnectionSettings settings;
        settings.Set("QueryExecutionPollingIntervalMultiplier", test.value);
        const auto warning = ClearInvalidPollMultiplier(settings);
        EXPECT_EQ(test.cleared, warning.has_value()) << test.value;
        EXPECT_EQ(test.cleared ? "" : test.value, settings.GetAsString("QueryExecutionPollingIntervalMultiplier"));
    }
    ConnectionSettings unset;
    EXPECT_EQ(std::nullopt, ClearInvalidPollMultiplier(unset));
}

TEST(AuthenticationTypeNames, MatchIgnoringAsciiCaseOnly) {
    EXPECT_EQ(AuthenticationType::kDefaultCredentials, StringToAuthenticationType("default"));
    EXPECT_EQ(AuthenticationType::kWardixProfile, StringToAuthenticationType("WARDIX PROFILE"));
    EXPECT_EQ(std::nullopt, StringToAuthenticationType("Okta "));
    EXPECT_EQ(std::nullopt, StringToAuthenticationType(""));
    EXPECT_EQ(18u, AuthenticationTypeNames().size());
}

}  // namespace
