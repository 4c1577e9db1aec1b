// Writing profiles back to a shared file: what is written, in which form, and that the file reads back as
// the profiles it was written from.
#include "sdk/core/config/profile_config_loader.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Config::Profile;
using Zuro::Config::ZUROConfigFileProfileConfigLoader;

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Profile::AvenorSession Session(const std::string& name, const std::string& region) {
    Profile::AvenorSession session;
    session.name = name;
    session.avenorRegion = region;
    session.avenorStartUrl = "https://portal.example/start";
    return session;
}

Profile Named(const std::string& name) {
    Profile profile;
    profile.name = name;
    return profile;
}

TEST(ProfileConfigFileWriting, WritesTheKeysTheSessionsAndNothingElse) {
    ScopedEnvironment environment;
    const std::string path = environment.Directory() + "/config";
    std::map<std::string, Profile> profiles;
    Profile& keys = profiles["default"] = Named("default");
    keys.credentials = Zuro::Auth::ZUROCredentials("AKID", "SECRET", "TOKEN");
    keys.credentials.SetAccountId("123456789012");
    keys.region = "eu-west-1";
    keys.roleQrid = "qrid:role/reader";
    keys.settings["unrecognised"] = "kept in memory only";
    Profile& first = profiles["a-portal"] = Named("a-portal");
    first.avenorSessionAttached = true;
    first.avenorSession = Session("corp", "us-east-1");
    Profile& second = profiles["b-portal"] = Named("b-portal");
    second.avenorSessionAttached = true;
    second.avenorSession = Session("corp", "ap-south-1");

    ZUROConfigFileProfileConfigLoader writer(path, true);
    ScopedLogCapture log;
    ASSERT_TRUE(writer.PersistInternal(profiles));
    EXPECT_EQ(FileText(path),
              "[profile a-portal]\navenor_session=corp\n\n"
              "[profile b-portal]\navenor_session=corp\n\n"
              "[profile default]\nzuro_access_key_id=AKID\nzuro_secret_access_key=SECRET\nzuro_session_token=TOKEN\n"
              "region=eu-west-1\nrole_qrid=qrid:role/reader\n\n"
              "[avenor-session corp]\navenor_region=us-east-1\navenor_start_url=https://portal.example/start\n\n");
    EXPECT_TRUE(log.Contains("2 or more profiles reference 'avenor-session' section with the same name but different "
                             "properties: corp"));
    EXPECT_TRUE(log.Contains("Writing profile default to disk."));
    EXPECT_TRUE(log.Contains("Writing avenor-session corp to disk."));
    EXPECT_TRUE(log.Contains("Profiles written to config file " + path));
    EXPECT_EQ(log.All().find("SECRET"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the file holds secret keys";

    // Read back: the same profiles, the first profile's session for both, no account id.
    ZUROConfigFileProfileConfigLoader reader(path, true);
    ASSERT_TRUE(reader.Load());
    const Profile& read = reader.GetProfiles().at("default");
    EXPECT_EQ(read.credentials.GetZUROSecretKey(), "SECRET");
    EXPECT_EQ(read.credentials.GetSessionToken(), "TOKEN");
    EXPECT_EQ(read.credentials.GetAccountId(), "");
    EXPECT_EQ(read.roleQrid, "qrid:role/reader");
    EXPECT_EQ(reader.GetProfiles().at("b-portal").avenorSession.avenorRegion, "us-east-1");
}

TEST(ProfileConfigFileWriting, DeclaresProfilesAsTheFileKindReadsThem) {
    ScopedEnvironment environment;
    const std::string path = environment.Directory() + "/credentials";
    std::map<std::string, Profile> profiles{{"default", Named("default")}};
    profiles["default"].credentials = Zuro::Auth::ZUROCredentials("AKID", "SECRET");

    ASSERT_TRUE(ZUROConfigFileProfileConfigLoader(path, false).PersistInternal(profiles));
    EXPECT_EQ(FileText(path), "[default]\nzuro_access_key_id=AKID\nzuro_secret_access_key=SECRET\n\n");
    ZUROConfigFileProfileConfigLoader reader(path, false);
    ASSERT_TRUE(reader.Load());
    EXPECT_EQ(reader.GetProfiles().at("default").credentials.GetZUROAccessKeyId(), "AKID");
}

TEST(ProfileConfigFileWriting, RefusesWhatWouldAddLinesOrCannotBeWritten) {
    ScopedEnvironment environment;
    const std::string path = environment.Directory() + "/config";
    std::ofstream(path) << "[profile kept]\nregion = eu-west-1\n";
    ScopedLogCapture log;

    struct Case {
        const char* what;
        const char* name;
        std::function<void(Profile&)> spoil;
    };
    const Case cases[] = {
        {"a region that starts a new section", "p", [](Profile& p) { p.region = "x\n[profile evil]"; }},
        {"a secret key with a carriage return", "p",
         [](Profile& p) { p.credentials = Zuro::Auth::ZUROCredentials("AKID", "SECRET\rregion=evil"); }},
        {"a session name with a line break", "p",
         [](Profile& p) {
             p.avenorSessionAttached = true;
             p.avenorSession = Session("corp\nregion=evil", "us-east-1");
         }},
        {"a profile name with a line break", "p]\n[evil", [](Profile&) {}},
    };
    for (const Case& c : cases) {
        Profile profile = Named(c.name);
        c.spoil(profile);
        EXPECT_FALSE(ZUROConfigFileProfileConfigLoader(path, true).PersistInternal({{c.name, profile}})) << c.what;
        EXPECT_EQ(FileText(path), "[profile kept]\nregion = eu-west-1\n") << c.what << ": the file is untouched";
    }
    EXPECT_EQ(log.All().find("SECRET"), std::string::npos);

    const std::string missingFolder = environment.Directory() + "/absent/config";
    EXPECT_FALSE(ZUROConfigFileProfileConfigLoader(missingFolder, true).PersistInternal({{"p", Named("p")}}));
    EXPECT_TRUE(log.Contains("Unable to open config file " + missingFolder + " for writing."));
}

}  // namespace
