/*
 * Translates ODBC escape sequences into the Trino-like engine's SQL and builds its SHOW TABLES
 * statement. The shared escape rewriter walks the text and calls back into the handlers here,
 * which look up each scalar function by name in the function table and let its row write the
 * output.
 */
#include "src/lib/query/syntax/trino_dialect.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/query/escape_sequence_helper/function_name_maps.h"
#include "src/lib/query/syntax/escape_sequence_handlers.h"
#include "src/lib/query/syntax/trino_scalar_functions.h"

#include <type_traits>

namespace lumara::query::syntax {
namespace {

class TrinoEscapeHandlers final : public EscapeSequenceHandlers {
public:
    using EscapeSequenceHandlers::EscapeSequenceHandlers;

    std::string_view LiteralKeyword(std::string_view type) const override { return StandardLiteralKeyword(type); }

    // An unknown name and a row marked unsupported give the same answer.
    bool IsFunctionSupported(std::string_view name) const override {
        const ScalarFunction* row = FindTrinoScalarFunction(name);
        return row != nullptr && row->supported;
    }

    // For a known name the reference points into the function table, which is never destroyed.
    const std::vector<uint64_t>& ArgumentOrder(std::string_view name) const override {
        const ScalarFunction* row = FindTrinoScalarFunction(name);
        return row != nullptr ? row->argument_order : EmptyOrder();
    }

    void RewriteFunction(RenderedFragment& output, ArgumentList& arguments) const override {
        const ScalarFunction* row = FindTrinoScalarFunction(arguments[0]);
        if (row == nullptr || !row->supported) {
            throw SqlException("Unsupported function: " + arguments[0], "HY000", SQL_ERROR, 0);
        }
        // Has to run before the rewrite: RewriteRound and RewriteIfNull index the list without a
        // full count check of their own.
        CheckArgumentCount(*row, arguments, Flags());
        row->rewrite(output.text, arguments);
    }

    bool HasBraceLiterals() const override { return false; }
};

}  // namespace

// No destructor runs at exit: a call still running then goes on using it.
static_assert(std::is_trivially_destructible_v<TrinoDialect>);
// constinit makes the compiler refuse anything but constant initialization, so static initializers
// elsewhere can use the dialect whatever order they run in.
constinit const TrinoDialect kTrinoDialect;

// The handlers are built once, by the first call, and then shared. Other TrinoDialect objects can
// use them too, because flags_ has the same value in each.
EscapeTranslation TrinoDialect::TranslateEscapeSequences(const std::string& text, bool scan) const {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& handlers = *new const TrinoEscapeHandlers(flags_);
    return RewriteEscapes(text, scan, handlers);
}

// Schema "sales" with pattern "o%" gives SHOW TABLES in `sales` 'o%'. An empty pattern leaves the
// last part out, and pattern_applied then tells the caller that the statement does not filter.
ShowTablesQuery TrinoDialect::ShowTablesText(const std::string& schema, const std::string& pattern) const {
    ShowTablesQuery query;
    query.text = "SHOW TABLES in `" + EscapeByDoubling(schema, '`') + "`";
    if (!pattern.empty()) query.text += " '" + EscapeByDoubling(pattern, '\'') + "'";
    query.pattern_applied = !pattern.empty();
    return query;
}

}  // namespace lumara::query::syntax
