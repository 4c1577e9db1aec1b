#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumara::query::syntax {
class TypeVocabulary;
}  // namespace lumara::query::syntax

namespace lumara::catalog {

// The ODBC description of a column type written in the catalog's type language, such as decimal(10,2),
// varchar(255), array<string> or timestamp(3) with time zone; one SQLColumns row's worth of type fields.
struct CatalogTypeDescription {
    int16_t sql_type = 0;
    std::string type_name;
    int32_t column_size = 0;
    int32_t buffer_length = 0;
    std::optional<int32_t> decimal_digits;
    std::optional<int32_t> num_prec_radix;
    int16_t sql_data_type = 0;
    std::optional<int16_t> datetime_sub;
    std::optional<int32_t> char_octet_length;
};

// The sizes the connection settings and the engine give the description.
struct CatalogTypeSizing {
    int32_t string_length = 255;
    int32_t complex_length = 65535;
    int32_t binary_length = 32767;
    int16_t timestamp_digits = 3;
    bool wide = false;
    // The engine reports a declared character length in bytes, four per character.
    bool declared_length_octets = false;
    // The engine's vocabulary, which types the zoned times and the intervals as its results do.
    const query::syntax::TypeVocabulary* engine_types = nullptr;
};

// The catalog type table both engines share. It never fails on a type text: what it cannot describe
// becomes SQL_VARCHAR with the string length.
class CatalogTypeTable {
public:
    CatalogTypeDescription Describe(std::string_view type_text, const CatalogTypeSizing& sizing) const;
};

const CatalogTypeTable& LedraCatalogTypes();

int16_t LookUpCatalogSqlType(std::string_view type_text);
std::string NormalizeCatalogTypeName(std::string_view text);
std::string CatalogTypeBase(std::string_view text);
std::string CatalogBaseTypeName(std::string_view text);
bool IsCharacterCatalogType(std::string_view text);
std::optional<int64_t> GetCatalogCharacterLength(std::string_view text, int64_t string_length, int64_t complex_length);
std::optional<std::pair<int32_t, int32_t>> ParseDecimalParameters(std::string_view text);

}  // namespace lumara::catalog
