#include "src/lib/odbc_handles/statement.h"

#include "src/lib/attribute_value.h"
#include "src/lib/driver.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/sql_exception.h"

#include <sqlext.h>

namespace {

// Every operation that needs a result or the query service ends here until the service clients arrive.
[[noreturn]] void ThrowNotAvailable() {
    ThrowSqlException("Optional feature not implemented", "HYC00");
}

}  // namespace

Statement::Statement(Connection& connection, uint64_t query_timeout, const std::string& cursor_name)
    : connection_(connection),
      cursor_name_(cursor_name),
      application_row_descriptor_(std::make_unique<Descriptor>(connection, Descriptor::Kind::kApplicationRow)),
      application_parameter_descriptor_(
          std::make_unique<Descriptor>(connection, Descriptor::Kind::kApplicationParameter)),
      implementation_row_descriptor_(std::make_unique<Descriptor>(connection, Descriptor::Kind::kImplementationRow)),
      implementation_parameter_descriptor_(
          std::make_unique<Descriptor>(connection, Descriptor::Kind::kImplementationParameter)) {
    attributes_.Set(SQL_ATTR_QUERY_TIMEOUT, SQLULEN{query_timeout});
    attributes_.Set(SQL_ATTR_METADATA_ID, SQLULEN{SQL_FALSE});
    attributes_.Set(SQL_ATTR_MAX_ROWS, SQLULEN{0});
    attributes_.Set(SQL_ATTR_ROW_ARRAY_SIZE, SQLULEN{1});
    attributes_.Set(SQL_ATTR_CURSOR_TYPE, SQLULEN{SQL_CURSOR_FORWARD_ONLY});
    attributes_.Set(SQL_ATTR_CONCURRENCY, SQLULEN{SQL_CONCUR_READ_ONLY});
    attributes_.Set(SQL_ATTR_APP_ROW_DESC, SQLPOINTER{application_row_descriptor_->GetHandle()});
    attributes_.Set(SQL_ATTR_APP_PARAM_DESC, SQLPOINTER{application_parameter_descriptor_->GetHandle()});
    attributes_.Set(SQL_ATTR_IMP_ROW_DESC, SQLPOINTER{implementation_row_descriptor_->GetHandle()});
    attributes_.Set(SQL_ATTR_IMP_PARAM_DESC, SQLPOINTER{implementation_parameter_descriptor_->GetHandle()});
    Driver::Instance().RegisterHandle(*this);
}

Statement::~Statement() {
    Driver::Instance().UnregisterHandle(*this);
}

void Statement::DeallocateSelf() {
    connection_.deallocateStatement(GetHandle());
}

SQLRETURN Statement::ExecuteQuery(const std::string& text) {
    ThrowNotAvailable();
}

SQLRETURN Statement::PrepareQuery(const std::string& text, bool executed_directly) {
    ThrowNotAvailable();
}

SQLRETURN Statement::ExecutePrepared() {
    ThrowNotAvailable();
}

SQLRETURN Statement::GetRowCount(SQLLEN* row_count) {
    LOG_TRACE("Statement::GetRowCount", "GetRowCount");
    std::lock_guard<std::mutex> lock(mutex_);
    if (!executed_ && !prepared_) return SQL_ERROR;
    if (row_count != nullptr) *row_count = -1;
    return SQL_SUCCESS;
}

void Statement::SetCursorName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    cursor_name_ = name;
}

std::string Statement::GetCursorName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cursor_name_;
}

SQLRETURN Statement::DescribeParameter(SQLUSMALLINT parameter_number) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!prepared_) ThrowSqlException("Function sequence error", "HY010");
    ThrowSqlException("Invalid descriptor index", "07009");
}

SQLRETURN Statement::GetColumnAttribute(ColumnAttributeRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.column_number > implementation_row_descriptor_->GetRecordCount()) {
        ThrowSqlException("Invalid descriptor index", connection_.GetOdbcVersion() == 2 ? "S1002" : "07009");
    }
    ThrowNotAvailable();
}

SQLRETURN Statement::GetAttributes(AttributeRequest& request) {
    request.value = attributes_.GetAttributeVariant(request.attribute);
    return SQL_SUCCESS;
}

SQLRETURN Statement::SetAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length) {
    const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
    switch (attribute) {
        case SQL_ATTR_QUERY_TIMEOUT:
        case SQL_ATTR_MAX_ROWS:
        case SQL_ATTR_METADATA_ID: attributes_.Set(attribute, number); return SQL_SUCCESS;
        case SQL_ATTR_ROW_ARRAY_SIZE:
            if (number == 0) ThrowSqlException("Invalid attribute value", "HY024");
            attributes_.Set(attribute, number);
            return SQL_SUCCESS;
        default: ThrowNotAvailable();
    }
}

void Statement::ResetFetcher() {
    LOG_INFO("Statement::ResetFetcher", "Resetting statement fetcher and associated resources");
    std::lock_guard<std::mutex> lock(mutex_);
    executed_ = false;
}

SQLRETURN Statement::CancelProcessing() {
    LOG_INFO("Statement::CancelProcessing", "Processing statement cancellation request");
    cancel_requested_.store(true);
    return SQL_SUCCESS;
}

SQLRETURN Statement::UnbindParameters(SQLUSMALLINT option) {
    LOG_TRACE("Statement::UnbindParameters", "option:", option);
    std::lock_guard<std::mutex> lock(mutex_);
    if (option == SQL_UNBIND) application_row_descriptor_->SetRecordCount(0);
    if (option == SQL_RESET_PARAMS) application_parameter_descriptor_->SetRecordCount(0);
    return SQL_SUCCESS;
}

SQLRETURN Statement::RetrieveTables(const std::string&, const std::string&, const std::string&, const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveColumns(const std::string&, const std::string&, const std::string&, const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveStatistics(const std::string&, const std::string&, const std::string&, SQLUSMALLINT,
                                        SQLUSMALLINT) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveSpecialColumns(SQLUSMALLINT, const std::string&, const std::string&, const std::string&,
                                            SQLUSMALLINT, SQLUSMALLINT) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrievePrimaryKeys(const std::string&, const std::string&, const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveForeignKeys(const std::string&, const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveProcedures(const std::string&, const std::string&, const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveProcedureColumns(const std::string&, const std::string&, const std::string&,
                                              const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveColumnPrivileges(const std::string&, const std::string&, const std::string&,
                                              const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveTablePrivileges(const std::string&, const std::string&, const std::string&) {
    ThrowNotAvailable();
}
SQLRETURN Statement::RetrieveTypeInfo(SQLSMALLINT) {
    ThrowNotAvailable();
}

SQLRETURN Statement::BindColumn(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::BindParameter(SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                   SQLPOINTER, SQLLEN, SQLLEN*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::DescribeColumn(SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                                    SQLSMALLINT*, SQLSMALLINT*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::DescribeColumn(SQLUSMALLINT, char16_t*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                                    SQLSMALLINT*, SQLSMALLINT*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::Fetch(SQLSMALLINT, SQLLEN) {
    ThrowNotAvailable();
}
SQLRETURN Statement::ExtendedFetch(SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::GetColumnData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::GetParamsCount(SQLSMALLINT*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::GetColumnsCount(SQLSMALLINT*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::GetExecutionParamData(SQLPOINTER*) {
    ThrowNotAvailable();
}
SQLRETURN Statement::PutExecutionParamData(SQLPOINTER, SQLLEN) {
    ThrowNotAvailable();
}
SQLRETURN Statement::MoveToNextResult() {
    ThrowNotAvailable();
}
