#include "src/lib/catalog/result_sets/catalog_result_sets.h"

#include "src/lib/catalog/metadata_layouts.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <utility>

namespace {

constexpr std::string_view kTableType = "TABLE";
constexpr std::string_view kViewType = "VIEW";

// A table the service calls VIRTUAL_VIEW (in any case) is a view; everything else, an empty type
// included, is a table.
std::string_view MappedTableType(std::string_view service_type) {
    return EqualsIgnoringAsciiCase(service_type, "VIRTUAL_VIEW") ? kViewType : kTableType;
}

std::string_view TrimTypeElement(std::string_view element) {
    constexpr std::string_view kStrip = " \t'";
    const size_t begin = element.find_first_not_of(kStrip);
    if (begin == std::string_view::npos) return {};
    return element.substr(begin, element.find_last_not_of(kStrip) - begin + 1);
}

template <typename Item>
bool IsCurrent(const LevelState<Item>& level) {
    return level.index >= 0 && level.index < static_cast<int32_t>(level.page.items.size());
}

}  // namespace

bool CatalogNameMatches(const std::string& name, const std::string& filter, bool identifier_mode) {
    return identifier_mode ? MatchesIdentifier(name, filter) : LikeMatch(name, filter, false);
}

bool TableTypeRequested(const std::string& table_types, std::string_view word) {
    if (table_types.empty() || table_types == "%") return true;
    std::string_view rest = table_types;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view element = TrimTypeElement(rest.substr(0, comma));
        if (!element.empty() && element == word) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

CatalogResultSet::CatalogResultSet(CatalogNamesFetch fetch, int32_t odbc_version)
    : fetch_(std::move(fetch)), odbc_version_(odbc_version) {}

bool CatalogResultSet::NextRow() {
    if (catalogs_.HasNextItem()) {
        ++catalogs_.index;
        return true;
    }
    catalogs_.index = static_cast<int32_t>(catalogs_.page.items.size());
    if (!lumara::paged_fetch::FetchPagesUntilNonEmpty(catalogs_, fetch_)) return false;
    catalogs_.index = 0;
    return true;
}

MetadataValue CatalogResultSet::GetValue(int32_t column) {
    if (column != 0 || !IsCurrent(catalogs_)) return {};
    return catalogs_.page.items[catalogs_.index];
}

const MetadataColumnLayout& CatalogResultSet::GetColumnDefinitions() const {
    return TablesLayout(odbc_version_);
}

SchemaResultSet::SchemaResultSet(SchemaNamesFetch fetch, int32_t odbc_version)
    : fetch_(std::move(fetch)), odbc_version_(odbc_version) {}

bool SchemaResultSet::NextRow() {
    if (schemas_.HasNextItem()) {
        ++schemas_.index;
        return true;
    }
    schemas_.index = static_cast<int32_t>(schemas_.page.items.size());
    if (!lumara::paged_fetch::FetchPagesUntilNonEmpty(schemas_, fetch_)) return false;
    schemas_.index = 0;
    return true;
}

MetadataValue SchemaResultSet::GetValue(int32_t column) {
    if (column != 1 || !IsCurrent(schemas_)) return {};
    return schemas_.page.items[schemas_.index];
}

const MetadataColumnLayout& SchemaResultSet::GetColumnDefinitions() const {
    return TablesLayout(odbc_version_);
}

TablesResultSet::TablesResultSet(CatalogEntriesFetch catalogs, SchemasOfCatalogFetch schemas, TablesFetch tables,
                                 CatalogParameters parameters, bool match_all, int32_t odbc_version)
    : parameters_(std::move(parameters)),
      walk_(std::move(catalogs), std::move(schemas), std::move(tables), parameters_, match_all),
      tables_requested_(TableTypeRequested(parameters_.table_types, kTableType)),
      views_requested_(TableTypeRequested(parameters_.table_types, kViewType)),
      odbc_version_(odbc_version) {
    pass_type_ = tables_requested_ ? kTableType : kViewType;
}

bool TablesResultSet::NextRow() {
    has_row_ = false;
    view_ = nullptr;
    if (!tables_requested_ && !views_requested_) return false;
    if (pass_type_ == kViewType && tables_requested_) {
        if (next_view_ == views_.size()) return false;
        view_ = &views_[next_view_++];
        return has_row_ = true;
    }
    if (AdvanceTable()) return has_row_ = true;
    if (pass_type_ == kTableType && views_requested_ && !views_.empty()) {
        pass_type_ = kViewType;
        view_ = &views_[next_view_++];
        has_row_ = true;
    }
    return has_row_;
}

bool TablesResultSet::AdvanceTable() {
    while (auto* entry = walk_.NextTable()) {
        auto& [name, service_type] = *entry;
        if (!CatalogNameMatches(name, parameters_.table, parameters_.metadata_id)) continue;
        const std::string_view mapped = MappedTableType(service_type);
        if (mapped == pass_type_) {
            table_ = std::move(name);
            return true;
        }
        if (mapped == kViewType && views_requested_)
            views_.push_back({walk_.catalog(), walk_.schema(), std::move(name)});
    }
    return false;
}

MetadataValue TablesResultSet::GetValue(int32_t column) {
    if (!has_row_) return {};
    switch (column) {
        case 0: return view_ ? view_->catalog : walk_.catalog();
        case 1: return view_ ? view_->schema : walk_.schema();
        case 2: return view_ ? view_->name : table_;
        case 3: return pass_type_;
        default: return {};
    }
}

const MetadataColumnLayout& TablesResultSet::GetColumnDefinitions() const {
    return TablesLayout(odbc_version_);
}

ColumnsResultSet::ColumnsResultSet(CatalogEntriesFetch catalogs, SchemasOfCatalogFetch schemas,
                                   TablesWithColumnsFetch tables, TableColumnsFetch columns,
                                   CatalogParameters parameters, bool match_all,
                                   const lumara::catalog::CatalogTypeTable& type_table, int32_t string_length,
                                   int32_t complex_length, int32_t odbc_version,
                                   const lumara::query::syntax::TypeVocabulary& engine_types, int32_t binary_length,
                                   bool wide, bool declared_length_octets)
    : fetch_columns_(std::move(columns)),
      parameters_(std::move(parameters)),
      walk_(std::move(catalogs), std::move(schemas), std::move(tables), parameters_, match_all),
      type_table_(type_table),
      // A timestamp column's fractional digits are the engine's default ones.
      sizing_{string_length,
              complex_length,
              binary_length,
              engine_types.Describe("timestamp").scale,
              wide,
              declared_length_octets,
              &engine_types},
      odbc_version_(odbc_version) {}

bool ColumnsResultSet::NextRow() {
    has_row_ = false;
    for (;;) {
        while (column_index_ + 1 < static_cast<int32_t>(columns_.size())) {
            const auto& [name, type] = columns_[++column_index_];
            // Counted before filtering: the position in the table, not in the answer.
            ordinal_position_ = column_index_ + 1;
            if (!CatalogNameMatches(name, parameters_.column, parameters_.metadata_id)) continue;
            column_ = name;
            column_type_ = type;
            description_.reset();
            return has_row_ = true;
        }
        if (!AdvanceTable()) return false;
    }
}

// Listings that already carry their columns save one service call per table.
bool ColumnsResultSet::AdvanceTable() {
    while (auto* table = walk_.NextTable()) {
        if (!CatalogNameMatches(table->table_name, parameters_.table, parameters_.metadata_id)) continue;
        table_ = table->table_name;
        columns_ = table->columns.empty() ? fetch_columns_(walk_.catalog(), walk_.schema(), table_)
                                          : std::move(table->columns);
        column_index_ = -1;
        return true;
    }
    return false;
}

const lumara::catalog::CatalogTypeDescription& ColumnsResultSet::Description() {
    if (!description_) description_ = type_table_.Describe(column_type_, sizing_);
    return *description_;
}

MetadataValue ColumnsResultSet::GetValue(int32_t column) {
    if (!has_row_) return {};
    auto optional = [](const auto& value) -> MetadataValue {
        if (!value) return {};
        return static_cast<int32_t>(*value);
    };
    switch (column) {
        case 0: return walk_.catalog();
        case 1: return walk_.schema();
        case 2: return table_;
        case 3: return column_;
        case 4: return static_cast<int32_t>(Description().sql_type);
        case 5: return Description().type_name;
        case 6: return Description().column_size;
        case 7: return Description().buffer_length;
        case 8: return optional(Description().decimal_digits);
        case 9: return optional(Description().num_prec_radix);
        case 10: return int32_t{1};
        case 13: return static_cast<int32_t>(Description().sql_data_type);
        case 14: return optional(Description().datetime_sub);
        case 15: return optional(Description().char_octet_length);
        case 16: return ordinal_position_;
        case 17: return std::string("YES");
        default: return {};
    }
}

const MetadataColumnLayout& ColumnsResultSet::GetColumnDefinitions() const {
    return ColumnsLayout(odbc_version_);
}
