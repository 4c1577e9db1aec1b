// Fuzz target for statement texts and their ODBC escape sequences, in each engine's dialect: the translation
// the driver sends and its check-only pass (the scan that checks the text and counts its markers, as
// SQLPrepare's parameter count reads it). The two passes must agree on whether the text is good and on its
// marker count, and the translated text, cut into tokens again by the engine's scanner, must hold exactly the
// markers the values are sent for: a replacement that joins the text beside an escape's brace could make a
// marker part of a string (a dollar quote) or glue two words into one.
#include "fuzz/require.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/escape_translation.h"
#include "src/lib/query/syntax/sql_dialect.h"
#include "src/lib/query/syntax/sql_scanner.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace lumara::query::syntax;

std::optional<EscapeTranslation> Translate(const SqlDialect& dialect, const std::string& text, bool scan) {
    try {
        return dialect.TranslateEscapeSequences(text, scan);
    } catch (const SqlException&) {
        return std::nullopt;
    }
}

void Check(const SqlDialect& dialect, const std::string& text) {
    const std::optional<EscapeTranslation> translated = Translate(dialect, text, true);
    const std::optional<EscapeTranslation> checked = Translate(dialect, text, false);
    if (!translated) return;
    Require(checked.has_value() && checked->parameter_count == translated->parameter_count);
    uint64_t markers = 0;
    for (const SqlToken& token : Tokenize(translated->text, dialect.DialectFlags())) {
        if (token.kind == SqlTokenKind::ParameterMarker) ++markers;
    }
    const uint64_t sent =
        translated->parameter_order.empty() ? translated->parameter_count : translated->parameter_order.size();
    Require(markers == sent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Check(kTrinoDialect, text);
    Check(kDuckDbDialect, text);
    return 0;
}
