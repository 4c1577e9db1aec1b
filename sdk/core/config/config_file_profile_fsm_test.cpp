#include "sdk/core/config/config_file_profile_fsm.h"

#include "sdk/core/client/testing/capturing_log_system.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Config::ConfigFileProfileFSM;

ConfigFileProfileFSM Parse(const std::string& text, bool prefixRequired) {
    ConfigFileProfileFSM parser(prefixRequired);
    std::istringstream stream(text);
    parser.ParseStream(stream);
    return parser;
}

std::string ProfileNames(const ConfigFileProfileFSM& parser) {
    std::string names;
    for (const auto& [name, profile] : parser.GetProfiles()) names += (names.empty() ? "" : ",") + name;
    return names;
}

TEST(ConfigFileProfileFSM, SectionDeclarationsOfBothFiles) {
    const struct {
        const char* text;
        bool configFile;
        const char* profiles;
        const char* logged;  // "" when nothing is refused
    } cases[] = {
        {"[default]\na=b\n[profile dev]\nc=d\n", true, "default,dev", ""},
        {"[profile default]\na=b\n", true, "default", ""},
        {"[foo]\na=b\n", true, "", "the profile name must start with profile keyword"},
        {"[profilefoo]\na=b\n", true, "", "Expected a blank space after \"profile\" keyword: "},
        {"[myprofile]\na=b\n", true, "", "Expected a blank space after \"profile\" keyword: "},
        {"[foo]\na=b\n", false, "foo", ""},
        {"[profile foo]\na=b\n", false, "", "Missing closing bracket after Section Identifier"},
        {"[avenor-session corp]\na=b\n", false, "", "Missing closing bracket after Section Identifier"},
        {"[services]\na=b\n", true, "", "[services] section without name is not supported: "},
        {"[services]\na=b\n", false, "", "[services] section without name is not supported: "},
        {"  x[dev]\na=b\n", false, "", "First non-blank space character of a section definition must be ["},
        {"[dev] extra\na=b\n", false, "", "Found unexpected characters after closing bracket"},
        {"[dev] # comment\na=b\n", false, "dev", ""},
        {"[dev x]\na=b\n", false, "", "Missing closing bracket after Section Identifier"},
        {"[dev$]\na=b\n", false, "", "Failed to parse section identifier: a blank space character or closing"},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log;
        const auto parser = Parse(c.text, c.configFile);
        EXPECT_EQ(ProfileNames(parser), c.profiles) << c.text;
        if (*c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.text << log.All();
        }
    }
}

TEST(ConfigFileProfileFSM, PairsCommentsAndShortLines) {
    const auto parser = Parse("# comment\n[default]\n"
                              "a=b\n"
                              "x=\n"
                              "region = eu-west-1 # where\n"
                              "role_qrid = qrid:role#1\n"
                              "; another\n"
                              "custom\t=\tvalue\r\n"
                              "region=us-east-2\t;late\n",
                              true);
    const auto& profile = parser.GetProfiles().at("default");
    EXPECT_EQ(profile.GetValue("a"), "b");
    EXPECT_EQ(profile.settings.count("x"), 0U) << "a two-character line is skipped";
    EXPECT_EQ(profile.region, "us-east-2") << "a repeated key overwrites; a tab before ';' starts a comment";
    EXPECT_EQ(profile.roleQrid, "qrid:role#1") << "'#' directly after text stays in the value";
    EXPECT_EQ(profile.GetValue("custom"), "value");
}

TEST(ConfigFileProfileFSM, AnUnexpectedLineEndsTheFileWithoutShowingItsValue) {
    ScopedLogCapture log;
    const auto parser = Parse("zuro_secret_access_key = s3cr3t\n[default]\na=b\n", false);
    EXPECT_TRUE(parser.GetProfiles().empty());
    EXPECT_TRUE(log.Contains("Unexpected line in the zuro shared profile: zuro_secret_access_key =*****"));
    EXPECT_TRUE(log.Contains("ZURO shared profile config parsing failed"));
    EXPECT_FALSE(log.Contains("s3cr3t"));
}

TEST(ConfigFileProfileFSM, ABracketedValueLosesTheRestOfItsSection) {
    ScopedLogCapture log;
    const auto parser = Parse("[dev]\nkept=1\nzuro_secret_access_key=[s3cr3t]\nlost=2\n[next]\nc=d\n", false);
    EXPECT_EQ(parser.GetProfiles().at("dev").GetValue("kept"), "1");
    EXPECT_EQ(parser.GetProfiles().at("dev").settings.count("lost"), 0U);
    EXPECT_EQ(parser.GetProfiles().at("next").GetValue("c"), "d");
    EXPECT_FALSE(log.Contains("s3cr3t"));
}

TEST(ConfigFileProfileFSM, CredentialsOfAProfile) {
    ScopedLogCapture log;
    const auto parser = Parse("[full]\nzuro_access_key_id=AKID\nzuro_secret_access_key=SECRET\n"
                              "zuro_session_token=TOKEN\nzuro_account_id=123\n"
                              "[half]\nzuro_access_key_id=AKID2\n",
                              false);
    const auto& full = parser.GetProfiles().at("full").credentials;
    EXPECT_EQ(full.GetZUROAccessKeyId(), "AKID");
    EXPECT_EQ(full.GetZUROSecretKey(), "SECRET");
    EXPECT_EQ(full.GetSessionToken(), "TOKEN");
    EXPECT_EQ(full.GetAccountId(), "123");
    const auto& half = parser.GetProfiles().at("half").credentials;
    EXPECT_EQ(half.GetZUROAccessKeyId(), "AKID2");
    EXPECT_TRUE(half.GetZUROSecretKey().empty());
    EXPECT_TRUE(log.Contains("No secret access key found even though an access key was specified."));
    EXPECT_FALSE(log.Contains("SECRET"));
    EXPECT_FALSE(log.Contains("TOKEN"));
}

TEST(ConfigFileProfileFSM, ServicesSections) {
    ScopedLogCapture log;
    const auto parser = Parse("[profile dev]\nservices = local\n"
                              "[services local]\nendpoint_url = http://ignored\n"
                              "my service =\n  endpoint_url = http://127.0.0.1:1\n"
                              "lumara=\n  endpoint_url = http://127.0.0.1:2\n",
                              true);
    const auto& definition = parser.GetProfiles().at("dev").servicesDefinition;
    EXPECT_EQ(definition.name, "local");
    EXPECT_EQ(definition.endpoints.at("MY_SERVICE"), "http://127.0.0.1:1");
    EXPECT_EQ(definition.endpoints.at("LUMARA"), "http://127.0.0.1:2");
    EXPECT_TRUE(log.Contains("Ignoring global endpoint_url in [services local]"));

    const auto broken = Parse("[services local]\nsvc=\n  region = x\n[profile after]\na=b\n", true);
    EXPECT_EQ(broken.GetProfiles().count("after"), 0U) << "another key inside a service block ends parsing";
}

TEST(ConfigFileProfileFSM, AvenorSessionsAndValidation) {
    ScopedLogCapture log;
    const auto parser = Parse("[profile viaSession]\navenor_session = corp\navenor_account_id = 1\n"
                              "avenor_role_name = r\n"
                              "[profile legacy]\navenor_account_id = 1\navenor_role_name = r\n"
                              "[profile conflict]\navenor_session = corp\navenor_account_id = 1\n"
                              "avenor_role_name = r\navenor_region = us-west-2\n"
                              "[profile missing]\navenor_session = nowhere\n"
                              "[avenor-session corp]\navenor_region = eu-west-1\navenor_start_url = https://start\n",
                              true);
    const auto& profiles = parser.GetProfiles();
    EXPECT_TRUE(profiles.at("viaSession").avenorSessionAttached);
    EXPECT_EQ(profiles.at("viaSession").avenorSession.avenorStartUrl, "https://start");
    EXPECT_TRUE(profiles.at("legacy").avenorAccountId.empty()) << "without a session all four keys are needed";
    EXPECT_TRUE(log.Contains("invalid Avenor configuration for zuro profile legacy"));
    EXPECT_FALSE(profiles.at("conflict").avenorSessionAttached);
    EXPECT_TRUE(profiles.at("conflict").avenorRoleName.empty());
    EXPECT_TRUE(log.Contains("Avenor profile has a start url or region conflict with avenor session"));
    EXPECT_FALSE(profiles.at("missing").avenorSessionAttached);
    EXPECT_TRUE(log.Contains("ZURO profile has reference to a missing avenor_session: nowhere"));
    EXPECT_TRUE(log.Contains("ZURO shared profile config parsing failed"));
}

TEST(ConfigFileProfileFSM, AProfileDeclaredTwiceKeepsBothFieldsAndTheLaterPairs) {
    const auto parser = Parse("[dev]\nregion=a\nrole_qrid=q\n[other]\nx=y\n[dev]\nregion=b\n", false);
    const auto& dev = parser.GetProfiles().at("dev");
    EXPECT_EQ(dev.region, "b");
    EXPECT_EQ(dev.roleQrid, "q");
    EXPECT_EQ(dev.settings.size(), 1U);
}

}  // namespace
