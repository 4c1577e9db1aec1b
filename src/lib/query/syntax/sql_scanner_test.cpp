/*
 * Checks how statement text is cut into tokens and what SqlScanner then reads from them:
 * unterminated tokens, parameter markers, struct and map braces, and the leading keywords. Tables
 * pair a text with its expected result, while small helpers build a scanner, ask it one question
 * and hand back a plain value to compare. Tokens and keywords refer to the statement text by
 * offset or by view, so that text has to outlive the reading of the results.
 */
#include "src/lib/query/syntax/sql_scanner.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumara::query::syntax {
namespace {

using K = SqlTokenKind;

// The tests run with all switches off or all on. A mix is not covered, so a rule that depends on
// two switches shows only their joint effect.
constexpr SyntaxFlags kTrinoSyntax{};
constexpr SyntaxFlags kDuckDbSyntax = kAllSyntaxFlags;

// The expected tokens compare kind and exact text, not the complete flag: the lone quote that ends
// one of the E'a\'b' cases is an unterminated string and still matches as a StringLiteral.
struct TokenCase {
    std::string text;
    bool duckdb;
    std::vector<std::pair<K, std::string>> tokens;
};

// Turns offsets back into text so that a mismatch prints readably, and checks the offsets on the
// way: for "a::int" the tokens must span 0-1, 1-3 and 3-6.
std::vector<std::pair<K, std::string>> TokensOf(const std::string& text, const SyntaxFlags& flags) {
    std::vector<std::pair<K, std::string>> tokens;
    uint64_t expected_begin = 0;
    for (const SqlToken& token : Tokenize(text, flags)) {
        EXPECT_EQ(token.begin, expected_begin) << "tokens must cover the text without gaps";
        expected_begin = token.end;
        tokens.emplace_back(token.kind, text.substr(token.begin, token.end - token.begin));
    }
    // Catches a tail that no token covers, which the check inside the loop cannot see. An empty
    // text gives no tokens and passes as 0 == 0.
    EXPECT_EQ(expected_begin, text.size());
    return tokens;
}

// Many texts appear under both settings to pin what a switch changes. With escape strings on,
// E'a\'b' is one token; with them off the backslash is an ordinary byte, so the string closes at
// the second quote and leaves b and a lone quote behind. A string continues an escape string only
// across whitespace with a line break: a space alone, or a comment in between, makes it a plain
// StringLiteral again.
TEST(TokenizeTest, CutsTextIntoTokensUnderEachEnginesFlags) {
    // Some literals are split before "b" because a C++ hex escape takes all hex digits that
    // follow, and b is one. The bytes E3 80 80 (U+3000) and C2 A0 (U+00A0) count as spaces,
    // whereas E2 80 A8 (U+2028) does not and joins the word.
    const std::vector<TokenCase> cases = {
        {"", false, {}},
        {"SELECT 1.5",
         false,
         {{K::Word, "SELECT"}, {K::Whitespace, " "}, {K::Number, "1"}, {K::Other, "."}, {K::Number, "5"}}},
        {"a::int", false, {{K::Word, "a"}, {K::DoubleColon, "::"}, {K::Word, "int"}}},
        {"a:b", false, {{K::Word, "a"}, {K::Colon, ":"}, {K::Word, "b"}}},
        {":=", false, {{K::Colon, ":"}, {K::Other, "="}}},
        {"'it''s'", false, {{K::StringLiteral, "'it''s'"}}},
        {"E'a\\'b'", true, {{K::EscapeStringLiteral, "E'a\\'b'"}}},
        {"E'a\\'b'", false, {{K::Word, "E"}, {K::StringLiteral, "'a\\'"}, {K::Word, "b"}, {K::StringLiteral, "'"}}},
        {"E'x'\n'y'", true, {{K::EscapeStringLiteral, "E'x'"}, {K::Whitespace, "\n"}, {K::EscapeStringLiteral, "'y'"}}},
        {"E'x' 'y'", true, {{K::EscapeStringLiteral, "E'x'"}, {K::Whitespace, " "}, {K::StringLiteral, "'y'"}}},
        {"E'x'\n/**/'y'",
         true,
         {{K::EscapeStringLiteral, "E'x'"},
          {K::Whitespace, "\n"},
          {K::BlockComment, "/**/"},
          {K::StringLiteral, "'y'"}}},
        {"$$a$$", true, {{K::DollarQuotedString, "$$a$$"}}},
        {"$tag$ x $tag$", true, {{K::DollarQuotedString, "$tag$ x $tag$"}}},
        {"$1", true, {{K::Other, "$"}, {K::Number, "1"}}},
        {"a$b", true, {{K::ExtendedWord, "a$b"}}},
        {"/* a /* b */ c */", true, {{K::BlockComment, "/* a /* b */ c */"}}},
        {"/* a /* b */ c */",
         false,
         {{K::BlockComment, "/* a /* b */"},
          {K::Whitespace, " "},
          {K::Word, "c"},
          {K::Whitespace, " "},
          {K::Other, "*"},
          {K::Other, "/"}}},
        {"-- x", false, {{K::LineComment, "-- x"}}},
        {"--x\r\ny", false, {{K::LineComment, "--x\r\n"}, {K::Word, "y"}}},
        {"--x\ry", false, {{K::LineComment, "--x\r"}, {K::Word, "y"}}},
        {"caf\xC3\xA9", false, {{K::Word, "caf"}, {K::Other, "\xC3\xA9"}}},
        {"caf\xC3\xA9", true, {{K::ExtendedWord, "caf\xC3\xA9"}}},
        {"a\xE3\x80\x80"
         "b",
         true,
         {{K::Word, "a"}, {K::Whitespace, "\xE3\x80\x80"}, {K::Word, "b"}}},
        {"a\xC2\xA0"
         "b",
         true,
         {{K::Word, "a"}, {K::Whitespace, "\xC2\xA0"}, {K::Word, "b"}}},
        {"a\xE2\x80\xA8", true, {{K::ExtendedWord, "a\xE2\x80\xA8"}}},
        {"a\fb", true, {{K::Word, "a"}, {K::Whitespace, "\f"}, {K::Word, "b"}}},
        {"a\fb", false, {{K::Word, "a"}, {K::Other, "\f"}, {K::Word, "b"}}},
        {"a\vb", true, {{K::Word, "a"}, {K::Other, "\v"}, {K::Word, "b"}}},
        {"(?,[]){}",
         false,
         {{K::LeftParen, "("},
          {K::ParameterMarker, "?"},
          {K::Comma, ","},
          {K::LeftBracket, "["},
          {K::RightBracket, "]"},
          {K::RightParen, ")"},
          {K::LeftBrace, "{"},
          {K::RightBrace, "}"}}},
        {"\"a\"\"b\" - /",
         false,
         {{K::QuotedIdentifier, "\"a\"\"b\""},
          {K::Whitespace, " "},
          {K::Other, "-"},
          {K::Whitespace, " "},
          {K::Other, "/"}}},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(TokensOf(c.text, c.duckdb ? kDuckDbSyntax : kTrinoSyntax), c.tokens) << c.text;
    }
}

// An open token runs to the end of the text, so it must be the last one. In E'abc\' the backslash
// escapes the final quote, which leaves the string open.
TEST(TokenizeTest, MarksUnterminatedTokensIncomplete) {
    for (const char* text : {"'abc", "\"abc", "/* abc", "$tag$ x", "E'abc\\'"}) {
        std::vector<SqlToken> tokens = Tokenize(text, kDuckDbSyntax);
        // Has to stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(tokens.empty()) << text;
        EXPECT_FALSE(tokens.back().complete) << text;
    }
}

// Returns the message of the error, or "no error" when the tokens are complete. The scanner is
// built outside the try block: an unterminated token must not throw before CheckTokensComplete is
// called.
std::string IncompleteMessage(const std::string& text, const SyntaxFlags& flags) {
    SqlScanner scanner(text, flags, true);
    try {
        scanner.CheckTokensComplete();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "42000");
        return error.what();
    }
    return "no error";
}

// The reported position is the length of the text, as in "'abc" with 4, except for a dollar-quoted
// string: "$tag$ x" is 7 bytes long but reports 0, where the string opens.
TEST(SqlScannerTest, ReportsUnterminatedTokensWithTheirPosition) {
    EXPECT_EQ(IncompleteMessage("'abc", kTrinoSyntax),
              "Expected \"'\" at end of string literal, found end of statement at position 4");
    EXPECT_EQ(IncompleteMessage("SELECT \"abc", kTrinoSyntax),
              "Expected \"\"\" at end of quoted identifier, found end of statement at position 11");
    EXPECT_EQ(IncompleteMessage("x /* abc", kTrinoSyntax),
              "Expected end of multi line comment, found end of statement at position 8");
    EXPECT_EQ(IncompleteMessage("$tag$ x", kDuckDbSyntax),
              "Expected \"$tag$\" at end of dollar-quoted string literal, found end of statement at position 0");
    EXPECT_EQ(IncompleteMessage("SELECT E'x", kDuckDbSyntax),
              "Expected \"'\" at end of string literal, found end of statement at position 10");
    EXPECT_EQ(IncompleteMessage("SELECT 'a', ?", kTrinoSyntax), "no error");
}

// Six question marks stand in the text, but those in the string, the quoted identifier and the two
// comments belong to larger tokens, which leaves two markers.
TEST(SqlScannerTest, CountsParameterMarkersOutsideStringsAndComments) {
    SqlScanner scanner("SELECT ?, '?', \"?\", /* ? */ ? -- ?\n", kTrinoSyntax, false);
    EXPECT_EQ(scanner.CountParameterMarkers(), 2u);
    SqlScanner empty("", kTrinoSyntax, false);
    EXPECT_EQ(empty.CountParameterMarkers(), 0u);
    EXPECT_NO_THROW(empty.CheckTokensComplete());
}

// Asks about the first "{" in the text, so in nested input the outer brace is judged. The search
// goes by token kind, which passes over a brace inside a string or comment.
bool FirstBraceIsLiteral(const std::string& text, bool brace_literals = true) {
    SqlScanner scanner(text, kDuckDbSyntax, brace_literals);
    for (size_t index = 0; index < scanner.TokenCount(); ++index) {
        if (scanner.Token(index).kind == K::LeftBrace) return scanner.IsLiteralBrace(index);
    }
    // ADD_FAILURE records the failure without leaving the function, hence the return after it.
    ADD_FAILURE() << "no brace in " << text;
    return false;
}

TEST(SqlScannerTest, TellsStructAndMapLiteralsFromEscapes) {
    EXPECT_TRUE(FirstBraceIsLiteral("{'a': 1}"));
    EXPECT_TRUE(FirstBraceIsLiteral("{a: 1}"));
    EXPECT_TRUE(FirstBraceIsLiteral("{ /* c */ \"a\" : 1}"));
    // Two strings separated by a line break form one key, so the colon after the second still
    // marks a struct.
    EXPECT_TRUE(FirstBraceIsLiteral("{'a'\n'b': 1}"));
    EXPECT_FALSE(FirstBraceIsLiteral("{fn UCASE(x)}"));
    EXPECT_FALSE(FirstBraceIsLiteral("{d '2024-01-01'}"));
    // Without a colon, the word MAP before the brace is what decides.
    EXPECT_TRUE(FirstBraceIsLiteral("MAP {}"));
    EXPECT_TRUE(FirstBraceIsLiteral("map {1: 2}"));
    EXPECT_TRUE(FirstBraceIsLiteral("MAP {[1, 2]: {'x': 1}}"));
    // After a dot, map is part of a qualified name and not the keyword, and a key of 1 does not
    // make a struct.
    EXPECT_FALSE(FirstBraceIsLiteral("x.map {1: 2}"));
    // The scanner yields Colon and then Other for ":=", so a colon followed by "=" must not be
    // read as the end of a key.
    EXPECT_FALSE(FirstBraceIsLiteral("{a := 1}"));
    // MAP in front is not enough when the braces have content: there must be a colon at their top
    // level, or the group is an escape.
    EXPECT_FALSE(FirstBraceIsLiteral("MAP {fn f(1)}"));
    // The same text is a literal in the first case above; with brace literals turned off it is
    // treated as an escape.
    EXPECT_FALSE(FirstBraceIsLiteral("{'a': 1}", false));
}

TEST(SqlScannerTest, UnterminatedStringInsideAMapLiteralIsReported) {
    SqlScanner scanner("MAP {(1, 'x}", kDuckDbSyntax, true);
    try {
        // Index 2 is the brace, after MAP and the space. The open string swallows the "}", so the
        // group has no end, and the call must throw instead of answering false. Position 12 is the
        // length of the text.
        scanner.IsLiteralBrace(2);
        FAIL() << "expected an error";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Expected \"'\" at end of string literal, found end of statement at position 12");
    }
}

LeadingKeywords Keywords(const std::string& text) {
    // The result holds views into the scanned text, so the text must outlive this function. Each
    // call overwrites it: read one result before asking for the next.
    static std::string kept;
    kept = text;
    SqlScanner scanner(kept, kDuckDbSyntax, true);
    return ReadLeadingKeywords(scanner);
}

// The keywords keep the case in which they were written. Comments, opening parentheses and a WITH
// list are passed over to reach the verb, and words such as OR REPLACE, TEMP and EXTERNAL to reach
// the object kind. A malformed statement gives an empty verb too, as "DROP" alone or a WITH entry
// without a closed parenthesis shows. MATERIALIZED inside a WITH entry does not set the flag.
TEST(ReadLeadingKeywordsTest, FindsVerbAndObjectKind) {
    struct Case {
        std::string text;
        std::string verb;
        std::string object_kind;
        bool materialized;
    };
    const std::vector<Case> cases = {
        {"", "", "", false},
        {"select 1", "select", "", false},
        {"(  (SELECT 1))", "SELECT", "", false},
        {"WITH t AS (SELECT 1) INSERT INTO x SELECT * FROM t", "INSERT", "", false},
        {"WITH RECURSIVE t(a) AS NOT MATERIALIZED (SELECT 1), u AS (SELECT 2) SELECT 1", "SELECT", "", false},
        {"WITH t USING KEY (a) AS (SELECT 1) SELECT 1", "SELECT", "", false},
        {"/* c */ create or replace temp view v as select 1", "create", "view", false},
        {"CREATE OR TABLE x", "", "", false},
        {"REFRESH MATERIALIZED VIEW v", "REFRESH", "VIEW", true},
        {"CREATE EXTERNAL TABLE t", "CREATE", "TABLE", false},
        {"DROP", "", "", false},
        {"WITH t AS SELECT 1", "", "", false},
        {"WITH t AS (SELECT 1", "", "", false},
    };
    for (const Case& c : cases) {
        LeadingKeywords keywords = Keywords(c.text);
        EXPECT_EQ(keywords.verb, c.verb) << c.text;
        EXPECT_EQ(keywords.object_kind, c.object_kind) << c.text;
        EXPECT_EQ(keywords.materialized, c.materialized) << c.text;
    }
}

}  // namespace
}  // namespace lumara::query::syntax
