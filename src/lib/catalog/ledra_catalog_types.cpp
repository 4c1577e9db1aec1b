/*
 * Turns a catalog type text such as decimal(10,2) into the ODBC fields of a column. Describe
 * lower-cases and normalizes the text, looks up its SQL type by name, and lets the engine's
 * vocabulary replace that type for zoned and interval types. The type then selects a length rule,
 * and parameters that cannot be used turn the column into SQL_VARCHAR before the sizes, digits and
 * radix are derived. The other functions compare with lower-case names and do not fold case
 * themselves, so they need text that is already lower case.
 */
#include "src/lib/catalog/ledra_catalog_types.h"

#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/logger.h"
#include "src/lib/query/syntax/type_parameter.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/transports/result_column.h"

#include <sqlext.h>

#include <unordered_map>

namespace lumara::catalog {
namespace {

// The blanks are listed here so that trimming does not depend on the locale.
constexpr std::string_view kBlanks = " \t\n\r\f\v";

// The result is a view into text, which must outlive it. Blank input has to return early, because
// substr throws when it starts at npos.
std::string_view Trim(std::string_view text) {
    const size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return {};
    // For "  int " begin is 2 and the last non-blank is at 4, so 3 characters are kept.
    return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// Folds ASCII letters only, so other bytes, such as those of UTF-8 names, pass through unchanged.
std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// The position of the ")" that closes the "(" at open, counting nested pairs.
size_t MatchingParenthesis(std::string_view text, size_t open) {
    // In "decimal(10,2)" the "(" at 7 raises the depth to 1 and the ")" at 12 brings it back to 0,
    // so 12 is returned. A pair left open gives npos, which callers must test.
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// Keys are lower case and carry no parameters; look them up with the result of CatalogTypeKey.
const std::unordered_map<std::string, int16_t>& CatalogTypeMap() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& map = *new const std::unordered_map<std::string, int16_t>{
        {"boolean", SQL_BIT},
        {"tinyint", SQL_TINYINT},
        {"smallint", SQL_SMALLINT},
        {"integer", SQL_INTEGER},
        {"int", SQL_INTEGER},
        {"bigint", SQL_BIGINT},
        {"real", SQL_REAL},
        {"float", SQL_REAL},
        {"double", SQL_DOUBLE},
        {"decimal", SQL_DECIMAL},
        {"date", SQL_TYPE_DATE},
        {"time", SQL_TYPE_TIME},
        {"timestamp", SQL_TYPE_TIMESTAMP},
        // The zoned and interval types are text here; the engine's vocabulary has the last word on them.
        {"time with time zone", SQL_VARCHAR},
        {"timestamp with time zone", SQL_VARCHAR},
        {"char", SQL_CHAR},
        {"varchar", SQL_VARCHAR},
        {"string", SQL_VARCHAR},
        {"array", SQL_VARCHAR},
        {"map", SQL_VARCHAR},
        {"struct", SQL_VARCHAR},
        {"row", SQL_VARCHAR},
        {"json", SQL_VARCHAR},
        {"unknown", SQL_VARCHAR},
        {"varbinary", SQL_VARBINARY},
        {"interval year to month", SQL_VARCHAR},
        {"interval day to second", SQL_VARCHAR},
    };
    return map;
}

// Describe also calls this for the log entry alone and ignores the result.
int16_t UnknownCatalogType(std::string_view type_text) {
    LOG_DEBUG("lumara::catalog::{anonymous}::UnknownCatalogType", "Describing Ledra catalog type '", type_text,
              "' as SQL_VARCHAR");
    return SQL_VARCHAR;
}

// Types without a wide counterpart, including those already wide, come back unchanged.
int16_t Widen(int16_t type) {
    switch (type) {
        case SQL_CHAR: return SQL_WCHAR;
        case SQL_VARCHAR: return SQL_WVARCHAR;
        case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
        default: return type;
    }
}

// The name a type text is looked up by: its base name, with what follows its parameters (timestamp(3) with
// time zone is looked up as timestamp with time zone); empty for a text without a base name.
std::string CatalogTypeKey(std::string_view type_text) {
    const std::string_view text = Trim(type_text);
    const size_t stop = text.find_first_of("<(");
    std::string name(Trim(text.substr(0, stop)));
    if (name.empty()) return name;
    if (stop != std::string_view::npos && text[stop] == '(') {
        const size_t close = MatchingParenthesis(text, stop);
        if (close != std::string_view::npos) {
            // For "timestamp(3) with time zone" stop is 9 and close is 11, which leaves "with time
            // zone" to be joined to "timestamp". What follows a "<" is dropped, so array<int>
            // gives "array".
            const std::string_view rest = Trim(text.substr(close + 1));
            if (!rest.empty()) name = name + " " + std::string(rest);
        }
    }
    return name;
}

// Types whose values one engine gives as typed values and the other as text (DuckDB's timestamps with time
// zone are timestamps, the Trino-like engine's intervals are intervals): a column of one of them is typed as
// the engine's results type it.
bool IsTypedByTheEngine(const std::string& key) {
    return key == "time with time zone" || key == "timestamp with time zone" || key == "interval year to month" ||
           key == "interval day to second";
}

}  // namespace

// Unlike CatalogTypeKey this drops what follows the parameters: "timestamp(3) with time zone"
// gives "timestamp", while the same type without "(3)" keeps its whole name.
std::string CatalogTypeBase(std::string_view text) {
    return std::string(Trim(text.substr(0, text.find_first_of("<("))));
}

std::string NormalizeCatalogTypeName(std::string_view text) {
    const std::string_view trimmed = Trim(text);
    // A trailing "[]" makes an array of whatever precedes it, so "int[]" and "decimal(10,2)[]"
    // both become "array". A name must come before the brackets; a bare "[]" stays as it is.
    if (!trimmed.empty() && trimmed.back() == ']' && trimmed.find('[') != std::string_view::npos &&
        !Trim(trimmed.substr(0, trimmed.find_first_of("<(["))).empty()) {
        return "array";
    }
    if (trimmed == "binary") return "varbinary";
    return std::string(trimmed);
}

std::string CatalogBaseTypeName(std::string_view text) {
    std::string base = CatalogTypeBase(text);
    return base == "int" ? "integer" : base;
}

// Does not fail: an empty or unlisted name is logged and becomes SQL_VARCHAR.
int16_t LookUpCatalogSqlType(std::string_view type_text) {
    const std::string name = CatalogTypeKey(type_text);
    if (name.empty()) return UnknownCatalogType(type_text);
    const auto found = CatalogTypeMap().find(name);
    return found == CatalogTypeMap().end() ? UnknownCatalogType(type_text) : found->second;
}

// Goes by the base name, not the SQL type: json and the zoned times map to SQL_VARCHAR but are not
// character types here, so Describe gives them the string length.
bool IsCharacterCatalogType(std::string_view text) {
    const std::string base = CatalogTypeBase(text);
    for (std::string_view name : {"string", "char", "varchar", "array", "map", "struct", "row"}) {
        if (base == name) return true;
    }
    return false;
}

// An empty result means that the parameters are unusable. String and complex types are settled
// first, because the parentheses in map(varchar, integer) hold no length.
std::optional<int64_t> GetCatalogCharacterLength(std::string_view text, int64_t string_length, int64_t complex_length) {
    if (text.starts_with("string")) return string_length;
    if (IsComplexTypeName(text)) return complex_length;
    const size_t open = text.find('(');
    // Without a parameter, "char" is one character long and "varchar" gets 65535.
    if (open == std::string_view::npos) return text.starts_with("c") ? 1 : 65535;
    const size_t close = MatchingParenthesis(text, open);
    // Text after the closing parenthesis is refused, as is a length of 0 below.
    if (close == std::string_view::npos || !Trim(text.substr(close + 1)).empty()) return std::nullopt;
    const std::optional<int32_t> value = ParseTypeParameter(text.substr(open + 1, close - open - 1));
    if (!value || *value == 0) return std::nullopt;
    return *value;
}

std::optional<std::pair<int32_t, int32_t>> ParseDecimalParameters(std::string_view text) {
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = MatchingParenthesis(text, open);
    if (close == std::string_view::npos || !Trim(text.substr(close + 1)).empty()) return std::nullopt;
    // Both parameters are required: decimal(10) has no comma and is refused.
    const size_t comma = text.find(',', open);
    if (comma == std::string_view::npos || comma > close) return std::nullopt;
    // In "decimal(10,2)" open is 7, comma 10 and close 12, which cuts out "10" and "2".
    const auto precision = ParseTypeParameter(text.substr(open + 1, comma - open - 1));
    const auto scale = ParseTypeParameter(text.substr(comma + 1, close - comma - 1));
    if (!precision || !scale || *precision < 1 || *precision > 38 || *scale > *precision) return std::nullopt;
    return std::make_pair(*precision, *scale);
}

// Keeps two types apart: type stays narrow and drives the sizes and digits, while only sql_type
// and the sql_data_type taken from it are widened.
CatalogTypeDescription CatalogTypeTable::Describe(std::string_view type_text, const CatalogTypeSizing& sizing) const {
    const std::string text = NormalizeCatalogTypeName(Lower(Trim(type_text)));
    int16_t type = LookUpCatalogSqlType(text);
    // The key is used here so that a precision, as in timestamp(3) with time zone, does not hide
    // the type.
    if (sizing.engine_types != nullptr && IsTypedByTheEngine(CatalogTypeKey(text))) {
        type = sizing.engine_types->Describe(text).sql_type;
    }
    int64_t length = 0;
    int32_t scale = 0;
    bool described = true;
    if (type == SQL_NUMERIC || type == SQL_DECIMAL) {
        const auto parameters = ParseDecimalParameters(text);
        described = parameters.has_value();
        // A decimal's precision serves as its length.
        if (parameters) std::tie(length, scale) = *parameters;
    } else if (type == SQL_DATE || type == SQL_TYPE_DATE || VerboseSqlType(type) == SQL_INTERVAL) {
        length = 0;
    } else if (type == SQL_TIME || type == SQL_TIMESTAMP || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP) {
        length = 12;
    } else if (type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY) {
        length = sizing.binary_length;
    } else if (IsCharacterCatalogType(text)) {
        const auto character_length = GetCatalogCharacterLength(text, sizing.string_length, sizing.complex_length);
        described = character_length.has_value();
        if (character_length) length = *character_length;
    } else if (!IsCharacterSqlType(type)) {
        length = GetIntegralPrecision(type);
    } else {
        // Reached by types that are text only through the map or the fallback, such as json or an
        // unlisted name.
        length = sizing.string_length;
    }

    const std::string base = CatalogTypeBase(text);
    // A bare char counts as declared, since its length is 1, but a bare varchar does not.
    const bool declared_length = sizing.declared_length_octets && described && IsCharacterSqlType(type) &&
                                 (base == "char" || (base == "varchar" && text.find('(') != std::string::npos));
    // So decimal(39,2) becomes a SQL_VARCHAR of the string length, while type_name below still
    // says "decimal". This must come before the fields are filled, as they depend on type and
    // length.
    if (!described) {
        UnknownCatalogType(text);
        length = sizing.string_length;
        type = SQL_VARCHAR;
    }

    CatalogTypeDescription description;
    description.sql_type = sizing.wide ? Widen(type) : type;
    description.type_name = CatalogBaseTypeName(text);
    const int64_t column_size = GetColumnSizeForType(type, text, length, sizing.complex_length, sizing.binary_length);
    description.column_size = static_cast<int32_t>(column_size);
    if ((sizing.wide && IsCharacterSqlType(type)) || declared_length) {
        // Four bytes per character: varchar(20) gives 80. The limit keeps the product within
        // int32_t, as 536870911 * 4 is 2147483644 and one more would overflow; sizes outside the
        // range are passed on without multiplying.
        description.buffer_length =
            static_cast<int32_t>(column_size >= 1 && column_size <= 536870911 ? column_size * 4 : column_size);
    } else {
        description.buffer_length = static_cast<int32_t>(
            GetOctetLengthForType(type, text, length, sizing.complex_length, sizing.binary_length));
    }
    switch (type) {
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_BIGINT: description.decimal_digits = 0; break;
        case SQL_NUMERIC:
        case SQL_DECIMAL: description.decimal_digits = scale; break;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: description.decimal_digits = sizing.timestamp_digits; break;
        default: break;
    }
    // The ranges rest on the order of the ODBC codes: SQL_NUMERIC to SQL_SMALLINT are 2 to 5 and
    // SQL_FLOAT to SQL_DOUBLE are 6 to 8. SQL_BIGINT and SQL_TINYINT are negative and need naming.
    if (type >= SQL_FLOAT && type <= SQL_DOUBLE) {
        description.num_prec_radix = 2;
    } else if ((type >= SQL_NUMERIC && type <= SQL_SMALLINT) || type == SQL_BIGINT || type == SQL_TINYINT) {
        description.num_prec_radix = 10;
    }
    description.sql_data_type = VerboseSqlType(description.sql_type);
    // A subcode of 0 means that there is none, and the field stays unset.
    if (const int16_t code = DateTimeIntervalSubcode(type); code != 0) description.datetime_sub = code;
    // Copies buffer_length, so it has to follow the block that sets it.
    if (IsCharacterOrBinarySqlType(type)) {
        description.char_octet_length = description.buffer_length;
    }
    return description;
}

const CatalogTypeTable& LedraCatalogTypes() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const CatalogTypeTable();
    return table;
}

}  // namespace lumara::catalog
