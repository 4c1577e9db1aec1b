#include "src/lib/metadata_fetcher/catalog_metadata_column.h"

#include "src/lib/driver.h"
#include "src/lib/metadata_fetcher/metadata_utils.h"
#include "src/lib/odbc_handles/descriptor.h"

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

}  // namespace

void SetupCatalogMetadataColumn(DescriptorRecord& record, const std::string& name, SQLSMALLINT sql_type,
                                SQLSMALLINT nullable, int64_t length, int64_t display_size, int64_t octet_length) {
    LOG_DEBUG("SetupCatalogMetadataColumn", "Setting up catalog metadata column:", name, "with SQL type:", sql_type);
    const SQLSMALLINT verbose_type = IsDatetimeType(sql_type) ? SQLSMALLINT{SQL_DATETIME} : sql_type;
    const bool binary = sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
    InternalAttributes& fields = record.fields;
    fields.SetInternalAttribute(SQL_DESC_CATALOG_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_TABLE_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_SCHEMA_NAME, std::string());
    fields.SetInternalAttribute(SQL_DESC_NAME, name);
    fields.SetInternalAttribute(SQL_DESC_LABEL, name);
    fields.SetInternalAttribute(SQL_DESC_PRECISION, static_cast<SQLSMALLINT>(length));
    fields.SetInternalAttribute(SQL_DESC_LENGTH, static_cast<SQLULEN>(length));
    fields.SetInternalAttribute(SQL_DESC_DISPLAY_SIZE, static_cast<SQLLEN>(display_size));
    fields.SetInternalAttribute(SQL_DESC_OCTET_LENGTH, static_cast<SQLLEN>(octet_length));
    fields.SetInternalAttribute(SQL_DESC_CONCISE_TYPE, sql_type);
    fields.SetInternalAttribute(SQL_DESC_TYPE, verbose_type);
    fields.SetInternalAttribute(SQL_DESC_DATETIME_INTERVAL_CODE,
                                static_cast<SQLSMALLINT>(GetDateTimeIntervalCode(sql_type)));
    fields.SetInternalAttribute(SQL_DESC_NULLABLE, nullable);
    fields.SetInternalAttribute(SQL_DESC_LITERAL_PREFIX, std::string(IsCharacterSqlType(sql_type) ? "'"
                                                                     : binary                  ? "X'"
                                                                                               : ""));
    fields.SetInternalAttribute(SQL_DESC_LITERAL_SUFFIX, std::string(IsCharacterSqlType(sql_type) || binary ? "'" : ""));
    fields.SetInternalAttribute(SQL_DESC_TYPE_NAME, GetSqlTypeName(sql_type));
    fields.SetInternalAttribute(SQL_DESC_SCALE, SQLSMALLINT{0});
    fields.SetInternalAttribute(SQL_DESC_NUM_PREC_RADIX, RadixOf(verbose_type));
    fields.SetInternalAttribute(SQL_DESC_UNSIGNED,
                                static_cast<SQLSMALLINT>(IsSignedType(sql_type) ? SQL_FALSE : SQL_TRUE));
    fields.SetInternalAttribute(SQL_DESC_CASE_SENSITIVE, SQLINTEGER{SQL_FALSE});
    fields.SetInternalAttribute(SQL_DESC_SEARCHABLE, SQLSMALLINT{SQL_PRED_NONE});
    fields.SetInternalAttribute(SQL_DESC_UPDATABLE, SQLSMALLINT{SQL_ATTR_READONLY});
    fields.SetInternalAttribute(SQL_DESC_UNNAMED, SQLSMALLINT{SQL_NAMED});
    fields.SetInternalAttribute(SQL_DESC_AUTO_UNIQUE_VALUE, SQLINTEGER{SQL_FALSE});
    fields.SetInternalAttribute(SQL_DESC_FIXED_PREC_SCALE, SQLSMALLINT{SQL_FALSE});
}
