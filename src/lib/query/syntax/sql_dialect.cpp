/*
 * Builds a quoted identifier around the quote character the dialect supplies through a virtual
 * call.
 */
#include "src/lib/query/syntax/sql_dialect.h"

#include "src/lib/core/sql_exception.h"

namespace lumara::query::syntax {

std::string SqlDialect::QuoteIdentifier(std::string_view name) const {
    if (name.empty()) throw SqlException("Invalid string or buffer length", "HY090", SQL_ERROR, 0);
    char quote = IdentifierQuoteChar();
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += quote;
    for (char c : name) {
        quoted += c;
        // Doubling keeps the name from ending early: a"b becomes "a""b".
        if (c == quote) quoted += c;
    }
    quoted += quote;
    return quoted;
}

}  // namespace lumara::query::syntax
