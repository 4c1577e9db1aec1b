/*
 * Describes ODBC scalar functions as table rows, indexes the rows by name and checks a call's
 * arguments against its row. In an ArgumentList element 0 is the function name and the arguments
 * start at 1, so the argument count is size() - 1. A wrong count in a query raises SqlException,
 * whereas a bad table row raises std::logic_error while the index is built. Small text helpers
 * complete the set.
 */
#include "src/lib/query/escape_sequence_helper/scalar_function.h"

#include "src/lib/core/ascii_classes.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/sql_scanner.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lumara::query::syntax {

ScalarFunction::ScalarFunction(std::string_view name, FunctionCategory category, uint64_t min_args, uint64_t max_args,
                               RewriteFn rewrite, std::vector<uint64_t> argument_order)
    : ScalarFunction(name, category, min_args, max_args, "", rewrite, std::move(argument_order), "") {}

ScalarFunction::ScalarFunction(std::string_view name, FunctionCategory category, uint64_t min_args, uint64_t max_args,
                               std::string_view target_name, RewriteFn rewrite, std::vector<uint64_t> argument_order,
                               std::string_view extra_argument_message)
    : name(name),
      category(category),
      min_args(min_args),
      max_args(max_args),
      supported(true),
      target_name(target_name),
      rewrite(rewrite),
      argument_order(std::move(argument_order)),
      extra_argument_message(extra_argument_message) {}

// The row has no rewrite to call and its argument limits are both 0, so supported must be tested
// before either is used.
ScalarFunction ScalarFunction::Unsupported(std::string_view name, FunctionCategory category) {
    ScalarFunction row(name, category, 0, 0, nullptr, {});
    row.supported = false;
    return row;
}

// The index stores pointers to the rows of table, not copies. The vector must outlive the index
// and must not grow or be reordered after this call.
ScalarFunctionIndex BuildScalarFunctionIndex(const std::vector<ScalarFunction>& table) {
    ScalarFunctionIndex index;
    for (const ScalarFunction& row : table) {
        for (uint64_t position : row.argument_order) {
            // Positions start at 1 to match ArgumentList, where 0 is the name. With max_args 2,
            // positions 1 and 2 pass while 0 and 3 throw.
            if (position < 1 || position > row.max_args) {
                throw std::logic_error("Argument order for the " + std::string(row.name) +
                                       " function references position " + std::to_string(position) +
                                       " outside its 1-based argument range");
            }
        }
        index.emplace(row.name, &row);
    }
    return index;
}

// Null means the name has no row. A row made by Unsupported is still returned, so a non-null
// result alone doesn't mean the function can be rewritten.
const ScalarFunction* FindScalarFunction(const ScalarFunctionIndex& index, std::string_view name) {
    auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

namespace {

// Tokenizing lets a comment count as blank, which trimming spaces would not. Empty text gives true
// if it yields no tokens, because all_of holds for an empty range.
bool IsBlankArgument(const std::string& text, const SyntaxFlags& flags) {
    std::vector<SqlToken> tokens = Tokenize(text, flags);
    return std::all_of(tokens.begin(), tokens.end(), [](const SqlToken& token) {
        return token.kind == SqlTokenKind::Whitespace || token.kind == SqlTokenKind::LineComment ||
               token.kind == SqlTokenKind::BlockComment;
    });
}

}  // namespace

// Needs at least the name in arguments and changes the list: the name is put in ASCII upper case,
// whatever the locale.
void CheckArgumentCount(const ScalarFunction& row, ArgumentList& arguments, const SyntaxFlags& flags) {
    for (char& c : arguments[0]) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    uint64_t count = arguments.size() - 1;
    // Parentheses holding just spaces or a comment can arrive as one blank argument. For a
    // function that takes none, that counts as zero.
    if (count == 1 && row.max_args == 0 && IsBlankArgument(arguments[1], flags)) count = 0;
    // The row's own message covers exactly one argument too many. With max_args 2, three arguments
    // get it and four get the general count error.
    if (count == row.max_args + 1 && !row.extra_argument_message.empty()) {
        throw SqlException(std::string(row.extra_argument_message), "HY000", SQL_ERROR, 0);
    }
    if (count < row.min_args || count > row.max_args) {
        ThrowArgumentCountError(row.name, row.min_args, row.max_args, count);
    }
    // A call without arguments gets an empty one, so code that runs later can read arguments[1]
    // without checking the size.
    if (arguments.size() == 1) arguments.emplace_back();
}

// Singular or plural follows max alone. Limits 1 and 2 with 3 given produce "Expected at least 1
// and at most 2 arguments for the X function, got 3".
void ThrowArgumentCountError(std::string_view name, uint64_t min, uint64_t max, uint64_t got) {
    std::string message = "Expected ";
    if (min == max) {
        message += std::to_string(min);
    } else {
        message += "at least " + std::to_string(min) + " and at most " + std::to_string(max);
    }
    message += max == 1 ? " argument" : " arguments";
    message += " for the ";
    message += name;
    message += " function, got " + std::to_string(got);
    throw SqlException(message, "HY000", SQL_ERROR, 0);
}

// Here size includes the name, so 3 means two arguments and the error reports 2. It must be at
// least 1, or size - 1 would wrap around.
void ExpectArgumentCount(const ArgumentList& arguments, size_t size) {
    if (arguments.size() == size) return;
    DumpArgsOnThrow(arguments);
    ThrowArgumentCountError(arguments.empty() ? std::string_view() : std::string_view(arguments[0]), size - 1, size - 1,
                            arguments.empty() ? 0 : arguments.size() - 1);
}

void DumpArgsOnThrow(const ArgumentList& arguments) {
    if (!Logger::Instance().IsEnabled()) return;
    LOG_NOTHROW(Logger::TRACE, "DumpArgsOnThrow", "Arguments size:", arguments.size());
    for (const std::string& argument : arguments) {
        LOG_NOTHROW(Logger::TRACE, "DumpArgsOnThrow", "Argument:", argument);
    }
}

// Spaces inside the text go too, even within quotes: 'a b' becomes 'ab'. Use it only where spacing
// carries no meaning.
void RemoveWhitespace(std::string& text) {
    std::erase_if(text, [](char c) { return IsAsciiSpace(c); });
}

// With a single quote as character, it's becomes it''s. The enclosing quotes are left to the
// caller.
std::string EscapeByDoubling(std::string_view text, char character) {
    std::string result;
    result.reserve(text.size() + 2);
    for (char c : text) {
        result += c;
        if (c == character) result += c;
    }
    return result;
}

}  // namespace lumara::query::syntax
