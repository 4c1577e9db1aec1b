// Fuzz target for the JSON replies of the query, catalog and data-governance services: the SDK's JSON parser,
// then every result the driver reads (result pages, table, database and catalog listings, a query's and a work
// group's state, temporary credentials) through the generated readers, each table's columns touched. The
// document is parsed three times: whole, and leaving out the members that the catalog listings skip when they
// list tables with their columns and when they list names only.
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/clients/lochmere/lochmere_results.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/json/skipped_members.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using Zuro::Utils::Json::JsonValue;
using Zuro::Utils::Json::SkippedMembersScope;

// A template because the two services' tables hand over column lists of their own types; it needs
// only a range whose elements have GetName and GetType. The sizes are added and dropped, which is
// enough to make each getter run and its text be reached. An empty list does nothing.
template <typename ColumnList>
void TouchColumns(const ColumnList& columns) {
    for (const auto& column : columns) (void)(column.GetName().size() + column.GetType().size());
}

// Reads one document as every result type in turn, whatever reply it resembles, so a single input
// exercises all these readers. The order of the blocks does not matter, as each starts from its
// own reply.
void ReadQueryServiceResults(const JsonValue& document) {
    namespace Model = Zuro::Lumara::Model;
    // Builds a new JsonValue from the document at each call, so one reader's result takes nothing
    // from the next. The headers stay empty and the status OK: only the body varies with the
    // input.
    const auto reply = [&document] {
        return Zuro::VelarinWebServiceResult<JsonValue>(JsonValue(document), {}, Zuro::Http::HttpResponseCode::OK);
    };
    const Model::GetQueryResultsResult page(reply());
    for (const auto& row : page.GetResultSet().GetRows()) {
        for (const auto& datum : row.GetData()) (void)datum.GetVarCharValue().size();
    }
    for (const auto& column : page.GetResultSet().GetResultSetMetadata().GetColumnInfo()) {
        (void)(column.GetName().size() + column.GetType().size() + column.GetPrecision() + column.GetScale());
    }
    const Model::ListTableMetadataResult tables(reply());
    for (const auto& table : tables.GetTableMetadataList()) {
        (void)(table.GetName().size() + table.GetTableType().size());
        TouchColumns(table.GetColumns());
        TouchColumns(table.GetPartitionKeys());
    }
    const Model::GetTableMetadataResult table(reply());
    TouchColumns(table.GetTableMetadata().GetColumns());
    const Model::ListDatabasesResult databases(reply());
    for (const auto& database : databases.GetDatabaseList()) (void)database.GetName().size();
    const Model::ListDataCatalogsResult catalogs(reply());
    for (const auto& catalog : catalogs.GetDataCatalogsSummary()) (void)catalog.GetCatalogName().size();
    (void)Model::GetQueryExecutionResult(reply()).GetQueryExecution().GetStatus().GetStateChangeReason().size();
    (void)Model::GetWorkGroupResult(reply()).GetWorkGroup().GetName().size();
}

// Works as ReadQueryServiceResults does, but here a table's columns are reached through its
// storage descriptor, while the partition keys lie on the table itself.
void ReadCatalogServiceResults(const JsonValue& document) {
    namespace Model = Zuro::Ledra::Model;
    const auto reply = [&document] {
        return Zuro::VelarinWebServiceResult<JsonValue>(JsonValue(document), {}, Zuro::Http::HttpResponseCode::OK);
    };
    const Model::GetTablesResult tables(reply());
    for (const auto& table : tables.GetTableList()) {
        (void)(table.GetName().size() + table.GetTableType().size());
        TouchColumns(table.GetStorageDescriptor().GetColumns());
        TouchColumns(table.GetPartitionKeys());
    }
    const Model::GetTableResult table(reply());
    TouchColumns(table.GetTable().GetStorageDescriptor().GetColumns());
    const Model::GetDatabasesResult databases(reply());
    for (const auto& database : databases.GetDatabaseList()) (void)database.GetName().size();
    const Model::GetCatalogsResult catalogs(reply());
    for (const auto& catalog : catalogs.GetCatalogList()) (void)catalog.GetName().size();
}

void ReadGovernanceResults(const JsonValue& document) {
    const Zuro::Lochmere::Model::AssumeDecoratedRoleWithSAMLResult credentials(
        Zuro::VelarinWebServiceResult<JsonValue>(JsonValue(document), {}, Zuro::Http::HttpResponseCode::OK));
    (void)(credentials.GetAccessKeyId().size() + credentials.GetSecretAccessKey().size());
}

// Takes the text rather than a parsed document because skipping happens during parsing: whichever
// SkippedMembersScope the caller holds decides what the document contains. Nothing here catches,
// so an exception from the parser or a reader ends the run.
void ParseAndRead(const std::string& text) {
    const JsonValue document(text);
    // Text that is not valid JSON ends here, before the document is written out or handed to a
    // reader.
    if (!document.WasParseSuccessful()) return;
    (void)document.View().WriteCompact();
    ReadQueryServiceResults(document);
    ReadCatalogServiceResults(document);
    ReadGovernanceResults(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The whole parse runs before either scope exists, so no member is left out.
    ParseAndRead(text);
    {
        // The scope needs a name and a block of its own: a temporary would be gone before the
        // parse, and without the closing brace this list would still be in force during the next
        // pass. Columns, PartitionKeys and StorageDescriptor are not listed, so TouchColumns still
        // has columns to visit.
        const SkippedMembersScope withColumns{"Parameters", "ViewOriginalText", "ViewExpandedText", "CreateTime",
                                              "UpdateTime", "LastAccessTime",   "LastAnalyzedTime"};
        ParseAndRead(text);
    }
    {
        // The seven names above plus Columns, PartitionKeys and StorageDescriptor, ten in all. The
        // same readers run again and still ask for columns, now on tables parsed without them.
        const SkippedMembersScope namesOnly{"Columns",          "PartitionKeys",    "StorageDescriptor", "Parameters",
                                            "ViewOriginalText", "ViewExpandedText", "CreateTime",        "UpdateTime",
                                            "LastAccessTime",   "LastAnalyzedTime"};
        ParseAndRead(text);
    }
    return 0;
}
