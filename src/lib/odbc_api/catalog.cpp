#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/odbc_api.h"

#include <sqlext.h>

namespace {

// Every catalog function: read SQL_ATTR_METADATA_ID under the attribute lock (never across the statement's
// operation), refuse null names when it is on, then convert each name with "%" for an absent one.
SQLULEN MetadataId(Statement& statement) {
    return GetInternalAttribute<SQLULEN>(statement.Attributes(), SQL_ATTR_METADATA_ID);
}

template <typename Operation>
SQLRETURN CallCatalog(SQLHSTMT handle, Operation&& operation) {
    return Driver::call(
        handle, [&](Statement& statement) -> SQLRETURN { return operation(statement, MetadataId(statement)); }, true);
}

}  // namespace

namespace lumara::odbc_api {

template <typename Char>
SQLRETURN DriverTables(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                       SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length, const Char* table_type,
                       SQLSMALLINT table_type_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, table});
        return object.RetrieveTables(CatalogArgToString(catalog, catalog_length, "The catalog name"),
                                     CatalogArgToString(schema, schema_length, "The schema name"),
                                     CatalogArgToString(table, table_length, "The table name"),
                                     CatalogArgToString(table_type, table_type_length, "The table type"));
    });
}

template <typename Char>
SQLRETURN DriverColumns(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                        SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length, const Char* column,
                        SQLSMALLINT column_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, table, column});
        // The catalog is a name here, not a pattern: an absent one asks for every catalog, as the empty name does.
        return object.RetrieveColumns(
            catalog == nullptr ? std::string() : CatalogArgToString(catalog, catalog_length, "The catalog name"),
            CatalogArgToString(schema, schema_length, "The schema name"),
            CatalogArgToString(table, table_length, "The table name"),
            CatalogArgToString(column, column_length, "The column name"));
    });
}

template <typename Char>
SQLRETURN DriverStatistics(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                           SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length, SQLUSMALLINT unique,
                           SQLUSMALLINT reserved) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, table});
        return object.RetrieveStatistics(CatalogArgToString(catalog, catalog_length, "The catalog name"),
                                         CatalogArgToString(schema, schema_length, "The schema name"),
                                         CatalogArgToString(table, table_length, "The table name"), unique, reserved);
    });
}

template <typename Char>
SQLRETURN DriverSpecialColumns(SQLHSTMT statement, SQLUSMALLINT identifier_type, const Char* catalog,
                               SQLSMALLINT catalog_length, const Char* schema, SQLSMALLINT schema_length,
                               const Char* table, SQLSMALLINT table_length, SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, table});
        return object.RetrieveSpecialColumns(
            identifier_type, CatalogArgToString(catalog, catalog_length, "The catalog name"),
            CatalogArgToString(schema, schema_length, "The schema name"),
            CatalogArgToString(table, table_length, "The table name"), scope, nullable);
    });
}

template <typename Char>
SQLRETURN DriverPrimaryKeys(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                            SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, table});
        return object.RetrievePrimaryKeys(CatalogArgToString(catalog, catalog_length, "The catalog name"),
                                          CatalogArgToString(schema, schema_length, "The schema name"),
                                          CatalogArgToString(table, table_length, "The table name"));
    });
}

template <typename Char>
SQLRETURN DriverForeignKeys(SQLHSTMT statement, const Char* pk_catalog, SQLSMALLINT pk_catalog_length,
                            const Char* pk_schema, SQLSMALLINT pk_schema_length, const Char* pk_table,
                            SQLSMALLINT pk_table_length, const Char* fk_catalog, SQLSMALLINT fk_catalog_length,
                            const Char* fk_schema, SQLSMALLINT fk_schema_length, const Char* fk_table,
                            SQLSMALLINT fk_table_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {pk_catalog, pk_schema, pk_table});
        ValidateCatalogIdentifiers(metadata_id, {fk_catalog, fk_schema, fk_table});
        return object.RetrieveForeignKeys(
            CatalogArgToString(pk_catalog, pk_catalog_length, "The primary key's catalog name"),
            CatalogArgToString(pk_schema, pk_schema_length, "The primary key's schema name"),
            CatalogArgToString(pk_table, pk_table_length, "The primary key's table name"),
            CatalogArgToString(fk_catalog, fk_catalog_length, "The foreign key's catalog name"),
            CatalogArgToString(fk_schema, fk_schema_length, "The foreign key's schema name"),
            CatalogArgToString(fk_table, fk_table_length, "The foreign key's table name"));
    });
}

template <typename Char>
SQLRETURN DriverProcedures(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                           SQLSMALLINT schema_length, const Char* procedure, SQLSMALLINT procedure_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, procedure});
        return object.RetrieveProcedures(CatalogArgToString(catalog, catalog_length, "The catalog name"),
                                         CatalogArgToString(schema, schema_length, "The schema name"),
                                         CatalogArgToString(procedure, procedure_length, "The procedure name"));
    });
}

template <typename Char>
SQLRETURN DriverProcedureColumns(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length,
                                 const Char* schema, SQLSMALLINT schema_length, const Char* procedure,
                                 SQLSMALLINT procedure_length, const Char* column, SQLSMALLINT column_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, procedure, column});
        return object.RetrieveProcedureColumns(CatalogArgToString(catalog, catalog_length, "The catalog name"),
                                               CatalogArgToString(schema, schema_length, "The schema name"),
                                               CatalogArgToString(procedure, procedure_length, "The procedure name"),
                                               CatalogArgToString(column, column_length, "The column name"));
    });
}

template <typename Char>
SQLRETURN DriverColumnPrivileges(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length,
                                 const Char* schema, SQLSMALLINT schema_length, const Char* table,
                                 SQLSMALLINT table_length, const Char* column, SQLSMALLINT column_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, table, column});
        return object.RetrieveColumnPrivileges(CatalogArgToString(catalog, catalog_length, "The catalog name"),
                                               CatalogArgToString(schema, schema_length, "The schema name"),
                                               CatalogArgToString(table, table_length, "The table name"),
                                               CatalogArgToString(column, column_length, "The column name"));
    });
}

template <typename Char>
SQLRETURN DriverTablePrivileges(SQLHSTMT statement, const Char* catalog, SQLSMALLINT catalog_length, const Char* schema,
                                SQLSMALLINT schema_length, const Char* table, SQLSMALLINT table_length) {
    return CallCatalog(statement, [&](Statement& object, SQLULEN metadata_id) {
        ValidateCatalogIdentifiers(metadata_id, {catalog, schema, table});
        return object.RetrieveTablePrivileges(CatalogArgToString(catalog, catalog_length, "The catalog name"),
                                              CatalogArgToString(schema, schema_length, "The schema name"),
                                              CatalogArgToString(table, table_length, "The table name"));
    });
}

SQLRETURN DriverGetTypeInfo(SQLHSTMT statement, SQLSMALLINT data_type) {
    return Driver::call(
        statement, [&](Statement& object) { return object.RetrieveTypeInfo(data_type); }, true);
}

#define LUMARA_INSTANTIATE_CATALOG(Char)                                                                               \
    template SQLRETURN DriverTables(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT, const Char*,         \
                                    SQLSMALLINT, const Char*, SQLSMALLINT);                                            \
    template SQLRETURN DriverColumns(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT, const Char*,        \
                                     SQLSMALLINT, const Char*, SQLSMALLINT);                                           \
    template SQLRETURN DriverStatistics(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT, const Char*,     \
                                        SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT);                                      \
    template SQLRETURN DriverSpecialColumns(SQLHSTMT, SQLUSMALLINT, const Char*, SQLSMALLINT, const Char*,             \
                                            SQLSMALLINT, const Char*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT);        \
    template SQLRETURN DriverPrimaryKeys(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT, const Char*,    \
                                         SQLSMALLINT);                                                                 \
    template SQLRETURN DriverForeignKeys(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT, const Char*,    \
                                         SQLSMALLINT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT, const Char*, \
                                         SQLSMALLINT);                                                                 \
    template SQLRETURN DriverProcedures(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT, const Char*,     \
                                        SQLSMALLINT);                                                                  \
    template SQLRETURN DriverProcedureColumns(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT,            \
                                              const Char*, SQLSMALLINT, const Char*, SQLSMALLINT);                     \
    template SQLRETURN DriverColumnPrivileges(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT,            \
                                              const Char*, SQLSMALLINT, const Char*, SQLSMALLINT);                     \
    template SQLRETURN DriverTablePrivileges(SQLHSTMT, const Char*, SQLSMALLINT, const Char*, SQLSMALLINT,             \
                                             const Char*, SQLSMALLINT);

LUMARA_INSTANTIATE_CATALOG(SQLCHAR)
LUMARA_INSTANTIATE_CATALOG(char16_t)
#undef LUMARA_INSTANTIATE_CATALOG

}  // namespace lumara::odbc_api
