/*
 * Describes Trino-like type texts for ODBC and builds the type list behind SQLGetTypeInfo.
 * Describe and HasUnboundedLength both go through ParseTrinoType, which cuts a text into base name
 * and parameter part and looks its key up in one shared table; a match becomes a description, and
 * in Describe a miss becomes the logged fallback. The other path starts at CommonReportedTypes:
 * ReportedTypes adds the intervals, TypeInfoEntries the twin codes, and ReportedSqlTypes keeps the
 * distinct codes. The table and the list are built on first use and then shared read-only.
 */
#include "src/lib/query/syntax/type_vocabulary.h"

#include "src/lib/core/ascii_classes.h"
#include "src/lib/core/logger.h"
#include "src/lib/query/syntax/type_parameter.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <type_traits>

namespace lumara::query::syntax {
namespace {

struct TypeRow {
    std::string_view key;
    EngineTypeInfo info;
    bool late;
};

using TypeTable = std::map<std::string, EngineTypeInfo, std::less<>>;

const TypeTable& TrinoTypeTable() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const TypeTable([] {
        static constexpr TypeRow kRows[] = {
#include "src/lib/query/syntax/generated/trino_type_rows.inc"
        };
        TypeTable rows;
        // emplace leaves an existing key alone, so of two rows with the same key the first one
        // wins.
        for (const TypeRow& row : kRows) rows.emplace(row.key, row.info);
        return rows;
    }());
    return table;
}

// A Trino-like type text taken apart: the matched row, and where its parameters begin.
struct TrinoParse {
    // A view into the caller's text, so a TrinoParse must not outlive that text.
    std::string_view trimmed;
    // Offset in trimmed of the first "<" or "(", the bracket itself included; absent when the text
    // has neither.
    std::optional<size_t> parameter_position;
    std::string base_name;
    // Points into the table that is never destroyed; null when no row matches.
    const EngineTypeInfo* row = nullptr;
};

// The index of the ")" that closes the "(" just before `from`, or npos.
size_t MatchingParen(std::string_view text, size_t from) {
    size_t depth = 1;
    for (size_t index = from; index < text.size(); ++index) {
        if (text[index] == '(') {
            ++depth;
        } else if (text[index] == ')') {
            if (depth == 1) return index;
            --depth;
        }
    }
    return std::string_view::npos;
}

// "TIMESTAMP(3) WITH TIME ZONE" gives the base name "timestamp", parameter position 9 and the key
// "timestamp with time zone": the parameters drop out and the words after them stay. An empty text
// or one that starts with a bracket returns early with a null row.
TrinoParse ParseTrinoType(std::string_view text) {
    TrinoParse parse;
    parse.trimmed = TrimWhitespace(text);
    if (parse.trimmed.empty()) return parse;
    size_t position = parse.trimmed.find_first_of("<(");
    if (position != std::string_view::npos) parse.parameter_position = position;
    // Without a bracket position is npos, and substr then takes the whole text.
    parse.base_name = LowerAscii(TrimWhitespace(parse.trimmed.substr(0, position)));
    if (parse.base_name.empty()) return parse;
    std::string key = parse.base_name;
    // A "<" part and an unclosed "(" leave the key at the base name, so "decimal(10" still finds
    // the decimal row. Blanks inside the remainder are kept as written, so two spaces between its
    // words make a different key.
    if (parse.parameter_position && parse.trimmed[position] == '(') {
        size_t close = MatchingParen(parse.trimmed, position + 1);
        if (close != std::string_view::npos) {
            std::string_view remainder = TrimWhitespace(parse.trimmed.substr(close + 1));
            if (!remainder.empty()) key += " " + LowerAscii(remainder);
        }
    }
    const TypeTable& table = TrinoTypeTable();
    auto found = table.find(key);
    if (found != table.end()) parse.row = &found->second;
    return parse;
}

EngineTypeDescription FromRow(const EngineTypeInfo& row) {
    EngineTypeDescription description;
    description.sql_type = row.sql_type;
    description.known = true;
    description.column_size = row.column_size;
    description.precision = row.precision;
    description.scale = row.scale;
    description.is_signed = row.is_signed;
    description.with_time_zone = row.with_time_zone;
    description.case_sensitive = row.case_sensitive;
    return description;
}

bool IsClassicSpace(char c) {
    return IsAsciiSpace(c);
}

}  // namespace

std::string_view TrimWhitespace(std::string_view text) {
    while (!text.empty() && IsClassicSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsClassicSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::optional<int16_t> DeclaredDecimalPrecision(std::string_view parameter_part) {
    // The size test comes first because front and back need a non-empty view; it also turns away
    // "()".
    if (parameter_part.size() <= 2 || parameter_part.front() != '(' || parameter_part.back() != ')') {
        return std::nullopt;
    }
    std::string_view inside = parameter_part.substr(1, parameter_part.size() - 2);
    size_t comma = inside.find(',');
    // "(10,2)" leaves "10,2" with the comma at 2, so "10" is read here and "2" below. Without a
    // comma the whole inside is the precision. A second comma ends up in the scale text, which
    // then fails to parse.
    std::optional<int32_t> precision = catalog::ParseTypeParameter(inside.substr(0, comma));
    if (!precision || *precision < 1 || *precision > 38) return std::nullopt;
    if (comma != std::string_view::npos) {
        std::optional<int32_t> scale = catalog::ParseTypeParameter(inside.substr(comma + 1));
        if (!scale || *scale > *precision) return std::nullopt;
    }
    return static_cast<int16_t>(*precision);
}

// Entries with the same SQL type must stay next to each other, because TypeInfoEntries handles
// them as one run.
std::vector<ReportedType> CommonReportedTypes() {
    // Both engines take a precision and scale on decimal (a bare decimal is DuckDB's decimal(18,3)) and a
    // length on char and varchar; varbinary takes none, and array, map and struct take element types, not
    // parameters.
    return {
        {"boolean", SQL_BIT, ""},
        {"tinyint", SQL_TINYINT, ""},
        {"smallint", SQL_SMALLINT, ""},
        {"integer", SQL_INTEGER, ""},
        {"bigint", SQL_BIGINT, ""},
        {"float", SQL_REAL, ""},
        {"double", SQL_DOUBLE, ""},
        {"decimal", SQL_DECIMAL, "precision,scale"},
        {"date", SQL_TYPE_DATE, ""},
        {"time", SQL_TYPE_TIME, ""},
        {"timestamp", SQL_TYPE_TIMESTAMP, ""},
        {"varbinary", SQL_VARBINARY, ""},
        {"char", SQL_CHAR, "length"},
        {"varchar", SQL_VARCHAR, "length"},
        {"string", SQL_VARCHAR, ""},
        {"array", SQL_VARCHAR, ""},
        {"map", SQL_VARCHAR, ""},
        {"struct", SQL_VARCHAR, ""},
    };
}

EngineTypeDescription UnknownEngineType(std::string_view type_text) {
    LOG_WARN("lumara::query::syntax::UnknownEngineType", "Unknown engine data type '", type_text,
             "' - describing it as SQL_VARCHAR");
    EngineTypeDescription description;
    description.sql_type = SQL_VARCHAR;
    description.known = false;
    description.column_size = 32767;
    return description;
}

// The twins follow their whole run, not each entry: the five SQL_VARCHAR names come first, then
// the same five under SQL_WVARCHAR. This keeps rows of one SQL type together as long as the
// reported list does.
std::vector<ReportedType> TypeInfoEntries(const TypeVocabulary& vocabulary) {
    // Time is listed like date and timestamp: SQLColumns and SQLDescribeCol describe time columns as
    // SQL_TYPE_TIME, so an application looking that type up must find it.
    static constexpr std::pair<int16_t, int16_t> kTwins[] = {{SQL_TYPE_DATE, SQL_DATE},
                                                             {SQL_TYPE_TIME, SQL_TIME},
                                                             {SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP},
                                                             {SQL_CHAR, SQL_WCHAR},
                                                             {SQL_VARCHAR, SQL_WVARCHAR}};
    const std::vector<ReportedType>& reported = vocabulary.ReportedTypes();
    std::vector<ReportedType> entries;
    for (size_t begin = 0; begin < reported.size();) {
        // The inner loop takes at least the entry at begin, so end moves past begin and the outer
        // loop advances.
        size_t end = begin;
        while (end < reported.size() && reported[end].sql_type == reported[begin].sql_type) ++end;
        int16_t sql_type = reported[begin].sql_type;
        entries.insert(entries.end(), reported.begin() + begin, reported.begin() + end);
        for (const auto& [type, twin] : kTwins) {
            if (type != sql_type) continue;
            for (size_t index = begin; index < end; ++index) {
                entries.push_back({reported[index].name, twin, reported[index].create_params});
            }
        }
        begin = end;
    }
    return entries;
}

std::vector<int16_t> ReportedSqlTypes(const TypeVocabulary& vocabulary) {
    std::vector<int16_t> types;
    for (const ReportedType& entry : TypeInfoEntries(vocabulary)) {
        // The search through the codes found so far keeps the order of first appearance, which a
        // sorted set would lose.
        if (std::find(types.begin(), types.end(), entry.sql_type) == types.end()) types.push_back(entry.sql_type);
    }
    return types;
}

// No destructor runs at exit: a call still running then goes on using it.
static_assert(std::is_trivially_destructible_v<TrinoTypeVocabulary>);
// constinit demands initialization at compile time, so code that runs during the start-up of other
// static objects can already use the instance.
constinit const TrinoTypeVocabulary kTrinoTypeVocabulary;

EngineTypeDescription TrinoTypeVocabulary::Describe(std::string_view type_text) const {
    TrinoParse parse = ParseTrinoType(type_text);
    if (parse.row == nullptr) return UnknownEngineType(type_text);
    EngineTypeDescription description = FromRow(*parse.row);
    // These two flags are cleared whatever the row holds, so Trino descriptions do not carry them.
    description.with_time_zone = false;
    description.case_sensitive = false;
    // The part passed on starts at the bracket, as in "(10,2)". A part that is not valid, such as
    // "(39,2)", leaves declared_precision absent while precision keeps the row's default.
    if (parse.base_name == "decimal" && parse.parameter_position) {
        description.declared_precision =
            DeclaredDecimalPrecision(TrimWhitespace(parse.trimmed.substr(*parse.parameter_position)));
    }
    return description;
}

const std::vector<ReportedType>& TrinoTypeVocabulary::ReportedTypes() const {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& types = *new const std::vector<ReportedType>([] {
        std::vector<ReportedType> common = CommonReportedTypes();
        // The engine's interval columns are described as intervals (DuckDB's as text), so an application
        // looking their types up must find them.
        common.push_back({"interval year to month", SQL_INTERVAL_YEAR_TO_MONTH, ""});
        common.push_back({"interval day to second", SQL_INTERVAL_DAY_TO_SECOND, ""});
        return common;
    }());
    return types;
}

bool TrinoTypeVocabulary::HasUnboundedLength(std::string_view type_text) const {
    TrinoParse parse = ParseTrinoType(type_text);
    // Any bracket makes the answer false, even when the row is Unbounded. The null test must stand
    // before the category is read, since an unmatched text has no row; unlike Describe, this path
    // logs nothing for it.
    return !parse.parameter_position && parse.row != nullptr && parse.row->category == TypeCategory::Unbounded;
}

}  // namespace lumara::query::syntax
