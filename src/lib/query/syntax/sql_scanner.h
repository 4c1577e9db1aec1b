#pragma once

#include "src/lib/query/syntax/syntax_flags.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumara::query::syntax {

// The SQLSTATE of a statement text the driver cannot read (an unterminated string, an escape sequence it
// does not know or that is not closed): "Syntax error or access violation", as a server would report it.
inline constexpr const char* kSyntaxErrorState = "42000";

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

// One token: byte offsets into the statement text. Tokens cover the text without gaps. The offsets are
// 32 bits wide: a statement text is refused from 4 GiB on, so a token costs 12 bytes, not 24.
struct SqlToken {
    SqlTokenKind kind;
    // False only for a string, quoted identifier or block comment that runs to the end of the text.
    bool complete;
    uint32_t begin;
    uint32_t end;
};

// The longest statement text whose offsets a token can hold.
inline constexpr size_t kMaxStatementBytes = UINT32_MAX;

// Cuts the text into tokens. Unterminated tokens come back incomplete; only a text longer than
// kMaxStatementBytes is refused (SqlException).
std::vector<SqlToken> Tokenize(std::string_view text, const SyntaxFlags& flags);

// The tokens of one text, kept as the offset of their first byte and their kind, in blocks of fixed size:
// five bytes a token (a token ends where the next begins), and growing never copies what is stored, so a
// long statement costs a small, fixed multiple of its length.
class PackedTokens {
public:
    explicit PackedTokens(size_t text_size) : text_size_(static_cast<uint32_t>(text_size)) {}

    void Append(const SqlToken& token);
    size_t size() const noexcept { return size_; }
    SqlToken operator[](size_t index) const noexcept {
        SqlToken token{};
        uint8_t kind = blocks_[index / kBlockTokens]->kinds[index % kBlockTokens];
        token.kind = static_cast<SqlTokenKind>(kind & kKindMask);
        token.complete = (kind & kIncompleteBit) == 0;
        token.begin = Begin(index);
        token.end = index + 1 < size_ ? Begin(index + 1) : text_size_;
        return token;
    }

private:
    static constexpr size_t kBlockTokens = 4096;
    static constexpr uint8_t kIncompleteBit = 0x80;
    static constexpr uint8_t kKindMask = 0x7F;
    struct Block {
        uint32_t begins[kBlockTokens];
        uint8_t kinds[kBlockTokens];
    };

    uint32_t Begin(size_t index) const noexcept { return blocks_[index / kBlockTokens]->begins[index % kBlockTokens]; }

    std::vector<std::unique_ptr<Block>> blocks_;
    size_t size_ = 0;
    uint32_t text_size_;
};

// Byte length of the Unicode space character at the position, or 0.
size_t UnicodeSpaceLength(std::string_view text, size_t position);

struct BraceGroup {
    bool has_top_level_colon = false;
    bool has_unterminated_token = false;
    size_t first_unterminated_token = 0;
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
    size_t TokenCount() const noexcept { return tokens_.size(); }
    SqlToken Token(size_t index) const { return tokens_[index]; }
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
    PackedTokens tokens_;
    bool brace_literals_;
    bool brace_groups_built_ = false;
    std::unordered_map<size_t, BraceGroup> brace_groups_;
};

// The statement's verb and, for CREATE, ALTER, DROP and REFRESH, what they act on. Never fails: an odd
// statement gives the empty result.
LeadingKeywords ReadLeadingKeywords(const SqlScanner& scanner);

}  // namespace lumara::query::syntax
