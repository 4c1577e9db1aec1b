#pragma once

#include "src/lib/catalog/metadata_fetcher.h"

#include <cstdint>

namespace lumara::query::syntax {
class TypeVocabulary;
}

// The answer of SQLGetTypeInfo: one row per type of the engine's list whose SQL type is the one asked for
// (for SQL_ALL_TYPES every row except the date and time codes of the other ODBC version), ordered by DATA_TYPE
// and within one code in the list's order, made in memory when the fetcher is built, in the ODBC 2 layout for
// an application that declared version 2 and the ODBC 3 layout otherwise. Character, complex and binary types
// are sized by StringColumnLength, ComplexTypeColumnLength and BinaryColumnLength. A data type outside the ODBC
// codes is refused with HY004 "Invalid SQL data type".
class TypeInfoFetcher final : public MetadataFetcher {
public:
    TypeInfoFetcher(int16_t data_type, const lumara::query::syntax::TypeVocabulary& vocabulary,
                    const ConnectionSettings& settings, QueryContext* query, ResultColumnSink& ird,
                    const EngineProfile& engine);

private:
    void PrepareDataSourceResultSet(int16_t data_type, const lumara::query::syntax::TypeVocabulary& vocabulary);
    void InitializeDataSourceMetadata();
};
