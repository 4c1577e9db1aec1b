#pragma once

#include "src/lib/core/case_insensitive_less.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumara::query::syntax {

struct SyntaxFlags;

// The ODBC function families of the SQLGetInfo function masks.
enum class FunctionCategory : int32_t { Numeric = 0, String = 1, TimeDate = 2, System = 3, Convert = 4 };

// Element 0 is the function name (upper case once checked), elements 1 to N the translated argument
// texts, inserted verbatim by the rewrites.
using ArgumentList = std::vector<std::string>;

// Appends the engine's text of one call to the output.
using RewriteFn = void (*)(std::string& output, ArgumentList& arguments);

// One row of an engine's ODBC scalar-function table. The texts are views of literals that live for the
// whole process.
struct ScalarFunction {
    ScalarFunction(std::string_view name, FunctionCategory category, uint64_t min_args, uint64_t max_args,
                   RewriteFn rewrite, std::vector<uint64_t> argument_order);
    ScalarFunction(std::string_view name, FunctionCategory category, uint64_t min_args, uint64_t max_args,
                   std::string_view target_name, RewriteFn rewrite, std::vector<uint64_t> argument_order,
                   std::string_view extra_argument_message);
    // A row that counts as absent: the engine refuses the function.
    static ScalarFunction Unsupported(std::string_view name, FunctionCategory category);

    std::string_view name;
    FunctionCategory category;
    uint64_t min_args;
    uint64_t max_args;
    bool supported;
    std::string_view target_name;
    RewriteFn rewrite;
    // 1-based positions in the order their texts appear in the rewritten text; empty: each once, in order.
    std::vector<uint64_t> argument_order;
    // Given instead of the count error when a call has exactly one argument more than max_args.
    std::string_view extra_argument_message;
};

using ScalarFunctionIndex = std::map<std::string_view, const ScalarFunction*, CaseInsensitiveLess>;

// Indexes a table by name, the first row of a name winning. Throws std::logic_error for an argument
// order that names a position outside a row's range.
ScalarFunctionIndex BuildScalarFunctionIndex(const std::vector<ScalarFunction>& table);

// The row of the name, compared without regard to case, or null.
const ScalarFunction* FindScalarFunction(const ScalarFunctionIndex& index, std::string_view name);

// Upper-cases the name, validates the argument count against the row and makes sure that the rewrite
// sees at least one argument text (empty for a call without arguments).
void CheckArgumentCount(const ScalarFunction& row, ArgumentList& arguments, const SyntaxFlags& flags);

[[noreturn]] void ThrowArgumentCountError(std::string_view name, uint64_t min, uint64_t max, uint64_t got);

// A rewrite's own check that the list holds exactly `size` elements, the name included.
void ExpectArgumentCount(const ArgumentList& arguments, size_t size);

// Writes the argument list to the TRACE log, before an argument-count error.
void DumpArgsOnThrow(const ArgumentList& arguments);

// Erases every ASCII white-space byte, in place.
void RemoveWhitespace(std::string& text);

// A copy of the text with every occurrence of the byte written twice.
std::string EscapeByDoubling(std::string_view text, char character);

}  // namespace lumara::query::syntax
