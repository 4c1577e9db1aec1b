#include "src/lib/query/syntax/duckdb_type_vocabulary.h"

#include "src/lib/core/case_insensitive_less.h"

#include <sql.h>
#include <sqlext.h>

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

TypeCategory CategoryOf(std::string_view key) {
    if (key == "uuid") return TypeCategory::Uuid;
    if (key == "geometry") return TypeCategory::Geometry;
    for (std::string_view unbounded :
         {"string", "varchar", "enum", "\"null\"", "bit", "bitstring", "bignum", "varint"}) {
        if (key == unbounded) return TypeCategory::Unbounded;
    }
    return TypeCategory::Ordinary;
}

const TypeTable& DuckDbTypeTable() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const TypeTable([] {
        static constexpr TypeRow kRows[] = {
#include "src/lib/query/syntax/generated/duckdb_type_rows.inc"
        };
        TypeTable rows;
        for (const TypeRow& row : kRows) {
            if (!row.late) rows.emplace(row.key, row.info);
        }
        for (const TypeRow& row : kRows) {
            if (row.late) rows.try_emplace(std::string(row.key), row.info);
        }
        for (auto& [key, info] : rows) info.category = CategoryOf(key);
        return rows;
    }());
    return table;
}

struct DuckDbParse {
    std::string base_name;
    char delimiter = '\0';
    std::string_view parameters;
    const EngineTypeInfo* row = nullptr;
};

DuckDbParse ParseDuckDbType(std::string_view text) {
    DuckDbParse parse;
    std::string_view trimmed = TrimWhitespace(text);
    size_t position = trimmed.find_first_of("<([");
    parse.base_name = LowerAscii(TrimWhitespace(trimmed.substr(0, position)));
    if (!parse.base_name.empty() && position != std::string_view::npos) {
        parse.delimiter = trimmed[position];
        parse.parameters = trimmed.substr(position);
        if (trimmed.back() == ']' && trimmed.find('[') != std::string_view::npos) {
            parse.base_name = "array";
        } else if (parse.delimiter == '[') {
            parse.base_name.clear();
        } else if (parse.base_name == "timestamp" && parse.delimiter == '(') {
            size_t depth = 1;
            for (size_t index = position + 1; index < trimmed.size(); ++index) {
                if (trimmed[index] == '(') {
                    ++depth;
                } else if (trimmed[index] == ')') {
                    if (depth == 1) {
                        std::string_view rest = TrimWhitespace(trimmed.substr(index + 1));
                        if (CaseInsensitiveEquals(rest, "with time zone")) parse.base_name = "timestamp with time zone";
                        break;
                    }
                    --depth;
                }
            }
        }
    }
    const TypeTable& table = DuckDbTypeTable();
    auto found = table.find(parse.base_name);
    if (found != table.end()) parse.row = &found->second;
    return parse;
}

}  // namespace

// No destructor runs at exit: a call still running then goes on using it.
static_assert(std::is_trivially_destructible_v<DuckDbTypeVocabulary>);
constinit const DuckDbTypeVocabulary kDuckDbTypeVocabulary;

EngineTypeDescription DuckDbTypeVocabulary::Describe(std::string_view type_text) const {
    DuckDbParse parse = ParseDuckDbType(type_text);
    if (parse.row == nullptr) return UnknownEngineType(type_text);
    const EngineTypeInfo& row = *parse.row;
    EngineTypeDescription description;
    description.sql_type = row.sql_type;
    description.known = true;
    description.column_size = row.column_size;
    description.precision = row.precision;
    description.scale = row.scale;
    description.is_signed = row.is_signed;
    description.with_time_zone = row.with_time_zone;
    description.case_sensitive = row.case_sensitive;
    if (parse.base_name == "decimal") description.declared_precision = DeclaredDecimalPrecision(parse.parameters);
    return description;
}

const std::vector<ReportedType>& DuckDbTypeVocabulary::ReportedTypes() const {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& types = *new const std::vector<ReportedType>([] {
        std::vector<ReportedType> common = CommonReportedTypes();
        // STRING is DuckDB's other name of VARCHAR, and takes its length the same way.
        for (ReportedType& type : common) {
            if (type.name == "string") type.create_params = "length";
        }
        return common;
    }());
    return types;
}

bool DuckDbTypeVocabulary::IsUuidType(std::string_view type_text) const {
    DuckDbParse parse = ParseDuckDbType(type_text);
    return parse.row != nullptr && parse.delimiter == '\0' && parse.row->category == TypeCategory::Uuid;
}

bool DuckDbTypeVocabulary::IsGeometryType(std::string_view type_text) const {
    DuckDbParse parse = ParseDuckDbType(type_text);
    return parse.row != nullptr && (parse.delimiter == '\0' || parse.delimiter == '(') &&
           parse.row->category == TypeCategory::Geometry;
}

bool DuckDbTypeVocabulary::HasUnboundedLength(std::string_view type_text) const {
    DuckDbParse parse = ParseDuckDbType(type_text);
    return parse.row != nullptr && parse.delimiter == '\0' && parse.row->category == TypeCategory::Unbounded;
}

}  // namespace lumara::query::syntax
