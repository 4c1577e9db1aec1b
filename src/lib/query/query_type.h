#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct EngineCapabilities;
struct QueryContext;

namespace lumara::query::syntax {
class SqlDialect;
}

// The service's statement types (its substatement type names). COPY_TO and COPY_FROM share one value.
enum class QueryType : int32_t {
    kSelect = 0,
    kShowFunctions,
    kInsert,
    kUnload,
    kCopy,
    kDelete,
    kUpdate,
    kMerge,
    kCreateTableAsSelect,
    kExplain,
    kCreateDatabase,
    kCreateTable,
    kAlterDatabaseProperties,
    kAlterTableRenamePartition,
    kAlterTableAddPartition,
    kAlterTableDropPartition,
    kAlterTableProperties,
    kAlterTableSetLocation,
    kAlterTableUnsetLocation,
    kAlterTableRename,
    kAlterTableChangeColumn,
    kAlterTableAddColumn,
    kAlterTableDropColumn,
    kAlterTableReplaceColumn,
    kAlterViewQuery,
    kDescribeTable,
    kDropDatabase,
    kDropTable,
    kShowColumns,
    kShowCreateTable,
    kShowDatabases,
    kShowTables,
    kShowTableProperties,
    kShowPartitions,
    kMsckRepair,
    kCreateView,
    kShowCreateView,
    kShowCreateMaterializedView,
    kDropView,
    kDescView,
    kShowViews,
    kCreateMaterializedView,
    kRefreshMaterializedView,
    kDropMaterializedView,
    kPrepare,
    kExecute,
    kDeallocate,
    kOptimizeCompact,
    kOptimizeRewrite,
    kVacuumTable,
};

// Whether the name is one of the service's statement type names (ASCII case ignored).
bool IsKnownQueryType(std::string_view name);

// The statement type of the name. A name outside the table is a runtime error "Invalid query type.".
QueryType ConvertStringToQueryType(std::string_view name);

// The statement type name the text's leading keywords give, for executions whose service type is absent or new.
// Always one of the table's names; "SELECT" when the text says nothing better.
std::string ClassifyStatementTypeFromQuery(const std::string& text, const lumara::query::syntax::SqlDialect& dialect);

// The execution reports a row count and no result set: a DDL statement, or a statement type that changes rows
// or objects.
bool IsRowCountOnlyStatement(const QueryContext& query);

// The first record of the execution's result holds the column names. For a result object, also whether a record
// that is not valid CSV may be read as tab-delimited text (only when there is no header row).
bool HasCsvHeaderRow(const QueryContext& query, const EngineCapabilities& capabilities);
