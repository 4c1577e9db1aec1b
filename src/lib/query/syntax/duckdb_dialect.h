/*
 * Declares the DuckDB dialect as a constant object that hands out references to its own members,
 * so those references are valid as long as the dialect is.
 */
#pragma once

#include "src/lib/query/syntax/literal_renderer.h"
#include "src/lib/query/syntax/reserved_words.h"
#include "src/lib/query/syntax/sql_dialect.h"
#include "src/lib/query/syntax/syntax_flags.h"

namespace lumara::query::syntax {

// DuckDB's SQL: every lexical extension on, and braces may open struct and map literals.
class DuckDbDialect final : public SqlDialect {
public:
    // Being constexpr, it lets kDuckDbDialect be initialized before any code runs.
    constexpr DuckDbDialect() = default;

    EscapeTranslation TranslateEscapeSequences(const std::string& text, bool scan) const override;
    ShowTablesQuery ShowTablesText(const std::string& schema, const std::string& pattern) const override;
    // The type needs its "syntax::" prefix because the method of the same name hides it inside the
    // class.
    const syntax::LiteralRenderer& LiteralRenderer() const override { return literal_renderer_; }
    const syntax::ReservedWords& ReservedWords() const override { return reserved_words_; }
    const SyntaxFlags& DialectFlags() const override { return flags_; }

private:
    DuckDbLiteralRenderer literal_renderer_;
    DuckDbReservedWords reserved_words_;
    SyntaxFlags flags_ = kAllSyntaxFlags;
};

extern const DuckDbDialect kDuckDbDialect;

}  // namespace lumara::query::syntax
