#pragma once

#include <sql.h>

#include "src/lib/conversion/column.h"

struct ConversionTarget;

// The value holder of one statement parameter: the application's value in the alternative of its C type,
// and the state of a value sent at execution time with SQLPutData.
struct ParameterColumn : Column {
    // Length/indicator of the latest SQLPutData piece. The parameter's target points its length/indicator
    // here while the value is sent in pieces, so the holder must not move while an exchange runs.
    SQLLEN last_piece_indicator = 0;
    // SQLPutData has started this parameter's value for the current execution.
    bool data_supplied = false;
    // The wide pieces received so far hold an odd number of bytes.
    bool odd_wide_byte_count = false;
};

// The C types whose values SQLPutData may send in more than one piece.
bool IsCharacterOrBinaryCType(SQLSMALLINT c_type) noexcept;

// True for a length/indicator that asks for the value at execution time: SQL_DATA_AT_EXEC or
// SQL_LEN_DATA_AT_EXEC(length).
bool IsDataAtExecutionIndicator(const SQLLEN* indicator) noexcept;

// Puts the application's value that the target describes into the holder (the target's `sql_type` names the
// C type). SQL_NULL_DATA leaves it NULL; SQL_DEFAULT_PARAM, and an empty first piece of character or binary
// data sent at execution, leave it present with the empty or zero value. A C type the holder cannot read is
// refused with 07006 before the buffer is touched.
void LoadParameterColumn(ParameterColumn& holder, ConversionTarget& target);

// HY009 "Invalid use of null pointer" unless there is data, or an indicator of SQL_NULL_DATA or
// SQL_DEFAULT_PARAM.
void ValidateDataAndIndexPointer(SQLPOINTER data, const SQLLEN* indicator);

// The checks of one SQLPutData piece: HY090 for SQL_NO_TOTAL, SQL_DATA_AT_EXEC and lengths below
// SQL_DEFAULT_PARAM; HY009 for a null pointer with a length that needs data.
void ValidateDataAndIndexPointerForDataAtExec(SQLPOINTER data, SQLLEN length, SQLSMALLINT c_type);

// Counts the bytes of one wide piece, so that a value ending in half a UTF-16 unit is refused rather than cut.
void NoteWidePiece(ParameterColumn& holder, SQLSMALLINT c_type, SQLLEN length) noexcept;

// Ends a value sent in pieces: its wide pieces, which may split a unit or a surrogate pair between them,
// become one text. HY090 when they hold an odd number of bytes; the holder then keeps its pieces.
void CompleteDataAtExecutionValue(ParameterColumn& holder);
