/*
 * Moves one parameter value from application memory into its holder, either whole or as the first
 * of several pieces, and checks the pointers and lengths that come with it. The indicator decides
 * the path: NULL, default and empty first pieces are settled without reading the buffer, and what
 * remains must have a readable C type. For values sent in pieces, NoteWidePiece has to follow each
 * accepted piece, since CompleteDataAtExecutionValue relies on its running parity.
 */
#include "src/lib/odbc_handles/parameter_column.h"

#include <sqlext.h>

#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/unaligned_access.h"

namespace {

// A null indicator matches no marker. The read is unaligned because a bind offset can place the
// indicator at any byte address.
bool IndicatorIs(const SQLLEN* indicator, SQLLEN value) noexcept {
    return indicator != nullptr && ReadUnaligned(indicator) == value;
}

// The C types whose values the holder reads from an application buffer. Any other code would be read as
// character data, past the end of a fixed-size buffer.
bool IsLoadableCType(SQLSMALLINT c_type) noexcept {
    switch (c_type) {
        case SQL_C_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_C_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
        case SQL_C_BINARY:
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE:
        case SQL_C_BIT:
        case SQL_C_NUMERIC:
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
        case SQL_C_GUID:
        case SQL_C_INTERVAL_YEAR_TO_MONTH:
        case SQL_C_INTERVAL_DAY_TO_SECOND: return true;
        default: return false;
    }
}

}  // namespace

// A type not listed here can be sent in one piece only: ParameterSet::PutPiece refuses a second
// one with HY019.
bool IsCharacterOrBinaryCType(SQLSMALLINT c_type) noexcept {
    switch (c_type) {
        case SQL_C_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_C_BINARY:
        case SQL_C_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR: return true;
        default: return false;
    }
}

bool IsDataAtExecutionIndicator(const SQLLEN* indicator) noexcept {
    if (indicator == nullptr) return false;
    const SQLLEN value = ReadUnaligned(indicator);
    // SQL_DATA_AT_EXEC is -2, and SQL_LEN_DATA_AT_EXEC(4) is -100 - 4 = -104. SQL_NULL_DATA (-1)
    // and SQL_NTS (-3) match neither test.
    return value == SQL_DATA_AT_EXEC || value <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

void LoadParameterColumn(ParameterColumn& holder, ConversionTarget& target) {
    const SQLSMALLINT c_type = target.sql_type;
    holder.ResetForType(c_type, true);
    // Start from NULL, so that a reused holder shows nothing of its previous value on the early
    // returns.
    holder.SetNull();
    const SQLLEN* indicator = target.length_indicator;
    // The data pointer may be null for an empty first piece, so the value is made present without
    // a read.
    if (target.append && IndicatorIs(indicator, 0) && IsCharacterOrBinaryCType(c_type)) {
        holder.MutableValue();
        return;
    }
    if (IndicatorIs(indicator, SQL_DEFAULT_PARAM)) {
        holder.MutableValue();
        return;
    }
    // NULL and default are settled before the type check, so neither ends in 07006.
    if (IndicatorIs(indicator, SQL_NULL_DATA)) return;
    if (!IsLoadableCType(c_type)) {
        lumara::conversion::ThrowConversionNotSupported("LoadParameterColumn");
    }
    holder.LoadFromApplicationBuffer(target);
}

void ValidateDataAndIndexPointer(SQLPOINTER data, const SQLLEN* indicator) {
    // Unlike a piece sent at execution, a bound null pointer with length 0 is refused.
    if (data != nullptr || IndicatorIs(indicator, SQL_NULL_DATA) || IndicatorIs(indicator, SQL_DEFAULT_PARAM)) {
        return;
    }
    ThrowSqlException("Invalid use of null pointer", "HY009");
}

void ValidateDataAndIndexPointerForDataAtExec(SQLPOINTER data, SQLLEN length, SQLSMALLINT c_type) {
    // SQL_DEFAULT_PARAM is -5, so -6 and -104 fail here; the negatives that pass are
    // SQL_NULL_DATA, SQL_NTS and SQL_DEFAULT_PARAM itself.
    if (length == SQL_NO_TOTAL || length == SQL_DATA_AT_EXEC || length < SQL_DEFAULT_PARAM) {
        ThrowSqlException("Invalid string or buffer length", "HY090");
    }
    if (data != nullptr || length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) return;
    if (length == 0 && IsCharacterOrBinaryCType(c_type)) return;
    ThrowSqlException("Invalid use of null pointer", "HY009");
}

void NoteWidePiece(ParameterColumn& holder, SQLSMALLINT c_type, SQLLEN length) noexcept {
    // Only parity is kept: pieces of 3 and 1 bytes set the flag and clear it again. SQL_NTS and
    // empty pieces leave it alone.
    if (c_type == SQL_C_WCHAR && length > 0 && length % 2 != 0)
        holder.odd_wide_byte_count = !holder.odd_wide_byte_count;
}

void CompleteDataAtExecutionValue(ParameterColumn& holder) {
    // Lets callers complete any supplied value without asking first whether pieces are waiting.
    if (!holder.HasPendingPieces()) return;
    if (holder.odd_wide_byte_count) ThrowSqlException("Invalid string or buffer length", "HY090");
    holder.CompleteAppendedPieces();
}
