// The process source made without a profile collection reads the configuration file itself, and a failure to
// find that file is reported as this source's own.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::ScopedVariable;

class ProcessSourceTest : public ::testing::Test {
protected:

    Testing::ProfileFolder folder;
};

TEST_F(ProcessSourceTest, WithoutACollectionTheConfigurationFileIsRead) {
    // The folder is HOME: its .zuro/config is the file read when ZURO_CONFIG_FILE is unset.
    std::filesystem::create_directory(std::filesystem::path(folder.ConfigPath()).parent_path() / ".zuro");
    folder.WriteFile(".zuro/config", "[profile run]\ncredential_process = /bin/echo '{\"Version\":1,\"AccessKeyId\":"
                                     "\"AKIDRUN\",\"SecretAccessKey\":\"s\"}'\n");
    const struct {
        const char* name;
        std::optional<std::string> configFileVariable;
        bool made;
        const char* logged;
    } cases[] = {
        {"the home folder's file", std::nullopt, true,
         "Successfully built config profile collection from file at ("},
        {"no path to any file", "", false,
         "Failed to resolve config file path during process credentials provider initialization: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable path("ZURO_CONFIG_FILE", c.configFileVariable);
        runtime_testing::TraceCapture trace;
        const auto source = MakeProcessSource(nullptr, "run", nullptr);
        const std::string text = trace.Text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(text.find("Failed to resolve config file path: "), std::string::npos) << text;
        ASSERT_EQ(source != nullptr, c.made);
        if (source) {
            const auto credentials = FetchCredentials(*source).first;
            ASSERT_TRUE(credentials);
            EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDRUN");
        }
    }
}

}  // namespace
