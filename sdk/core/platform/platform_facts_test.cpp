#include "sdk/core/platform/platform_facts.h"
#include "sdk/core/platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

class ScopedHome {
public:
    explicit ScopedHome(const char* value) {
        if (const char* old = std::getenv("HOME")) saved = old;
        if (value != nullptr) {
            setenv("HOME", value, 1);
        } else {
            unsetenv("HOME");
        }
    }
    ~ScopedHome() {
        if (saved) {
            setenv("HOME", saved->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> saved;
};

TEST(PlatformFacts, HomeDirectoryEndsWithOneSlash) {
    {
        ScopedHome home("/home/x");
        EXPECT_EQ(Zuro::FileSystem::GetHomeDirectory(), "/home/x/");
    }
    {
        ScopedHome home("/home/x/");
        EXPECT_EQ(Zuro::FileSystem::GetHomeDirectory(), "/home/x/");
    }
    {
        ScopedHome home(nullptr);
        const std::string fromPasswd = Zuro::FileSystem::GetHomeDirectory();
        ASSERT_FALSE(fromPasswd.empty());
        EXPECT_EQ(fromPasswd.back(), '/');
    }
}

TEST(PlatformFacts, EnvironmentValuesAreUtf8) {
    setenv("ZURO_TEST_VALUE", "caf\xC3\xA9", 1);
    EXPECT_EQ(Zuro::Environment::GetEnv("ZURO_TEST_VALUE"), "caf\xC3\xA9");
    unsetenv("ZURO_TEST_VALUE");
    EXPECT_EQ(Zuro::Environment::GetEnv("ZURO_TEST_VALUE"), "");
}

TEST(PlatformFacts, CommandOutputIsTrimmed) {
    EXPECT_EQ(Zuro::OSVersionInfo::GetSysCommandOutput("printf ' hello\\n'"), "hello");
    EXPECT_EQ(Zuro::OSVersionInfo::GetSysCommandOutput("exit 3"), "");
    EXPECT_EQ(Zuro::OSVersionInfo::ComputeOSVersionString().rfind("Linux", 0), 0u);
    EXPECT_NE(Zuro::OSVersionInfo::ComputeOSVersionArch(), "");
}

}  // namespace
