/*
 * Answers questions whose answer depends on the engine. Each getter switches on engine.kind and
 * returns a constant or a reference to a constant defined at namespace level, so nothing is built
 * per call, no state is shared and the calls need no order. A kind that matches neither case drops
 * out of the switch into one shared throw instead of getting some default answer.
 */
#include "src/lib/query/engine_capabilities.h"

#include "src/lib/conversion/column.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/trino_dialect.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <string>

namespace {

// Designated initializers have to follow the field order of EngineCapabilities, and a field left
// out becomes zero or false without an error. A new field therefore needs a value in both tables.
constexpr EngineCapabilities kTrinoCapabilities{
    .default_fraction_digits = 3,
    .per_column_fraction_digits = false,
    .time_fraction = true,
    .per_column_utc_allowed = false,
    .binary_text_format = kSpacedHexPairs,
    .geometry_text_format = kSpacedHexPairs,
    .keep_cell_text = true,
    .utility_result_has_header_row = false,
};

constexpr EngineCapabilities kDuckDbCapabilities{
    .default_fraction_digits = 6,
    .per_column_fraction_digits = true,
    .time_fraction = true,
    .per_column_utc_allowed = true,
    .binary_text_format = kDuckDbBlobEscapes,
    .geometry_text_format = kGeometryWkt,
    .keep_cell_text = false,
    .utility_result_has_header_row = true,
};

// The getters have no return after their switch, so this must not come back: running off their end
// would be undefined behaviour. The argument completes the message, as in "Unhandled engine
// version in SQL dialect."
[[noreturn]] void ThrowUnhandledEngine(const char* what) {
    ThrowSqlException(std::string("Unhandled engine version in ") + what + ".", "HY000");
}

}  // namespace

const EngineCapabilities& GetEngineCapabilities(const EngineProfile& engine) {
    switch (engine.kind) {
        case EngineKind::kTrino: return kTrinoCapabilities;
        case EngineKind::kDuckDb: return kDuckDbCapabilities;
    }
    ThrowUnhandledEngine("engine capabilities");
}

const lumara::query::syntax::TypeVocabulary& GetTypeVocabulary(const EngineProfile& engine) {
    switch (engine.kind) {
        case EngineKind::kTrino: return lumara::query::syntax::kTrinoTypeVocabulary;
        case EngineKind::kDuckDb: return lumara::query::syntax::kDuckDbTypeVocabulary;
    }
    ThrowUnhandledEngine("type vocabulary");
}

const lumara::query::syntax::SqlDialect& GetSqlDialect(const EngineProfile& engine) {
    switch (engine.kind) {
        case EngineKind::kTrino: return lumara::query::syntax::kTrinoDialect;
        case EngineKind::kDuckDb: return lumara::query::syntax::kDuckDbDialect;
    }
    ThrowUnhandledEngine("SQL dialect");
}

// The DuckDB prefix is an SQL line comment, and its newline is what ends it. Without that newline
// the query placed behind it would become part of the comment.
const char* DescribeQueryPrefix(const EngineProfile& engine) {
    switch (engine.kind) {
        case EngineKind::kTrino: return "";
        case EngineKind::kDuckDb: return "-- Lumara ODBC driver prepared statement metadata\n";
    }
    ThrowUnhandledEngine("describe query prefix");
}

bool UsesDeclaredLengthOctetLength(const EngineProfile& engine) {
    switch (engine.kind) {
        case EngineKind::kTrino: return true;
        case EngineKind::kDuckDb: return false;
    }
    ThrowUnhandledEngine("declared-length octet length");
}

bool UsesStatementWideReadCache(const EngineProfile& engine) {
    switch (engine.kind) {
        case EngineKind::kTrino: return true;
        case EngineKind::kDuckDb: return false;
    }
    ThrowUnhandledEngine("statement wide read cache");
}
