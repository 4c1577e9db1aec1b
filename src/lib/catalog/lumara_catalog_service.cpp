/*
 * Lists catalogs, schemas, tables and columns through the Lumara metadata calls, and turns to
 * Ledra when access is denied on a catalog that IsLedraSubCatalog accepts. Listings go page by
 * page: the caller hands next_token back, and tokens from Ledra carry a prefix that sends the next
 * call straight to Ledra. In schema and table listings a denied or inaccessible catalog is logged
 * and gives an empty page, so that it does not end a wider listing, while other errors are thrown.
 * Tables can also be listed by running SHOW TABLES, which returns all names at once.
 */
#include "src/lib/catalog/lumara_catalog_service.h"

#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_enums.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/core/utils/json/skipped_members.h"
#include "src/lib/catalog/catalog_parameters.h"
#include "src/lib/catalog/catalog_service_errors.h"
#include "src/lib/catalog/reused_response_bodies.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/page_token_history.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_service.h"
#include "src/lib/query/service_error.h"
#include "src/lib/query/syntax/sql_dialect.h"
#include "src/lib/service_clients/ledra_api_client.h"
#include "src/lib/service_clients/lumara_api_client.h"
#include "src/lib/transports/result_service.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kLedraPrefix = kLedraPageTokenPrefix;
// The number of rows asked for in each block of the SHOW TABLES result.
constexpr uint64_t kShowTablesPageRows = 1000;
// Stands in the log for the first service's error text, which later Ledra pages no longer have:
// only the token is carried from page to page.
constexpr const char* kDeniedOnFirstPage = "denied on the first page";

// A token shorter than the prefix compares unequal and does not throw.
bool IsLedraToken(const std::string& token) {
    return token.compare(0, kLedraPrefix.size(), kLedraPrefix) == 0;
}

// Call only after IsLedraToken has said yes: the prefix is cut off by length without being
// checked, and substr throws for a token shorter than it.
std::string StripLedraPrefix(const std::string& token) {
    return token.substr(kLedraPrefix.size());
}

// An empty token marks the last page and must stay empty. With a prefix it would look like one
// more page, and a caller that reads until the token is empty would ask for it.
std::string LedraToken(const std::string& token) {
    return token.empty() ? std::string() : std::string(kLedraPrefix) + token;
}

// Every catalog call reads its reply into a body string kept for the next one: listings run page after
// page, and a new string per page cost more than the page's parsing.
void ReadReplyIntoKeptBody(Zuro::VelarinWebServiceRequest& request) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& kKeptBodies =
        *new const Zuro::Utils::Stream::ResponseStreamFactory(lumara::catalog::ReusedResponseBodies());
    // Must be set before the request is sent, so the methods here call this right after creating
    // their request.
    request.SetResponseStreamFactory(kKeptBodies);
}

// The columns of a table as listings carry them: its columns, then its partition keys.
template <typename ColumnList>
void AppendColumns(const ColumnList& columns, std::vector<CatalogColumn>& out) {
    // A template because the two services have column classes of their own, which share GetName
    // and GetType.
    for (const auto& column : columns) out.emplace_back(column.GetName(), column.GetType());
}

// Without with_columns the columns stay empty; a listing of names has them skipped in the reply
// anyway, so there would be nothing to read.
TableWithColumns FromQueryServiceTable(const Zuro::Lumara::Model::TableMetadata& table, bool with_columns) {
    TableWithColumns result{table.GetName(), table.GetTableType(), {}};
    if (with_columns) {
        result.columns.reserve(table.GetColumns().size() + table.GetPartitionKeys().size());
        AppendColumns(table.GetColumns(), result.columns);
        AppendColumns(table.GetPartitionKeys(), result.columns);
    }
    return result;
}

// Here the columns sit inside the storage descriptor. Partition keys again go last, so a table has
// the same column order whichever service described it.
TableWithColumns FromCatalogServiceTable(const Zuro::Ledra::Model::Table& table, bool with_columns) {
    TableWithColumns result{table.GetName(), table.GetTableType(), {}};
    if (with_columns) {
        const auto& columns = table.GetStorageDescriptor().GetColumns();
        result.columns.reserve(columns.size() + table.GetPartitionKeys().size());
        AppendColumns(columns, result.columns);
        AppendColumns(table.GetPartitionKeys(), result.columns);
    }
    return result;
}

}  // namespace

// catalog_client may be null. IsLedraSubCatalog is then false for every catalog, which keeps the
// Ledra methods from being entered.
LumaraCatalogService::LumaraCatalogService(ILumaraApiClient& query_client, ConnectionSettings& settings,
                                           IQueryService& query_service, IResultService& result_service,
                                           ILedraApiClient* catalog_client)
    : query_client_(query_client),
      settings_(settings),
      query_service_(query_service),
      result_service_(result_service),
      catalog_client_(catalog_client) {}

// Read from the settings on each call and not kept in the service.
std::string LumaraCatalogService::WorkGroup() const {
    return settings_.GetAsString("Workgroup");
}

// Guards the methods that end in WithLedra: they use catalog_client_ without a null check, so
// every path to them has to pass this test first. A catalog counts as a sub-catalog when its name
// holds a "/".
bool LumaraCatalogService::IsLedraSubCatalog(const std::string& catalog) const {
    return catalog_client_ != nullptr && catalog.find('/') != std::string::npos;
}

// Has no fallback and skips nothing: unlike in the schema and table listings, a denied request is
// raised to the caller as an error.
PagedResult<CatalogEntry> LumaraCatalogService::RetrieveCatalogsPage(const std::string& token) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveCatalogsPage";
    const std::string work_group = WorkGroup();
    LOG_INFO(kFunction, "Listing catalogs, workgroup:", work_group);
    Zuro::Lumara::Model::ListDataCatalogsRequest request;
    ReadReplyIntoKeptBody(request);
    request.SetWorkGroup(work_group);
    // An empty token stands for the first page and is left out of the request.
    if (!token.empty()) request.SetNextToken(token);
    const Zuro::Lumara::ListDataCatalogsOutcome outcome = query_client_.ListDataCatalogs(request);
    // The code below reads the result without another check, so it relies on this call throwing.
    if (!outcome.IsSuccess()) ThrowOnFailureResponse(outcome.GetError(), "HY000");

    PagedResult<CatalogEntry> page;
    // A reference into outcome, which therefore has to live until the loop is done.
    const auto& summaries = outcome.GetResult().GetDataCatalogsSummary();
    page.items.reserve(summaries.size());
    for (const auto& summary : summaries) {
        // The type travels as its enum name, the text form in which RetrieveTablesPage takes a
        // catalog type.
        page.items.emplace_back(
            summary.GetCatalogName(),
            Zuro::Lumara::Model::DataCatalogTypeMapper::GetNameForDataCatalogType(summary.GetType()));
    }
    LOG_DEBUG(kFunction, "ListDataCatalogs returned", page.items.size(), "catalogs");
    page.next_token = outcome.GetResult().GetNextToken();
    return page;
}

// Tries Lumara first, unless the token shows that an earlier page came from Ledra. An empty page
// without a next token can mean an empty catalog or one that was skipped; only the log tells them
// apart.
PagedResult<std::string> LumaraCatalogService::RetrieveSchemasPage(const std::string& catalog,
                                                                   const std::string& token) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveSchemasPage";
    LOG_INFO(kFunction, "Listing schemas for catalog:", catalog);
    // Such a token means nothing to ListDatabases, so it must be sorted out before that request is
    // built. The second test also makes sure that there is a client to continue with. The denial
    // reason is empty because the first page's error is gone by now.
    if (IsLedraToken(token) && IsLedraSubCatalog(catalog)) {
        return RetrieveSchemasPageWithLedra(catalog, StripLedraPrefix(token), "");
    }
    Zuro::Lumara::Model::ListDatabasesRequest request;
    ReadReplyIntoKeptBody(request);
    request.SetCatalogName(catalog);
    request.SetWorkGroup(WorkGroup());
    // Only the names are used below, so only they are requested.
    request.SetAttributesToGet({Zuro::Lumara::Model::DatabaseAttribute::NAME});
    if (!token.empty()) request.SetNextToken(token);
    const Zuro::Lumara::ListDatabasesOutcome outcome = query_client_.ListDatabases(request);
    if (outcome.IsSuccess()) {
        PagedResult<std::string> page;
        const auto& databases = outcome.GetResult().GetDatabaseList();
        page.items.reserve(databases.size());
        for (const auto& database : databases) page.items.push_back(database.GetName());
        LOG_DEBUG(kFunction, "ListDatabases returned", page.items.size(), "schemas");
        page.next_token = outcome.GetResult().GetNextToken();
        return page;
    }
    const auto& error = outcome.GetError();
    // Falls back on the first page only. On a later page the token belongs to ListDatabases, and
    // Ledra would have to start over and repeat schemas that the caller already has.
    if (IsAccessDenied(error)) {
        if (token.empty() && IsLedraSubCatalog(catalog)) {
            LOG_WARN(kFunction,
                     lumara::log_part::Concat("[CatalogService] lumara:ListDatabases denied on catalog '", catalog,
                                              "', falling back to Ledra GetDatabases: ", error.GetMessage()));
            return RetrieveSchemasPageWithLedra(catalog, "", error.GetMessage());
        }
        LOG_ERROR(kFunction, lumara::log_part::Concat(
                                 "[CatalogService] Skipping catalog '", catalog,
                                 "' during schema listing, its databases will not be listed: lumara:ListDatabases "
                                 "denied (",
                                 error.GetMessage(), "). Grant lumara:ListDatabases on this data catalog."));
        // No items and an empty next token: the caller sees a finished listing for this catalog
        // and can go on to others.
        return {};
    }
    // Covers catalogs that cannot be reached for reasons other than access rights; they are
    // skipped with a warning and without trying Ledra.
    if (IsMetadataException(error)) {
        LOG_WARN(kFunction, lumara::log_part::Concat(
                                "[CatalogService] Skipping catalog '", catalog,
                                "' during schema listing \u2014 catalog not accessible: ", error.GetMessage()));
        return {};
    }
    // Nothing is returned after this line, so the call must not come back; the same holds for the
    // throwing calls that end the methods below.
    ThrowOnFailureResponse(error, "HY000");
}

// Requires that IsLedraSubCatalog holds for the catalog and that token has lost its prefix.
// denial_reason is Lumara's error text on the first page and empty on later ones.
PagedResult<std::string> LumaraCatalogService::RetrieveSchemasPageWithLedra(const std::string& catalog,
                                                                            const std::string& token,
                                                                            const std::string& denial_reason) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveSchemasPageWithLedra";
    LOG_INFO(kFunction, "[CatalogService] Listing schemas via Ledra GetDatabases for catalog:", catalog);
    Zuro::Ledra::Model::GetDatabasesRequest request;
    ReadReplyIntoKeptBody(request);
    // The catalog's full name, slash included, serves as the Ledra catalog id.
    request.SetCatalogId(catalog);
    if (!token.empty()) request.SetNextToken(token);
    const Zuro::Ledra::GetDatabasesOutcome outcome = catalog_client_->GetDatabases(request);
    if (outcome.IsSuccess()) {
        PagedResult<std::string> page;
        const auto& databases = outcome.GetResult().GetDatabaseList();
        page.items.reserve(databases.size());
        for (const auto& database : databases) page.items.push_back(database.GetName());
        LOG_DEBUG(kFunction, "Ledra GetDatabases returned", page.items.size(), "schemas");
        // Puts the prefix back on, so that RetrieveSchemasPage sends the next page here again.
        page.next_token = LedraToken(outcome.GetResult().GetNextToken());
        return page;
    }
    const auto& error = outcome.GetError();
    // An entity that is not found is handled like a denial: neither service can list this catalog,
    // so it is skipped, and the log gives both reasons.
    if (IsAccessDenied(error) || IsEntityNotFound(error)) {
        LOG_ERROR(kFunction, lumara::log_part::Concat(
                                 "[CatalogService] Skipping catalog '", catalog,
                                 "' during schema listing, its databases will not be listed. Both metadata paths "
                                 "failed: lumara:ListDatabases (",
                                 (denial_reason.empty() ? std::string(kDeniedOnFirstPage) : denial_reason),
                                 "), ledra:GetDatabases (", error.GetMessage(),
                                 "). Grant lumara:ListDatabases on this data catalog, or ledra:GetDatabases plus "
                                 "Lochmere DESCRIBE on it."));
        return {};
    }
    ThrowLedraFailure(error, denial_reason);
}

// Chooses among three sources: a SHOW TABLES query, Ledra for a token that came from there, and
// otherwise ListTableMetadata with Ledra behind it. Columns are filled only when with_columns is
// set.
PagedResult<TableWithColumns> LumaraCatalogService::RetrieveTablesPage(const std::string& catalog,
                                                                       const std::string& catalog_type,
                                                                       const std::string& schema,
                                                                       const std::string& table_pattern,
                                                                       bool with_columns, const std::string& token) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveTablesPage";
    LOG_INFO(kFunction, "Listing tables - catalog:", catalog, "schema:", schema);
    // The query reads its result to the end, so everything is returned as one page with an empty
    // token. It takes the pattern as written, since it matches the names itself, and its tables
    // carry no columns.
    if (catalog_type == "RUNEL" && settings_.GetAsBool("UseQueryToListTables")) {
        return {RetrieveTablesWithQuery(catalog, schema, table_pattern), ""};
    }
    // The metadata calls filter by regular expression and not by LIKE pattern. An empty expression
    // is not sent, which leaves the listing unfiltered.
    const std::string expression = LikePatternToRegex(table_pattern);
    // As with schemas, a Ledra token must not reach the Lumara request. The filter is sent again
    // with each page.
    if (IsLedraToken(token) && IsLedraSubCatalog(catalog)) {
        return RetrieveTablesPageWithLedra(catalog, schema, expression, with_columns, StripLedraPrefix(token), "");
    }
    Zuro::Lumara::Model::ListTableMetadataRequest request;
    ReadReplyIntoKeptBody(request);
    request.SetCatalogName(catalog);
    request.SetDatabaseName(schema);
    request.SetWorkGroup(WorkGroup());
    if (!expression.empty()) {
        LOG_TRACE(kFunction, "Table expression filter:", expression);
        request.SetExpression(expression);
    }
    if (!token.empty()) request.SetNextToken(token);
    // A page is read for names and types only: what the tables carry besides (their parameters and times,
    // and in a listing of names their columns, most of the reply's bytes) is scanned past instead of built
    // into a document and a model.
    std::optional<Zuro::Utils::Json::SkippedMembersScope> unread;
    // The scope has to be open while the call below parses its reply. The member names must agree
    // with what FromQueryServiceTable reads: skipping "Columns" when with_columns is set would
    // yield tables without columns.
    if (with_columns) {
        unread.emplace(std::initializer_list<std::string_view>{"Parameters", "CreateTime", "LastAccessTime"});
    } else {
        unread.emplace(std::initializer_list<std::string_view>{"Columns", "PartitionKeys", "Parameters", "CreateTime",
                                                               "LastAccessTime"});
    }
    const Zuro::Lumara::ListTableMetadataOutcome outcome = query_client_.ListTableMetadata(request);
    // Ends the skipping as soon as the reply is parsed. The Ledra fallback further down reads
    // different members and opens a scope of its own, which should not add to this one.
    unread.reset();
    if (outcome.IsSuccess()) {
        const auto& tables = outcome.GetResult().GetTableMetadataList();
        LOG_DEBUG(kFunction, "ListTableMetadata returned", tables.size(), "tables");
        PagedResult<TableWithColumns> page;
        page.items.reserve(tables.size());
        for (const auto& table : tables) page.items.push_back(FromQueryServiceTable(table, with_columns));
        page.next_token = outcome.GetResult().GetNextToken();
        return page;
    }
    const auto& error = outcome.GetError();
    if (IsAccessDenied(error)) {
        // Only a first page may change services, because a later token cannot be continued in
        // Ledra.
        if (token.empty() && IsLedraSubCatalog(catalog)) {
            LOG_WARN(kFunction,
                     lumara::log_part::Concat("[CatalogService] lumara:ListTableMetadata denied on catalog '", catalog,
                                              "', falling back to Ledra GetTables: ", error.GetMessage()));
            // Passes on the expression already converted, since GetTables is given the same form
            // of filter.
            return RetrieveTablesPageWithLedra(catalog, schema, expression, with_columns, "", error.GetMessage());
        }
        LOG_ERROR(kFunction, lumara::log_part::Concat(
                                 "[CatalogService] Skipping catalog '", catalog, "' schema '", schema,
                                 "' during table listing, its tables will not be listed: lumara:ListTableMetadata "
                                 "denied (",
                                 error.GetMessage(), "). Grant lumara:ListTableMetadata on this data catalog."));
        // The empty page ends the listing of this schema without an error.
        return {};
    }
    if (IsMetadataException(error)) {
        LOG_WARN(kFunction, lumara::log_part::Concat(
                                "[CatalogService] Skipping catalog '", catalog, "' schema '", schema,
                                "' during table listing \u2014 catalog not accessible: ", error.GetMessage()));
        return {};
    }
    ThrowOnFailureResponse(error, "HY000");
}

// Needs a catalog that passed IsLedraSubCatalog, a token without its prefix and a filter already
// in regular expression form.
PagedResult<TableWithColumns> LumaraCatalogService::RetrieveTablesPageWithLedra(
    const std::string& catalog, const std::string& schema, const std::string& table_expression, bool with_columns,
    const std::string& token, const std::string& denial_reason) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveTablesPageWithLedra";
    LOG_INFO(kFunction, "[CatalogService] Listing tables via Ledra GetTables - catalog:", catalog, "schema:", schema);
    Zuro::Ledra::Model::GetTablesRequest request;
    ReadReplyIntoKeptBody(request);
    request.SetCatalogId(catalog);
    request.SetDatabaseName(schema);
    if (!table_expression.empty()) request.SetExpression(table_expression);
    if (!token.empty()) request.SetNextToken(token);
    // As above; the catalog service's tables also carry their views' query texts and storage details.
    std::optional<Zuro::Utils::Json::SkippedMembersScope> unread;
    // With columns wanted, "StorageDescriptor" must stay off the list, because
    // FromCatalogServiceTable takes the columns from it. For names alone the whole descriptor is
    // skipped, and the partition keys with it.
    if (with_columns) {
        unread.emplace(std::initializer_list<std::string_view>{"Parameters", "ViewOriginalText", "ViewExpandedText",
                                                               "CreateTime", "UpdateTime", "LastAccessTime",
                                                               "LastAnalyzedTime"});
    } else {
        unread.emplace(std::initializer_list<std::string_view>{"StorageDescriptor", "PartitionKeys", "Parameters",
                                                               "ViewOriginalText", "ViewExpandedText", "CreateTime",
                                                               "UpdateTime", "LastAccessTime", "LastAnalyzedTime"});
    }
    const Zuro::Ledra::GetTablesOutcome outcome = catalog_client_->GetTables(request);
    // Closed before the result is used, so that later replies are parsed in full.
    unread.reset();
    if (outcome.IsSuccess()) {
        const auto& tables = outcome.GetResult().GetTableList();
        LOG_DEBUG(kFunction, "Ledra GetTables returned", tables.size(), "tables");
        PagedResult<TableWithColumns> page;
        page.items.reserve(tables.size());
        for (const auto& table : tables) page.items.push_back(FromCatalogServiceTable(table, with_columns));
        // The prefix marks the token as Ledra's; an empty one stays empty and ends the listing.
        page.next_token = LedraToken(outcome.GetResult().GetNextToken());
        return page;
    }
    const auto& error = outcome.GetError();
    // Both services have now refused or do not know the schema, so it is skipped. On a later page
    // denial_reason is empty and the fixed text takes its place in the log.
    if (IsAccessDenied(error) || IsEntityNotFound(error)) {
        LOG_ERROR(kFunction, lumara::log_part::Concat(
                                 "[CatalogService] Skipping catalog '", catalog, "' schema '", schema,
                                 "' during table listing, its tables will not be listed. Both metadata paths "
                                 "failed: lumara:ListTableMetadata (",
                                 (denial_reason.empty() ? std::string(kDeniedOnFirstPage) : denial_reason),
                                 "), ledra:GetTables (", error.GetMessage(),
                                 "). Grant lumara:ListTableMetadata on this data catalog, or ledra:GetTables plus "
                                 "Lochmere DESCRIBE on the database."));
        return {};
    }
    ThrowLedraFailure(error, denial_reason);
}

// Runs SHOW TABLES for one schema, reads all pages of the result, keeps the names that match the
// ODBC pattern and returns them sorted. Errors are not caught here, so a failing query ends the
// call instead of giving an empty list.
std::vector<TableWithColumns> LumaraCatalogService::RetrieveTablesWithQuery(const std::string& catalog,
                                                                            const std::string& schema,
                                                                            const std::string& table_pattern) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveTablesWithQuery";
    LOG_INFO(kFunction, "Listing tables via SHOW TABLES - catalog:", catalog, "schema:", schema);
    // The engine gets no pattern: its pattern language is not ODBC's (no escape character), so a pattern
    // handed over raw could drop or add tables. Every name is matched here instead.
    const lumara::query::syntax::ShowTablesQuery show =
        GetSqlDialect(settings_.GetResolvedEngine()).ShowTablesText(schema, "");
    LOG_TRACE(kFunction, "Query:", show.text);

    // This object links the steps: ExecuteQuery starts the query with it, and each fetch then
    // works on the same object, whose next_token controls the loop. It must stay the same one
    // throughout.
    QueryContext query;
    query.query = show.text;
    query.context_override = true;
    query.catalog_override = catalog;
    query.schema_override = schema;
    query_service_.ExecuteQuery(query);

    std::vector<TableWithColumns> tables;
    // Whether the result opens with a header row depends on the engine's dialect, which says so
    // along with the query text.
    bool header_pending = show.skip_first_row;
    PageTokenHistory tokens;
    do {
        // The page is kept in a named variable because the rows in the loop are read from inside
        // it.
        const ResultPageOutcome page = result_service_.FetchResultBlock(query, kShowTablesPageRows);
        for (const auto& row : page.GetResult().GetResultSet().GetRows()) {
            if (header_pending) {
                header_pending = false;
                continue;
            }
            const auto& data = row.GetData();
            // The name is in the first column. A row without data gives an empty name, since
            // calling front() on an empty list is undefined.
            std::string name = data.empty() ? std::string() : data.front().GetVarCharValue();
            // An empty pattern keeps every name.
            if (table_pattern.empty() || LikeMatch(name, table_pattern, false)) {
                // Only the name is read from the row, so the table type is a fixed text here.
                tables.push_back(TableWithColumns{std::move(name), "EXTERNAL", {}});
            }
        }
        // Also cleared when the first page had no rows; otherwise the first row of a later page
        // would be dropped as a header.
        header_pending = false;
        tokens.Remember(query.next_token, "GetQueryResults");
    } while (!query.next_token.empty());

    // Orders by bytes, so capital letters come before small ones: "Z" sorts ahead of "a". The sort
    // needs all pages, which is why it waits until the loop is done.
    std::sort(tables.begin(), tables.end(),
              [](const TableWithColumns& a, const TableWithColumns& b) { return a.table_name < b.table_name; });
    LOG_INFO(kFunction, "Retrieved", tables.size(), "tables via query");
    return tables;
}

// Fetches a single table with its columns, without paging. A denial with no Ledra fallback is
// thrown here, whereas the listings would skip the catalog: the caller asked for this one table by
// name.
TableWithColumns LumaraCatalogService::RetrieveTable(const std::string& catalog, const std::string& schema,
                                                     const std::string& table) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveTable";
    LOG_INFO(kFunction, "Retrieving columns - catalog:", catalog, "schema:", schema, "table:", table);
    Zuro::Lumara::Model::GetTableMetadataRequest request;
    ReadReplyIntoKeptBody(request);
    request.SetCatalogName(catalog);
    request.SetDatabaseName(schema);
    request.SetTableName(table);
    request.SetWorkGroup(WorkGroup());
    const Zuro::Lumara::GetTableMetadataOutcome outcome = query_client_.GetTableMetadata(request);
    if (outcome.IsSuccess()) {
        // Columns are the purpose of this call, so they are converted in every case, and no
        // members are skipped while the reply is parsed.
        TableWithColumns result = FromQueryServiceTable(outcome.GetResult().GetTableMetadata(), true);
        LOG_DEBUG(kFunction, "GetTableMetadata returned", result.columns.size(), "columns");
        return result;
    }
    const auto& error = outcome.GetError();
    // No token to consider here: the request stands alone, so any denial on a sub-catalog may go
    // to Ledra.
    if (IsAccessDenied(error) && IsLedraSubCatalog(catalog)) {
        LOG_WARN(kFunction,
                 lumara::log_part::Concat("[CatalogService] lumara:GetTableMetadata denied on catalog '", catalog,
                                          "', falling back to Ledra GetTable: ", error.GetMessage()));
        return RetrieveColumnsWithLedra(catalog, schema, table, error.GetMessage());
    }
    ThrowOnFailureResponse(error, "HY000");
}

// Reached only after GetTableMetadata was denied, so denial_reason is that error's message and the
// log uses it without a substitute text.
TableWithColumns LumaraCatalogService::RetrieveColumnsWithLedra(const std::string& catalog, const std::string& schema,
                                                                const std::string& table,
                                                                const std::string& denial_reason) {
    constexpr const char* kFunction = "LumaraCatalogService::RetrieveColumnsWithLedra";
    LOG_INFO(kFunction, "[CatalogService] Retrieving columns via Ledra GetTable - catalog:", catalog, "schema:", schema,
             "table:", table);
    Zuro::Ledra::Model::GetTableRequest request;
    ReadReplyIntoKeptBody(request);
    request.SetCatalogId(catalog);
    request.SetDatabaseName(schema);
    request.SetName(table);
    const Zuro::Ledra::GetTableOutcome outcome = catalog_client_->GetTable(request);
    if (outcome.IsSuccess()) {
        TableWithColumns result = FromCatalogServiceTable(outcome.GetResult().GetTable(), true);
        LOG_DEBUG(kFunction, "Ledra GetTable returned", result.columns.size(), "columns");
        return result;
    }
    const auto& error = outcome.GetError();
    if (IsAccessDenied(error) || IsEntityNotFound(error)) {
        LOG_ERROR(kFunction,
                  lumara::log_part::Concat(
                      "[CatalogService] Skipping table '", table, "' in catalog '", catalog, "' schema '", schema,
                      "', its columns will not be listed. Both metadata paths failed: "
                      "lumara:GetTableMetadata (",
                      denial_reason, "), ledra:GetTable (", error.GetMessage(),
                      "). Grant lumara:GetTableMetadata on this data catalog, or ledra:GetTable plus "
                      "Lochmere DESCRIBE on the table."));
        // Returns the requested name with no type and no columns, so the caller finds nothing to
        // list for this table and gets no error.
        return TableWithColumns{table, "", {}};
    }
    // Other Ledra errors are raised together with the denial that led here, since the fallback's
    // error alone would not show why Ledra was asked.
    ThrowLedraFailure(error, denial_reason);
}
