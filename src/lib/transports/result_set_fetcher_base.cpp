/*
 * Holds what result fetchers share: the current row as one Column per result column, the rows kept
 * for a rowset, and the first failure of a fetch. A derived class calls SetColumns or
 * SetColumnTypes, then supplies rows through ReadNextRow, which FetchNextRow drives. GetData and
 * GetKeptData convert single cells, using the current row and a kept slot respectively. The
 * column, fraction-digit and UTC vectors are resized together, so one index fits all three.
 */
#include "src/lib/transports/result_set_fetcher_base.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/transports/result_column.h"

#include <sqlext.h>

#include <algorithm>
#include <atomic>

namespace {

uint64_t NextFetcherSerial() noexcept {
    // Relaxed order is enough, because the counter has to give distinct numbers and orders no
    // other memory. Counting starts at 1.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Accepts the ODBC 2 codes as well as the ODBC 3 ones, since a described type may use either. Date
// types are left out: they have no fraction of a second.
bool IsTimeType(SQLSMALLINT type) {
    return type == SQL_TIME || type == SQL_TIMESTAMP || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP;
}

}  // namespace

ResultSetFetcherBase::ResultSetFetcherBase(QueryContext* query, ResultColumnSink& ird, const EngineProfile& engine)
    : query_(query),
      ird_(ird),
      engine_(engine),
      capabilities_(GetEngineCapabilities(engine)),
      serial_(NextFetcherSerial()) {}

ResultSetFetcherBase::~ResultSetFetcherBase() = default;

SQLSMALLINT ResultSetFetcherBase::GetData(std::size_t column_index, ConversionTarget& target) {
    if (column_index >= columns_.size()) ThrowSqlException("Invalid descriptor index", "07009");
    return columns_[column_index].TransformDataToUserBuffer(target);
}

void ResultSetFetcherBase::KeepCurrentRow(std::size_t slot) {
    if (kept_rows_.size() <= slot) kept_rows_.resize(slot + 1);
    std::vector<Column>& kept = kept_rows_[slot];
    // The row is handed over rather than copied, so keeping costs a bound fetch nothing: the holders it
    // gets back (a copy on the slot's first use) carry the same column settings, and the next row
    // overwrites every value in them.
    if (kept.size() != columns_.size()) {
        // Taken on a slot's first use, when it is still empty, and whenever its width differs from
        // the current row's. Swapping then would leave columns_ with the wrong number of holders.
        kept = columns_;
    } else {
        kept.swap(columns_);
    }
}

SQLSMALLINT ResultSetFetcherBase::GetKeptData(std::size_t slot, std::size_t column_index, ConversionTarget& target) {
    if (slot >= kept_rows_.size()) ThrowSqlException("Invalid cursor position", "HY109");
    std::vector<Column>& row = kept_rows_[slot];
    if (column_index >= row.size()) ThrowSqlException("Invalid descriptor index", "07009");
    return row[column_index].TransformDataToUserBuffer(target);
}

BoundColumnReadAnswer ResultSetFetcherBase::PrepareBoundColumnReaders(std::span<const BoundColumnTarget>, uint64_t,
                                                                      SQLUSMALLINT*) {
    // The default answer has `handled` false and zero counts; the arguments are left untouched.
    return {};
}

bool ResultSetFetcherBase::HasOpenCursor() const {
    return true;
}

void ResultSetFetcherBase::FinishFetching() {}

// The end of the rows is not remembered here, so a call after SQL_NO_DATA asks ReadNextRow again.
// A failure is remembered, whatever its type, and later calls rethrow it before reading anything.
SQLRETURN ResultSetFetcherBase::FetchNextRow() {
    RethrowPendingError();
    try {
        return ReadNextRow() ? SQL_SUCCESS : SQL_NO_DATA;
    } catch (...) {
        StoreCurrentException();
        throw;
    }
}

void ResultSetFetcherBase::GetConversionOptions(ConversionTarget& target, std::size_t column_index) const {
    // An index past the last column gets the engine's defaults and no UTC flag; `known` guards
    // both vector reads below.
    const bool known = column_index < columns_.size();
    target.fraction_digits_for_text = GetFractionDigits(column_index, capabilities_.per_column_fraction_digits && known
                                                                          ? fraction_digits_[column_index]
                                                                          : capabilities_.default_fraction_digits);
    target.time_fraction = capabilities_.time_fraction;
    target.utc = capabilities_.per_column_utc_allowed && known && utc_marks_[column_index];
}

SQLSMALLINT ResultSetFetcherBase::GetFractionDigits(std::size_t, SQLSMALLINT engine_digits) const {
    return engine_digits;
}

void ResultSetFetcherBase::RethrowPendingError() const {
    if (pending_error_) std::rethrow_exception(pending_error_);
}

void ResultSetFetcherBase::StoreCurrentException() {
    // Must run inside a catch block: elsewhere std::current_exception answers null, which would
    // erase a kept failure.
    pending_error_ = std::current_exception();
}

void ResultSetFetcherBase::SetColumns(const std::vector<ColumnInfo>& columns, bool stream_columns) {
    const std::vector<ResultColumn> described = DescribeResultColumns(columns, stream_columns, ird_);
    const lumara::query::syntax::TypeVocabulary& vocabulary = GetTypeVocabulary(engine_);
    // Assigning fresh values discards the settings of an earlier description, UTC marks included,
    // so SetColumnUtcMark has to come after this call.
    columns_.assign(columns.size(), Column());
    fraction_digits_.assign(columns.size(), capabilities_.default_fraction_digits);
    utc_marks_.assign(columns.size(), false);
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const SQLSMALLINT sql_type = described[index].concise_type;
        Column& column = columns_[index];
        column.ResetForType(sql_type, false);
        column.SetBinaryTextFormat(vocabulary.IsGeometryType(columns[index].type_text)
                                       ? capabilities_.geometry_text_format
                                       : capabilities_.binary_text_format);
        column.SetTimeFraction(capabilities_.time_fraction);
        column.SetKeepCellText(capabilities_.keep_cell_text);
        if (IsTimeType(sql_type)) {
            // The described scale replaces the engine default for time types, held to 0..9 because
            // ODBC counts timestamp fractions in billionths of a second. A scale of 12 becomes 9.
            fraction_digits_[index] = std::clamp<SQLSMALLINT>(described[index].scale, 0, 9);
        }
    }
}

// Leaves the row descriptor alone and sets neither text formats nor the time-fraction flag on the
// columns; every column starts with the engine's default fraction digits.
void ResultSetFetcherBase::SetColumnTypes(const std::vector<SQLSMALLINT>& sql_types) {
    columns_.assign(sql_types.size(), Column());
    fraction_digits_.assign(sql_types.size(), capabilities_.default_fraction_digits);
    utc_marks_.assign(sql_types.size(), false);
    for (std::size_t index = 0; index < sql_types.size(); ++index)
        columns_[index].ResetForType(sql_types[index], false);
}

void ResultSetFetcherBase::SetColumnUtcMark(std::size_t column_index, bool utc) {
    // An index out of range is ignored. A stored mark shows up in GetConversionOptions only when
    // the engine allows per-column marks.
    if (column_index < utc_marks_.size()) utc_marks_[column_index] = utc;
}
