#pragma once

#include <string>
#include <utility>
#include <vector>

// One page of a catalog listing. An empty next token marks the last page.
template <typename Item>
struct PagedResult {
    std::vector<Item> items;
    std::string next_token;
};

// (catalog name, catalog type name) as the listings give them.
using CatalogEntry = std::pair<std::string, std::string>;
// (column name, column type text) in the catalog's type language.
using CatalogColumn = std::pair<std::string, std::string>;

// One table of a listing: its columns first, then its partition keys; no columns when the listing did
// not carry them.
struct TableWithColumns {
    std::string table_name;
    std::string table_type;
    std::vector<CatalogColumn> columns;
};
