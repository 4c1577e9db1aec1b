#pragma once

#include "src/lib/catalog/i_metadata_result_set.h"

#include <cstdint>

// The answer of SQLTables to the table-type enumeration: the rows "TABLE" and "VIEW", every other column
// NULL, made without asking any service.
class TableTypesResultSet final : public IMetadataResultSet {
public:
    explicit TableTypesResultSet(int32_t odbc_version) : odbc_version_(odbc_version) {}

    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

private:
    int32_t row_ = -1;
    int32_t odbc_version_;
};
