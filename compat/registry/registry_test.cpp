#include "compat/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace compat::registry {
namespace {

// The installer library settles the place of odbcinst.ini once per process: one directory serves every test.
class RegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/lumara_registry_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        ::setenv("ODBCSYSINI", directory_.c_str(), 1);
        ::setenv("ODBCINI", (directory_ + "/odbc.ini").c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(directory_); }
    void SetUp() override { std::filesystem::remove(directory_ + "/odbcinst.ini"); }
    void WriteFile(const std::string& text) { std::ofstream(directory_ + "/odbcinst.ini") << text; }

    static inline std::string directory_;
};

TEST_F(RegistryTest, ReadsTheDriverSectionOnly) {
    WriteFile(
        "[Other Driver]\nLogLevel=TRACE\n\n"
        "; a comment\n"
        "[Velarin Lumara ODBC Driver]\n"
        "Driver = /usr/lib/liblumaraodbc.so\n"
        "loglevel = DEBUG  \n"
        "# LogPath=/commented\n"
        "Empty=\n"
        "[Next]\nLogPath=/elsewhere\n");
    EXPECT_EQ(ReadValue("LogLevel"), "DEBUG");
    EXPECT_EQ(ReadValue("Empty"), "");
    EXPECT_FALSE(ReadValue("LogPath").has_value());
    EXPECT_FALSE(ReadValue("UseProxy").has_value());
}

TEST_F(RegistryTest, SeesEveryWriteAtOnce) {
    WriteFile("[Velarin Lumara ODBC Driver]\nLogLevel=ERROR\n");
    EXPECT_FALSE(ReadValue("LogPath").has_value());
    ASSERT_TRUE(WriteValue("LogPath", "/var/log/lumara"));
    EXPECT_EQ(ReadValue("LogPath"), "/var/log/lumara");
    ASSERT_TRUE(WriteValue("LogLevel", "TRACE"));
    EXPECT_EQ(ReadValue("LogLevel"), "TRACE");
}

TEST_F(RegistryTest, AMissingFileHoldsNoValues) {
    EXPECT_FALSE(ReadValue("LogLevel").has_value());
}

TEST_F(RegistryTest, TooLongValuesCountAsAbsent) {
    WriteFile("[Velarin Lumara ODBC Driver]\nProxyPWD=" + std::string(5000, 'p') +
              "\nProxyUID=" + std::string(4096, 'u') + "\n");
    EXPECT_FALSE(ReadValue("ProxyPWD").has_value());
    EXPECT_EQ(ReadValue("ProxyUID"), std::string(4096, 'u'));
}

}  // namespace
}  // namespace compat::registry
