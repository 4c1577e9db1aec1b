#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <string>

namespace {

// The checked-in clients must be what the model generator makes of the service data files.
TEST(GeneratedClientsTest, CheckedInCodeMatchesTheServiceDataFiles) {
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "LUMARA_SOURCE_DIR names the source tree";
    const std::string command =
        "/usr/bin/python3 '" + std::string(source_dir) + "/tools/model_gen/model_gen.py' --check";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run tools/model_gen/model_gen.py";
}

}  // namespace
