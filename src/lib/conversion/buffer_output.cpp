/*
 * Copies text, wide text and raw bytes into application buffers under ODBC's truncation rules.
 * Each copy clamps the piecewise offset, works out what remains from there, writes as much as fits
 * and reports the remaining length as it was before this piece. ASCII text goes to a wide buffer
 * directly, other UTF-8 through a string kept per thread. The last two functions decide whether a
 * cut rendering of a number or date is an error or only a warning.
 */
#include "src/lib/conversion/buffer_output.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "compat/thread/per_thread.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/text_operations.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/core/unaligned_access.h"

namespace {

// An offset past the end is pulled back to the size, which leaves an empty rest. The callers
// subtract the result from the size in unsigned arithmetic, which would otherwise wrap to a huge
// count.
uint64_t StartOffset(const uint64_t* offset, std::size_t size) noexcept {
    return offset == nullptr ? 0 : std::min<uint64_t>(*offset, size);
}

// Characters of converted wide text a thread keeps allocated between cells.
constexpr std::size_t kKeptConversionCapacity = 4096;

// Tests eight bytes at a time for a set high bit, then the last zero to seven singly. The word is
// loaded with memcpy because the text may start at any address.
bool IsAsciiText(std::string_view text) noexcept {
    const char* at = text.data();
    const char* const end = at + text.size();
    for (; end - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof(word));
        if ((word & 0x8080808080808080ULL) != 0) return false;
    }
    for (; at < end; ++at) {
        if (static_cast<unsigned char>(*at) >= 0x80) return false;
    }
    return true;
}

// UTF-16 units, or ASCII bytes (their own UTF-16, one unit per byte), into a SQL_C_WCHAR buffer.
template <typename Unit>
bool CopyUnitsAsWideToBuffer(std::basic_string_view<Unit> text, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                             uint64_t* offset) {
    const uint64_t byte_offset = StartOffset(offset, text.size() * 2);
    const uint64_t start = byte_offset / 2;
    const uint64_t remaining = text.size() - start;
    // Capacity is in whole units, so an odd last byte stays unused: 7 bytes hold 3 units, which is
    // 2 of text and the terminator.
    const uint64_t capacity = buffer_length < 0 ? 0 : static_cast<uint64_t>(buffer_length) / 2;
    if (buffer != nullptr) {
        // A cut piece is full: an application reassembles the value on the promise that a piece answered with
        // 01004 holds all the buffer takes, so a surrogate pair may end one piece and begin the next.
        const uint64_t count = remaining < capacity ? remaining : (capacity == 0 ? 0 : capacity - 1);
        char* out = static_cast<char*>(buffer);
        // Both branches write through a char pointer with memcpy, since the application's buffer
        // may lie at an odd address.
        if constexpr (std::is_same_v<Unit, char16_t>) {
            std::memcpy(out, text.data() + start, count * 2);
        } else {
            for (uint64_t i = 0; i < count; ++i) {
                const auto unit = static_cast<char16_t>(static_cast<unsigned char>(text[start + i]));
                std::memcpy(out + i * 2, &unit, sizeof(unit));
            }
        }
        if (capacity != 0) {
            const char16_t terminator = 0;
            std::memcpy(out + count * 2, &terminator, sizeof(terminator));
        }
        if (offset != nullptr) *offset = byte_offset + count * 2;
    }
    // Uses the offset from before the advance above: 8 bytes of text read through a 6-byte buffer
    // report 8, then 4.
    if (length != nullptr) WriteUnaligned(length, static_cast<SQLLEN>(text.size() * 2 - byte_offset));
    // The 1 is the terminator, so text that exactly fills the buffer without it counts as cut.
    // With capacity 0 even an empty text does.
    return remaining + 1 > capacity;
}

}  // namespace

void ThrowInvalidBufferLength(const char* function) {
    lumara::conversion::ThrowConversionError(function, lumara::conversion::kInvalidBufferLength,
                                             lumara::conversion::kStateInvalidBufferLength);
}

bool CopyTextToBuffer(std::string_view text, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                      uint64_t* offset) {
    if (buffer != nullptr && buffer_length < 0) ThrowInvalidBufferLength("CopyTextToBuffer");
    const uint64_t start = StartOffset(offset, text.size());
    const uint64_t remaining = text.size() - start;
    if (buffer != nullptr) {
        const uint64_t capacity = static_cast<uint64_t>(buffer_length);
        // Strictly less, because the terminator needs a byte. Ten characters into 4 bytes give 3
        // and move the offset to 3, and the next call reports 7 remaining.
        const uint64_t count = remaining < capacity ? remaining : (capacity == 0 ? 0 : capacity - 1);
        char* out = static_cast<char*>(buffer);
        std::memcpy(out, text.data() + start, count);
        if (capacity != 0) out[count] = '\0';
        if (offset != nullptr) *offset = start + count;
    }
    if (length != nullptr) WriteUnaligned(length, static_cast<SQLLEN>(remaining));
    return remaining + 1 > static_cast<uint64_t>(buffer_length);
}

bool CopyWideTextToBuffer(std::u16string_view text, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                          uint64_t* offset) {
    if (buffer != nullptr && buffer_length < 0) ThrowInvalidBufferLength("CopyWideTextToBuffer");
    return CopyUnitsAsWideToBuffer(text, buffer, buffer_length, length, offset);
}

bool CopyUtf8AsWideToBuffer(std::string_view text, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                            uint64_t* offset) {
    if (buffer != nullptr && buffer_length < 0) ThrowInvalidBufferLength("CopyUtf8AsWideToBuffer");
    // Each ASCII byte is one UTF-16 unit, so lengths and offsets come out the same as after a
    // conversion.
    if (IsAsciiText(text)) return CopyUnitsAsWideToBuffer(text, buffer, buffer_length, length, offset);
    // Other text is converted once into a buffer this thread keeps, so a cell costs no allocation. It is held
    // where the process's exit leaves it: a program's exit handler may still read a cell.
    constinit static compat::thread::PerThread<std::u16string> kept_units;
    std::u16string& converted = kept_units.Get();
    Utf8ToUtf16(text, converted);
    // The offset counts bytes of the UTF-16 form, so it applies to the converted string and not to
    // the UTF-8 text. A later piece converts the whole text again, which callers reading in pieces
    // avoid with a WideTextCache.
    const bool truncated = CopyWideTextToBuffer(converted, buffer, buffer_length, length, offset);
    // Swapping with an empty string gives the memory back, which clearing need not do. Without it
    // one huge cell would keep its memory in this thread.
    if (converted.capacity() > kKeptConversionCapacity) std::u16string().swap(converted);
    return truncated;
}

bool CopyBytesToBuffer(std::string_view bytes, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                       uint64_t* offset) {
    if (buffer != nullptr && buffer_length < 0) ThrowInvalidBufferLength("CopyBytesToBuffer");
    const uint64_t start = StartOffset(offset, bytes.size());
    const uint64_t remaining = bytes.size() - start;
    // Written before the null check, so a call without a buffer still learns the length.
    if (length != nullptr) WriteUnaligned(length, static_cast<SQLLEN>(remaining));
    if (buffer == nullptr) return remaining > 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(buffer_length), remaining);
    std::memcpy(buffer, bytes.data() + start, count);
    if (offset != nullptr) *offset = start + count;
    // No terminator is needed here, so bytes that exactly fill the buffer are not a cut.
    return count < remaining;
}

// Compares the characters the buffer holds besides the terminator with the integral part, sign
// included. "-12345" in 6 narrow bytes has 5 usable characters for 6 and throws; "0.5" in 2 bytes
// has 1 for 1 and passes.
void ThrowWhenIntegralPartCut(std::string_view rendered, const ConversionTarget& target) {
    int64_t usable;
    if (target.c_type == SQL_C_WCHAR) {
        usable = target.buffer_length < 2 ? 0 : target.buffer_length / 2 - 1;
    } else {
        usable = target.buffer_length <= 0 ? 0 : target.buffer_length - 1;
    }
    if (usable < static_cast<int64_t>(IntegralLengthOfNumberText(rendered))) {
        lumara::conversion::ThrowNumericOutOfRange("ReportCharTruncation");
    }
}

SQLSMALLINT ReportCharTruncation(std::string_view rendered, ConversionTarget& target) {
    // Checked before the warning is set, so a value refused with 22003 does not also leave a
    // 01004. The cut text is already in the buffer by then.
    ThrowWhenIntegralPartCut(rendered, target);
    target.SetWarning(lumara::conversion::kStateRightTruncation, lumara::conversion::kStringRightTruncation);
    return SQL_SUCCESS_WITH_INFO;
}
