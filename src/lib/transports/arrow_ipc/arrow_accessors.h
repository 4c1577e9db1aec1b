#pragma once

#include "src/lib/transports/arrow_ipc/lossless_extension.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>

class DiagnosticManager;

namespace arrow {
class Array;
class Decimal128;
class Field;
}  // namespace arrow

namespace lumara::arrow_ipc::accessors {

// One column's application buffer for one CopyRows call.
struct ColumnBuffer {
    SQLPOINTER data = nullptr;
    SQLLEN* length_indicators = nullptr;
    // Bytes per element of a character or binary target (its stride); ignored by fixed-size targets.
    SQLLEN buffer_length = 0;
    SQLSMALLINT c_type = 0;
    // Requested precision and scale of an SQL_NUMERIC_STRUCT target.
    int32_t precision = 0;
    int32_t scale = 0;
};

// Copies a run of rows of one Arrow column straight into an application buffer of one C type. Rows go to
// elements 0..n-1 (stride: the C type's size, or buffer_length for character targets). A null row gets
// SQL_NULL_DATA, or SqlException 22002 without length/indicators. Errors of class 22 in one row become a
// diagnostic record and SQL_ROW_ERROR when a status array is given; warnings (01004) give
// SQL_ROW_SUCCESS_WITH_INFO. Character values are never cut inside a UTF-8 sequence or a surrogate pair.
class Accessor {
public:
    virtual ~Accessor() = default;
    // Returns the rows copied: min(row_count, array length - start_row), 0 past the end. `piece_offset`, when
    // given, is the byte position inside the value of a piecewise SQLGetData (character accessors read it and
    // leave the next position there, or -1 after the last piece); other accessors ignore it.
    virtual int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count, DiagnosticManager& diagnostics,
                             SQLUSMALLINT* row_status, int64_t* piece_offset = nullptr) = 0;
};

// How a column's values read as text: the rendering of nested values, intervals and extension kinds, and the
// statement's settings for time and timestamp texts (digits of the fraction, the UTC mark) that the general
// conversion uses for the same column.
struct CharacterTextOptions {
    TextRenderOptions render;
    int16_t fraction_digits_for_text = 3;
    bool utc = false;
};

// The accessor for an (Arrow type, C type) pair, or null when the pair has none (the general path serves it).
// `field` is the column's field: its engine type keeps bit strings and big numbers stored as binary away from
// the plain byte copy. A dictionary column is read through the accessor of its values.
std::unique_ptr<Accessor> MakeAccessor(const arrow::Array& array, SQLSMALLINT c_type,
                                       const arrow::Field* field = nullptr, const CharacterTextOptions& text = {});

// SQL_NUMERIC_STRUCT targets. A precision outside 1..38 asks for 38.
int32_t ClampNumericPrecision(int32_t precision);
// `value` at `source_scale` brought to `scale` for a struct of `precision` digits; digits dropped on the right
// set `truncated`. SqlException 22003 when the value does not fit or a scale is out of range.
void RescaleForNumericStruct(const arrow::Decimal128& value, int32_t source_scale, int32_t precision, int32_t scale,
                             arrow::Decimal128& result, bool& truncated);

}  // namespace lumara::arrow_ipc::accessors
