#include "compat/http/header_lines.h"

#include "compat/http/http_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace compat::http {
namespace {

// The two-step form the one-pass reading replaced: build the line, then look for a refused byte in it.
HeaderLine ReferenceHeaderLine(const std::string& text, std::string& line) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return HeaderLine::kNone;
    std::size_t valueStart = colon + 1;
    while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t')) ++valueStart;
    line = valueStart == text.size() ? text.substr(0, colon) + ";"
                                     : text.substr(0, colon) + ": " + text.substr(valueStart);
    return line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ? HeaderLine::kUnsafe
                                                                                  : HeaderLine::kLine;
}

void ExpectSameAsReference(const std::string& text) {
    std::string expected;
    std::string actual = "left over";
    const HeaderLine expectedKind = ReferenceHeaderLine(text, expected);
    const HeaderLine kind = CurlHeaderLine(text, actual);
    ASSERT_EQ(static_cast<int>(kind), static_cast<int>(expectedKind)) << testing::PrintToString(text);
    if (kind == HeaderLine::kLine) {
        EXPECT_EQ(actual, expected) << testing::PrintToString(text);
    }
}

TEST(CurlHeaderLine, ReadsEveryLineAsTheTwoStepForm) {
    const std::vector<std::string> lines = {
        "",
        "x-vlr-target: LumaraService.GetWorkGroup",
        "name:value",
        "name: \t value with: colons ",
        "name:",
        "name:  ",
        "name:\t",
        ":",
        ": value",
        "no colon here",
        std::string("name: a\0b", 9),
        "name: a\rb",
        "name: a\nb",
        "na\nme: b",
        "name\r",
        "no colon\n",
        std::string("no colon\0", 9),
        "\r: value",
        "name:\r",
        "name: value\r",
    };
    for (const std::string& line : lines) ExpectSameAsReference(line);
}

// Every byte in every part of a line: name, blanks after the colon, value, end; and in a line without a colon.
TEST(CurlHeaderLine, EveryByteAnywhereIsReadAsTheTwoStepForm) {
    const std::vector<std::pair<std::string, std::string>> around = {
        {"", "name: value"}, {"na", "me: value"}, {"name:", " value"}, {"name: ", "value"},
        {"name: va", "lue"}, {"name: value", ""}, {"name", ""},        {"", ""},
    };
    for (int byte = 0; byte < 256; ++byte) {
        for (const auto& [before, after] : around) {
            ExpectSameAsReference(before + static_cast<char>(byte) + after);
        }
    }
}

// The transport refuses a block with a bare CR, LF or NUL in any line that would be sent, and names the
// refusal the same way for each.
TEST(RequestAddHeaders, RefusesEveryUnsafeByteAndTakesTheRest) {
    Session session{SessionOptions{}};
    Connection connection(session, "127.0.0.1", 9);
    const std::vector<std::string> refused = {
        "x-note: a\nx-injected: 1\r\n", "x-note: a\rb\r\n",       std::string("x-note: a\0b\r\n", 13),
        "x-one: 1\r\nx-t\nwo: 2\r\n",   "x-one: 1\r\nx-two: 2\r",
    };
    for (const std::string& block : refused) {
        Request request(connection, "GET", "/", false);
        SetLastError(0);
        EXPECT_FALSE(request.AddHeaders(block)) << testing::PrintToString(block);
        EXPECT_EQ(LastError(), kErrorInvalidParameter) << testing::PrintToString(block);
    }
    Request request(connection, "GET", "/", false);
    EXPECT_TRUE(request.AddHeaders("x-one: 1\r\nx-empty:  \r\nno colon\r\nx-two:2"));
}

}  // namespace
}  // namespace compat::http
