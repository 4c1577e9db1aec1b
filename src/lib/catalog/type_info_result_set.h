#pragma once

#include "src/lib/catalog/i_metadata_result_set.h"

#include <cstdint>
#include <vector>

namespace lumara::query::syntax {
class TypeVocabulary;
}

// The sizes the settings give character, complex and binary types in SQLGetTypeInfo.
struct TypeInfoSizing {
    int64_t string_length = 255;
    int64_t complex_length = 65535;
    int64_t binary_length = 32767;
};

// The answer of SQLGetTypeInfo: one row per type of the engine's list whose SQL type is the one asked for
// (for SQL_ALL_TYPES every row except the date and time codes of the other ODBC version), ordered by DATA_TYPE
// and within one code in the list's order, made in memory when the result is built. A data type outside the ODBC codes
// is refused with HY004 "Invalid SQL data type".
class TypeInfoResultSet final : public IMetadataResultSet {
public:
    TypeInfoResultSet(int16_t data_type, const lumara::query::syntax::TypeVocabulary& vocabulary,
                      const TypeInfoSizing& sizing, int32_t odbc_version);

    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

    size_t RowCount() const noexcept { return rows_.size(); }

private:
    void PrepareRows(int16_t data_type, const lumara::query::syntax::TypeVocabulary& vocabulary,
                     const TypeInfoSizing& sizing);
    void LogLayout() const;

    std::vector<std::vector<MetadataValue>> rows_;
    int64_t row_ = -1;
    int32_t odbc_version_;
};
