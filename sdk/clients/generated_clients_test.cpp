#include "sdk/clients/avenor/avenor_results.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/clients/strova/strova_results.h"
#include "sdk/clients/tokara/tokara_results.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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

// The generated model headers are portable C++20, not only what g++ accepts: clang refuses, for example, an
// inline setter that assigns a vector of a class declared later in the header.
TEST(GeneratedClientsTest, ModelHeadersCompileWithClang) {
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "LUMARA_SOURCE_DIR names the source tree";
    const char* compiler = nullptr;
    for (const char* candidate : {"/usr/bin/clang++-14", "/usr/bin/clang++"}) {
        if (access(candidate, X_OK) == 0) {
            compiler = candidate;
            break;
        }
    }
    if (compiler == nullptr) GTEST_SKIP() << "no clang++ installed";

    namespace fs = std::filesystem;
    const fs::path unit = fs::temp_directory_path() / ("lumara_clang_models_" + std::to_string(getpid()) + ".cpp");
    {
        std::ofstream out(unit);
        for (const auto& folder : fs::directory_iterator(fs::path(source_dir) / "sdk" / "clients")) {
            if (!folder.is_directory()) continue;
            for (const auto& file : fs::directory_iterator(folder.path())) {
                const std::string name = file.path().filename().string();
                for (const char* band : {"_shapes.h", "_results.h", "_requests.h"}) {
                    if (name.ends_with(band)) out << "#include \"" << file.path().string() << "\"\n";
                }
            }
        }
    }
    const std::string command = std::string(compiler) + " -std=c++20 -fsyntax-only -ferror-limit=5 -I'" + source_dir + "' '" +
                                unit.string() + "'";
    const int status = std::system(command.c_str());
    fs::remove(unit);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

// A failed outcome holds a default result: its status must not pass for an answer's.
TEST(GeneratedClientsTest, ADefaultResultHoldsNoResponseStatus) {
    using Zuro::Http::HttpResponseCode;
    const struct {
        const char* form;
        HttpResponseCode code;
    } cases[] = {
        {"JSON 1.1", Zuro::Ledra::Model::GetTablesResult().GetHttpResponseCode()},
        {"REST-JSON", Zuro::Avenor::Model::GetRoleCredentialsResult().GetHttpResponseCode()},
        {"query form", Zuro::Tokara::Model::AssumeRoleResult().GetHttpResponseCode()},
        {"REST-XML", Zuro::Strova::Model::GetBucketLocationResult().GetHttpResponseCode()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, HttpResponseCode::REQUEST_NOT_MADE) << c.form;
}

}  // namespace
