#pragma once

#include "src/lib/catalog/metadata_column_definition.h"

#include <cstdint>

// The standard ODBC column layouts of the catalog results, in the ODBC 2 form for an application that
// declared version 2 and the ODBC 3 form otherwise.

// SQLTables: catalog, schema and table listings and the table-type enumeration. Process-wide constants.
const MetadataColumnLayout& TablesLayout(int32_t odbc_version);
// SQLColumns: 18 columns for ODBC 3, 12 for ODBC 2. Process-wide constants.
const MetadataColumnLayout& ColumnsLayout(int32_t odbc_version);

// The catalog functions that always answer with no rows; each call gets a layout of its own.
MetadataColumnLayout ColumnPrivilegesLayout(int32_t odbc_version);
MetadataColumnLayout ForeignKeysLayout(int32_t odbc_version);
MetadataColumnLayout PrimaryKeysLayout(int32_t odbc_version);
MetadataColumnLayout ProcedureColumnsLayout(int32_t odbc_version);
MetadataColumnLayout ProceduresLayout(int32_t odbc_version);
MetadataColumnLayout SpecialColumnsLayout(int32_t odbc_version);
MetadataColumnLayout StatisticsLayout(int32_t odbc_version);
MetadataColumnLayout TablePrivilegesLayout(int32_t odbc_version);

