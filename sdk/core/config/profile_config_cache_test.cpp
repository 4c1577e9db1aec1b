// The loaders of the two shared files and the process-wide cache over them: what counts as a load, where
// the files are found, and a changed file variable taking effect at the next reload.
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/config/profile_config_loader.h"
#include "sdk/core/utils/date/date_time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using Zuro::Config::GetConfig;
using Zuro::Config::GetConfigProfile;
using Zuro::Config::GetConfigProfileFilename;
using Zuro::Config::GetCredentialsProfileDirectory;
using Zuro::Config::GetCredentialsProfileFilename;
using Zuro::Config::HasConfigProfile;
using Zuro::Config::ReloadConfigAndCredentialsCache;
using Zuro::Config::ZUROConfigFileProfileConfigLoader;
using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;

void WriteSharedFileText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(ProfileConfigLoader, OnlyAFileWithAProfileCountsAsLoaded) {
    ScopedEnvironment environment;
    const std::string path = environment.Directory() + "/settings";
    ZUROConfigFileProfileConfigLoader loader(path, true);
    ScopedLogCapture log;

    EXPECT_FALSE(loader.Load()) << "no file";
    EXPECT_TRUE(log.Contains("Unable to open config file " + path + " for reading."));

    WriteSharedFileText(path, "# nothing but comments\n; and more\n");
    EXPECT_FALSE(loader.Load());
    EXPECT_TRUE(log.Contains("Failed to reload configuration."));
    EXPECT_EQ(loader.GetLastLoadTime().Millis(), 0) << "a failed load leaves the time as it was";

    WriteSharedFileText(path, "[profile a]\nregion = eu-west-1\n");
    EXPECT_TRUE(loader.Load());
    EXPECT_EQ(loader.GetProfiles().at("a").region, "eu-west-1");
    EXPECT_GT(loader.GetLastLoadTime().Millis(), 0);

    // A file that no longer reads empties the table: no profile outlives its file.
    WriteSharedFileText(path, "region = before-any-section\n");
    EXPECT_FALSE(loader.Load());
    EXPECT_TRUE(loader.GetProfiles().empty());
    // A FIFO named as the file is refused at once, not waited on for a writer.
    const std::string fifo = environment.Directory() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ZUROConfigFileProfileConfigLoader(fifo, true).Load());
    EXPECT_TRUE(log.Contains("The config file " + fifo + " is not read: it is not a regular file"));
}

TEST(ConfigAndCredentialsCache, AChangedFileVariableTakesEffectAtTheNextReload) {
    ScopedEnvironment environment;
    environment.WriteConfigFile("[profile a]\nregion = eu-west-1\n");
    EXPECT_EQ(GetConfigProfile("a").region, "eu-west-1");
    EXPECT_EQ(GetConfig("a", "region"), "eu-west-1");

    const std::string other = environment.Directory() + "/other-config";
    WriteSharedFileText(other, "[profile b]\nregion = us-west-2\n");
    environment.Set("ZURO_CONFIG_FILE", other);
    EXPECT_FALSE(HasConfigProfile("b")) << "read at reload time only";
    ReloadConfigAndCredentialsCache();
    EXPECT_EQ(GetConfigProfile("b").region, "us-west-2");
    EXPECT_FALSE(HasConfigProfile("a"));

    // An absent profile or key reads as empty.
    EXPECT_EQ(GetConfigProfile("a").name, "");
    EXPECT_EQ(GetConfig("b", "absent"), "");
}

TEST(SharedFileLocations, VariablesThenTheHomeFolder) {
    ScopedEnvironment environment;
    environment.Set("ZURO_SHARED_CREDENTIALS_FILE", "/srv/keys/credentials");
    EXPECT_EQ(GetCredentialsProfileFilename(), "/srv/keys/credentials");
    EXPECT_EQ(GetCredentialsProfileDirectory(), "/srv/keys");
    environment.Set("ZURO_SHARED_CREDENTIALS_FILE", "credentials");
    EXPECT_EQ(GetCredentialsProfileDirectory(), "") << "no folder in the name";

    environment.Set("HOME", environment.Directory());
    environment.Unset("ZURO_CONFIG_FILE");
    environment.Unset("ZURO_SHARED_CREDENTIALS_FILE");
    EXPECT_EQ(GetConfigProfileFilename(), environment.Directory() + "/.zuro/config");
    EXPECT_EQ(GetCredentialsProfileFilename(), environment.Directory() + "/.zuro/credentials");

    environment.Set("ZURO_PROFILE", "second");
    EXPECT_EQ(Zuro::Auth::GetConfigProfileName(), "second");
    environment.Set("ZURO_DEFAULT_PROFILE", "first");
    EXPECT_EQ(Zuro::Auth::GetConfigProfileName(), "first");
}

}  // namespace
