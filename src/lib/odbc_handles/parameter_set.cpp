/*
 * Carries a statement's parameters from their descriptor records to rendered literals. Reset sizes
 * the holders and targets for a text; FindNextDataAtExecution then names the parameters still to
 * be sent, PutPiece fills the current one, and BuildLiterals loads the bound rest and renders them
 * all. Holders and targets are parallel vectors indexed from 0, while descriptor records count
 * from 1. The `data_supplied` flag of each holder links the steps: it separates a first piece from
 * later ones and is lowered once BuildLiterals ends.
 */
#include "src/lib/odbc_handles/parameter_set.h"

#include <sqlext.h>

#include "src/lib/core/sql_exception.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/parameter_binding.h"

namespace {

bool IsNullOrDefault(SQLLEN length) noexcept {
    return length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM;
}

// The checks every walk over the parameters makes first: the APD has a record for every marker and there
// is a holder for every marker.
void CheckParameterRecordCount(Descriptor& apd, std::size_t count, std::size_t holders) {
    if (static_cast<std::size_t>(apd.GetRecordCount()) < count) {
        ThrowSqlException("Expected descriptor record does not exist during query execution.", "07002");
    }
    if (holders < count) ThrowSqlException("Index value out of range.", "HY000");
}

// Both records of parameter `number`; 07002 unless SQLBindParameter (or the descriptor functions) bound them.
std::pair<DescriptorRecord*, DescriptorRecord*> BoundRecords(Descriptor& apd, Descriptor& ipd, std::size_t number) {
    const auto record_number = static_cast<SQLSMALLINT>(number);
    DescriptorRecord& application = apd.GetRecord(record_number);
    DescriptorRecord& implementation = ipd.GetRecord(record_number);
    if (!IsRecordBound(application) || !IsRecordBound(implementation)) {
        ThrowSqlException("COUNT field incorrect.", "07002");
    }
    return {&application, &implementation};
}

// A negative length is one of the markers or it means nothing: sending it as a length would read the value
// with a length the application never gave.
void RequireMeaningfulIndicator(const SQLLEN* indicator) {
    if (indicator == nullptr) return;
    const SQLLEN length = ReadUnaligned(indicator);
    // SQL_NO_TOTAL (-4), for example, ends in HY090. Data-at-execution markers do not get this
    // far, because LoadBoundValues skips them first.
    if (length >= 0 || length == SQL_NTS || IsNullOrDefault(length)) return;
    ThrowSqlException("Invalid string or buffer length", "HY090");
}

}  // namespace

void ParameterSet::Reset(std::size_t count) {
    // The holders are destroyed before new ones are made, so no target can point into a discarded one.
    values_.clear();
    targets_.clear();
    values_.resize(count);
    targets_.resize(count);
    current_ = -1;
}

std::size_t ParameterSet::Size() const {
    if (values_.size() != targets_.size()) ThrowSqlException("Incorrect parameters size.", "HY000");
    return values_.size();
}

DataAtExecutionRequest ParameterSet::FindNextDataAtExecution(Descriptor& apd, Descriptor& ipd, std::size_t count) {
    CheckParameterRecordCount(apd, count, Size());
    const SQLLEN offset = apd.GetBindOffset();
    // With three markers and only the second sent at execution, the first call returns index 1.
    // Once that value is supplied, the next call walks on through the third and returns -1.
    for (std::size_t number = 1; number <= count; ++number) {
        auto [application, implementation] = BoundRecords(apd, ipd, number);
        if (IsIncompleteDateTimeRecord(*application) || IsIncompleteDateTimeRecord(*implementation)) {
            ThrowSqlException("Data conversion not supported.", "07006");
        }
        // Built with the bind offset, because the indicator to test is the one at the moved
        // address.
        const ConversionTarget target = BuildParameterConversionTarget(*application, *implementation, offset);
        if (IsDataAtExecutionIndicator(target.length_indicator) && !values_[number - 1].data_supplied) {
            return {static_cast<int32_t>(number - 1),
                    GetInternalAttribute<SQLPOINTER>(application->fields, SQL_DESC_DATA_PTR)};
        }
    }
    return {};
}

void ParameterSet::LoadBoundValues(Descriptor& apd, Descriptor& ipd, std::size_t count) {
    CheckParameterRecordCount(apd, count, Size());
    const SQLLEN offset = apd.GetBindOffset();
    for (std::size_t number = 1; number <= count; ++number) {
        auto [application, implementation] = BoundRecords(apd, ipd, number);
        ConversionTarget target = BuildParameterConversionTarget(*application, *implementation, offset);
        // A value sent at execution stays as SQLPutData left it.
        if (IsDataAtExecutionIndicator(target.length_indicator)) continue;
        ConversionTarget& stored = targets_[number - 1];
        // Kept in the member because BuildLiterals hands the targets to the renderer after this
        // loop.
        stored = target;
        RequireMeaningfulIndicator(stored.length_indicator);
        // Both checks come before the load, so a bad length or null pointer is refused while the
        // holder is still untouched.
        ValidateDataAndIndexPointer(stored.data, stored.length_indicator);
        LoadParameterColumn(values_[number - 1], stored);
    }
}

ExecutionParameterList ParameterSet::BuildLiterals(Descriptor& apd, Descriptor& ipd, std::size_t count,
                                                   const lumara::query::syntax::LiteralRenderer& renderer) {
    // The destructor runs on return and on a throw alike; declared ahead of LoadBoundValues, it
    // covers a failure there too.
    struct UseUpSuppliedValues {
        ParameterSet& parameters;
        ~UseUpSuppliedValues() { parameters.ForgetSuppliedValues(); }
    } use_up{*this};

    LoadBoundValues(apd, ipd, count);
    std::vector<Column*> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Bound values are already whole; only supplied ones can have pieces waiting, and these
        // must be text before rendering.
        if (values_[i].data_supplied) CompleteDataAtExecutionValue(values_[i]);
        values.push_back(&values_[i]);
    }
    // The span stops at `count`, since the check above allows more holders than markers.
    return ContructExecutionParameters(values, std::span<ConversionTarget>(targets_.data(), count), renderer);
}

void ParameterSet::ForgetSuppliedValues() noexcept {
    // Only the flag is lowered. The old contents stay until the next first piece or bound load
    // resets the holder.
    for (ParameterColumn& value : values_) value.data_supplied = false;
    current_ = -1;
}

void ParameterSet::PutPiece(Descriptor& apd, Descriptor& ipd, SQLPOINTER data, SQLLEN length) {
    // The caller must have made a parameter current: -1 would turn into a huge index here.
    const auto index = static_cast<std::size_t>(current_);
    ParameterColumn& holder = values_[index];
    ConversionTarget& target = targets_[index];
    if (!holder.data_supplied) {
        const auto record_number = static_cast<SQLSMALLINT>(index + 1);
        ConversionTarget first =
            BuildParameterConversionTarget(apd.GetRecord(record_number), ipd.GetRecord(record_number), 0);
        ValidateDataAndIndexPointerForDataAtExec(data, length, first.sql_type);
        holder.last_piece_indicator = length;
        // The parity may be left over from an abandoned or refused value, and nothing else clears
        // it.
        holder.odd_wide_byte_count = false;
        // Points at the holder's copy of the length, because the `length` argument ends with this
        // call while the target lives on.
        first.length_indicator = &holder.last_piece_indicator;
        first.data = data;
        first.append = true;
        target = first;
        LoadParameterColumn(holder, target);
        NoteWidePiece(holder, target.sql_type, length);
        // Set last: if the load throws, the next piece is again treated as the first.
        holder.data_supplied = true;
        // The piece has been copied; the application's buffer need not outlive this call.
        target.data = nullptr;
        return;
    }
    if (!IsCharacterOrBinaryCType(target.sql_type)) {
        ThrowSqlException("Non-character and non-binary data sent in pieces.", "HY019");
    }
    // The earlier length counts as well: after a NULL first piece, sending "abc" gives HY020.
    if (IsNullOrDefault(length) || IsNullOrDefault(holder.last_piece_indicator)) {
        ThrowSqlException("Attempt to concatenate a null value.", "HY020");
    }
    ValidateDataAndIndexPointerForDataAtExec(data, length, target.sql_type);
    // Returns before the stored length changes, so an empty piece leaves no trace.
    if (length == 0) return;
    holder.last_piece_indicator = length;
    target.data = data;
    target.length_indicator = &holder.last_piece_indicator;
    holder.LoadFromApplicationBuffer(target);
    NoteWidePiece(holder, target.sql_type, length);
    target.data = nullptr;
}

void ParameterSet::CompleteCurrentValue() {
    // With no current parameter, or an index beyond the holders, there is nothing to end.
    if (current_ < 0 || static_cast<std::size_t>(current_) >= values_.size()) return;
    ParameterColumn& holder = values_[static_cast<std::size_t>(current_)];
    if (holder.data_supplied) CompleteDataAtExecutionValue(holder);
}
