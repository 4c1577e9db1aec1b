// Reading single cells of the current row (SQLGetData, also in pieces) and describing the result.

#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <sqlext.h>

#include <algorithm>
#include <type_traits>

namespace {

// Relies on the interval C type codes being contiguous: SQL_C_INTERVAL_YEAR is 101 and
// SQL_C_INTERVAL_MINUTE_TO_SECOND is 113, both included, while SQL_C_DEFAULT (99) falls outside.
bool IsIntervalCType(SQLSMALLINT type) {
    return type >= SQL_C_INTERVAL_YEAR && type <= SQL_C_INTERVAL_MINUTE_TO_SECOND;
}

// The caller picks T to suit the field. Small codes are read as SQLSMALLINT here, but the interval
// leading precision is read as SQLINTEGER and narrowed by the caller.
template <typename T>
T ReadRecordField(const DescriptorRecord& record, SQLSMALLINT field) {
    return GetInternalAttribute<T>(record.fields, field);
}

}  // namespace

// Caches, for each result column, the facts GetColumnData needs on every call, so that reading a
// cell does not go through the descriptor again. It dereferences fetcher_, so the caller must have
// a result in place.
void Statement::ReadGetDataColumns() {
    // The serial is zeroed first and set last: if a record read or the fetcher throws in between,
    // the half-filled list is not tagged with this result's serial.
    get_data_columns_serial_ = 0;
    Descriptor& ird = GetDescriptor(Descriptor::Kind::kImplementationRow);
    // A negative count becomes 0, as the cast to size_t below would otherwise turn it into a huge
    // size.
    const int count = std::max<SQLSMALLINT>(ird.GetRecordCount(), 0);
    get_data_columns_.assign(static_cast<std::size_t>(count), GetDataColumn{});
    // Descriptor records count from 1, while the list and the fetcher count from 0: column 3 sits
    // in slot 2.
    for (int number = 1; number <= count; ++number) {
        GetDataColumn& column = get_data_columns_[static_cast<std::size_t>(number - 1)];
        column.sql_type =
            ReadRecordField<SQLSMALLINT>(ird.GetRecord(static_cast<SQLSMALLINT>(number)), SQL_DESC_CONCISE_TYPE);
        // A text or binary column is read in pieces under any C type; other columns only when the
        // target is a character type.
        column.piecewise = IsCharacterOrBinarySqlType(column.sql_type);
        ConversionTarget options;
        fetcher_->GetConversionOptions(options, static_cast<std::size_t>(number - 1));
        column.fraction_digits_for_text = options.fraction_digits_for_text;
        column.time_fraction = options.time_fraction;
        column.utc = options.utc;
    }
    get_data_columns_serial_ = fetcher_->Serial();
}

// Picks the error for a read without a current row, the most specific first: no open cursor, then
// a failure kept from an earlier fetch, and only then the plain 24000.
void Statement::RefuseReadOffRow() {
    // The next statement dereferences fetcher_, so with no fetcher this call has to end in a
    // throw.
    if (fetcher_ == nullptr || !fetcher_->HasOpenCursor()) CheckFetchConstraintsAndThrow(SQL_FETCH_NEXT);
    fetcher_->RethrowPendingError();
    // Before the first fetch and after the last row the column holders keep nothing of a current row.
    LOG_NOTHROW(Logger::ERROR, "Statement::GetColumnData", "No current row");
    ThrowSqlException("Invalid cursor state", "24000");
}

// Works in four steps: find the column's facts, settle the C type and precisions, compare with the
// previous read to decide whether this one continues, restarts or has no data, then let the
// fetcher convert and store the new progress in the get_data_ fields.
SQLRETURN Statement::GetColumnData(SQLUSMALLINT column_number, SQLSMALLINT c_type, SQLPOINTER target_value,
                                   SQLLEN buffer_length, SQLLEN* indicator) {
    std::lock_guard<StatementMutex> lock(lock_);
    // Only a fetch puts the cursor on a row, and a fetch that fails leaves it off its rows: a cursor on a
    // row is open and carries no pending failure, so the read of a current row pays for this one test.
    if (fetcher_ == nullptr || !fetcher_->IsOnRow()) RefuseReadOffRow();
    // The serial changes with the result, so the column facts are rebuilt on the first read of a
    // result and reused for its later cells.
    if (get_data_columns_serial_ != fetcher_->Serial()) ReadGetDataColumns();
    const std::vector<GetDataColumn>& columns = get_data_columns_;
    // Has to come before the lookup below, where column 0 would index slot -1. With three columns,
    // 0 and 4 are both refused.
    if (column_number == 0 || column_number > columns.size()) {
        LOG_NOTHROW(Logger::ERROR, "Statement::GetColumnData", "Invalid column number:", column_number);
        ThrowSqlException("Invalid descriptor index", "07009");
    }
    const auto number = static_cast<SQLSMALLINT>(column_number);
    const GetDataColumn& column = columns[column_number - 1];
    const SQLSMALLINT sql_type = column.sql_type;

    ConversionTarget target;
    // From here on target.c_type is the resolved type, while c_type still tells what the
    // application asked for; the branches below need both.
    target.c_type = c_type == SQL_C_DEFAULT ? GetDefaultCTypeFromSqlType(sql_type) : c_type;
    target.sql_type = sql_type;
    target.data = target_value;
    target.buffer_length = buffer_length;
    target.length_indicator = indicator;
    target.fraction_digits_for_text = column.fraction_digits_for_text;
    target.time_fraction = column.time_fraction;
    target.utc = column.utc;

    // The application row descriptor matters only to SQL_ARD_TYPE and to interval targets.
    if (c_type == SQL_ARD_TYPE) {
        // GetRecord extends the descriptor up to the number asked for: with two bound columns,
        // reading column 4 leaves four records.
        const DescriptorRecord& binding = GetDescriptor(Descriptor::Kind::kApplicationRow).GetRecord(number);
        target.c_type = ReadRecordField<SQLSMALLINT>(binding, SQL_DESC_CONCISE_TYPE);
        target.precision = ReadRecordField<SQLSMALLINT>(binding, SQL_DESC_PRECISION);
        target.scale = ReadRecordField<SQLSMALLINT>(binding, SQL_DESC_SCALE);
        // A record left at the default type also needs a default precision. For intervals a
        // precision of 0 that was set explicitly is kept, while for other types 0 counts as not
        // given.
        if (target.c_type == SQL_C_DEFAULT) {
            target.c_type = GetDefaultCTypeFromSqlType(sql_type);
            const bool interval = IsIntervalCType(target.c_type);
            if ((interval && !binding.precision_set) || (!interval && target.precision == 0)) {
                target.precision = static_cast<SQLSMALLINT>(GetDefaultPrecisionForType(target.c_type));
            }
        }
        // For intervals SQL_DESC_PRECISION means the fractional seconds, and the leading field has
        // its own descriptor field. The first value must be moved away before target.precision is
        // overwritten.
        if (IsIntervalCType(target.c_type)) {
            target.interval_fraction_precision = target.precision;
            target.precision =
                static_cast<SQLSMALLINT>(ReadRecordField<SQLINTEGER>(binding, SQL_DESC_DATETIME_INTERVAL_PRECISION));
            target.leading_precision = true;
        }
    } else if (IsIntervalCType(target.c_type)) {
        // Two digits is the ODBC default for the leading field of an interval; a binding may
        // replace it below.
        target.precision = 2;
        target.leading_precision = true;
        Descriptor& ard = GetDescriptor(Descriptor::Kind::kApplicationRow);
        // Only SQL_C_DEFAULT looks at an existing binding. The count is tested first so that
        // GetRecord does not add a record here, unlike under SQL_ARD_TYPE.
        if (c_type == SQL_C_DEFAULT && ard.GetRecordCount() >= number) {
            const DescriptorRecord& binding = ard.GetRecord(number);
            target.precision =
                static_cast<SQLSMALLINT>(ReadRecordField<SQLINTEGER>(binding, SQL_DESC_DATETIME_INTERVAL_PRECISION));
            const auto binding_type = ReadRecordField<SQLSMALLINT>(binding, SQL_DESC_CONCISE_TYPE);
            // The fraction precision is taken only from a binding that is itself an interval, or a
            // default one with an explicit precision. A column bound as SQL_C_CHAR still supplies
            // its leading precision, but not this.
            if (IsIntervalCType(binding_type) || (binding_type == SQL_C_DEFAULT && binding.precision_set)) {
                target.interval_fraction_precision = ReadRecordField<SQLSMALLINT>(binding, SQL_DESC_PRECISION);
            }
        }
    }
    // Widens only: a column of precision 50 raises 38 to 50, and one of precision 12 leaves it at
    // 38.
    if (target.c_type == SQL_C_NUMERIC && target.precision == 38 &&
        (sql_type == SQL_NUMERIC || sql_type == SQL_DECIMAL)) {
        const DescriptorRecord& record = GetDescriptor(Descriptor::Kind::kImplementationRow).GetRecord(number);
        target.precision = std::max<SQLSMALLINT>(38, ReadRecordField<SQLSMALLINT>(record, SQL_DESC_PRECISION));
    }

    const bool same_column = number == get_data_column_;
    target.same_column = same_column;
    // Moving to another column forgets the progress made, so reading column 2, then 3, then 2
    // again starts column 2 from its beginning.
    if (!same_column) {
        wide_text_cache_.Clear();
        target.piecewise_offset = 0;
        get_data_offset_ = 0;
        get_data_done_ = false;
    }
    const bool piecewise = target.c_type == SQL_C_CHAR || target.c_type == SQL_C_WCHAR || column.piecewise;
    if (piecewise) {
        // Once the value was returned in full, any further read of it has no data, whatever its type.
        if (same_column && !get_data_done_ && target.c_type != get_data_c_type_) {
            LOG_NOTHROW(Logger::ERROR, "Statement::GetColumnData", "Data type was changed.");
            ThrowSqlException("Data type was changed.", "HY000");
        }
        // Column and type are stored before the read but the offset only after it, so a read that
        // throws can be repeated with the same C type from the same place.
        get_data_column_ = number;
        get_data_c_type_ = target.c_type;
        target.piecewise_offset = get_data_offset_;
        target.piecewise = true;
    }
    // Serves both kinds of read. The flag can be set here only for the same column, as a change of
    // column has just cleared it.
    if (get_data_done_) return SQL_NO_DATA;

    if (target.c_type == SQL_C_WCHAR && UsesStatementWideReadCache(GetEngine())) {
        target.wide_text_cache = &wide_text_cache_;
        target.row_counter = fetch_generation_;
        target.column_number = column_number;
    }
    SQLRETURN result = SQL_ERROR;
    try {
        // The last row of a full rowset is the fetcher's current one; every other row of the rowset was kept
        // as the fetch moved past it.
        const auto column_index = static_cast<std::size_t>(column_number - 1);
        // rowset_position_ counts from 0. In a full rowset of 10, position 9 reads the fetcher's
        // current row and position 3 a kept one; in a rowset that was not filled, all rows are
        // read as kept ones.
        const bool on_current_row = rowset_full_ && rowset_position_ + 1 >= last_rowset_size_;
        result = on_current_row
                     ? fetcher_->GetData(column_index, target)
                     : fetcher_->GetKeptData(static_cast<std::size_t>(rowset_position_), column_index, target);
    } catch (...) {
        // A failed conversion must not leave its text behind for the next read to pick up.
        wide_text_cache_.Clear();
        throw;
    }
    if (piecewise) {
        // A 100-character text read through a 40-byte buffer comes as 39, 39 and 22 characters;
        // done arrives with the last piece, and the fourth call returns SQL_NO_DATA.
        get_data_offset_ = target.piecewise_offset;
        get_data_done_ = target.done;
        if (target.done) wide_text_cache_.Clear();
    } else if (target_value != nullptr) {
        // A fixed-size value comes whole in one call: the next call for the same column has no data.
        get_data_column_ = number;
        // With a null target_value this branch is skipped, so such a call does not use up the
        // value.
        get_data_c_type_ = target.c_type;
        get_data_done_ = true;
    }
    if (result == SQL_SUCCESS_WITH_INFO && target.has_warning) {
        AddRecord(target.warning_sql_state, target.warning_message, 0);
        SetReturnCode(SQL_SUCCESS_WITH_INFO);
    }
    return result;
}

// Shared body of the narrow and wide calls. Each output pointer may be null, and the return value
// is that of writing the name, so a cut name gives SQL_SUCCESS_WITH_INFO.
template <typename Char>
SQLRETURN Statement::DescribeColumnAs(SQLUSMALLINT column_number, Char* name, SQLSMALLINT buffer_length,
                                      SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                                      SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable) {
    std::lock_guard<StatementMutex> lock(lock_);
    // Must run before the descriptor is read: for a statement only prepared so far, this is what
    // fills in the columns.
    DescribePreparedResultIfNeeded();
    Descriptor& ird = GetDescriptor(Descriptor::Kind::kImplementationRow);
    const SQLSMALLINT count = ird.GetRecordCount();
    LOG_TRACE("Statement::DescribeColumn", "column number:", column_number, "desc count:", count);
    // An empty result description is an error without a diagnostic record.
    if (count <= 0) return SQL_ERROR;
    // A number past the end is SQL_NO_DATA rather than an error, and 0 passes the test and reads
    // record 0.
    if (column_number > static_cast<SQLUSMALLINT>(count)) return SQL_NO_DATA;
    const DescriptorRecord& record = ird.GetRecord(static_cast<SQLSMALLINT>(column_number));
    if (data_type != nullptr) *data_type = ReadRecordField<SQLSMALLINT>(record, SQL_DESC_CONCISE_TYPE);
    if (column_size != nullptr) *column_size = ReadRecordField<SQLULEN>(record, SQL_DESC_LENGTH);
    if (decimal_digits != nullptr) *decimal_digits = ReadRecordField<SQLSMALLINT>(record, SQL_DESC_SCALE);
    if (nullable != nullptr) *nullable = ReadRecordField<SQLSMALLINT>(record, SQL_DESC_NULLABLE);
    // Written last: a name cut to the buffer reports its warning after every other output is in place.
    constexpr bool wide = std::is_same_v<Char, char16_t>;
    // Wide names are measured in characters: "label" written to a buffer of 4 stores "lab" and a
    // terminator, and reports length 5.
    return WriteStringOutput<SQLSMALLINT>{name, buffer_length, name_length, wide ? 1 : 0,
                                          wide}(ReadRecordField<std::string>(record, SQL_DESC_NAME));
}

SQLRETURN Statement::DescribeColumn(SQLUSMALLINT column_number, SQLCHAR* name, SQLSMALLINT buffer_length,
                                    SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                                    SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable) {
    return DescribeColumnAs(column_number, name, buffer_length, name_length, data_type, column_size, decimal_digits,
                            nullable);
}

SQLRETURN Statement::DescribeColumn(SQLUSMALLINT column_number, char16_t* name, SQLSMALLINT buffer_length,
                                    SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                                    SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable) {
    return DescribeColumnAs(column_number, name, buffer_length, name_length, data_type, column_size, decimal_digits,
                            nullable);
}

// Answers from the implementation row descriptor and hands the value back inside the request,
// together with the descriptor's own return code.
SQLRETURN Statement::GetColumnAttribute(ColumnAttributeRequest& request) {
    std::lock_guard<StatementMutex> lock(lock_);
    DescribePreparedResultIfNeeded();
    Descriptor& ird = GetDescriptor(Descriptor::Kind::kImplementationRow);
    // Without the clamp a negative count would turn into a large unsigned number and let wrong
    // columns through. Column 0 is accepted.
    if (request.column_number > static_cast<SQLUSMALLINT>(std::max<SQLSMALLINT>(ird.GetRecordCount(), 0))) {
        LOG_NOTHROW(Logger::ERROR, "Statement::GetColumnAttribute", "Invalid column number:", request.column_number);
        ThrowSqlException("Invalid descriptor index", settings_->GetOdbcVersion() == 2 ? "S1002" : "07009");
    }
    GetDescFieldRequest field{
        static_cast<SQLSMALLINT>(request.column_number), static_cast<SQLSMALLINT>(request.field_identifier), {}};
    const SQLRETURN result = ird.GetDescField(field);
    request.value = std::move(field.value);
    return result;
}

SQLRETURN Statement::GetColumnsCount(SQLSMALLINT* count) {
    LOG_TRACE("Statement::GetColumnsCount", "GetColumnsCount");
    std::lock_guard<StatementMutex> lock(lock_);
    // Returns before any describing is attempted, and without a diagnostic record. A prepared
    // statement whose result has no columns succeeds with 0 instead.
    if (!query_context_.prepared) return SQL_ERROR;
    DescribePreparedResultIfNeeded();
    if (count != nullptr) *count = GetDescriptor(Descriptor::Kind::kImplementationRow).GetRecordCount();
    return SQL_SUCCESS;
}
