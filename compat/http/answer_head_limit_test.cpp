#include "compat/http/answer_head_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace compat::http {
namespace {

struct Flood {
    const char* name;
    std::string line;
    // How many of these lines one answer takes, and what the first refused one names.
    std::size_t admitted;
    const char* passed;
};

// Trailer lines without end, small or large: the count or the bytes end them, and a blank line counts as any.
TEST(AnswerHeadLimit, EndsAnAnswerAtTheFirstLinePastEitherLimit) {
    const std::vector<Flood> floods = {
        {"short lines", "x-t: 1\r\n", AnswerHeadLimit::kMostLines, "more than 1000 header and trailer lines"},
        {"blank lines", "\r\n", AnswerHeadLimit::kMostLines, "more than 1000 header and trailer lines"},
        {"lines of 1 KiB", "x-t: " + std::string(1017, 'a') + "\r\n", 256,
         "more than 256 KiB of header and trailer lines"},
        {"lines of 100 KiB", "x-t: " + std::string(100 * 1024 - 7, 'a') + "\r\n", 2,
         "more than 256 KiB of header and trailer lines"},
    };
    for (const Flood& flood : floods) {
        AnswerHeadLimit limit;
        std::size_t admitted = 0;
        while (admitted <= AnswerHeadLimit::kMostLines && limit.Admit(flood.line)) ++admitted;
        EXPECT_EQ(admitted, flood.admitted) << flood.name;
        EXPECT_EQ(limit.PassedLimit(), flood.passed) << flood.name;
        EXPECT_FALSE(limit.Admit("\r\n")) << flood.name << ": a refused answer stays refused";
    }
}

TEST(AnswerHeadLimit, TheAnswerAfterARedirectCountsAnew) {
    AnswerHeadLimit limit;
    for (std::size_t i = 0; i < AnswerHeadLimit::kMostLines; ++i) ASSERT_TRUE(limit.Admit("x-t: 1\r\n"));
    limit.Restart();
    for (std::size_t i = 0; i < AnswerHeadLimit::kMostLines; ++i) ASSERT_TRUE(limit.Admit("x-t: 1\r\n"));
    EXPECT_FALSE(limit.Admit("x-t: 1\r\n"));
}

}  // namespace
}  // namespace compat::http
