/*
 * Writes the texts that do not simply fit a narrow element: cuts, later pieces and UTF-16 targets,
 * which the header's inline functions hand over. Text values are copied in pieces from an offset
 * the caller keeps, while rendered values go in one call and leave their cuts to the general
 * conversion. A cut reported as a warning becomes a diagnostic record in the stream's wording and
 * SQL_ROW_SUCCESS_WITH_INFO.
 */
#include "src/lib/transports/arrow_ipc/arrow_accessor_rows.h"

#include "src/lib/conversion/character_targets.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/core/unaligned_access.h"

#include <cstring>

namespace lumara::arrow_ipc::accessors {
namespace {

// `truncated` without `written` means that the buffer had no room even for the terminator. The
// caller's offset then stays as it was, so a retry with a larger buffer misses nothing.
struct Piece {
    bool written = false;
    bool truncated = false;
    // Bytes of the value (UTF-8, or UTF-16 for wide targets) this piece took.
    int64_t bytes = 0;
};

// The indicator tells what was left before this piece, not what was copied. "hello" into 4 bytes
// writes "hel" with indicator 5; from offset 3 it writes "lo" with indicator 2, which is the last
// piece.
Piece CopyNarrow(std::string_view text, int64_t offset, char* element, ColumnBuffer& target, int64_t k) {
    // substr throws for a position beyond the end, so such an offset reads as an empty rest.
    const std::string_view rest = offset < static_cast<int64_t>(text.size()) ? text.substr(offset) : std::string_view();
    if (target.length_indicators) WriteUnaligned(target.length_indicators + k, static_cast<SQLLEN>(rest.size()));
    // A buffer without room for the terminator cuts every text, the empty one too, as the general conversion has it.
    if (target.buffer_length <= 0) return {false, true, 0};
    const size_t n = std::min(rest.size(), static_cast<size_t>(target.buffer_length - 1));
    // An empty value has no bytes to point at.
    if (n > 0) std::memcpy(element, rest.data(), n);
    element[n] = '\0';
    return {true, n < rest.size(), static_cast<int64_t>(n)};
}

// Offsets count bytes of the UTF-16 form, two per unit. "ab" into 4 bytes takes one unit and the
// terminator, so the next piece starts at offset 2, which is unit 1.
Piece CopyWide(std::string_view text, int64_t row, int64_t offset, char* element, ColumnBuffer& target, int64_t k,
               WideRowText& wide) {
    // A later piece of the same row reads the form the first piece converted.
    if (offset == 0 || wide.row != row) {
        // Marks the kept form as nobody's while it is rebuilt: if the conversion throws, half-made
        // units are not taken for this row's later.
        wide.row = -1;
        Utf8ToUtf16(text, wide.units);
        wide.row = row;
    }
    const std::u16string& units = wide.units;
    const size_t first = std::min(static_cast<size_t>(offset / 2), units.size());
    const size_t left = units.size() - first;
    if (target.length_indicators) WriteUnaligned(target.length_indicators + k, static_cast<SQLLEN>(left * 2));
    if (target.buffer_length < 2) return {false, true, 0};
    // An odd last byte stays unused: 7 bytes hold two units and the terminator.
    const size_t n = std::min(left, static_cast<size_t>(target.buffer_length / 2 - 1));
    std::memcpy(element, units.data() + first, n * 2);
    std::memset(element + n * 2, 0, 2);
    return {true, n < left, static_cast<int64_t>(n * 2)};
}

}  // namespace

SQLSMALLINT WordCutLikeTheStream(SQLSMALLINT result, ConversionTarget& target) noexcept {
    if (target.has_warning && std::strcmp(target.warning_message, lumara::conversion::kStringRightTruncation) == 0) {
        target.SetWarning(lumara::conversion::kStateRightTruncation, kTextRightTruncation);
    }
    return result;
}

void ThrowNullWithoutIndicator() {
    throw SqlException("Null value encountered but no indicator variable supplied for the bound column.", "22002",
                       SQL_ERROR, 0);
}

// rfind with position 0 tests the prefix alone, so 22003 is captured and a state with "22" further
// on is not. Without a status array the caller could not tell which row failed, hence the throw.
void CaptureRowError(const SqlException& error, DiagnosticManager& diagnostics, const SQLUSMALLINT* row_status) {
    if (row_status == nullptr || error.GetSqlState().rfind("22", 0) != 0) throw error;
    diagnostics.AddRecord(error.GetSqlState(), error.what(), error.GetNativeError());
}

SQLUSMALLINT WriteTextPieceBeyondNarrowFit(std::string_view text, ColumnBuffer& target, int64_t k, int64_t row,
                                           int64_t* piece_offset, WideRowText& wide, DiagnosticManager& diagnostics) {
    auto* element = static_cast<char*>(target.data) + k * target.buffer_length;
    // A negative offset, such as the -1 left after a last piece, starts the value over.
    const int64_t offset = piece_offset ? std::max<int64_t>(*piece_offset, 0) : 0;
    const Piece piece = target.c_type == SQL_C_WCHAR ? CopyWide(text, row, offset, element, target, k, wide)
                                                     : CopyNarrow(text, offset, element, target, k);
    if (piece_offset && piece.written) *piece_offset = piece.truncated ? offset + piece.bytes : -1;
    if (!piece.truncated) return SQL_ROW_SUCCESS;
    diagnostics.AddRecord(lumara::conversion::kStateRightTruncation, kTextRightTruncation, 0);
    return SQL_ROW_SUCCESS_WITH_INFO;
}

SQLUSMALLINT WriteRenderedTextBeyondNarrowFit(std::string_view rendered, ColumnBuffer& target, int64_t k,
                                              DiagnosticManager& diagnostics) {
    // The rendering of a value is ASCII: when it fits, it is the same units widened and a terminator, which is
    // all the general conversion writes; only a cut needs its rules.
    char* const out = static_cast<char*>(target.data) + k * target.buffer_length;
    const auto size = static_cast<SQLLEN>(rendered.size());
    if (target.c_type == SQL_C_WCHAR && (size + 1) * 2 <= target.buffer_length) {
        // Runs one step past the text so that the last unit written is the terminator: "12" takes
        // three units, the 6 bytes tested above.
        for (size_t i = 0; i <= rendered.size(); ++i) {
            const char16_t unit = i < rendered.size() ? static_cast<unsigned char>(rendered[i]) : 0;
            std::memcpy(out + 2 * i, &unit, sizeof(unit));
        }
        if (target.length_indicators) WriteUnaligned(target.length_indicators + k, size * 2);
        return SQL_ROW_SUCCESS;
    }
    ConversionTarget element;
    element.c_type = target.c_type;
    element.data = out;
    element.buffer_length = target.buffer_length;
    // A missing indicator array stays null instead of becoming null plus k, which would look like
    // a valid pointer.
    element.length_indicator = target.length_indicators ? target.length_indicators + k : nullptr;
    RenderedTextToCharacter(rendered, element);
    if (!element.has_warning) return SQL_ROW_SUCCESS;
    // Only the state for right truncation takes the stream's wording; another warning keeps the
    // message it came with.
    const bool cut = std::strcmp(element.warning_sql_state, lumara::conversion::kStateRightTruncation) == 0;
    diagnostics.AddRecord(element.warning_sql_state, cut ? kTextRightTruncation : element.warning_message, 0);
    return SQL_ROW_SUCCESS_WITH_INFO;
}

}  // namespace lumara::arrow_ipc::accessors
