/*
 * Tests the required-key checks, the browse answer and the type names against settings built from
 * key pairs. Answers are compared as text, while the order in which checks run is read from
 * captured trace output, because the returned message shows only the first missing key.
 */
#include "src/lib/auth/base/connection_parameter_validation.h"

#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/core/testing/refusal_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RefusalText;

TEST(RequiredParameters, FollowTheAuthenticationTypeAndAreLookedUpInOrder) {
    struct Case {
        SettingsMap pairs;
        std::optional<std::string> missing;
    };
    // A blank password counts as present, an empty one as missing. "Kerberos" names no type, so
    // the Wardix keys apply and UID, the first of them, is reported. BrowserSAML passes without
    // its login_url, which a connect does not require.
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
            // The table holds only the key, and the prefix is added here. An absent answer becomes
            // "", so it fails as a mismatch instead of reading an empty optional.
            EXPECT_EQ("Required connection parameter is missing: " + *test.missing, missing.value_or(""));
        } else {
            EXPECT_EQ(std::nullopt, missing);
        }
        EXPECT_EQ(test.missing.has_value(), IsRequiredParameterMissing(settings));
    }
}

// The checks whose entry the trace log marks, in order: a TRACE line that names the check and nothing else.
std::vector<std::string> ChecksEntered(const std::string& log) {
    std::vector<std::string> checks;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Spaces were trimmed first so that a line ending in ": " still counts. A line with text
        // after its last colon is skipped.
        if (line.find(": TRACE: ") == std::string::npos || line.empty() || line.back() != ':') continue;
        line.pop_back();
        // With the final colon removed, the message follows the last ": " left: "...: TRACE:
        // ValidateOktaRequiredParameters" yields the check's name. The ": TRACE: " found above
        // guarantees that rfind has a match.
        const std::string check = line.substr(line.rfind(": ") + 2);
        // Drops other trace lines of the same shape, so that only names of checks are compared.
        if (check.rfind("Validate", 0) == 0) checks.push_back(check);
    }
    return checks;
}

TEST(RequiredParameters, EachCheckOfATypesKeysMarksItsEntryInTheTraceLog) {
    using Checks = std::vector<std::string>;
    // Has none of the Okta keys, yet the Okta check must still appear below: its entry is logged
    // before the lookup fails.
    ConnectionSettings okta({{"ZuroRegion", "r"}, {"AuthenticationType", "okta"}}, {});
    ConnectionSettings browser_saml({{"ZuroRegion", "r"}, {"AuthenticationType", "BrowserSAML"}}, {});
    ConnectionSettings no_region({{"AuthenticationType", "okta"}}, {});
    {
        LogCapture log(Logger::TRACE);
        FindMissingRequiredParameter(okta);
        EXPECT_EQ(ChecksEntered(log.Text()),
                  (Checks{"ValidateBasicRequiredParameters", "ValidateOktaRequiredParameters"}));
    }
    {
        // A missing region decides before the type's keys are looked at.
        LogCapture log(Logger::TRACE);
        FindMissingRequiredParameter(no_region);
        EXPECT_EQ(ChecksEntered(log.Text()), Checks{"ValidateBasicRequiredParameters"});
    }
    {
        // A connect does not prompt for a browser type's keys; its provider checks them.
        LogCapture log(Logger::TRACE);
        FindMissingRequiredParameter(browser_saml);
        FindMissingParameterOfType(browser_saml, AuthenticationType::kBrowserSaml);
        // Default credentials have no check of their own, so this third call must add nothing to
        // the two entries expected.
        FindMissingParameterOfType(browser_saml, AuthenticationType::kDefaultCredentials);
        EXPECT_EQ(ChecksEntered(log.Text()),
                  (Checks{"ValidateBasicRequiredParameters", "ValidateBrowserSamlRequiredParameters"}));
    }
}

TEST(BrowseConnectString, ListsTheRegionTheTypesKeysThenTheOptionalOnes) {
    ConnectionSettings wardix;
    const std::string text = BuildBrowseConnectString(wardix);
    // Comparing the position with 0 pins the start of the answer, and the next line pins its end;
    // the optional keys between are not compared.
    EXPECT_EQ(0u, text.find("ZuroRegion:ZuroRegion=?;PWD:PWD=?;UID:UID=?;*AccessRoleQrid:AccessRoleQrid=?;"));
    EXPECT_TRUE(text.ends_with("*UseSingleCatalogAndSchema:UseSingleCatalogAndSchema=?;*Workgroup:Workgroup=?;"));

    ConnectionSettings adfs({{"AuthenticationType", "ADFS"}}, {});
    EXPECT_EQ(0u, BuildBrowseConnectString(adfs).find(
                      "ZuroRegion:ZuroRegion=?;idp_host:idp_host=?;idp_port:idp_port=?;*AccessRoleQrid:"));
    // With no keys of the type to list, the optional keys must follow the region directly.
    ConnectionSettings saml({{"AuthenticationType", "BrowserSAML"}}, {});
    EXPECT_EQ(0u, BuildBrowseConnectString(saml).find("ZuroRegion:ZuroRegion=?;*AccessRoleQrid:"));
}

TEST(ValueChecks, AnAuthenticationTypeMustNameAType) {
    ConnectionSettings settings;
    // Untouched settings must pass, and so must an explicitly empty value below.
    EXPECT_EQ("", RefusalText([&] { ValidateAuthenticationType(settings); }));
    settings.Set("AuthenticationType", "");
    EXPECT_EQ("", RefusalText([&] { ValidateAuthenticationType(settings); }));
    // The leading space must cause a refusal and appear unchanged inside the quotes of the
    // message.
    settings.Set("AuthenticationType", " Okta");
    EXPECT_EQ(0u, RefusalText([&] {
                      ValidateAuthenticationType(settings);
                  }).find("Unsupported AuthenticationType value ' Okta'. Supported values: Wardix Credentials, "));
}

TEST(AuthenticationTypeNames, MatchIgnoringAsciiCaseOnly) {
    EXPECT_EQ(AuthenticationType::kDefaultCredentials, StringToAuthenticationType("default"));
    EXPECT_EQ(AuthenticationType::kWardixProfile, StringToAuthenticationType("WARDIX PROFILE"));
    EXPECT_EQ(std::nullopt, StringToAuthenticationType("Okta "));
    EXPECT_EQ(std::nullopt, StringToAuthenticationType(""));
    // Counts names, not types: 17 types, one of them with two names.
    EXPECT_EQ(18u, AuthenticationTypeNames().size());
}

}  // namespace
