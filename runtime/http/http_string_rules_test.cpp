#include "runtime/http/http_string_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

zuro_byte_cursor RuleText(const std::string& text) {
    return zuro_byte_cursor{text.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()))};
}

TEST(HttpStringRulesTest, ByteClassesHaveTheSizesOfTheirSets) {
    int token = 0, lowercase_token = 0, field_value = 0, target = 0, visible_target = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        // Inside a value, so that the rule on surrounding whitespace does not hide the class.
        const std::string inner = "a" + one + "a";
        token += zuro_http_is_token(RuleText(one));
        lowercase_token += zuro_http_is_lowercase_token(RuleText(one));
        field_value += zuro_http_is_field_value(RuleText(inner));
        target += zuro_http_is_request_target(RuleText(one));
        visible_target += zuro_http_is_visible_request_target(RuleText(one));
        EXPECT_EQ(zuro_http_is_reason_phrase(RuleText(one)), zuro_http_is_field_value(RuleText(inner))) << byte;
    }
    EXPECT_EQ(token, 77);
    EXPECT_EQ(lowercase_token, 51);
    EXPECT_EQ(field_value, 224) << "tab, space, visible ASCII and every byte above 0x7F";
    EXPECT_EQ(target, 256 - 33) << "every byte above 0x20";
    EXPECT_EQ(visible_target, 0x7E - 0x20) << "visible ASCII only";
}

TEST(HttpStringRulesTest, TextsAreJudgedWhole) {
    using Rule = bool (*)(zuro_byte_cursor);
    struct {
        const char* name;
        Rule rule;
        std::string text;
        bool valid;
    } const cases[] = {
        {"empty field value", zuro_http_is_field_value, "", true},
        {"one space as a field value", zuro_http_is_field_value, " ", false},
        {"trailing tab in a field value", zuro_http_is_field_value, "a\t", false},
        {"inner space and tab in a field value", zuro_http_is_field_value, "a \tb", true},
        {"line feed in a field value", zuro_http_is_field_value, "a\nb", false},
        {"Content-Type as a token", zuro_http_is_token, "Content-Type", true},
        {"Content-Type as a lowercase token", zuro_http_is_lowercase_token, "Content-Type", false},
        {"content-type as a lowercase token", zuro_http_is_lowercase_token, "content-type", true},
        {"inner space in a token", zuro_http_is_token, "a b", false},
        {"empty token", zuro_http_is_token, "", false},
        {"tab in a reason phrase", zuro_http_is_reason_phrase, "Very\tOK", true},
        {"carriage return in a reason phrase", zuro_http_is_reason_phrase, "Very\rOK", false},
        {"empty reason phrase", zuro_http_is_reason_phrase, "", true},
        {"space in a request target", zuro_http_is_request_target, "/a b", false},
        {"NUL in a request target", zuro_http_is_request_target, std::string("/a\0b", 4), false},
        {"lone asterisk as a request target", zuro_http_is_request_target, "*", true},
        {"empty request target", zuro_http_is_request_target, "", false},
        {"empty Host", zuro_http_is_host_value, "", true},
        {"Host with an empty port", zuro_http_is_host_value, "a:", true},
        {"Host with a percent-encoded byte", zuro_http_is_host_value, "a%2Db", true},
        {"Host with a cut percent-encoding", zuro_http_is_host_value, "a%4", false},
        {"Host with a percent sign before no hex digits", zuro_http_is_host_value, "a%zz", false},
        {"Host with a second colon", zuro_http_is_host_value, "a:1:2", false},
        {"Host with text after its IP literal", zuro_http_is_host_value, "[::1]x", false},
        {"Host that is an IP literal without a port", zuro_http_is_host_value, "[fe80::1]", true},
        {"Host with a space", zuro_http_is_host_value, "a b", false},
        {":path as a pseudo-header name", zuro_http_is_pseudo_header_name, ":path", true},
        {"path as a pseudo-header name", zuro_http_is_pseudo_header_name, "path", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.rule(RuleText(test.text)), test.valid) << test.name;
    }
}

TEST(HttpStringRulesTest, TrimmingTakesOnlySpacesAndTabsFromBothEnds) {
    struct {
        std::string text;
        std::string trimmed;
    } const cases[] = {{"\tx ", "x"}, {"   ", ""}, {"", ""}, {" a b\t", "a b"}, {"\ra\r", "\ra\r"}};
    for (const auto& test : cases) {
        zuro_byte_cursor trimmed = zuro_http_trim_whitespace(RuleText(test.text));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(trimmed.ptr), trimmed.len), test.trimmed) << test.text;
    }
}

// A header list's elements are its commas' pieces without the spaces around them, named in any case: only a
// whole element counts.
TEST(HttpStringRulesTest, AListHasATokenOnlyAsOneOfItsElementsInAnyCase) {
    struct {
        std::string list;
        bool has_close;
    } const cases[] = {{"close", true},
                       {"CLOSE", true},
                       {"keep-alive, Close", true},
                       {"close ,keep-alive", true},
                       {" , ,\tclose\t", true},
                       {"keep-alive", false},
                       {"closed", false},
                       {"clo se", false},
                       {"\"close\"", false},
                       {"keep-alive;close", false},
                       {"", false}};
    for (const auto& test : cases) {
        EXPECT_EQ(zuro_http_list_has_token(RuleText(test.list), "close"), test.has_close) << test.list;
    }
}

}  // namespace
