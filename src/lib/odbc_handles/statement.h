#pragma once

#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/odbc_handles/odbc_handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class Connection;
class Descriptor;

// The statement's query record.
struct QueryContext {
    // Empty before an execution starts.
    std::string query_execution_id;
};

// An ODBC statement. Executing, fetching and the catalog functions need the query service; until a
// connection can reach it they report "Optional feature not implemented".
class Statement : public OdbcHandle {
public:
    Statement(Connection& connection, uint64_t query_timeout, const std::string& cursor_name);
    ~Statement() override;

    void DeallocateSelf() override;

    std::mutex& StatementMutex() noexcept { return mutex_; }
    const QueryContext& GetQueryContext() const noexcept { return query_context_; }
    InternalAttributes& Attributes() noexcept { return attributes_; }
    Connection& GetConnection() noexcept { return connection_; }

    SQLRETURN ExecuteQuery(const std::string& text);
    SQLRETURN PrepareQuery(const std::string& text, bool executed_directly);
    SQLRETURN ExecutePrepared();
    SQLRETURN GetRowCount(SQLLEN* row_count);

    void SetCursorName(const std::string& name);
    std::string GetCursorName();

    SQLRETURN DescribeParameter(SQLUSMALLINT parameter_number);
    SQLRETURN GetColumnAttribute(ColumnAttributeRequest& request);
    SQLRETURN GetAttributes(AttributeRequest& request);
    SQLRETURN SetAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length);

    void ResetFetcher();
    SQLRETURN CancelProcessing();
    SQLRETURN UnbindParameters(SQLUSMALLINT option);

    SQLRETURN RetrieveTables(const std::string& catalog, const std::string& schema, const std::string& table,
                             const std::string& table_type);
    SQLRETURN RetrieveColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                              const std::string& column);
    SQLRETURN RetrieveStatistics(const std::string& catalog, const std::string& schema, const std::string& table,
                                 SQLUSMALLINT unique, SQLUSMALLINT reserved);
    SQLRETURN RetrieveSpecialColumns(SQLUSMALLINT identifier_type, const std::string& catalog,
                                     const std::string& schema, const std::string& table, SQLUSMALLINT scope,
                                     SQLUSMALLINT nullable);
    SQLRETURN RetrievePrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table);
    SQLRETURN RetrieveForeignKeys(const std::string& pk_catalog, const std::string& pk_schema,
                                  const std::string& pk_table, const std::string& fk_catalog,
                                  const std::string& fk_schema, const std::string& fk_table);
    SQLRETURN RetrieveProcedures(const std::string& catalog, const std::string& schema, const std::string& procedure);
    SQLRETURN RetrieveProcedureColumns(const std::string& catalog, const std::string& schema,
                                       const std::string& procedure, const std::string& column);
    SQLRETURN RetrieveColumnPrivileges(const std::string& catalog, const std::string& schema, const std::string& table,
                                       const std::string& column);
    SQLRETURN RetrieveTablePrivileges(const std::string& catalog, const std::string& schema, const std::string& table);
    SQLRETURN RetrieveTypeInfo(SQLSMALLINT data_type);

    SQLRETURN BindColumn(SQLUSMALLINT column_number, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                         SQLLEN* indicator);
    SQLRETURN BindParameter(SQLUSMALLINT parameter_number, SQLSMALLINT input_output_type, SQLSMALLINT value_type,
                            SQLSMALLINT parameter_type, SQLULEN column_size, SQLSMALLINT decimal_digits,
                            SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator);
    SQLRETURN DescribeColumn(SQLUSMALLINT column_number, SQLCHAR* name, SQLSMALLINT buffer_length,
                             SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                             SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable);
    SQLRETURN DescribeColumn(SQLUSMALLINT column_number, char16_t* name, SQLSMALLINT buffer_length,
                             SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                             SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable);
    SQLRETURN Fetch(SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN ExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* row_count, SQLUSMALLINT* row_status);
    SQLRETURN GetColumnData(SQLUSMALLINT column_number, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                            SQLLEN* indicator);
    SQLRETURN GetParamsCount(SQLSMALLINT* count);
    SQLRETURN GetColumnsCount(SQLSMALLINT* count);
    SQLRETURN GetExecutionParamData(SQLPOINTER* value);
    SQLRETURN PutExecutionParamData(SQLPOINTER data, SQLLEN length);
    SQLRETURN MoveToNextResult();

private:
    Connection& connection_;
    std::mutex mutex_;
    QueryContext query_context_;
    InternalAttributes attributes_;
    std::string cursor_name_;
    std::atomic<bool> cancel_requested_{false};
    bool prepared_ = false;
    bool executed_ = false;
    std::unique_ptr<Descriptor> application_row_descriptor_;
    std::unique_ptr<Descriptor> application_parameter_descriptor_;
    std::unique_ptr<Descriptor> implementation_row_descriptor_;
    std::unique_ptr<Descriptor> implementation_parameter_descriptor_;
};
