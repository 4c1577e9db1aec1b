/*
 * Answers the metadata calls of a statement: each one takes the statement's lock, picks either a
 * source of rows or a bare column layout, and installs it as the current result. Tables and
 * columns come from page sources built on the connection's catalog service and settings, wrapped
 * in a read-ahead and then in an adapter. Type information has a fetcher of its own, while
 * statistics, keys, privileges, procedures and special columns answer with a layout and no rows.
 * Successful calls end in InstallMetadataResult, which also clears the parameter state of an
 * earlier query. Tables and columns refuse to run over an open cursor; the others replace it.
 */
#include "src/lib/odbc_handles/statement.h"

#include "src/lib/catalog/catalog_page_sources.h"
#include "src/lib/catalog/catalog_service_factory.h"
#include "src/lib/catalog/ledra_catalog_types.h"
#include "src/lib/catalog/metadata_layouts.h"
#include "src/lib/catalog/metadata_result_set_adapter.h"
#include "src/lib/catalog/result_sets/catalog_result_sets.h"
#include "src/lib/catalog/result_sets/empty_result_set.h"
#include "src/lib/catalog/result_sets/first_row_read_ahead.h"
#include "src/lib/catalog/result_sets/table_types_result_set.h"
#include "src/lib/catalog/type_info_fetcher.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/statement_context.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <sqlext.h>

#include <initializer_list>

// The caller must hold lock_, because the swap goes through ReplaceResultNoLock. The fetcher is
// built before this is entered, so a constructor that throws leaves the former fetcher in place.
SQLRETURN Statement::InstallMetadataResult(std::unique_ptr<ResultSetFetcherBase> result) {
    ReplaceResultNoLock(std::move(result));
    // The adapter described the result in the IRD already; nothing is left to ask the service.
    result_metadata_ready_ = true;
    // Without this, the markers of an earlier query such as "SELECT ?, ?" could still be counted
    // against a result that takes none.
    query_context_.parameters = 0;
    query_context_.execution_parameters.clear();
    // No holders, so no data-at-execution parameter is pending.
    parameters_.Reset(0);
    // Has to agree with the zero count above, since an application can read SQL_DESC_COUNT from
    // this descriptor.
    GetDescriptor(Descriptor::Kind::kImplementationParameter).SetRecordCount(0);
    query_context_.prepared = true;
    return SQL_SUCCESS;
}

// Never touches the catalog service, so it works when there is none. The empty set passes through
// the same adapter as a real listing, so the wide character setting applies to it too.
SQLRETURN Statement::InstallEmptyResult(MetadataColumnLayout layout) {
    return InstallMetadataResult(AdaptMetadataResult(std::make_unique<EmptyResultSet>(std::move(layout))));
}

// Building the adapter already writes the row descriptor. The set is passed in finished, so an
// exception while constructing it comes before the descriptor is changed.
std::unique_ptr<ResultSetFetcherBase> Statement::AdaptMetadataResult(std::unique_ptr<IMetadataResultSet> result) {
    return std::make_unique<MetadataResultSetAdapter>(std::move(result), &query_context_,
                                                      GetDescriptor(Descriptor::Kind::kImplementationRow), GetEngine(),
                                                      settings_->GetAsBool("UseWCharForStringTypes"));
}

// Fails with HYC00 when the statement has no catalog service. Callers therefore ask for the
// sources only once rows have to be listed; table types and empty answers do without them.
CatalogPageSources Statement::CatalogSources() const {
    if (catalog_service_ == nullptr) ThrowSqlException("Optional feature not implemented", "HYC00");
    CatalogConnectionView view;
    view.catalog_service = catalog_service_;
    view.settings = settings_;
    // The bundle is dereferenced later, inside the lambda, so the null check has to be made here
    // before the lambda is installed.
    if (metadata_bundle_ != nullptr) {
        view.list_sub_catalogs = [bundle = metadata_bundle_] {
            return CatalogServiceFactory::RetrieveLedraSubCatalogs(*bundle);
        };
    }
    // The provider is requested when the function is called, not when the view is built.
    view.credentials_provider = [context = context_] { return context->GetCredentialsProvider(); };
    return CatalogPageSources(std::move(view));
}

// Runs after the lock is taken and before anything is changed, so a refused call leaves the open
// result as it was. A fetcher whose cursor is closed is no obstacle.
void Statement::ThrowIfCursorOpen() const {
    if (fetcher_ != nullptr && fetcher_->HasOpenCursor()) ThrowSqlException("Invalid cursor state", "24000");
}

namespace {

// A zero-length name or search pattern matches only empty names, and no listed catalog object has one. (A
// null argument arrives as "%": every name.)
bool AnyNameEmpty(std::initializer_list<const std::string*> names) {
    for (const std::string* name : names) {
        if (name->empty()) return true;
    }
    return false;
}

}  // namespace

// Tells whether name arguments are identifiers instead of search patterns. Any value but SQL_FALSE
// counts as on.
bool Statement::MetadataIdEnabled() const {
    return GetInternalAttribute<SQLULEN>(attributes_, SQL_ATTR_METADATA_ID) != SQL_FALSE;
}

// The order of the branches matters. The enumerations pass empty names, which the AnyNameEmpty
// branch would turn into an empty result: ("%", "", "") has to be recognised as the catalog list
// first.
SQLRETURN Statement::RetrieveTables(const std::string& catalog, const std::string& schema, const std::string& table,
                                    const std::string& table_type) {
    // Written before the lock is taken, so a call that is still waiting for the statement already
    // shows in the trace.
    LOG_TRACE("Statement::RetrieveTables", "Catalog:", catalog, ", Schema:", schema, ", Table:", table,
              ", Type:", table_type);
    std::lock_guard<StatementMutex> lock(lock_);
    ThrowIfCursorOpen();
    const CatalogParameters parameters =
        GetCatalogParameters(catalog, schema, table, "", table_type, MetadataIdEnabled());
    const auto version = static_cast<int32_t>(odbc_version_);
    std::unique_ptr<IMetadataResultSet> result;
    // Which enumeration is asked for is read from the arguments as the application gave them.
    if (catalog == SQL_ALL_CATALOGS && schema.empty() && table.empty()) {
        result = std::make_unique<CatalogResultSet>(CatalogSources().CatalogNamesSource(parameters), version);
    } else if (catalog.empty() && schema == SQL_ALL_SCHEMAS && table.empty()) {
        // Only the schemas of the connection's current catalog.
        result = std::make_unique<SchemaResultSet>(
            CatalogSources().SchemasOfCatalogSource(settings_->GetAsString("Catalog")), version);
    } else if (catalog.empty() && schema.empty() && table.empty() && table_type == SQL_ALL_TABLE_TYPES) {
        // Needs neither the catalog service nor a read-ahead, so it leaves early and also works
        // for a statement without a service.
        return InstallMetadataResult(AdaptMetadataResult(std::make_unique<TableTypesResultSet>(version)));
    } else if (AnyNameEmpty({&schema, &table})) {
        // An empty catalog alone does not lead here, as only schema and table are tested: ("",
        // "s", "t") goes on to the listing below.
        return InstallEmptyResult(TablesLayout(version));
    } else {
        const bool single = settings_->GetAsBool("UseSingleCatalogAndSchema");
        const CatalogPageSources sources = CatalogSources();
        // The result walks catalogs, then schemas, then tables. Both the first source and the
        // result take the single flag and must get the same value.
        result = std::make_unique<TablesResultSet>(
            sources.CatalogEntriesSource(parameters, single, settings_->GetAsString("Catalog")),
            sources.SchemasSource(), sources.TablesSource(), parameters, single, version);
    }
    // The read-ahead makes the first row be read within the call, so a failing service is reported
    // by SQLTables itself and not by a later fetch.
    return InstallMetadataResult(AdaptMetadataResult(std::make_unique<FirstRowReadAhead>(std::move(result))));
}

SQLRETURN Statement::RetrieveColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                                     const std::string& column) {
    LOG_TRACE("Statement::RetrieveColumns", "Catalog:", catalog, ", Schema:", schema, ", Table:", table,
              ", Column:", column);
    std::lock_guard<StatementMutex> lock(lock_);
    ThrowIfCursorOpen();
    // Tested before the sources are requested, so an empty name gives no rows even without a
    // service. The catalog is again left out of the test.
    if (AnyNameEmpty({&schema, &table, &column})) {
        return InstallEmptyResult(ColumnsLayout(static_cast<int32_t>(odbc_version_)));
    }
    const CatalogParameters parameters = GetColumnsParameters(catalog, schema, table, column, MetadataIdEnabled());
    const bool single = settings_->GetAsBool("UseSingleCatalogAndSchema");
    const std::string current_catalog = settings_->GetAsString("Catalog");
    // The three lengths are read once here; changing the settings later does not alter a listing
    // that is already open.
    const int32_t string_length = settings_->GetAsInteger("StringColumnLength");
    const int32_t complex_length = settings_->GetAsInteger("ComplexTypeColumnLength");
    const int32_t binary_length = settings_->GetAsInteger("BinaryColumnLength");
    // One fully named table can be fetched by a single lookup instead of a listing. The pattern
    // "my\_orders" still names one table, whereas identifier mode goes through the listing, where
    // "ORDERS" has to find "orders".
    const bool direct_lookup = UsesDirectTableLookup(parameters, single);
    const CatalogPageSources sources = CatalogSources();

    // The octet length rule and the type vocabulary must come from the same engine profile.
    const EngineProfile& engine = GetEngine();
    const bool declared_length_octets = UsesDeclaredLengthOctetLength(engine);
    const bool wide = settings_->GetAsBool("UseWCharForStringTypes");

    // Several neighbouring arguments share a type, such as string_length, complex_length and the
    // version, so a swapped pair would still compile.
    auto result = std::make_unique<ColumnsResultSet>(
        sources.CatalogEntriesSource(parameters, single, current_catalog), sources.SchemasSource(),
        sources.TablesWithColumnsSource(parameters, direct_lookup), sources.TableColumnsSource(), parameters, single,
        lumara::catalog::LedraCatalogTypes(), string_length, complex_length, static_cast<int32_t>(odbc_version_),
        GetTypeVocabulary(engine), binary_length, wide, declared_length_octets);
    return InstallMetadataResult(AdaptMetadataResult(std::make_unique<FirstRowReadAhead>(std::move(result))));
}

// No adapter is involved, because this fetcher is handed the row descriptor and the query context
// itself. An open cursor is not checked for, so a result still being read is replaced.
SQLRETURN Statement::RetrieveTypeInfo(SQLSMALLINT data_type) {
    LOG_TRACE("Statement::RetrieveTypeInfo", "DATA_TYPE:", data_type);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallMetadataResult(std::make_unique<TypeInfoFetcher>(
        data_type, GetTypeVocabulary(GetEngine()), *settings_, &query_context_,
        GetDescriptor(Descriptor::Kind::kImplementationRow), GetEngine()));
}

// The index kind and accuracy flags are ignored, as there are no rows for them to filter.
SQLRETURN Statement::RetrieveStatistics(const std::string& catalog, const std::string& schema, const std::string& table,
                                        SQLUSMALLINT, SQLUSMALLINT) {
    LOG_TRACE("Statement::RetrieveStatistics", "Catalog:", catalog, ", Schema:", schema, ", Table:", table);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(StatisticsLayout(static_cast<int32_t>(odbc_version_)));
}

// Whatever identifier type, scope or nullability is asked for, the columns stay the same. The
// version decides their names: column 5 is COLUMN_SIZE under ODBC 3 and PRECISION under ODBC 2.
SQLRETURN Statement::RetrieveSpecialColumns(SQLUSMALLINT, const std::string& catalog, const std::string& schema,
                                            const std::string& table, SQLUSMALLINT, SQLUSMALLINT) {
    LOG_TRACE("Statement::RetrieveSpecialColumns", "Catalog:", catalog, ", Schema:", schema, ", Table:", table);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(SpecialColumnsLayout(static_cast<int32_t>(odbc_version_)));
}

// The table is not looked up, so the answer is the same for a table without a key and for one that
// does not exist.
SQLRETURN Statement::RetrievePrimaryKeys(const std::string& catalog, const std::string& schema,
                                         const std::string& table) {
    LOG_TRACE("Statement::RetrievePrimaryKeys", "Catalog:", catalog, ", Schema:", schema, ", Table:", table);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(PrimaryKeysLayout(static_cast<int32_t>(odbc_version_)));
}

// Neither side's names influence the answer; the trace shows the primary key side alone.
SQLRETURN Statement::RetrieveForeignKeys(const std::string& pk_catalog, const std::string& pk_schema,
                                         const std::string& pk_table, const std::string&, const std::string&,
                                         const std::string&) {
    LOG_TRACE("Statement::RetrieveForeignKeys", "Catalog:", pk_catalog, ", Schema:", pk_schema, ", Table:", pk_table);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(ForeignKeysLayout(static_cast<int32_t>(odbc_version_)));
}

SQLRETURN Statement::RetrieveProcedures(const std::string& catalog, const std::string& schema,
                                        const std::string& procedure) {
    LOG_TRACE("Statement::RetrieveProcedures", "Catalog:", catalog, ", Schema:", schema, ", Procedure:", procedure);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(ProceduresLayout(static_cast<int32_t>(odbc_version_)));
}

SQLRETURN Statement::RetrieveProcedureColumns(const std::string& catalog, const std::string& schema,
                                              const std::string& procedure, const std::string& column) {
    LOG_TRACE("Statement::RetrieveProcedureColumns", "Catalog:", catalog, ", Schema:", schema,
              ", Procedure:", procedure, ", Column:", column);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(ProcedureColumnsLayout(static_cast<int32_t>(odbc_version_)));
}

// The column name is neither logged nor used. No rows means that no privileges are reported, not
// that access is denied.
SQLRETURN Statement::RetrieveColumnPrivileges(const std::string& catalog, const std::string& schema,
                                              const std::string& table, const std::string&) {
    LOG_TRACE("Statement::RetrieveColumnPrivileges", "Catalog:", catalog, ", Schema:", schema, ", Table:", table);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(ColumnPrivilegesLayout(static_cast<int32_t>(odbc_version_)));
}

// Layouts are not interchangeable even where columns look alike: the schema column is 256 long
// here, but 1024 in the foreign key result.
SQLRETURN Statement::RetrieveTablePrivileges(const std::string& catalog, const std::string& schema,
                                             const std::string& table) {
    LOG_TRACE("Statement::RetrieveTablePrivileges", "Catalog:", catalog, ", Schema:", schema, ", Table:", table);
    std::lock_guard<StatementMutex> lock(lock_);
    return InstallEmptyResult(TablePrivilegesLayout(static_cast<int32_t>(odbc_version_)));
}
