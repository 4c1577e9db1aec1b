/*
 * Turns ODBC escape sequences into DuckDB SQL and builds the query that lists a schema's tables.
 * TranslateEscapeSequences gives RewriteEscapes a shared handler object, which answers its
 * questions from the scalar function table. A supported call ends in RewriteDuckDbCall, and other
 * calls are refused with an SqlException.
 */
#include "src/lib/query/syntax/duckdb_dialect.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/duckdb_scalar_functions.h"
#include "src/lib/query/syntax/escape_sequence_handlers.h"

#include <type_traits>

namespace lumara::query::syntax {
namespace {

class DuckDbEscapeHandlers final : public EscapeSequenceHandlers {
public:
    using EscapeSequenceHandlers::EscapeSequenceHandlers;

    std::string_view LiteralKeyword(std::string_view type) const override { return StandardLiteralKeyword(type); }

    // Unsupported functions have rows too, so finding a row is not enough.
    bool IsFunctionSupported(std::string_view name) const override {
        const ScalarFunction* row = FindDuckDbScalarFunction(name);
        return row != nullptr && row->supported;
    }

    const char* UnsupportedFunctionState() const override { return "HYC00"; }

    // An unknown name gives the empty order, not an error; RewriteFunction is the one that refuses
    // it.
    const std::vector<uint64_t>& ArgumentOrder(std::string_view name) const override {
        const ScalarFunction* row = FindDuckDbScalarFunction(name);
        return row != nullptr ? row->argument_order : EmptyOrder();
    }

    void RewriteFunction(RenderedFragment& output, ArgumentList& arguments) const override {
        if (arguments.empty() || arguments[0].empty()) {
            throw SqlException("Empty function name in `{fn ...}` escape.", "HY000", SQL_ERROR, 0);
        }
        const ScalarFunction* row = FindDuckDbScalarFunction(arguments[0]);
        if (row == nullptr || !row->supported) {
            throw SqlException("The function \"" + arguments[0] + "\" is not supported", "HYC00", SQL_ERROR, 0);
        }
        // The count is checked before rewriting because later steps rely on it: RewriteSpace reads
        // its argument unchecked, and reordering puts empty text in place of a missing one.
        CheckArgumentCount(*row, arguments, Flags());
        RewriteDuckDbCall(*row, output.text, arguments);
    }

    bool HasBraceLiterals() const override { return true; }
};

}  // namespace

// No destructor runs at exit: a call still running then goes on using it.
static_assert(std::is_trivially_destructible_v<DuckDbDialect>);
constinit const DuckDbDialect kDuckDbDialect;

// The first call builds the handlers from its own object's flags; later calls reuse them,
// whichever dialect object they come through.
EscapeTranslation DuckDbDialect::TranslateEscapeSequences(const std::string& text, bool scan) const {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& handlers = *new const DuckDbEscapeHandlers(flags_);
    return RewriteEscapes(text, scan, handlers);
}

// The pattern takes no part in the text, so the query is narrowed by schema alone.
ShowTablesQuery DuckDbDialect::ShowTablesText(const std::string& schema, const std::string&) const {
    ShowTablesQuery query;
    query.text = "SHOW TABLES FROM " + QuoteIdentifier(schema);
    query.skip_first_row = true;
    return query;
}

}  // namespace lumara::query::syntax
