/*
 * Binds parameters to a statement and turns their values into SQL literals when it runs. Binding
 * stores the application's pointers in two descriptors, the C side in the APD and the SQL side in
 * the IPD, and execution reads the values through them. Data sent at execution goes through an
 * exchange: PrepareParametersForExecution answers SQL_NEED_DATA, GetExecutionParamData names the
 * next parameter, PutExecutionParamData feeds it, and the call that finds none left submits the
 * query. The index being fed lives in parameters_, with -1 for none. Binding, counting, unbinding
 * and the exchange calls take lock_; the execution helpers take no lock themselves.
 */
#include "src/lib/odbc_handles/statement.h"

#include <sqlext.h>

#include <mutex>

#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/parameter_binding.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/syntax/sql_dialect.h"

namespace {

[[noreturn]] void ThrowFunctionSequenceError() {
    ThrowSqlException("Function sequence error", "HY010");
}

// The literals in the order of the markers of the translated text, when the escape translation moved,
// repeated or dropped parameters.
std::vector<std::string> InMarkerOrder(const std::vector<std::string>& literals, const std::vector<uint64_t>& map) {
    // An empty map means the order is unchanged. Otherwise each entry is a zero-based index into
    // the literals: {a, b} with map {1, 0} gives {b, a}, and with {0, 0} gives {a, a}. An index
    // past the end throws from at().
    if (map.empty()) return literals;
    std::vector<std::string> ordered;
    ordered.reserve(map.size());
    for (const uint64_t index : map) ordered.push_back(literals.at(index));
    return ordered;
}

bool IsIntervalType(SQLSMALLINT type) noexcept {
    // ODBC numbers the concise interval types without gaps, and the C codes equal the SQL codes,
    // so one range test serves both sides of a binding.
    return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

bool IsYearMonthInterval(SQLSMALLINT type) noexcept {
    return type == SQL_INTERVAL_YEAR || type == SQL_INTERVAL_MONTH || type == SQL_INTERVAL_YEAR_TO_MONTH;
}

// Intervals go as year-to-month and day-to-second values, the two kinds the engines' columns have; any other
// interval C or SQL type is refused when bound, not after the application has built the statement around it,
// and so is a year-month value for a day-time column or the reverse, which no conversion gives.
void RefuseUnsentIntervalBinding(SQLSMALLINT c_type, SQLSMALLINT sql_type) {
    const auto sent = [](SQLSMALLINT type) {
        return !IsIntervalType(type) || type == SQL_INTERVAL_YEAR_TO_MONTH || type == SQL_INTERVAL_DAY_TO_SECOND;
    };
    if (!sent(c_type) || !sent(sql_type)) ThrowSqlException("Optional feature not implemented", "HYC00");
    // Applies only when both sides are intervals. A text buffer for an interval column passes
    // here, while a year-to-month value for a day-to-second column is refused with 07006.
    if (IsIntervalType(c_type) && IsIntervalType(sql_type) &&
        IsYearMonthInterval(c_type) != IsYearMonthInterval(sql_type)) {
        ThrowSqlException("Restricted data type attribute violation", "07006");
    }
}

}  // namespace

SQLRETURN Statement::BindParameter(SQLUSMALLINT parameter_number, SQLSMALLINT input_output_type, SQLSMALLINT value_type,
                                   SQLSMALLINT parameter_type, SQLULEN column_size, SQLSMALLINT decimal_digits,
                                   SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator) {
    LOG_TRACE("Statement::BindParameter", "param_number:", parameter_number, "type:", input_output_type,
              "c_type:", value_type, "sql_type:", parameter_type);
    if (parameter_number == 0) return SQL_ERROR;
    std::lock_guard<StatementMutex> lock(lock_);
    // ODBC passes an unsigned number but descriptor records use a signed 16-bit one. The
    // conversion comes before GetRecord so that a number out of range, such as 40000, adds no
    // record.
    const SQLSMALLINT record_number = Descriptor::RecordNumber(parameter_number);
    DescriptorRecord& apd = GetDescriptor(Descriptor::Kind::kApplicationParameter).GetRecord(record_number);
    DescriptorRecord& ipd = GetDescriptor(Descriptor::Kind::kImplementationParameter).GetRecord(record_number);
    ParameterBinding binding;
    binding.parameter_number = parameter_number;
    binding.input_output_type = input_output_type;
    // SQL_C_DEFAULT is resolved here so that the interval check and the APD see a concrete C type.
    // The lookup throws for an SQL type it has no default for, and by then both records exist.
    binding.c_type = value_type == SQL_C_DEFAULT ? GetDefaultCTypeFromSqlType(parameter_type) : value_type;
    binding.sql_type = parameter_type;
    // Must stay ahead of WriteParameterBinding, so that a refused pair of types leaves the fields
    // of the records as they were.
    RefuseUnsentIntervalBinding(binding.c_type, binding.sql_type);
    binding.column_size = column_size;
    binding.decimal_digits = decimal_digits;
    binding.value = value;
    binding.buffer_length = buffer_length;
    binding.indicator = indicator;
    WriteParameterBinding(binding, apd, ipd);
    return SQL_SUCCESS;
}

SQLRETURN Statement::GetParamsCount(SQLSMALLINT* count) {
    LOG_TRACE("Statement::GetParamsCount", "GetParamsCount");
    std::lock_guard<StatementMutex> lock(lock_);
    if (!query_context_.prepared) return SQL_ERROR;
    // The count comes from the IPD records and not from the markers, so binding number 5 on a text
    // with three markers makes it 5.
    const SQLSMALLINT records = GetDescriptor(Descriptor::Kind::kImplementationParameter).GetRecordCount();
    if (count != nullptr) *count = records;
    return SQL_SUCCESS;
}

SQLRETURN Statement::DescribeParameter(SQLUSMALLINT parameter_number) {
    LOG_TRACE("Statement::DescribeParameter", "param_number:", parameter_number);
    std::lock_guard<StatementMutex> lock(lock_);
    if (!query_context_.prepared) ThrowFunctionSequenceError();
    // No path returns success: a number that matches a marker gets HYC00, and zero or a number
    // past the last marker gets 07009.
    if (parameter_number >= 1 && parameter_number <= query_context_.parameters) {
        ThrowSqlException("Optional feature not implemented", "HYC00");
    }
    ThrowSqlException("Invalid descriptor index", "07009");
}

SQLRETURN Statement::UnbindParameters(SQLUSMALLINT option) {
    LOG_TRACE("Statement::UnbindParameters", "option:", option);
    std::lock_guard<StatementMutex> lock(lock_);
    // SQL_UNBIND concerns result columns, so it empties the row descriptor and leaves the
    // parameters alone.
    if (option == SQL_UNBIND) GetDescriptor(Descriptor::Kind::kApplicationRow).SetRecordCount(0);
    if (option == SQL_RESET_PARAMS) {
        GetDescriptor(Descriptor::Kind::kApplicationParameter).SetRecordCount(0);
        // Values collected for the old bindings go together with the APD records. The IPD records
        // stay, and an option matching neither test changes nothing.
        parameters_.Reset(query_context_.parameters);
    }
    return SQL_SUCCESS;
}

SQLRETURN Statement::PrepareParametersForExecution() {
    const DataAtExecutionRequest next = FindNextApplicationIndex();
    return next.index == -1 ? SQL_SUCCESS : SQL_NEED_DATA;
}

DataAtExecutionRequest Statement::FindNextApplicationIndex() {
    return parameters_.FindNextDataAtExecution(GetDescriptor(Descriptor::Kind::kApplicationParameter),
                                               GetDescriptor(Descriptor::Kind::kImplementationParameter),
                                               query_context_.parameters);
}

// Reports one parameter set, so the processed count is 1 and only the first status element is
// written. Either pointer may be null, which skips it; the writes are unaligned because the
// application chooses the addresses.
void Statement::ReportParameterSetStatus(SQLUSMALLINT status) {
    Descriptor& ipd = GetDescriptor(Descriptor::Kind::kImplementationParameter);
    if (auto* processed =
            static_cast<SQLULEN*>(GetInternalAttribute<SQLPOINTER>(ipd.HeaderFields(), SQL_DESC_ROWS_PROCESSED_PTR))) {
        WriteUnaligned(processed, 1);
    }
    if (auto* statuses = static_cast<SQLUSMALLINT*>(
            GetInternalAttribute<SQLPOINTER>(ipd.HeaderFields(), SQL_DESC_ARRAY_STATUS_PTR))) {
        WriteUnaligned(statuses, status);
    }
}

std::vector<ParameterWarning> Statement::BuildExecutionParameters(QueryContext& query) {
    LOG_DEBUG("Statement::BuildExecutionParameters", "Building execution parameters");
    if (query_context_.parameters == 0) return {};
    ExecutionParameterList built =
        parameters_.BuildLiterals(GetDescriptor(Descriptor::Kind::kApplicationParameter),
                                  GetDescriptor(Descriptor::Kind::kImplementationParameter), query_context_.parameters,
                                  GetSqlDialect(GetEngine()).LiteralRenderer());
    // BuildLiterals answers in the application's parameter order, while the translated text may
    // want another, so the literals are rearranged before they join the query.
    query.execution_parameters = InMarkerOrder(built.literals, query.parameter_marker_map);
    // A member of a local is not moved implicitly on return; without std::move the warnings would
    // be copied.
    return std::move(built.warnings);
}

SQLRETURN Statement::GetExecutionParamData(SQLPOINTER* value) {
    LOG_DEBUG("Statement::GetExecutionParamData", "retrieving Execution Paramter data");
    std::lock_guard<StatementMutex> lock(lock_);
    if (query_context_.parameters == 0) ThrowFunctionSequenceError();
    // Runs before the index changes: if the value ends in the middle of a character unit this
    // throws, the same parameter stays current, and another SQLPutData can finish it.
    parameters_.CompleteCurrentValue();
    const DataAtExecutionRequest next = FindNextApplicationIndex();
    // Refuses SQLParamData when no exchange is under way, and a second SQLParamData without any SQLPutData
    // for the parameter the first one named.
    if (next.index == parameters_.CurrentDataAtExecution()) ThrowFunctionSequenceError();
    // Written before submission, so a finished exchange no longer has a current parameter when the
    // query goes out.
    parameters_.SetCurrentDataAtExecution(next.index);
    if (next.index == -1) return SubmitQueryForExecution();
    if (value != nullptr) *value = next.token;
    return SQL_NEED_DATA;
}

SQLRETURN Statement::PutExecutionParamData(SQLPOINTER data, SQLLEN length) {
    std::lock_guard<StatementMutex> lock(lock_);
    const int32_t current = parameters_.CurrentDataAtExecution();
    LOG_TRACE("Statement::PutExecutionParamData", "query_context_.parameters", query_context_.parameters,
              "Next parameter", current);
    // Ruling out -1 here also makes the cast to an unsigned size below meaningful.
    if (query_context_.parameters == 0 || current == -1) ThrowFunctionSequenceError();
    if (static_cast<std::size_t>(current) >= parameters_.Size()) {
        ThrowSqlException("Invalid index detected.", "HY000");
    }
    parameters_.PutPiece(GetDescriptor(Descriptor::Kind::kApplicationParameter),
                         GetDescriptor(Descriptor::Kind::kImplementationParameter), data, length);
    return SQL_SUCCESS;
}
