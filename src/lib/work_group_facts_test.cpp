#include "src/lib/work_group_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumara::engine::DescribeWorkGroupFailure;

TEST(WorkGroupFailure, EachErrorFamilyHasItsDescriptionAndState) {
    struct Case {
        int32_t type;
        const char* exception_name;
        const char* description;
        const char* state;
    };
    const Case cases[] = {
        {22, "SignatureDoesNotMatch", "permission denied: msg", "28000"},
        {0, "IncompleteSignature", "permission denied: msg", "28000"},
        {15, "AccessDeniedException", "permission denied: msg", "28000"},
        {99, "", "network failure: msg", "08001"},
        {13, "ThrottlingException", "network failure: msg", "08001"},
        {16, "ResourceNotFoundException", "workgroup not found: msg", "08001"},
        {24, "RequestTimeout", "request timed out: msg", "HYT00"},
        {130, "InvalidRequestException", "invalid request (workgroup may not exist): msg", "08001"},
        {100, "InternalServerException", "service error (InternalServerException): msg", "08001"},
        {100, "ExpiredTokenException", "service error (ExpiredTokenException): msg", "28000"},
    };
    for (const Case& test : cases) {
        const auto failure = DescribeWorkGroupFailure(test.type, test.exception_name, "msg");
        EXPECT_EQ(failure.description, test.description) << test.type;
        EXPECT_EQ(failure.sql_state, test.state) << test.type;
    }
}

}  // namespace
