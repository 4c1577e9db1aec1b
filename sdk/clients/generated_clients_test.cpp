#include "sdk/clients/avenor/avenor_results.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/clients/strova/strova_results.h"
#include "sdk/clients/tokara/tokara_results.h"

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
