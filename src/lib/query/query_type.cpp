/*
 * Maps statement type names to query types, derives such a name from a statement's leading
 * keywords, and answers two questions about a finished execution: whether it yields only a row
 * count, and whether its CSV result starts with a header row. Classification from text produces
 * only names that the type table holds, so its result can be converted without an exception. The
 * lookup tables are built on first use and then only read, so concurrent calls can share them.
 */
#include "src/lib/query/query_type.h"

#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/syntax/sql_dialect.h"
#include "src/lib/query/syntax/sql_scanner.h"

#include <map>
#include <stdexcept>
#include <unordered_set>

namespace {

using enum QueryType;

// The keys are views of string literals, which live as long as the program, and they compare
// without regard to case. COPY_TO and COPY_FROM share one type, so the direction of a copy is lost
// in the conversion.
const std::map<std::string_view, QueryType, CaseInsensitiveLess>& GetQueryTypeTable() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const std::map<std::string_view, QueryType, CaseInsensitiveLess>{
        {"SELECT", kSelect},
        {"SHOW_FUNCTIONS", kShowFunctions},
        {"INSERT", kInsert},
        {"UNLOAD", kUnload},
        {"COPY_TO", kCopy},
        {"COPY_FROM", kCopy},
        {"DELETE", kDelete},
        {"UPDATE", kUpdate},
        {"MERGE", kMerge},
        {"CREATE_TABLE_AS_SELECT", kCreateTableAsSelect},
        {"EXPLAIN", kExplain},
        {"CREATE_DATABASE", kCreateDatabase},
        {"CREATE_TABLE", kCreateTable},
        {"ALTER_DATABASE_PROPERTIES", kAlterDatabaseProperties},
        {"ALTER_TABLE_RENAME_PARTITION", kAlterTableRenamePartition},
        {"ALTER_TABLE_ADD_PARTITION", kAlterTableAddPartition},
        {"ALTER_TABLE_DROP_PARTITION", kAlterTableDropPartition},
        {"ALTER_TABLE_PROPERTIES", kAlterTableProperties},
        {"ALTER_TABLE_SET_LOCATION", kAlterTableSetLocation},
        {"ALTER_TABLE_UNSET_LOCATION", kAlterTableUnsetLocation},
        {"ALTER_TABLE_RENAME", kAlterTableRename},
        {"ALTER_TABLE_CHANGE_COLUMN", kAlterTableChangeColumn},
        {"ALTER_TABLE_ADD_COLUMN", kAlterTableAddColumn},
        {"ALTER_TABLE_DROP_COLUMN", kAlterTableDropColumn},
        {"ALTER_TABLE_REPLACE_COLUMN", kAlterTableReplaceColumn},
        {"ALTER_VIEW_QUERY", kAlterViewQuery},
        {"DESCRIBE_TABLE", kDescribeTable},
        {"DROP_DATABASE", kDropDatabase},
        {"DROP_TABLE", kDropTable},
        {"SHOW_COLUMNS", kShowColumns},
        {"SHOW_CREATE_TABLE", kShowCreateTable},
        {"SHOW_DATABASES", kShowDatabases},
        {"SHOW_TABLES", kShowTables},
        {"SHOW_TABLE_PROPERTIES", kShowTableProperties},
        {"SHOW_PARTITIONS", kShowPartitions},
        {"MSCK_REPAIR", kMsckRepair},
        {"CREATE_VIEW", kCreateView},
        {"SHOW_CREATE_VIEW", kShowCreateView},
        {"SHOW_CREATE_MATERIALIZED_VIEW", kShowCreateMaterializedView},
        {"DROP_VIEW", kDropView},
        {"DESC_VIEW", kDescView},
        {"SHOW_VIEWS", kShowViews},
        {"CREATE_MATERIALIZED_VIEW", kCreateMaterializedView},
        {"REFRESH_MATERIALIZED_VIEW", kRefreshMaterializedView},
        {"DROP_MATERIALIZED_VIEW", kDropMaterializedView},
        {"PREPARE", kPrepare},
        {"EXECUTE", kExecute},
        {"DEALLOCATE", kDeallocate},
        {"OPTIMIZE_COMPACT", kOptimizeCompact},
        {"OPTIMIZE_REWRITE", kOptimizeRewrite},
        {"VACUUM_TABLE", kVacuumTable},
    };
    return table;
}

// Looks the type up in a fixed set; a type not listed counts as having a result set. A new query
// type that reports just a row count must therefore be added here as well as to the name table.
bool IsRowCountOnlyType(QueryType type) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& types = *new const std::unordered_set<QueryType>{
        kInsert,
        kUnload,
        kCopy,
        kDelete,
        kUpdate,
        kMerge,
        kCreateTableAsSelect,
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
        kDropTable,
        kMsckRepair,
        kCreateView,
        kDropView,
        kPrepare,
        kDeallocate,
    };
    return types.count(type) != 0;
}

// The statement type names of the leading keywords that are not CREATE, DROP, ALTER or REFRESH.
const std::map<std::string_view, std::string_view, CaseInsensitiveLess>& LeadingKeywordTable() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const std::map<std::string_view, std::string_view, CaseInsensitiveLess>{
        {"SELECT", "SELECT"},
        {"VALUES", "SELECT"},
        {"EXPLAIN", "EXPLAIN"},
        {"EXECUTE", "EXECUTE"},
        {"SHOW", "SELECT"},
        {"DESCRIBE", "SELECT"},
        {"DESC", "SELECT"},
        {"INSERT", "INSERT"},
        {"DELETE", "DELETE"},
        {"UPDATE", "UPDATE"},
        {"MERGE", "MERGE"},
        {"UNLOAD", "UNLOAD"},
        {"MSCK", "MSCK_REPAIR"},
        {"PREPARE", "PREPARE"},
        {"DEALLOCATE", "DEALLOCATE"},
        {"VACUUM", "VACUUM_TABLE"},
        {"OPTIMIZE", "OPTIMIZE_COMPACT"},
    };
    return table;
}

// Builds the type name from the verb and the kind of object: CREATE with TABLE gives CREATE_TABLE,
// DROP with SCHEMA gives DROP_DATABASE. ALTER has fixed names instead, because the text is not
// read far enough to tell its variants apart: each ALTER TABLE becomes ALTER_TABLE_PROPERTIES.
// Combinations without a name of their own fall back to SELECT.
std::string ClassifyObjectStatement(const std::string& verb, std::string_view object, bool materialized) {
    // An exact comparison is enough, since the caller passes its own upper-case literal and not
    // the spelling found in the text.
    const bool alter = verb == "ALTER";
    if (CaseInsensitiveEquals(object, "VIEW")) {
        if (materialized) return alter ? "SELECT" : verb + "_MATERIALIZED_VIEW";
        return alter ? "ALTER_VIEW_QUERY" : verb + "_VIEW";
    }
    // Past this point MATERIALIZED stands before something other than a view, so it must not be
    // classified as a plain table or database statement.
    if (materialized) return "SELECT";
    if (CaseInsensitiveEquals(object, "DATABASE") || CaseInsensitiveEquals(object, "SCHEMA")) {
        return alter ? "ALTER_DATABASE_PROPERTIES" : verb + "_DATABASE";
    }
    if (CaseInsensitiveEquals(object, "TABLE")) return alter ? "ALTER_TABLE_PROPERTIES" : verb + "_TABLE";
    return "SELECT";
}

}  // namespace

bool IsKnownQueryType(std::string_view name) {
    return GetQueryTypeTable().count(name) != 0;
}

// Ignores case, and throws std::runtime_error for a name that is not in the table; a caller unsure
// of its name can ask IsKnownQueryType first.
QueryType ConvertStringToQueryType(std::string_view name) {
    const auto& table = GetQueryTypeTable();
    const auto found = table.find(name);
    if (found == table.end()) {
        LOG_NOTHROW(Logger::TRACE, "ConvertStringToQueryType", "Failed to get query type for:", name);
        throw std::runtime_error("Invalid query type.");
    }
    return found->second;
}

// CREATE, DROP and ALTER need the object kind as well and are tried first, then REFRESH, and the
// remaining verbs are looked up by the keyword alone. A CREATE TABLE that selects its rows is
// named CREATE_TABLE, not CREATE_TABLE_AS_SELECT; both are row-count-only types.
std::string ClassifyStatementTypeFromQuery(const std::string& text, const lumara::query::syntax::SqlDialect& dialect) {
    const lumara::query::syntax::SqlScanner scanner(text, dialect.DialectFlags(), true);
    const auto keywords = lumara::query::syntax::ReadLeadingKeywords(scanner);
    for (const char* verb : {"CREATE", "DROP", "ALTER"}) {
        if (CaseInsensitiveEquals(keywords.verb, verb)) {
            // Passing the literal keeps the result in upper case however the text is written:
            // "create table" still gives CREATE_TABLE.
            return ClassifyObjectStatement(verb, keywords.object_kind, keywords.materialized);
        }
    }
    if (CaseInsensitiveEquals(keywords.verb, "REFRESH")) {
        return keywords.materialized && CaseInsensitiveEquals(keywords.object_kind, "VIEW")
                   ? "REFRESH_MATERIALIZED_VIEW"
                   : "SELECT";
    }
    const auto& table = LeadingKeywordTable();
    const auto found = table.find(keywords.verb);
    if (found == table.end()) {
        LOG_NOTHROW(Logger::TRACE, "ClassifyStatementTypeFromQuery",
                    "Defaulting unclassified statement text to SELECT");
        // SELECT is the fallback because it is not a row-count-only type, so an unrecognised
        // statement is treated as one that may return rows.
        return "SELECT";
    }
    return std::string(found->second);
}

bool IsRowCountOnlyStatement(const QueryContext& query) {
    // Tested before the name is converted, so a DDL record gives true even when its type is
    // outside the set, as CREATE_DATABASE is, or its name is unknown. For the other statement
    // types an unknown name makes the conversion below throw.
    if (query.statement_type == ServiceStatementType::kDdl) return true;
    return IsRowCountOnlyType(ConvertStringToQueryType(query.substatement_type));
}

bool HasCsvHeaderRow(const QueryContext& query, const EngineCapabilities& capabilities) {
    const std::string& location = query.output_location;
    // A known location decides alone, whatever the statement type: a name ending in ".txt" has no
    // header row, any other, such as ".csv", has one. The comparison is case-sensitive.
    if (!location.empty()) return !(location.size() >= 4 && location.ends_with(".txt"));
    // Without a location the statement's kind decides. For utility statements and EXPLAIN the
    // answer depends on the engine, so it comes from the capabilities; the rest have a header row.
    // EXPLAIN is recognised by the service's own substatement type, not by the name used for the
    // row-count question.
    if (query.statement_type == ServiceStatementType::kUtility ||
        CaseInsensitiveEquals(query.service_substatement_type, "EXPLAIN")) {
        return capabilities.utility_result_has_header_row;
    }
    return true;
}
