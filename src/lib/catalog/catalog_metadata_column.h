#pragma once

#include "src/lib/transports/result_column.h"

// Describes one catalog result column as its implementation row descriptor record shows it: every field
// a catalog column has, with the catalog, schema and table names empty and the column read-only.
ResultColumn DescribeCatalogMetadataColumn(const std::string& name, SQLSMALLINT sql_type, SQLSMALLINT nullable,
                                           int64_t length, int64_t display_size, int64_t octet_length);
