/*
 * Exercises the pattern compiler and matcher through two helpers: Compile wraps the result in an
 * owning pointer, and Matches reduces a match to true or false. Accepted patterns are tried on
 * texts that fit and texts that do not. Refused patterns sit in a table that drives one
 * parameterized test of the null result, the error code and the log line. Since the last error is
 * shared state, it is read straight after the call that should have set it.
 */
#include "runtime/sdkutils/private/endpoints_regex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/sdkutils/sdkutils.h"
#include "runtime/sdkutils/testing/endpoints_test_support.h"

namespace {

using sdkutils_testing::CapturingLogger;
using sdkutils_testing::Cursor;

// unique_ptr does not call its deleter for null, so a failed compile needs no special handling.
struct RegexDeleter {
    void operator()(zuro_endpoints_regex* regex) const { zuro_endpoints_regex_destroy(regex); }
};
using RegexPtr = std::unique_ptr<zuro_endpoints_regex, RegexDeleter>;

// The cursor refers to the caller's string, which may be a temporary; that is enough, as the regex
// keeps a copy of its own.
RegexPtr Compile(const std::string& pattern) {
    return RegexPtr(zuro_endpoints_regex_new_from_string(zuro_default_allocator(), Cursor(pattern)));
}

// A text that does not fit and a text of a refused size both give false. Tests that care which it
// was look at zuro_last_error.
bool Matches(const zuro_endpoints_regex* regex, const std::string& text) {
    return zuro_endpoints_regex_match(regex, Cursor(text)) == ZURO_OP_SUCCESS;
}

TEST(EndpointsRegex, RegionPatternMatchesWholeRegionNames) {
    // Doubled backslashes are C++ escapes; the compiler sees "\-", "\w" and "\d". For "xa-north-1"
    // the group takes "xa", the letter run "north" and the digit run "1".
    RegexPtr regex = Compile("^(xa|xb)\\-\\w+\\-\\d+$");
    ASSERT_NE(regex, nullptr);
    EXPECT_TRUE(Matches(regex.get(), "xa-north-1"));
    EXPECT_TRUE(Matches(regex.get(), "xb-south-12"));
    // The four fail at different points: no alternative fits "xc", "x" is no digit, "a" is left
    // over after the last token, and the plus finds no byte at all.
    for (const char* text : {"xc-north-1", "xa-north-x", "xa-north-1a", "xa-north-"}) {
        EXPECT_FALSE(Matches(regex.get(), text)) << text;
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SDKUTILS_ENDPOINTS_REGEX_NO_MATCH);
    }
}

TEST(EndpointsRegex, RepetitionsOfDigitsAndLetters) {
    EXPECT_TRUE(Matches(Compile("^\\d*$").get(), "123"));
    EXPECT_FALSE(Matches(Compile("^\\d+$").get(), "x1"));
    EXPECT_TRUE(Matches(Compile("^\\w+$").get(), "abc"));
    // "_" is not a letter here, so the run stops after "ab" and "_c" stays unmatched.
    EXPECT_FALSE(Matches(Compile("^\\w+$").get(), "ab_c"));
    EXPECT_TRUE(Matches(Compile("^a.c$").get(), "a-c"));
    // Star may repeat zero times, so "-" directly after "a" still fits.
    EXPECT_TRUE(Matches(Compile("^a\\d*\\-b$").get(), "a-b"));
}

// One row of the table: the pattern, the error code expected from it and text that must occur in
// the log.
struct BadPattern {
    std::string pattern;
    int error;
    const char* line;
};

class EndpointsRegexRejects : public ::testing::TestWithParam<BadPattern> {};

TEST_P(EndpointsRegexRejects, PatternOutsideTheSubset) {
    CapturingLogger log;
    const BadPattern& bad = GetParam();
    EXPECT_EQ(Compile(bad.pattern), nullptr);
    EXPECT_EQ(zuro_last_error(), bad.error);
    EXPECT_TRUE(log.Contains(bad.line)) << bad.pattern;
}

// Unsupported marks patterns outside the accepted subset; invalid marks broken ones, such as a
// missing parenthesis or a wrong size.
const int kUnsupported = ZURO_ERROR_SDKUTILS_ENDPOINTS_UNSUPPORTED_REGEX;
const int kInvalidPattern = ZURO_ERROR_INVALID_ARGUMENT;

// Several rows sit just past a limit: 59 letters and two anchors make 61 bytes, and the last group
// has 21 alternatives where 20 are allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointsRegexRejects,
    ::testing::Values(
        BadPattern{"", kInvalidPattern, "Invalid regex pattern size. Must be between 1 and 60"},
        BadPattern{"^" + std::string(59, 'a') + "$", kInvalidPattern, "Invalid regex pattern size. Must be between 1 and 60"},
        BadPattern{"abc$", kUnsupported, "Unsupported regex pattern. Supported patterns must match the whole text."},
        BadPattern{"^abc", kUnsupported, "Unsupported regex pattern. Supported patterns must match the whole text."},
        BadPattern{"^a-b$", kUnsupported, "Unsupported regex pattern. Unknown character -"},
        BadPattern{"^\\w+b$", kUnsupported, "Unsupported regex pattern. Star or plus must be followed by - delimiter."},
        BadPattern{"^+a$", kInvalidPattern, "Invalid regex pattern. Regex cannot start with star or plus."},
        BadPattern{"^(a|b)*$", kUnsupported, "Unsupported regex pattern. Star or plus after unsupported character."},
        // A run that could swallow its own "-" delimiter would make texts that should match fail.
        BadPattern{"^a.*\\-b$", kUnsupported, "Unsupported regex pattern. Star or plus after unsupported character."},
        BadPattern{"^a\\-+\\-b$", kUnsupported, "Unsupported regex pattern. Star or plus after unsupported character."},
        BadPattern{"^(ab|a)$", kUnsupported,
                   "Unsupported regex pattern. One alternation element cannot be a prefix of another element."},
        BadPattern{"^(a|a)$", kUnsupported,
                   "Unsupported regex pattern. One alternation element cannot be a prefix of another element."},
        BadPattern{"^()$", kInvalidPattern, "Invalid regex pattern. Empty group."},
        BadPattern{"^(a.b)$", kUnsupported, "Unsupported regex pattern. Only alternation groups are supported."},
        BadPattern{"^(a||b)$", kInvalidPattern, "Invalid regex pattern. Alternation element cannot be empty"},
        BadPattern{"^(ab$", kInvalidPattern, "Invalid regex pattern. Missing closing parenthesis."},
        BadPattern{"^ab\\$", kInvalidPattern, "Invalid regex pattern. Pattern ends with escape character."},
        BadPattern{"^(a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u)$", kUnsupported,
                   "Unsupported regex pattern. Too many elements in alternation"}));

TEST(EndpointsRegex, SizeLimits) {
    // Twenty alternatives are the most a group may have, and they still fit in the pattern size.
    EXPECT_NE(Compile("^(a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t)$"), nullptr);
    // 60 bytes pass the size check.
    EXPECT_NE(Compile("^" + std::string(58, 'a') + "$"), nullptr);

    CapturingLogger log;
    RegexPtr regex = Compile("^\\w*$");
    EXPECT_FALSE(Matches(regex.get(), ""));
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // The pattern would take letters without end, so the result changes between 50 and 51 because
    // of the size limit alone.
    EXPECT_TRUE(Matches(regex.get(), std::string(50, 'a')));
    EXPECT_FALSE(Matches(regex.get(), std::string(51, 'a')));
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.Contains("Invalid text size. Must be between 1 and 50"));
}

}  // namespace
