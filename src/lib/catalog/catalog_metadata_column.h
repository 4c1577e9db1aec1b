#pragma once

#include "src/lib/transports/result_column.h"

#include <cstdint>

// The type and sizes a catalog result column is described with.
struct CatalogColumnShape {
    SQLSMALLINT sql_type;
    int64_t length;
    int64_t display_size;
    int64_t octet_length;
};

// A SMALLINT or INTEGER column.
CatalogColumnShape NumberColumnShape(SQLSMALLINT sql_type);
// A character column of `length` characters; `wide` (UseWCharForStringTypes) gives its wide type and four octets
// a character.
CatalogColumnShape TextColumnShape(SQLSMALLINT sql_type, int64_t length, bool wide);

// Describes one catalog result column as its implementation row descriptor record shows it: every field
// a catalog column has, with the catalog, schema and table names empty and the column read-only.
ResultColumn DescribeCatalogMetadataColumn(const std::string& name, const CatalogColumnShape& shape,
                                           SQLSMALLINT nullable);
