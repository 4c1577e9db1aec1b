#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <string>

namespace {

// The checked-in table fragments must be what the generator makes of the data files.
TEST(GeneratedTablesTest, FragmentsMatchTheirDataFiles) {
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "LUMARA_SOURCE_DIR names the source tree";
    std::string command = "/usr/bin/python3 '" + std::string(source_dir) + "/tools/gen_syntax_tables.py' --check";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run tools/gen_syntax_tables.py";
}

}  // namespace
