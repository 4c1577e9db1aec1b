#include "src/lib/auth/profile_config_file_loader.h"

#include "sdk/core/utils/logging/testing/line_log.h"
#include "sdk/core/utils/logging/zuro_logging.h"
#include "src/lib/core/testing/temp_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::map<std::string, ZuroProfileConfig> Parse(const std::string& text) {
    std::istringstream input(text);
    return ZuroProfileConfigFileLoader::Parse(input, false);
}

std::vector<std::string> Names(const std::map<std::string, ZuroProfileConfig>& profiles) {
    std::vector<std::string> names;
    for (const auto& entry : profiles) names.push_back(entry.first);
    return names;
}

TEST(ZuroProfileConfigFileLoader, HeadersWithAndWithoutTheKeyword) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"[profile a]\nregion = r\n[b]\nregion = r\n[profile default]\nregion = r\n", {"a", "b", "default"}},
        {"[profile]\nregion = r\n[c]\nregion = r\n", {"c"}},
        {"[profiles]\nregion = r\n", {"profiles"}},
        {"[two words]\nregion = r\n[ok]\nregion=r\n", {"ok"}},
        {"[a%+-./:@_z] # note\nregion = r\n", {"a%+-./:@_z"}},
        {"[x] trailing\nregion = r\n", {}},
        {"region = r\n[late]\nregion = r\n", {}},
        {"\xEF\xBB\xBF[bom]\nregion = r\n[next]\nregion = r\n", {"next"}},
        {"[p]\nregion = r\n  nested line\n[q]\nregion = r\n", {}},
        {"[p]\nkey = [a] b\nregion = r\n[q]\nregion = r\n", {"p", "q"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Names(Parse(c.text)), c.names) << c.text;
}

TEST(ZuroProfileConfigFileLoader, KeysTypedFieldsAndStaticKeys) {
    const auto profiles = Parse(
        "[profile p]\n"
        "role_qrid = qrid:r ; comment\n"
        "Region = upper\n"
        "source_profile = base # comment\n"
        "credential_process = tool --arg=x=y\n"
        "plugin_name = Okta\n"
        "PLUGIN_NAME = JWT\n"
        "a=\n"
        "zuro_access_key_id = AKID\n"
        "zuro_secret_access_key = secret\n"
        "[profile p]\n"
        "external_id = ext\n"
        "plugin_name = Okta\n");
    const ZuroProfileConfig& p = profiles.at("p");
    EXPECT_EQ(p.roleQrid, "qrid:r");
    EXPECT_EQ(p.region, "");
    EXPECT_EQ(p.sourceProfile, "base");
    EXPECT_EQ(p.credentialProcess, "tool --arg=x=y");
    EXPECT_EQ(p.externalId, "ext");
    EXPECT_EQ(p.credentials.GetZUROAccessKeyId(), "AKID");
    EXPECT_EQ(p.credentials.GetZUROSecretKey(), "secret");
    // The later section's pairs replace the earlier ones; typed fields set by either stay.
    EXPECT_EQ(p.GetValue("plugin_name"), "Okta");
    EXPECT_EQ(p.GetValue("region"), "");
    const auto first = Parse("[p]\nRegion = upper\nplugin_name = Okta\nPLUGIN_NAME = JWT\n").at("p");
    EXPECT_EQ(first.GetValue("region"), "upper");
    EXPECT_EQ(first.GetValue("plugin_name"), "JWT");
    EXPECT_EQ(first.pairs.begin()->first, "plugin_name");
}

TEST(ZuroProfileConfigFileLoader, AvenorSessions) {
    const auto profiles = Parse(
        "[avenor-session early]\navenor_region = r\n"
        "[profile a]\navenor_session = s\navenor_account_id = 1\navenor_role_name = role\n"
        "[profile b]\navenor_start_url = u\navenor_region = r\n"
        "[avenor-session s]\navenor_region = eu-west-1\navenor_start_url = https://start\n");
    EXPECT_EQ(profiles.count("avenor-session"), 0u);
    const ZuroProfileConfig& a = profiles.at("a");
    ASSERT_TRUE(a.hasAvenorSession);
    EXPECT_EQ(a.avenorSession.region, "eu-west-1");
    EXPECT_EQ(a.avenorSession.startUrl, "https://start");
    EXPECT_EQ(a.avenorAccountId, "1");
    const ZuroProfileConfig& b = profiles.at("b");
    EXPECT_EQ(b.avenorStartUrl, "");
    EXPECT_EQ(b.avenorRegion, "");

    const auto missing = Parse("[profile c]\navenor_session = none\navenor_account_id = 1\navenor_role_name = r\n");
    EXPECT_FALSE(missing.at("c").hasAvenorSession);
}

TEST(ZuroProfileConfigFileLoader, ReloadReadsTheFileOnlyWhenItHoldsAProfile) {
    TempDirectory directory;
    ZuroProfileConfigFileLoader loader(directory.File("config"), false);
    EXPECT_FALSE(loader.Reload());
    WriteWholeFile(directory.File("config"), "[profile x]\r\nregion = r\r\n");
    ASSERT_TRUE(loader.Reload());
    EXPECT_EQ(loader.GetProfiles().at("x").region, "r");
    EXPECT_GT(loader.GetLastLoadTime().Millis(), 0);

    // A FIFO named as the file is refused at once, not waited on for a writer.
    const std::string fifo = directory.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ZuroProfileConfigFileLoader(fifo, false).Reload());
}

TEST(ZuroProfileConfigFileLoader, AnOutOfPlaceKeyLineIsLoggedWithoutItsValue) {
    // Key lines before the first header, or written with ":", stop the parse; the log names the line's key
    // but never its value, which is a secret key or a token as often as not.
    const auto log = std::make_shared<Zuro::Testing::LineLog>();
    Zuro::Utils::Logging::InstallLogSystem(log);
    Parse("zuro_secret_access_key = Secret/Value+1\n[p]\nregion = r\n");
    Parse("[p]\nzuro_session_token: Token/Value+2\n");
    Parse("[p]\n  nested line\n");
    Parse("[p]\nzuro_secret_access_key = [Value+3]\n");
    Zuro::Utils::Logging::RemoveLogSystem();
    std::vector<std::string> unexpected;
    for (const auto& [level, line] : log->lines) {
        EXPECT_EQ(line.find("Value+"), std::string::npos) << line;
        if (line.find("Unexpected line") != std::string::npos) unexpected.push_back(line);
    }
    EXPECT_EQ(unexpected, (std::vector<std::string>{
                              "Unexpected line in the zuro shared profile: zuro_secret_access_key =*****",
                              "Unexpected line in the zuro shared profile: zuro_session_token:*****",
                              "Unexpected line in the zuro shared profile:   nested line",
                          }));
}

}  // namespace
