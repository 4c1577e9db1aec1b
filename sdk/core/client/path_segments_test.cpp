#include "sdk/core/client/path_segments.h"

#include "sdk/core/utils/logging/testing/line_log.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Zuro::Client::CoreErrors;
using Zuro::Testing::LineLog;

class PathSegmentsTest : public ::testing::Test {
protected:
    void SetUp() override { Zuro::Utils::Logging::InstallLogSystem(log); }
    void TearDown() override { Zuro::Utils::Logging::RemoveLogSystem(); }

    std::shared_ptr<LineLog> log = std::make_shared<LineLog>();
};

// A value that would not name a segment of its own is set all the same: the refusal says what is wrong with it,
// never that the field is missing.
TEST_F(PathSegmentsTest, AValueThatNamesNoSegmentIsRefusedForWhatItIs) {
    const struct {
        const char* value;
        const char* fault;  // nullptr: the value names a segment
    } cases[] = {
        {"", "empty, so it names no path segment"},
        {"//", "only \"/\", so it names no path segment"},
        {".", "the dot segment \".\", which would address another resource"},
        {"/../", "the dot segment \"..\", which would address another resource"},
        {"...", nullptr},
        {".hidden", nullptr},
        {"a/..", nullptr},  // one segment, its "/" encoded when it is sent
        {"/c1/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        log->lines.clear();
        const auto refusal = Zuro::Client::RequirePathSegments("GetConnection", {{"DomainIdentifier", "D"},
                                                                                 {"Identifier", c.value}});
        if (c.fault == nullptr) {
            EXPECT_FALSE(refusal.has_value());
            EXPECT_TRUE(log->lines.empty());
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->GetErrorType(), CoreErrors::INVALID_PARAMETER_VALUE);
        EXPECT_EQ(refusal->GetExceptionName(), "INVALID_PARAMETER_VALUE");
        EXPECT_EQ(refusal->GetMessage(), std::string("Invalid value for field [Identifier]: ") + c.fault);
        EXPECT_FALSE(refusal->ShouldRetry());
        ASSERT_EQ(log->lines.size(), 1u);
        EXPECT_EQ(log->lines[0].second, std::string("Path field: Identifier, is ") + c.fault);
    }
}

}  // namespace
