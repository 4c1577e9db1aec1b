#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>

class DiagnosticManager;

namespace arrow {
class Array;
}

namespace lumara::arrow_ipc::accessors {

// One column's application buffer for one CopyRows call.
struct ColumnBuffer {
    SQLPOINTER data = nullptr;
    SQLLEN* length_indicators = nullptr;
    // Bytes per element of a character or binary target (its stride); ignored by fixed-size targets.
    SQLLEN buffer_length = 0;
    SQLSMALLINT c_type = 0;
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
    virtual int64_t CopyRows(ColumnBuffer& target, int64_t start_row, int64_t row_count,
                             DiagnosticManager& diagnostics, SQLUSMALLINT* row_status,
                             int64_t* piece_offset = nullptr) = 0;
};

// The accessor for an (Arrow type, C type) pair, or null when the pair has none (the general path serves it).
std::unique_ptr<Accessor> MakeAccessor(const arrow::Array& array, SQLSMALLINT c_type);

// Bytes of one element of a fixed-size C type; 0 for character and binary targets and unknown types.
SQLLEN FixedElementSize(SQLSMALLINT c_type);

// The longest prefix of at most `capacity` bytes of UTF-8 text that ends on a character boundary.
size_t Utf8PrefixLength(const char* text, size_t length, size_t capacity);

}  // namespace lumara::arrow_ipc::accessors
