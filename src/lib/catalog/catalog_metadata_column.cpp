#include "src/lib/catalog/catalog_metadata_column.h"

#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/logger.h"

#include <sqlext.h>

namespace {

bool IsDatetimeType(SQLSMALLINT type) {
    return (type >= SQL_DATE && type <= SQL_TIMESTAMP) || (type >= SQL_TYPE_DATE && type <= SQL_TYPE_TIMESTAMP);
}

SQLINTEGER RadixOf(SQLSMALLINT verbose_type) {
    if (verbose_type >= SQL_FLOAT && verbose_type <= SQL_DOUBLE) return 2;
    if ((verbose_type >= SQL_NUMERIC && verbose_type <= SQL_SMALLINT) || verbose_type == SQL_BIGINT ||
        verbose_type == SQL_TINYINT) {
        return 10;
    }
    return 0;
}

bool IsSignedType(SQLSMALLINT type) {
    return type == SQL_TINYINT || type == SQL_BIGINT || (type >= SQL_NUMERIC && type <= SQL_DOUBLE);
}

constexpr int64_t kWideOctetsPerCharacter = 4;
// The longest length whose octet length at four octets a character still fits 64 bits.
constexpr int64_t kLongestWideLength = (int64_t{1} << 61) - 1;

SQLSMALLINT WideFormOf(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_CHAR: return SQL_WCHAR;
        case SQL_VARCHAR: return SQL_WVARCHAR;
        case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
        default: return sql_type;
    }
}

}  // namespace

CatalogColumnShape NumberColumnShape(SQLSMALLINT sql_type) {
    if (sql_type == SQL_SMALLINT) return {sql_type, 5, 6, 2};
    return {sql_type, 10, 11, 4};
}

CatalogColumnShape TextColumnShape(SQLSMALLINT sql_type, int64_t length, bool wide) {
    if (!wide) return {sql_type, length, length, length};
    const int64_t octets = length > 0 && length <= kLongestWideLength ? length * kWideOctetsPerCharacter : length;
    return {WideFormOf(sql_type), length, length, octets};
}

ResultColumn DescribeCatalogMetadataColumn(const std::string& name, const CatalogColumnShape& shape,
                                           SQLSMALLINT nullable) {
    const SQLSMALLINT sql_type = shape.sql_type;
    const int64_t length = shape.length;
    LOG_DEBUG("SetupCatalogMetadataColumn", "Setting up catalog metadata column:", name, "with SQL type:", sql_type);
    const SQLSMALLINT verbose_type = IsDatetimeType(sql_type) ? SQLSMALLINT{SQL_DATETIME} : sql_type;
    const bool binary = sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
    ResultColumn column;
    column.catalog_name = std::string();
    column.table_name = std::string();
    column.schema_name = std::string();
    column.name = name;
    column.label = name;
    column.precision = static_cast<SQLSMALLINT>(length);
    column.length = static_cast<SQLULEN>(length);
    column.display_size = static_cast<SQLLEN>(shape.display_size);
    column.octet_length = static_cast<SQLLEN>(shape.octet_length);
    column.concise_type = sql_type;
    column.type = verbose_type;
    column.datetime_interval_code = static_cast<SQLSMALLINT>(GetDateTimeIntervalCode(sql_type));
    column.nullable = nullable;
    column.literal_prefix = std::string(IsCharacterSqlType(sql_type) ? "'" : binary ? "X'" : "");
    column.literal_suffix = std::string(IsCharacterSqlType(sql_type) || binary ? "'" : "");
    column.type_name = GetSqlTypeName(sql_type);
    column.scale = SQLSMALLINT{0};
    column.num_prec_radix = RadixOf(verbose_type);
    column.is_unsigned = static_cast<SQLSMALLINT>(IsSignedType(sql_type) ? SQL_FALSE : SQL_TRUE);
    column.case_sensitive = SQLINTEGER{SQL_FALSE};
    column.searchable = SQLSMALLINT{SQL_PRED_NONE};
    column.updatable = SQLSMALLINT{SQL_ATTR_READONLY};
    column.unnamed = SQLSMALLINT{SQL_NAMED};
    column.auto_unique_value = SQLINTEGER{SQL_FALSE};
    column.fixed_prec_scale = SQLSMALLINT{SQL_FALSE};
    return column;
}
