#pragma once

#include "src/lib/query/syntax/escape_translation.h"

#include <string>
#include <string_view>

namespace lumara::query::syntax {

class LiteralRenderer;
class ReservedWords;
struct SyntaxFlags;

// The statement that lists a schema's tables, and how its result is to be read.
struct ShowTablesQuery {
    std::string text;
    // The table-name pattern is part of the statement: the caller must not filter again.
    bool pattern_applied = false;
    // The caller drops the first row of the result before reading table names.
    bool skip_first_row = false;
};

// Everything in the driver that depends on one engine's SQL syntax. The two dialects are process-wide
// constants without per-connection state.
class SqlDialect {
public:
    constexpr SqlDialect() = default;

protected:
    // The engines' instances are constants, never owned through this interface: a trivial destructor leaves
    // them whole while the process exits under a call still using them.
    ~SqlDialect() = default;

public:
    // Rewrites the ODBC escape sequences of the text for the engine; with the scan switch off only
    // checks the text and counts its parameter markers. Throws SqlException on a syntax error.
    virtual EscapeTranslation TranslateEscapeSequences(const std::string& text, bool scan) const = 0;
    // An empty pattern means none.
    virtual ShowTablesQuery ShowTablesText(const std::string& schema, const std::string& pattern) const = 0;
    virtual char IdentifierQuoteChar() const { return '"'; }
    virtual const syntax::LiteralRenderer& LiteralRenderer() const = 0;
    virtual const syntax::ReservedWords& ReservedWords() const = 0;
    virtual const SyntaxFlags& DialectFlags() const = 0;

    // The name between quote characters, a quote inside it doubled; "HY090" for an empty name.
    std::string QuoteIdentifier(std::string_view name) const;
};

}  // namespace lumara::query::syntax
