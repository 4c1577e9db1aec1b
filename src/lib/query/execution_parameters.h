#pragma once

#include <sql.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Column;
struct ConversionTarget;

namespace lumara::query::syntax {
class LiteralRenderer;
}

// A conversion warning of one parameter, kept until the execution reports it.
struct ParameterWarning {
    std::string sql_state;
    std::string message;
};

// The execution parameters of one run: one SQL literal per parameter in parameter order, sent beside the
// statement text and never spliced into it, and the warnings their conversions raised.
struct ExecutionParameterList {
    std::vector<std::string> literals;
    std::vector<ParameterWarning> warnings;
};

// Turns the statement's parameter values into literals of the engine. `values[i]` holds the application's
// value of parameter i + 1 in the alternative of its C type; `targets[i]` describes it in the parameter
// direction (the SQL type in `c_type`, the C type in `sql_type`, the declared length in `buffer_length`,
// the indicator, and `append` when the value came through SQLPutData). Wide pieces still pending in a
// value are completed first. Any failure ends the build with SqlException and nothing is returned.
ExecutionParameterList ContructExecutionParameters(std::span<Column* const> values, std::span<ConversionTarget> targets,
                                                   const lumara::query::syntax::LiteralRenderer& renderer);

// `count` literals "NULL": the parameters of a statement described before it runs.
std::vector<std::string> BuildNullParameterList(std::size_t count);

// The literal of one parameter value text by the SQL type in the target's `c_type`; "NULL" for an indicator
// of SQL_NULL_DATA. HY004 for an SQL type without a literal form.
std::string FormatParameterLiteral(const std::string& value_text, const ConversionTarget& target,
                                   const lumara::query::syntax::LiteralRenderer& renderer);

// "'" + text with every "'" doubled + "'"; HY000 for a text holding a NUL byte, which the engine would cut.
std::string QuotedLiteral(std::string_view text);
// "TRUE" for "1", "FALSE" for "0", HY000 otherwise.
std::string BooleanLiteral(std::string_view text);
// The keyword, a space and the quoted text: DATE '2024-02-29'.
std::string TypedLiteral(std::string_view keyword, std::string_view text);
