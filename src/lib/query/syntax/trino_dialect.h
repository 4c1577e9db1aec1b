/*
 * Bundles the literal renderer, reserved words and syntax flags of one engine into a dialect
 * object that can be built at compile time and shared.
 */
#pragma once

#include "src/lib/query/syntax/literal_renderer.h"
#include "src/lib/query/syntax/reserved_words.h"
#include "src/lib/query/syntax/sql_dialect.h"
#include "src/lib/query/syntax/syntax_flags.h"

namespace lumara::query::syntax {

// The Trino-like engine's SQL: no lexical extensions, no brace literals.
class TrinoDialect final : public SqlDialect {
public:
    // Must stay constexpr, or the constinit definition of kTrinoDialect no longer compiles.
    constexpr TrinoDialect() = default;

    EscapeTranslation TranslateEscapeSequences(const std::string& text, bool scan) const override;
    ShowTablesQuery ShowTablesText(const std::string& schema, const std::string& pattern) const override;
    // The type needs its namespace here because the method of the same name hides it inside the
    // class.
    const syntax::LiteralRenderer& LiteralRenderer() const override { return literal_renderer_; }
    const syntax::ReservedWords& ReservedWords() const override { return reserved_words_; }
    const SyntaxFlags& DialectFlags() const override { return flags_; }

private:
    // Held by value, so members need trivial destructors to satisfy the static_assert beside
    // kTrinoDialect.
    TrinoLiteralRenderer literal_renderer_;
    TrinoReservedWords reserved_words_;
    SyntaxFlags flags_{};
};

extern const TrinoDialect kTrinoDialect;

}  // namespace lumara::query::syntax
