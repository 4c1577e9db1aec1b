#pragma once

#include <sql.h>

#include <cstdint>
#include <string>

struct DescriptorRecord;

// Describes one catalog result column in an implementation row descriptor record: every field a
// catalog column has, with the catalog, schema and table names empty and the column read-only.
void SetupCatalogMetadataColumn(DescriptorRecord& record, const std::string& name, SQLSMALLINT sql_type,
                                SQLSMALLINT nullable, int64_t length, int64_t display_size, int64_t octet_length);
