/*
 * Sorts statements by their leading keywords and prepares their text for being run or only
 * described. The functions that must tell a real ";" or parenthesis from one inside a string or
 * comment each scan the text afresh with the dialect's flags and share no state. ScanStatementKind
 * gives the kind that the two row-returning checks take as input. StatementBody,
 * HoldsMoreThanOneStatement and IsSingleStatementText all rest on StatementBodyTokenCount, so they
 * agree on where a statement ends.
 */
#include "src/lib/query/statement_kind.h"

#include "src/lib/core/ascii_classes.h"
#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/sql_dialect.h"
#include "src/lib/query/syntax/sql_scanner.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

using lumara::query::syntax::SqlScanner;
using lumara::query::syntax::SqlTokenKind;

// The sizes must match the entries: a size too large would add empty names, which equal the empty
// kind of a text without a keyword.
constexpr std::array<std::string_view, 8> kSelectKinds{"SELECT", "VALUES",      "TABLE",   "FROM",
                                                       "PIVOT",  "PIVOT_WIDER", "UNPIVOT", "PIVOT_LONGER"};
constexpr std::array<std::string_view, 4> kReportKinds{"SHOW", "EXPLAIN", "DESCRIBE", "DESC"};

// Compares the whole kind, so "CREATE TABLE" does not match the entry "TABLE".
bool IsOneOf(std::string_view kind, std::span<const std::string_view> kinds) {
    return std::any_of(kinds.begin(), kinds.end(),
                       [kind](std::string_view candidate) { return CaseInsensitiveEquals(kind, candidate); });
}

std::string ToUpper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](char character) { return AsciiUpper(character); });
    return result;
}

// The bounds check comes first, so callers may pass the index that SkipTrivia gives at the end of
// the text. A quoted name or string reading the same does not match, as the token must be a Word.
bool IsWord(const SqlScanner& scanner, size_t index, std::string_view word) {
    return index < scanner.TokenCount() && scanner.Token(index).kind == SqlTokenKind::Word &&
           CaseInsensitiveEquals(scanner.TokenText(index), word);
}

bool IsAnalyze(const SqlScanner& scanner, size_t index) {
    return IsWord(scanner, index, "ANALYZE") || IsWord(scanner, index, "ANALYSE");
}

// The text without trailing white space, then without trailing ";".
std::string_view TrimStatementEnd(std::string_view text) {
    // Works on characters, not tokens, so a ";" with a comment after it stays; StatementBody is
    // what cuts that form.
    const auto is_space = [](char character) { return IsAsciiSpace(character); };
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string ScanStatementKind(const std::string& text, const lumara::query::syntax::SqlDialect& dialect) {
    const SqlScanner scanner(text, dialect.DialectFlags(), false);
    const auto keywords = lumara::query::syntax::ReadLeadingKeywords(scanner);
    std::string kind = ToUpper(keywords.verb);
    // "create materialized view v" becomes "CREATE MATERIALIZED VIEW"; a verb without an object
    // kind stands alone.
    if (!keywords.object_kind.empty()) {
        kind += keywords.materialized ? " MATERIALIZED " : " ";
        kind += ToUpper(keywords.object_kind);
    }
    return kind;
}

bool IsQueryReturnResultSet(std::string_view kind) {
    LOG_TRACE("IsQueryReturnResultSet", "Query type:", kind);
    return IsOneOf(kind, kSelectKinds) || IsOneOf(kind, kReportKinds);
}

bool IsSelectTypeQuery(std::string_view kind) {
    LOG_TRACE("IsSelectTypeQuery", "Query type:", kind);
    return IsOneOf(kind, kSelectKinds);
}

std::string WrapQueryWithLimitClause(std::string_view text) {
    // The line break before ")" matters: if the text ends in a "--" comment, the parenthesis would
    // otherwise become part of that comment.
    std::string wrapped = "SELECT * FROM (" + std::string(TrimStatementEnd(text)) + "\n) LIMIT 0;";
    LOG_TRACE("WrapQueryWithLimitClause", "Original Query:", text);
    LOG_TRACE("WrapQueryWithLimitClause", "Wrapped Query:", wrapped);
    return wrapped;
}

namespace {

bool IsStatementSeparator(const SqlScanner& scanner, size_t index) {
    return scanner.Token(index).kind == SqlTokenKind::Other && scanner.TokenText(index) == ";";
}

// The number of tokens before the ";" that ends the statement, when only blanks, comments and further ";"
// follow that one; all the tokens when no such ";" ends it. Scripts and tools end a statement with a ";" and a
// comment ("SELECT 1; -- done"): that is still one statement.
size_t StatementBodyTokenCount(const SqlScanner& scanner) {
    size_t end = scanner.TokenCount();
    // Walks back from the last token, moving the end to each ";" it meets, so "SELECT 1;; -- done"
    // ends at the first of the two. The decrement inside the condition lets the unsigned index
    // stop at 0 without wrapping.
    for (size_t index = scanner.TokenCount(); index-- > 0;) {
        if (IsStatementSeparator(scanner, index)) {
            end = index;
        } else if (scanner.SkipTrivia(index) == index) {
            // SkipTrivia returns the same index only for a token that is neither blank nor
            // comment, which is where the statement's own text ends.
            break;
        }
    }
    return end;
}

}  // namespace

// The result is a view into the caller's text, which must outlive it.
std::string_view StatementBody(std::string_view text, const lumara::query::syntax::SqlDialect& dialect) {
    const SqlScanner scanner(text, dialect.DialectFlags(), false);
    const size_t end = StatementBodyTokenCount(scanner);
    return end < scanner.TokenCount() ? text.substr(0, scanner.Token(end).begin) : text;
}

bool HoldsMoreThanOneStatement(std::string_view text, const lumara::query::syntax::SqlDialect& dialect) {
    const SqlScanner scanner(text, dialect.DialectFlags(), false);
    const size_t end = StatementBodyTokenCount(scanner);
    for (size_t index = 0; index < end; ++index) {
        // Only a ";" before the body's end counts: in "SELECT 1; SELECT 2;" the body ends at the
        // second one, so the first makes it a batch.
        if (IsStatementSeparator(scanner, index)) return true;
    }
    return false;
}

bool IsSingleStatementText(std::string_view text, const lumara::query::syntax::SqlDialect& dialect) {
    const SqlScanner scanner(text, dialect.DialectFlags(), false);
    int64_t depth = 0;
    const size_t end = StatementBodyTokenCount(scanner);
    for (size_t index = 0; index < end; ++index) {
        const auto& token = scanner.Token(index);
        // A token the scanner could not complete rules the text out, since text added after it
        // might be read as part of that token.
        if (!token.complete) return false;
        if (token.kind == SqlTokenKind::LeftParen) ++depth;
        // Checked at each token, not just at the end: "SELECT 1) FROM (SELECT 2" balances to 0,
        // but its first ")" would close the parenthesis of a wrapping query.
        if (token.kind == SqlTokenKind::RightParen && --depth < 0) return false;
        if (IsStatementSeparator(scanner, index)) return false;
    }
    return depth == 0;
}

// Looks for ANALYZE in the two places it can follow EXPLAIN, an option list and a bare keyword,
// and treats them differently: the first throws, the second is cut out of the text.
std::string DescribeSafeReportText(const std::string& text, const lumara::query::syntax::SqlDialect& dialect) {
    const SqlScanner scanner(text, dialect.DialectFlags(), false);
    size_t index = scanner.SkipTrivia(0);
    // Steps over opening parentheses, so "(EXPLAIN ANALYZE ...)" is recognised too.
    while (index < scanner.TokenCount() && scanner.Token(index).kind == SqlTokenKind::LeftParen) {
        index = scanner.SkipTrivia(index + 1);
    }
    if (!IsWord(scanner, index, "EXPLAIN")) return text;
    index = scanner.SkipTrivia(index + 1);
    if (index < scanner.TokenCount() && scanner.Token(index).kind == SqlTokenKind::LeftParen) {
        int64_t depth = 0;
        // Depth is tracked so that a parenthesis nested in an option does not end the list early;
        // the loop stops on the list's own ")".
        for (; index < scanner.TokenCount(); ++index) {
            const auto kind = scanner.Token(index).kind;
            if (kind == SqlTokenKind::LeftParen) ++depth;
            if (kind == SqlTokenKind::RightParen && --depth == 0) break;
            // The word alone is enough to throw; a value written after it is not read.
            if (IsAnalyze(scanner, index)) {
                ThrowSqlException(
                    "The result of an EXPLAIN with an ANALYZE option cannot be described before it "
                    "is executed.",
                    "HY000");
            }
        }
        // Moves past the list, so an ANALYZE written after it is still found below.
        index = scanner.SkipTrivia(index + 1);
    }
    if (!IsAnalyze(scanner, index)) return text;
    const uint64_t analyze_begin = scanner.Token(index).begin;
    size_t rest = scanner.SkipTrivia(index + 1);
    if (IsWord(scanner, rest, "VERBOSE")) rest = scanner.SkipTrivia(rest + 1);
    // When nothing follows, the text's size makes the last substr empty and avoids reading a token
    // past the end. In "EXPLAIN ANALYZE VERBOSE SELECT 1" the cut runs from 8 to 24 and leaves
    // "EXPLAIN SELECT 1".
    const uint64_t rest_begin = rest < scanner.TokenCount() ? scanner.Token(rest).begin : text.size();
    return text.substr(0, analyze_begin) + text.substr(rest_begin);
}
