/*
 * Splits SQL text into tokens and answers questions about them without building a parse tree.
 * Tokenizer walks the text once and hands tokens to a sink: a plain vector in Tokenize, or the
 * packed store of an SqlScanner. The scanner's methods then work on token indexes, and the answers
 * about braces are computed on first need and kept. KeywordReader uses a finished scanner to find
 * the statement's verb and object kind. An unclosed string, quoted identifier or block comment
 * does not stop tokenizing; it becomes an incomplete token that later calls report as a syntax
 * error.
 */
#include "src/lib/query/syntax/sql_scanner.h"

#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <string>

namespace lumara::query::syntax {
namespace {

// Compares ASCII ranges directly, so the result does not depend on the C locale and bytes from
// 0x80 up are not letters.
bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsWordByte(unsigned char c) {
    return IsAsciiLetter(c) || IsDigit(c) || c == '_';
}

// Tokens cover the text without gaps or overlaps, since Run starts each one where the previous one
// ended. An incomplete token runs to the end of the text, so a text has at most one, and it is the
// last. The flags are held by reference and must outlive the tokenizer.
class Tokenizer {
public:
    Tokenizer(std::string_view text, const SyntaxFlags& flags) : text_(text), flags_(flags) {
        // Make narrows offsets to 32 bits, so kMaxStatementBytes has to stay within that range.
        // The check comes before any token is made.
        if (text.size() > kMaxStatementBytes) {
            throw SqlException("The statement text of " + std::to_string(text.size()) + " bytes is longer than the " +
                                   std::to_string(kMaxStatementBytes) + " bytes a statement may have",
                               "HY000", SQL_ERROR, 0);
        }
    }

    // Hands each token, in text order, to the sink.
    template <class Sink>
    void Run(Sink&& sink) {
        size_t position = 0;
        while (position < text_.size()) {
            SqlToken token = Next(position);
            sink(token);
            // Next returns at least one byte, which is what guarantees that this loop ends.
            position = token.end;
            if (token.kind == SqlTokenKind::Whitespace || token.kind == SqlTokenKind::LineComment) {
                std::string_view piece = text_.substr(token.begin, token.end - token.begin);
                // Whitespace and line comments leave after_escape_string_ alone and can only add a
                // line break. Other tokens, block comments included, reset the state, so a block
                // comment between two string pieces ends the continuation.
                if (piece.find_first_of("\r\n") != std::string_view::npos) line_break_since_escape_ = true;
            } else {
                after_escape_string_ = token.kind == SqlTokenKind::EscapeStringLiteral;
                line_break_since_escape_ = false;
            }
        }
    }

private:
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // tests such as c >= 0x80 would fail.
    unsigned char At(size_t position) const { return static_cast<unsigned char>(text_[position]); }
    bool Has(size_t position) const { return position < text_.size(); }

    // Returns the byte length of one whitespace character at the position, or 0 if there is none.
    // The position must be inside the text.
    size_t WhitespaceLength(size_t position) const {
        unsigned char c = At(position);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return 1;
        if (c == '\f' && flags_.formfeed_whitespace) return 1;
        if (flags_.unicode_whitespace) return UnicodeSpaceLength(text_, position);
        return 0;
    }

    SqlToken Make(SqlTokenKind kind, size_t begin, size_t end, bool complete = true) const {
        return SqlToken{kind, complete, static_cast<uint32_t>(begin), static_cast<uint32_t>(end)};
    }

    // An escape string whose body starts at the position (after the opening quote).
    SqlToken EscapeString(size_t begin, size_t position) const {
        // A backslash takes the next byte with it, so \' does not close the string, and neither
        // does a doubled quote. In E'a\'b' the search stops at the backslash at 3, resumes at 5
        // and closes at the quote at 6, giving an end of 7. A backslash as the last byte moves the
        // position past the text, which ends the loop and yields an incomplete token.
        while (Has(position)) {
            position = text_.find_first_of("\\'", position);
            if (position == std::string_view::npos) break;
            if (At(position) == '\\') {
                position += 2;
            } else if (Has(position + 1) && At(position + 1) == '\'') {
                position += 2;
            } else {
                return Make(SqlTokenKind::EscapeStringLiteral, begin, position + 1);
            }
        }
        return Make(SqlTokenKind::EscapeStringLiteral, begin, text_.size(), false);
    }

    // A string or identifier closed by the quote, in which a doubled quote stands for itself.
    SqlToken Quoted(SqlTokenKind kind, size_t begin, char quote) const {
        size_t position = begin + 1;
        while (true) {
            position = text_.find(quote, position);
            if (position == std::string_view::npos) return Make(kind, begin, text_.size(), false);
            // For 'a''b' the first hit is at 2 with another quote at 3, so the search resumes at
            // 4, finds the quote at 5 and ends the token at 6.
            if (Has(position + 1) && text_[position + 1] == quote) {
                position += 2;
                continue;
            }
            return Make(kind, begin, position + 1);
        }
    }

    // Reads $tag$...$tag$, where the tag may be empty. Returns false and leaves the token
    // untouched if no valid opening delimiter starts here; the caller then emits the dollar sign
    // alone. Once the opening delimiter is valid the result is true, even if the closing one is
    // absent.
    bool DollarQuoted(size_t begin, SqlToken& token) const {
        size_t position = begin + 1;
        while (Has(position) && At(position) != '$') {
            unsigned char c = At(position);
            bool allowed = IsWordByte(c) || c >= 0x80;
            // A tag cannot begin with a digit, so $1 is split into an Other token and a Number
            // instead of opening a string.
            if (!allowed || (position == begin + 1 && IsDigit(c))) return false;
            ++position;
        }
        if (!Has(position)) return false;
        std::string_view delimiter = text_.substr(begin, position + 1 - begin);
        // The closing delimiter must match the opening one byte for byte, so other dollar signs in
        // the body are plain text. For $a$x$a$ the delimiter is $a$, the search from 3 finds it at
        // 4, and the token ends at 7.
        size_t close = text_.find(delimiter, position + 1);
        if (close == std::string_view::npos) {
            token = Make(SqlTokenKind::DollarQuotedString, begin, text_.size(), false);
        } else {
            token = Make(SqlTokenKind::DollarQuotedString, begin, close + delimiter.size());
        }
        return true;
    }

    // The caller has checked that the first byte can start a word, so digits need no special case
    // here. Words made up of ASCII letters, digits and underscores stay Word, the one kind that
    // keyword checks accept; a dollar sign or a non-ASCII byte turns the token into ExtendedWord.
    SqlToken Word(size_t begin) const {
        size_t position = begin;
        bool extended = false;
        while (Has(position)) {
            unsigned char c = At(position);
            if (IsWordByte(c)) {
                ++position;
                continue;
            }
            if (c >= 0x80 && flags_.non_ascii_identifiers) {
                // Unicode spaces also consist of bytes from 0x80 up, so without this test they
                // would be swallowed into the word.
                if (flags_.unicode_whitespace && UnicodeSpaceLength(text_, position) > 0) break;
                extended = true;
                ++position;
                continue;
            }
            // A dollar sign inside a word belongs to it, so a$b$ is one token and does not open a
            // dollar-quoted string.
            if (c == '$' && flags_.dollar_quoting) {
                extended = true;
                ++position;
                continue;
            }
            break;
        }
        return Make(extended ? SqlTokenKind::ExtendedWord : SqlTokenKind::Word, begin, position);
    }

    SqlToken BlockComment(size_t begin) const {
        size_t position = begin + 2;
        size_t depth = 1;
        while (Has(position + 1)) {
            if (At(position) == '*' && At(position + 1) == '/') {
                position += 2;
                if (--depth == 0) return Make(SqlTokenKind::BlockComment, begin, position);
            } else if (flags_.nested_block_comments && At(position) == '/' && At(position + 1) == '*') {
                position += 2;
                ++depth;
            } else {
                ++position;
            }
        }
        return Make(SqlTokenKind::BlockComment, begin, text_.size(), false);
    }

    // The token includes its line break, with \r\n taken as a pair, which lets callers detect a
    // break by searching the comment's text. A comment that reaches the end of the text counts as
    // complete.
    SqlToken LineComment(size_t begin) const {
        size_t position = text_.find_first_of("\r\n", begin + 2);
        if (position == std::string_view::npos) return Make(SqlTokenKind::LineComment, begin, text_.size());
        if (At(position) == '\r' && Has(position + 1) && At(position + 1) == '\n') ++position;
        return Make(SqlTokenKind::LineComment, begin, position + 1);
    }

    SqlToken SingleCharacter(size_t begin) const {
        unsigned char c = At(begin);
        size_t end = begin + 1;
        // Takes the continuation bytes that follow along with the first byte, so a UTF-8 character
        // is not cut into several tokens.
        if (c >= 0x80) {
            while (Has(end) && At(end) >= 0x80 && At(end) <= 0xBF) ++end;
        }
        SqlTokenKind kind = SqlTokenKind::Other;
        switch (c) {
            case '(': kind = SqlTokenKind::LeftParen; break;
            case ')': kind = SqlTokenKind::RightParen; break;
            case ',': kind = SqlTokenKind::Comma; break;
            case ':': kind = SqlTokenKind::Colon; break;
            case '?': kind = SqlTokenKind::ParameterMarker; break;
            case '[': kind = SqlTokenKind::LeftBracket; break;
            case ']': kind = SqlTokenKind::RightBracket; break;
            case '{': kind = SqlTokenKind::LeftBrace; break;
            case '}': kind = SqlTokenKind::RightBrace; break;
            default: break;
        }
        return Make(kind, begin, end);
    }

    // The order of the tests matters. Whitespace comes before words because Unicode spaces would
    // otherwise pass as word bytes, the E prefix comes before words because E is a letter, and
    // two-character openers come before single characters, so :: is not read as two colons.
    SqlToken Next(size_t begin) const {
        unsigned char c = At(begin);
        if (size_t length = WhitespaceLength(begin); length > 0) {
            size_t position = begin + length;
            while (Has(position) && (length = WhitespaceLength(position)) > 0) position += length;
            return Make(SqlTokenKind::Whitespace, begin, position);
        }
        if (flags_.escape_string_literals && (c == 'E' || c == 'e') && Has(begin + 1) && At(begin + 1) == '\'') {
            return EscapeString(begin, begin + 2);
        }
        if (c == '$' && flags_.dollar_quoting) {
            SqlToken token{};
            if (DollarQuoted(begin, token)) return token;
            return Make(SqlTokenKind::Other, begin, begin + 1);
        }
        if (IsAsciiLetter(c) || c == '_' || (c >= 0x80 && flags_.non_ascii_identifiers)) return Word(begin);
        // A number is a run of digits and nothing more: 1.5 gives Number, Other, Number, and 1e5
        // gives Number and Word.
        if (IsDigit(c)) {
            size_t position = begin + 1;
            while (Has(position) && IsDigit(At(position))) ++position;
            return Make(SqlTokenKind::Number, begin, position);
        }
        if (c == '\'') {
            // A plain quoted piece on a later line after an escape string follows the same
            // backslash rules. After E'a' and a line break, 'b\'c' is therefore one token. It also
            // gets the escape kind, so a third piece can continue it in turn.
            if (flags_.escape_string_continuation && after_escape_string_ && line_break_since_escape_) {
                return EscapeString(begin, begin + 1);
            }
            return Quoted(SqlTokenKind::StringLiteral, begin, '\'');
        }
        if (c == '"') return Quoted(SqlTokenKind::QuotedIdentifier, begin, '"');
        if (c == '-' && Has(begin + 1) && At(begin + 1) == '-') return LineComment(begin);
        if (c == '/' && Has(begin + 1) && At(begin + 1) == '*') return BlockComment(begin);
        if (c == ':' && Has(begin + 1) && At(begin + 1) == ':')
            return Make(SqlTokenKind::DoubleColon, begin, begin + 2);
        return SingleCharacter(begin);
    }

    std::string_view text_;
    const SyntaxFlags& flags_;
    bool after_escape_string_ = false;
    bool line_break_since_escape_ = false;
};

bool IsStringKind(SqlTokenKind kind) {
    return kind == SqlTokenKind::StringLiteral || kind == SqlTokenKind::EscapeStringLiteral;
}

// The position is a byte offset counted from 0. Because this function does not return, the cases
// in ThrowIfIncomplete that call it need no break.
[[noreturn]] void ThrowSyntaxError(std::string message, uint64_t position) {
    message += " at position ";
    message += std::to_string(position);
    throw SqlException(message, kSyntaxErrorState, SQL_ERROR, 0);
}

}  // namespace

// Returns the length in bytes, 2 or 3, of a matching space sequence, and 0 if none matches or the
// position is past the end. The remaining length is checked before the bytes are read, so a
// sequence cut off by the end of the text does not match.
size_t UnicodeSpaceLength(std::string_view text, size_t position) {
    size_t remaining = position < text.size() ? text.size() - position : 0;
    if (remaining < 2) return 0;
    auto byte = [&](size_t offset) { return static_cast<unsigned char>(text[position + offset]); };
    if (byte(0) == 0xC2 && byte(1) == 0xA0) return 2;
    if (remaining < 3) return 0;
    if (byte(0) == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8B) || byte(2) == 0xAF)) return 3;
    if (byte(0) == 0xE2 && byte(1) == 0x81 && (byte(2) == 0x9F || byte(2) == 0xA0)) return 3;
    if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return 3;
    return 0;
}

std::vector<SqlToken> Tokenize(std::string_view text, const SyntaxFlags& flags) {
    std::vector<SqlToken> tokens;
    // Guesses one token per eight bytes plus a few for short texts: 80 bytes reserve 14 slots. A
    // denser text makes the vector grow.
    tokens.reserve(text.size() / 8 + 4);
    Tokenizer(text, flags).Run([&tokens](const SqlToken& token) { tokens.push_back(token); });
    return tokens;
}

// Stores the begin and the kind but no end, which works because each token begins where the
// previous one ended. Tokens must therefore be appended in text order and without gaps.
void PackedTokens::Append(const SqlToken& token) {
    size_t slot = size_ % kBlockTokens;
    // Slot 0 comes up for the first token and again whenever size_ reaches a multiple of
    // kBlockTokens. Block contents are not cleared, so slots from size_ on must not be read.
    if (slot == 0) blocks_.push_back(std::make_unique_for_overwrite<Block>());
    Block& block = *blocks_.back();
    block.begins[slot] = token.begin;
    // The completeness flag shares the byte with the kind, so no kind value may use
    // kIncompleteBit.
    block.kinds[slot] = static_cast<uint8_t>(static_cast<uint8_t>(token.kind) | (token.complete ? 0 : kIncompleteBit));
    ++size_;
}

SqlScanner::SqlScanner(std::string_view text, const SyntaxFlags& flags, bool brace_literals)
    : text_(text), flags_(flags), tokens_(text.size()), brace_literals_(brace_literals) {
    Tokenizer(text, flags).Run([this](const SqlToken& token) { tokens_.Append(token); });
}

// Question marks inside strings, quoted identifiers and comments are part of those tokens and are
// not counted: SELECT '?', ? has one marker.
size_t SqlScanner::CountParameterMarkers() const noexcept {
    size_t count = 0;
    for (size_t index = 0; index < tokens_.size(); ++index) {
        if (tokens_[index].kind == SqlTokenKind::ParameterMarker) ++count;
    }
    return count;
}

void SqlScanner::CheckTokensComplete() const {
    for (size_t index = 0; index < tokens_.size(); ++index) ThrowIfIncomplete(tokens_[index], "string literal");
}

// The label appears in the message for string literals alone. Most errors point to the end of the
// text, while an unclosed dollar-quoted string is reported where it begins.
void SqlScanner::ThrowIfIncomplete(const SqlToken& token, std::string_view label) const {
    if (token.complete) return;
    switch (token.kind) {
        case SqlTokenKind::StringLiteral:
        case SqlTokenKind::EscapeStringLiteral:
            ThrowSyntaxError("Expected \"'\" at end of " + std::string(label) + ", found end of statement", token.end);
        case SqlTokenKind::DollarQuotedString: {
            std::string_view body = TokenText(token);
            // Cuts the opening delimiter back out of the token: for $a$xyz the second dollar sign
            // is at 2, so the tag is the first 3 bytes. The tokenizer creates this kind after
            // finding that second sign, so the search succeeds.
            std::string_view tag = body.substr(0, body.find('$', 1) + 1);
            ThrowSyntaxError(
                "Expected \"" + std::string(tag) + "\" at end of dollar-quoted string literal, found end of statement",
                token.begin);
        }
        case SqlTokenKind::QuotedIdentifier:
            ThrowSyntaxError("Expected \"\"\" at end of quoted identifier, found end of statement", token.end);
        case SqlTokenKind::BlockComment:
            ThrowSyntaxError("Expected end of multi line comment, found end of statement", token.end);
        default: return;
    }
}

bool SqlScanner::IsTrivia(size_t index) const noexcept {
    SqlTokenKind kind = tokens_[index].kind;
    return kind == SqlTokenKind::Whitespace || kind == SqlTokenKind::LineComment || kind == SqlTokenKind::BlockComment;
}

// Serves characters without a kind of their own, such as = and the dot. The index must be below
// the token count.
bool SqlScanner::IsSingleCharacter(size_t index, char character) const noexcept {
    const SqlToken token = tokens_[index];
    return token.end - token.begin == 1 && text_[token.begin] == character;
}

// Returns the token count if nothing but trivia is left, so callers must check the result before
// using it as an index.
size_t SqlScanner::SkipTrivia(size_t index) const noexcept {
    while (index < tokens_.size() && IsTrivia(index)) ++index;
    return index;
}

size_t SqlScanner::SkipWhitespace(size_t index) const noexcept {
    while (index < tokens_.size() && tokens_[index].kind == SqlTokenKind::Whitespace) ++index;
    return index;
}

// Returns the index after the last piece of a string that may go on over several lines. Pieces
// join only across whitespace or line comments that contain a line break: 'a', a newline and 'b'
// at indexes 0 to 2 give 3, while 'a' 'b' on one line gives 1. Trailing trivia is not consumed.
// Throws if a piece is unterminated.
size_t SqlScanner::SkipStringWithContinuations(size_t index) const {
    ThrowIfIncomplete(tokens_[index], "string literal");
    size_t after = index + 1;
    while (true) {
        size_t next = after;
        bool line_break = false;
        while (next < tokens_.size() &&
               (tokens_[next].kind == SqlTokenKind::Whitespace || tokens_[next].kind == SqlTokenKind::LineComment)) {
            if (TokenText(next).find_first_of("\r\n") != std::string_view::npos) line_break = true;
            ++next;
        }
        if (!line_break || next >= tokens_.size() || !IsStringKind(tokens_[next].kind)) return after;
        ThrowIfIncomplete(tokens_[next], "string literal");
        after = next + 1;
    }
}

// Decides whether the brace at the index opens a literal such as {a: 1} or MAP {1: 2}. It first
// looks for a single key followed by a colon, then for the word MAP before the brace. It can throw
// if the deciding part contains an unterminated token.
bool SqlScanner::IsLiteralBrace(size_t index) {
    if (!brace_literals_) return false;
    size_t key = SkipTrivia(index + 1);
    if (key < tokens_.size()) {
        SqlTokenKind kind = tokens_[key].kind;
        size_t after_key = 0;
        bool is_key = true;
        if (kind == SqlTokenKind::Word || kind == SqlTokenKind::ExtendedWord ||
            kind == SqlTokenKind::DollarQuotedString || kind == SqlTokenKind::QuotedIdentifier) {
            after_key = key + 1;
        } else if (IsStringKind(kind)) {
            after_key = SkipStringWithContinuations(key);
        } else {
            is_key = false;
        }
        if (is_key) {
            size_t colon = SkipTrivia(after_key);
            // The pair := is not a key separator, so {a := 1} fails here. A cast such as {a::int}
            // fails too, because :: is a DoubleColon token.
            if (colon < tokens_.size() && tokens_[colon].kind == SqlTokenKind::Colon &&
                (colon + 1 == tokens_.size() || !IsSingleCharacter(colon + 1, '='))) {
                return true;
            }
        }
    }

    // MAP {...}: the brace follows the word MAP, which itself is not a member access.
    size_t before = index;
    while (before > 0 && IsTrivia(before - 1)) --before;
    if (before == 0) return false;
    size_t map_word = before - 1;
    if (tokens_[map_word].kind != SqlTokenKind::Word || !CaseInsensitiveEquals(TokenText(map_word), "map")) {
        return false;
    }
    size_t previous = map_word;
    while (previous > 0 && IsTrivia(previous - 1)) --previous;
    // In x.map {...} the word is a member name, so the brace does not open a map.
    if (previous > 0 && IsSingleCharacter(previous - 1, '.')) return false;

    // One pass records the groups for all braces, so later calls on the same scanner do not rescan
    // the tokens.
    if (!brace_groups_built_) BuildBraceGroups();
    const BraceGroup& group = brace_groups_[index];
    // A group has either this flag or the colon flag, whichever came first. A colon seen before
    // the unterminated token thus settles the answer without an error.
    if (group.has_unterminated_token) ThrowIfIncomplete(tokens_[group.first_unterminated_token], "string literal");
    if (group.has_top_level_colon) return true;
    // An empty MAP {} has no colon to find and is still a literal.
    size_t first = SkipTrivia(index + 1);
    return first < tokens_.size() && tokens_[first].kind == SqlTokenKind::RightBrace;
}

void SqlScanner::BuildBraceGroups() {
    // The paren and bracket counts are relative to the group's opening brace and may go negative
    // on stray closers. The lowest values record the minimum reached; a count equal to its minimum
    // means that no opener seen since is still open.
    struct OpenGroup {
        size_t brace = 0;
        int64_t paren = 0;
        int64_t lowest_paren = 0;
        int64_t bracket = 0;
        int64_t lowest_bracket = 0;
        BraceGroup group;
    };
    std::vector<OpenGroup> open;
    for (size_t index = 0; index < tokens_.size(); ++index) {
        const SqlToken token = tokens_[index];
        if (!token.complete) {
            // An unterminated token lies inside all groups open at this point, so it is noted in
            // each one that has no top-level colon yet.
            for (OpenGroup& candidate : open) {
                if (!candidate.group.has_top_level_colon && !candidate.group.has_unterminated_token) {
                    candidate.group.has_unterminated_token = true;
                    candidate.group.first_unterminated_token = index;
                }
            }
        }
        switch (token.kind) {
            case SqlTokenKind::LeftBrace:
                open.emplace_back();
                open.back().brace = index;
                break;
            case SqlTokenKind::RightBrace: {
                if (open.empty()) break;
                OpenGroup closed = open.back();
                open.pop_back();
                brace_groups_[closed.brace] = closed.group;
                if (!open.empty()) {
                    OpenGroup& outer = open.back();
                    // The inner minimum is relative to the inner start, so it is added to the
                    // outer count before that count changes. With an outer count of 1 and an inner
                    // count and minimum of -1, the minimum stays 0 and the count becomes 0. In the
                    // reverse order the minimum would become -1, and a following top-level colon
                    // would be missed.
                    outer.lowest_paren = std::min(outer.lowest_paren, outer.paren + closed.lowest_paren);
                    outer.paren += closed.paren;
                    outer.lowest_bracket = std::min(outer.lowest_bracket, outer.bracket + closed.lowest_bracket);
                    outer.bracket += closed.bracket;
                }
                break;
            }
            case SqlTokenKind::LeftParen:
                if (!open.empty()) ++open.back().paren;
                break;
            case SqlTokenKind::RightParen:
                if (!open.empty()) {
                    OpenGroup& top = open.back();
                    top.lowest_paren = std::min(top.lowest_paren, --top.paren);
                }
                break;
            case SqlTokenKind::LeftBracket:
                if (!open.empty()) ++open.back().bracket;
                break;
            case SqlTokenKind::RightBracket:
                if (!open.empty()) {
                    OpenGroup& top = open.back();
                    top.lowest_bracket = std::min(top.lowest_bracket, --top.bracket);
                }
                break;
            case SqlTokenKind::Colon:
                if (!open.empty()) {
                    OpenGroup& top = open.back();
                    // A colon counts for the innermost group alone. In {f(a:b)} the paren count is
                    // 1 against a minimum of 0, so the colon is not at the top level; in {f(a): b}
                    // both are 0 and it is.
                    if (!top.group.has_top_level_colon && !top.group.has_unterminated_token &&
                        top.paren == top.lowest_paren && top.bracket == top.lowest_bracket &&
                        !(index + 1 < tokens_.size() && IsSingleCharacter(index + 1, '='))) {
                        top.group.has_top_level_colon = true;
                    }
                }
                break;
            default: break;
        }
    }
    // Groups without a closing brace are recorded too; otherwise an unterminated token inside them
    // would go unreported.
    for (const OpenGroup& remaining : open) brace_groups_[remaining.brace] = remaining.group;
    brace_groups_built_ = true;
}

namespace {

// Reads the leading keywords of a statement over its tokens.
class KeywordReader {
public:
    explicit KeywordReader(const SqlScanner& scanner) : scanner_(scanner) {}

    LeadingKeywords Read() {
        index_ = scanner_.SkipTrivia(0);
        // Opening parentheses and WITH clauses may alternate, as in (WITH a AS (SELECT 1) (SELECT
        // 2)), so both are skipped until a round moves nothing. The parentheses need not be closed
        // for the verb to be found.
        while (true) {
            size_t start = index_;
            while (IsComplete(SqlTokenKind::LeftParen)) index_ = scanner_.SkipTrivia(index_ + 1);
            if (!SkipWithClause()) return {};
            if (index_ == start) break;
        }
        if (!IsComplete(SqlTokenKind::Word)) return {};
        LeadingKeywords result;
        result.verb = scanner_.TokenText(index_);
        index_ = scanner_.SkipTrivia(index_ + 1);
        if (CaseInsensitiveEquals(result.verb, "CREATE") || CaseInsensitiveEquals(result.verb, "ALTER") ||
            CaseInsensitiveEquals(result.verb, "DROP")) {
            // OR without REPLACE makes the whole result empty, verb included, as does a missing
            // object kind below. CREATE OR REPLACE TEMP TABLE t gives the verb CREATE and the
            // object kind TABLE.
            if (Match("OR") && !Match("REPLACE")) return {};
            if (!Match("TEMPORARY") && !Match("TEMP")) Match("EXTERNAL");
        } else if (!CaseInsensitiveEquals(result.verb, "REFRESH")) {
            return result;
        }
        result.materialized = Match("MATERIALIZED");
        if (!IsComplete(SqlTokenKind::Word)) return {};
        result.object_kind = scanner_.TokenText(index_);
        return result;
    }

private:
    // False past the last token, so callers can test the cursor without a bounds check of their
    // own.
    bool IsComplete(SqlTokenKind kind) const {
        if (index_ >= scanner_.TokenCount()) return false;
        const SqlToken token = scanner_.Token(index_);
        return token.kind == kind && token.complete;
    }

    bool Match(std::string_view keyword) {
        if (!IsComplete(SqlTokenKind::Word) || !CaseInsensitiveEquals(scanner_.TokenText(index_), keyword)) {
            return false;
        }
        index_ = scanner_.SkipTrivia(index_ + 1);
        return true;
    }

    bool SkipParenGroup() {
        if (!IsComplete(SqlTokenKind::LeftParen)) return false;
        size_t depth = 0;
        for (size_t index = index_; index < scanner_.TokenCount(); ++index) {
            SqlTokenKind kind = scanner_.Token(index).kind;
            if (kind == SqlTokenKind::LeftParen) {
                ++depth;
            } else if (kind == SqlTokenKind::RightParen && --depth == 0) {
                index_ = scanner_.SkipTrivia(index + 1);
                return true;
            }
        }
        return false;
    }

    bool ReadCteName() {
        if (index_ >= scanner_.TokenCount()) return false;
        const SqlToken token = scanner_.Token(index_);
        if (!token.complete) return false;
        switch (token.kind) {
            case SqlTokenKind::Word:
            case SqlTokenKind::ExtendedWord:
            case SqlTokenKind::QuotedIdentifier:
            case SqlTokenKind::DollarQuotedString: index_ = scanner_.SkipTrivia(index_ + 1); return true;
            case SqlTokenKind::StringLiteral:
            case SqlTokenKind::EscapeStringLiteral:
                index_ = SkipStringContinuations(index_ + 1);
                index_ = scanner_.SkipTrivia(index_);
                return true;
            default: return false;
        }
    }

    // Follows the same joining rule as SqlScanner::SkipStringWithContinuations, but an
    // unterminated piece ends the chain instead of throwing.
    size_t SkipStringContinuations(size_t after) const {
        while (true) {
            size_t next = after;
            bool line_break = false;
            while (next < scanner_.TokenCount() && (scanner_.Token(next).kind == SqlTokenKind::Whitespace ||
                                                    scanner_.Token(next).kind == SqlTokenKind::LineComment)) {
                if (scanner_.TokenText(next).find_first_of("\r\n") != std::string_view::npos) line_break = true;
                ++next;
            }
            if (!line_break || next >= scanner_.TokenCount()) return after;
            const SqlToken token = scanner_.Token(next);
            bool continues =
                token.complete &&
                (token.kind == SqlTokenKind::StringLiteral ||
                 (token.kind == SqlTokenKind::EscapeStringLiteral && scanner_.Text()[token.begin] == '\''));
            if (!continues) return after;
            after = next + 1;
        }
    }

    // Returns true without moving if there is no WITH, and false if the clause is malformed. The
    // cursor may have moved by then, which does no harm because Read gives up at once.
    bool SkipWithClause() {
        if (!Match("WITH")) return true;
        Match("RECURSIVE");
        while (true) {
            if (!ReadCteName()) return false;
            if (IsComplete(SqlTokenKind::LeftParen) && !SkipParenGroup()) return false;
            // USING must be followed by KEY and a parenthesized group; both are consumed by the
            // condition itself.
            if (Match("USING") && !(Match("KEY") && SkipParenGroup())) return false;
            if (!Match("AS")) return false;
            if (Match("NOT")) {
                if (!Match("MATERIALIZED")) return false;
            } else {
                Match("MATERIALIZED");
            }
            if (!SkipParenGroup()) return false;
            if (!IsComplete(SqlTokenKind::Comma)) return true;
            index_ = scanner_.SkipTrivia(index_ + 1);
        }
    }

    const SqlScanner& scanner_;
    size_t index_ = 0;
};

}  // namespace

LeadingKeywords ReadLeadingKeywords(const SqlScanner& scanner) {
    return KeywordReader(scanner).Read();
}

}  // namespace lumara::query::syntax
