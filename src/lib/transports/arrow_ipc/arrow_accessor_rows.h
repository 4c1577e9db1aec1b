#pragma once

#include "src/lib/core/sql_exception.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/transports/arrow_ipc/arrow_accessors.h"

#include "arrow/array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class DiagnosticManager;
struct ConversionTarget;

// The row loop every converting accessor shares, and the two ways a text reaches a character element.
namespace lumara::arrow_ipc::accessors {

// The Arrow stream words a cut text its own way; the general conversion says "Output string data right
// truncation." for the same SQLSTATE. Every cut text of the stream says this one, whichever path wrote it.
inline constexpr const char* kTextRightTruncation = "String data, right truncated";
// A value written by the general conversion (through its value holder) says of a cut what the stream's
// accessors say; answers `result`, the conversion's return code.
SQLSMALLINT WordCutLikeTheStream(SQLSMALLINT result, ConversionTarget& target) noexcept;

[[noreturn]] void ThrowNullWithoutIndicator();
// Adds the record of a row error to `diagnostics` when the caller captures row errors and the error is of
// class 22; otherwise rethrows it.
void CaptureRowError(const SqlException& error, DiagnosticManager& diagnostics, const SQLUSMALLINT* row_status);

// The frame of CopyRows over `length` rows whose nulls `is_null` tells: the row count, nulls, and per-row
// error capture. `write` converts one valid row into element k and answers its status.
template <typename IsNull, typename Write>
int64_t CopyEachRowWith(int64_t length, IsNull is_null, ColumnBuffer& target, int64_t start_row, int64_t row_count,
                        DiagnosticManager& diagnostics, SQLUSMALLINT* row_status, Write write) {
    const int64_t left = length - start_row;
    if (left <= 0) return 0;
    const int64_t n = std::min(left, row_count);
    for (int64_t k = 0; k < n; ++k) {
        const int64_t row = start_row + k;
        if (is_null(row)) {
            if (target.length_indicators == nullptr) ThrowNullWithoutIndicator();
            WriteUnaligned(target.length_indicators + k, SQL_NULL_DATA);
            if (row_status) WriteUnaligned(row_status + k, SQL_ROW_SUCCESS);
            continue;
        }
        SQLUSMALLINT status = SQL_ROW_ERROR;
        try {
            status = write(k, row);
        } catch (const SqlException& error) {
            CaptureRowError(error, diagnostics, row_status);
        }
        if (row_status) WriteUnaligned(row_status + k, status);
    }
    return n;
}

// The same frame with the array's own nulls.
template <typename Write>
int64_t CopyEachRow(const arrow::Array& array, ColumnBuffer& target, int64_t start_row, int64_t row_count,
                    DiagnosticManager& diagnostics, SQLUSMALLINT* row_status, Write write) {
    return CopyEachRowWith(
        array.length(), [&array](int64_t row) { return array.IsNull(row); }, target, start_row, row_count, diagnostics,
        row_status, write);
}

// A text shorter than narrow element k's buffer: its bytes, a terminator and its length, all any copy rule
// writes then.
inline void CopyWholeToNarrowElement(std::string_view text, ColumnBuffer& target, int64_t k) noexcept {
    char* const out = static_cast<char*>(target.data) + k * target.buffer_length;
    // An empty text has no bytes to point at.
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    if (target.length_indicators) WriteUnaligned(target.length_indicators + k, static_cast<SQLLEN>(text.size()));
}

// The UTF-16 form of the text of one row, which an accessor keeps while the pieces of that row's value are
// read: each later piece copies from it, so a value read in pieces is converted once, not once per piece.
struct WideRowText {
    int64_t row = -1;
    std::u16string units;
};

// WriteTextPiece for every case but a whole text that fits a narrow element: wide elements, cuts and later
// pieces.
SQLUSMALLINT WriteTextPieceBeyondNarrowFit(std::string_view text, ColumnBuffer& target, int64_t k, int64_t row,
                                           int64_t* piece_offset, WideRowText& wide, DiagnosticManager& diagnostics);

// The text of `row` into character element k, from the piece offset on (when given: the next position is
// left there, or -1 after the last piece). A cut text is the warning 01004, and its piece is full: it may end
// inside a UTF-8 sequence or between the halves of a surrogate pair, and the next piece goes on from there.
// `wide` holds the row's UTF-16 form for SQL_C_WCHAR. Inline: most text cells of a rowset fit their narrow
// element whole, and take the bytes and a terminator.
inline SQLUSMALLINT WriteTextPiece(std::string_view text, ColumnBuffer& target, int64_t k, int64_t row,
                                   int64_t* piece_offset, WideRowText& wide, DiagnosticManager& diagnostics) {
    const auto size = static_cast<SQLLEN>(text.size());
    if (target.c_type != SQL_C_CHAR || size >= target.buffer_length || (piece_offset && *piece_offset > 0)) {
        return WriteTextPieceBeyondNarrowFit(text, target, k, row, piece_offset, wide, diagnostics);
    }
    CopyWholeToNarrowElement(text, target, k);
    if (piece_offset) *piece_offset = -1;
    return SQL_ROW_SUCCESS;
}

// WriteRenderedText for every case but a narrow element the text fits: wide elements and cut texts.
SQLUSMALLINT WriteRenderedTextBeyondNarrowFit(std::string_view rendered, ColumnBuffer& target, int64_t k,
                                              DiagnosticManager& diagnostics);

// The text form of a value that is not text (a number, a date) into character element k, as the general
// conversion delivers it: whole in one call (the piece offset becomes -1), a cut through the integral digits
// 22003, any other cut the warning 01004. Inline: most rendered cells of a rowset are ASCII texts that fit a
// narrow element, which take the bytes and a terminator, all the general conversion writes then.
inline SQLUSMALLINT WriteRenderedText(std::string_view rendered, ColumnBuffer& target, int64_t k,
                                      int64_t* piece_offset, DiagnosticManager& diagnostics) {
    if (piece_offset) *piece_offset = -1;
    const auto size = static_cast<SQLLEN>(rendered.size());
    if (target.c_type != SQL_C_CHAR || size >= target.buffer_length) {
        return WriteRenderedTextBeyondNarrowFit(rendered, target, k, diagnostics);
    }
    CopyWholeToNarrowElement(rendered, target, k);
    return SQL_ROW_SUCCESS;
}

}  // namespace lumara::arrow_ipc::accessors
