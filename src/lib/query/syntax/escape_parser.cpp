#include "src/lib/query/syntax/escape_parser.h"

#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/escape_sequence_handlers.h"
#include "src/lib/query/syntax/sql_scanner.h"

namespace lumara::query::syntax {
namespace {

constexpr size_t kMaxEscapeDepth = 100;
constexpr std::string_view kOpenParenLabel = "\"(\" after function name";
constexpr std::string_view kCloseParenLabel = "\")\" after function arguments";

// Tokens that end where they end whatever touches them. Any other token read right after an escape's
// replacement could join it into another token: CURRENT_DATE and AS into CURRENT_DATEAS, "$" and "$" into
// the start of a dollar-quoted string that swallows what follows.
bool StandsAlone(SqlTokenKind kind) {
    switch (kind) {
        case SqlTokenKind::Whitespace:
        case SqlTokenKind::LeftParen:
        case SqlTokenKind::RightParen:
        case SqlTokenKind::LeftBracket:
        case SqlTokenKind::RightBracket:
        case SqlTokenKind::LeftBrace:
        case SqlTokenKind::RightBrace:
        case SqlTokenKind::Comma: return true;
        default: return false;
    }
}

bool IsTextPiece(const SqlFragment& fragment) {
    return !fragment.is_function_call && fragment.children.empty() && !fragment.text.empty();
}

// Builds the fragment of a sequence.
class FragmentBuilder final : public SequenceSink {
public:
    explicit FragmentBuilder(SqlFragment& fragment) : fragment_(fragment) {}
    void AppendText(std::string_view text) override { syntax::AppendText(fragment_, text); }
    void AppendMarker(uint64_t marker) override { fragment_.children.back().parameter_markers.push_back(marker); }
    void AppendEscape(SqlFragment escape) override { fragment_.children.push_back(std::move(escape)); }

private:
    SqlFragment& fragment_;
};

// The whole UTF-8 sequence that begins the text.
std::string_view FirstCharacter(std::string_view text) {
    if (text.empty()) return text;
    auto lead = static_cast<unsigned char>(text[0]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(0, length);
}

}  // namespace

void AppendText(SqlFragment& fragment, std::string_view text) {
    if (text.empty()) return;
    if (!fragment.children.empty() && IsTextPiece(fragment.children.back())) {
        std::string_view& last = fragment.children.back().text;
        if (last.data() + last.size() == text.data()) {
            last = std::string_view(last.data(), last.size() + text.size());
            return;
        }
    }
    SqlFragment piece;
    piece.text = text;
    fragment.children.push_back(std::move(piece));
}

void ThrowAtPosition(const std::string& message, uint64_t position, const char* sql_state) {
    throw SqlException(message + " at position " + std::to_string(position), sql_state, SQL_ERROR, 0);
}

EscapeParser::EscapeParser(SqlScanner& scanner, const EscapeSequenceHandlers& handlers)
    : scanner_(scanner), handlers_(handlers) {}

bool EscapeParser::AtEnd() const noexcept {
    return position_ >= scanner_.TokenCount();
}

void EscapeParser::ThrowExpected(std::string_view label) const {
    std::string message = "Expected ";
    message += label;
    message += ", found ";
    if (AtEnd()) {
        message += "end of statement";
        ThrowAtPosition(message, scanner_.Text().size(), kSyntaxErrorState);
    }
    const SqlToken token = scanner_.Token(position_);
    scanner_.ThrowIfIncomplete(token, "string literal");
    message += '"';
    message += FirstCharacter(scanner_.TokenText(token));
    message += '"';
    ThrowAtPosition(message, token.begin, kSyntaxErrorState);
}

SqlFragment EscapeParser::ParseSequence(bool argument_mode, bool escape_body_mode) {
    SqlFragment result;
    FragmentBuilder builder(result);
    size_t trailing_whitespace = ParseInto(builder, argument_mode, escape_body_mode);
    if (escape_body_mode && trailing_whitespace > 0) {
        std::string_view& last = result.children.back().text;
        last.remove_suffix(trailing_whitespace);
        if (last.empty() && result.children.back().parameter_markers.empty()) result.children.pop_back();
    }
    return result;
}

void EscapeParser::ParseStatement(SequenceSink& sink) {
    ParseInto(sink, false, false);
}

size_t EscapeParser::ParseInto(SequenceSink& sink, bool argument_mode, bool escape_body_mode) {
    size_t braces = 0;
    size_t parens = 0;
    size_t brackets = 0;
    size_t trailing_whitespace = 0;
    // The braces of an escape separate tokens; its replacement must keep them apart from its neighbours.
    bool after_escape = false;
    bool after_joinable_token = false;
    while (!AtEnd()) {
        const SqlToken token = scanner_.Token(position_);
        if (escape_body_mode && token.kind == SqlTokenKind::RightBrace && braces == 0) break;
        if (argument_mode && (token.kind == SqlTokenKind::Comma || token.kind == SqlTokenKind::RightParen) &&
            braces == 0 && parens == 0 && brackets == 0) {
            break;
        }
        scanner_.ThrowIfIncomplete(token, "string literal");
        if (token.kind == SqlTokenKind::LeftBrace && !scanner_.IsLiteralBrace(position_)) {
            if (after_escape || after_joinable_token) sink.AppendText(" ");
            sink.AppendEscape(ParseEscape());
            trailing_whitespace = 0;
            after_escape = true;
            continue;
        }
        if (after_escape && !StandsAlone(token.kind)) sink.AppendText(" ");
        after_escape = false;
        after_joinable_token = !StandsAlone(token.kind);
        switch (token.kind) {
            case SqlTokenKind::LeftBrace: ++braces; break;
            case SqlTokenKind::RightBrace:
                if (braces > 0) --braces;
                break;
            case SqlTokenKind::LeftParen:
                if (argument_mode) ++parens;
                break;
            case SqlTokenKind::RightParen:
                if (argument_mode && parens > 0) --parens;
                break;
            case SqlTokenKind::LeftBracket:
                if (argument_mode) ++brackets;
                break;
            case SqlTokenKind::RightBracket:
                if (argument_mode && brackets > 0) --brackets;
                break;
            default: break;
        }
        sink.AppendText(scanner_.TokenText(token));
        if (token.kind == SqlTokenKind::ParameterMarker) sink.AppendMarker(marker_counter_++);
        trailing_whitespace =
            token.kind == SqlTokenKind::Whitespace ? trailing_whitespace + (token.end - token.begin) : 0;
        ++position_;
    }
    return trailing_whitespace;
}

SqlFragment EscapeParser::ParseEscape() {
    if (depth_ == kMaxEscapeDepth) {
        ThrowAtPosition("Escape sequences nested deeper than 100 levels", scanner_.Token(position_).begin, "HY000");
    }
    ++depth_;
    if (AtEnd() || scanner_.Token(position_).kind != SqlTokenKind::LeftBrace) ThrowExpected("'{'");
    position_ = scanner_.SkipWhitespace(position_ + 1);
    if (AtEnd()) ThrowExpected("space after escape sequence type");

    uint64_t type_position = scanner_.Token(position_).begin;
    std::string_view type = ReadName("escape sequence type");
    if (AtEnd()) ThrowExpected("space after escape sequence type");
    if (scanner_.Token(position_).kind != SqlTokenKind::Whitespace) ThrowExpected("end of escape sequence type");
    position_ = scanner_.SkipWhitespace(position_);

    SqlFragment node;
    auto at_close_or_end = [this] { return AtEnd() || scanner_.Token(position_).kind == SqlTokenKind::RightBrace; };
    if (CaseInsensitiveEquals(type, "fn")) {
        node.children.push_back(ParseFunctionCall());
    } else if (CaseInsensitiveEquals(type, "oj")) {
        if (at_close_or_end()) ThrowExpected("outer join");
        node = ParseSequence(false, true);
    } else if (CaseInsensitiveEquals(type, "limit")) {
        if (AtEnd() || scanner_.Token(position_).kind != SqlTokenKind::Number) {
            ThrowExpected("limit to be a positive integer");
        }
        AppendText(node, "LIMIT ");
        AppendText(node, scanner_.TokenText(position_));
        ++position_;
        if (!AtEnd() && scanner_.Token(position_).kind != SqlTokenKind::Whitespace &&
            scanner_.Token(position_).kind != SqlTokenKind::RightBrace) {
            ThrowExpected("limit to be a positive integer");
        }
    } else {
        std::string_view keyword = handlers_.LiteralKeyword(type);
        if (keyword.empty()) {
            ThrowAtPosition("Unsupported escape sequence type \"" + std::string(type) + "\"", type_position,
                            kSyntaxErrorState);
        }
        AppendText(node, keyword);
        AppendText(node, " ");
        if (CaseInsensitiveEquals(type, "interval")) {
            if (at_close_or_end()) ThrowExpected("interval literal");
            node.children.push_back(ParseSequence(false, true));
        } else {
            std::string_view label = CaseInsensitiveEquals(type, "d")    ? "date literal"
                                     : CaseInsensitiveEquals(type, "t")  ? "time literal"
                                     : CaseInsensitiveEquals(type, "ts") ? "timestamp literal"
                                                                         : "escape literal";
            if (AtEnd() || scanner_.Token(position_).kind != SqlTokenKind::StringLiteral) ThrowExpected(label);
            scanner_.ThrowIfIncomplete(scanner_.Token(position_), label);
            AppendText(node, scanner_.TokenText(position_));
            ++position_;
        }
    }
    KeepTrailingComments(node);
    if (AtEnd() || scanner_.Token(position_).kind != SqlTokenKind::RightBrace) ThrowExpected("end of escape sequence");
    ++position_;
    --depth_;
    return node;
}

void EscapeParser::KeepTrailingComments(SqlFragment& fragment) {
    size_t kept_from = position_;
    position_ = scanner_.SkipWhitespace(position_);
    while (!AtEnd() && (scanner_.Token(position_).kind == SqlTokenKind::LineComment ||
                        scanner_.Token(position_).kind == SqlTokenKind::BlockComment)) {
        scanner_.ThrowIfIncomplete(scanner_.Token(position_), "string literal");
        for (size_t index = kept_from; index <= position_; ++index) AppendText(fragment, scanner_.TokenText(index));
        kept_from = position_ + 1;
        position_ = scanner_.SkipWhitespace(position_ + 1);
    }
}

SqlFragment EscapeParser::ParseFunctionCall() {
    if (AtEnd()) ThrowExpected(kOpenParenLabel);
    uint64_t name_position = scanner_.Token(position_).begin;
    std::string_view name = ReadName("function name");
    position_ = scanner_.SkipWhitespace(position_);
    bool niladic = IsNiladicDateTimeFunction(name);
    if (AtEnd() && !niladic) ThrowExpected(kOpenParenLabel);
    if (!handlers_.IsFunctionSupported(name)) {
        ThrowAtPosition("The function \"" + std::string(name) + "\" is not supported", name_position,
                        handlers_.UnsupportedFunctionState());
    }
    SqlFragment node;
    node.text = name;
    node.is_function_call = true;
    if (!AtEnd() && scanner_.Token(position_).kind == SqlTokenKind::LeftParen) {
        ++position_;
        if (AtEnd()) ThrowExpected("end of function arguments");
        while (true) {
            SqlFragment argument = ParseSequence(true, false);
            bool at_comma = !AtEnd() && scanner_.Token(position_).kind == SqlTokenKind::Comma;
            if (!argument.children.empty() || !node.children.empty() || at_comma) {
                node.children.push_back(std::move(argument));
            }
            if (!at_comma) break;
            ++position_;
        }
        if (AtEnd()) ThrowExpected("end of function arguments");
        if (scanner_.Token(position_).kind != SqlTokenKind::RightParen) ThrowExpected(kCloseParenLabel);
        ++position_;
    } else if (!niladic) {
        ThrowExpected(kOpenParenLabel);
    }
    return node;
}

std::string_view EscapeParser::ReadName(std::string_view label) {
    auto is_name_token = [this] {
        if (AtEnd()) return false;
        SqlTokenKind kind = scanner_.Token(position_).kind;
        return kind == SqlTokenKind::Word || kind == SqlTokenKind::Number;
    };
    if (!is_name_token()) ThrowExpected(label);
    size_t begin = scanner_.Token(position_).begin;
    while (is_name_token()) ++position_;
    return scanner_.Text().substr(begin, scanner_.Token(position_ - 1).end - begin);
}

bool EscapeParser::IsNiladicDateTimeFunction(std::string_view name) const {
    for (std::string_view niladic : {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURDATE", "CURTIME"}) {
        if (CaseInsensitiveEquals(name, niladic)) return true;
    }
    return handlers_.Flags().escape_string_literals && CaseInsensitiveEquals(name, "NOW");
}

}  // namespace lumara::query::syntax
