#pragma once

#include "src/lib/query/syntax/syntax_flags.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumara::query::syntax {

enum class SqlTokenKind : uint8_t {
    Word = 0,
    ExtendedWord = 1,
    Number = 2,
    StringLiteral = 3,
    EscapeStringLiteral = 4,
    DollarQuotedString = 5,
    QuotedIdentifier = 6,
    LineComment = 7,
    BlockComment = 8,
    ParameterMarker = 9,
    LeftBrace = 10,
    RightBrace = 11,
    LeftParen = 12,
    RightParen = 13,
    LeftBracket = 14,
    RightBracket = 15,
    Comma = 16,
    Colon = 17,
    DoubleColon = 18,
    Whitespace = 19,
    Other = 20,
};

// One token: byte offsets into the statement text. Tokens cover the text without gaps.
struct SqlToken {
    SqlTokenKind kind;
    uint64_t begin;
    uint64_t end;
    // False only for a string, quoted identifier or block comment that runs to the end of the text.
    bool complete;
};

// Cuts the text into tokens. Never fails: unterminated tokens come back incomplete.
std::vector<SqlToken> Tokenize(std::string_view text, const SyntaxFlags& flags);

// Byte length of the Unicode space character at the position, or 0.
size_t UnicodeSpaceLength(std::string_view text, size_t position);

struct BraceGroup {
    bool has_top_level_colon = false;
    bool has_unterminated_token = false;
    uint64_t first_unterminated_token = 0;
};

// The leading keywords of a statement, as views into its text.
struct LeadingKeywords {
    std::string_view verb;
    std::string_view object_kind;
    bool materialized = false;
};

// The tokens of one statement text (a view: the caller keeps the text alive). One call, one thread.
class SqlScanner {
public:
    SqlScanner(std::string_view text, const SyntaxFlags& flags, bool brace_literals);

    std::string_view Text() const noexcept { return text_; }
    const SyntaxFlags& Flags() const noexcept { return flags_; }
    const std::vector<SqlToken>& Tokens() const noexcept { return tokens_; }
    size_t TokenCount() const noexcept { return tokens_.size(); }
    const SqlToken& Token(size_t index) const { return tokens_[index]; }
    std::string_view TokenText(const SqlToken& token) const {
        return text_.substr(token.begin, token.end - token.begin);
    }
    std::string_view TokenText(size_t index) const { return TokenText(tokens_[index]); }

    size_t CountParameterMarkers() const noexcept;
    // Throws for the first unterminated token, in text order.
    void CheckTokensComplete() const;
    // Throws the "found end of statement" error of an unterminated token; nothing for a complete one.
    void ThrowIfIncomplete(const SqlToken& token, std::string_view label) const;

    // True when the "{" at the index opens a DuckDB struct or map literal rather than an escape.
    bool IsLiteralBrace(size_t index);

    // First index at or after the given one that is not whitespace or a comment.
    size_t SkipTrivia(size_t index) const noexcept;
    // First index at or after the given one that is not whitespace.
    size_t SkipWhitespace(size_t index) const noexcept;

private:
    bool IsTrivia(size_t index) const noexcept;
    bool IsSingleCharacter(size_t index, char character) const noexcept;
    // Passes over a string and its continuations (strings after line breaks); returns the index after.
    size_t SkipStringWithContinuations(size_t index) const;
    void BuildBraceGroups();

    std::string_view text_;
    SyntaxFlags flags_;
    std::vector<SqlToken> tokens_;
    bool brace_literals_;
    bool brace_groups_built_ = false;
    std::unordered_map<size_t, BraceGroup> brace_groups_;
};

// The statement's verb and, for CREATE, ALTER, DROP and REFRESH, what they act on. Never fails: an odd
// statement gives the empty result.
LeadingKeywords ReadLeadingKeywords(const SqlScanner& scanner);

}  // namespace lumara::query::syntax
