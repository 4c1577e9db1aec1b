/*
 * Carries out the conversions to character and binary targets that the inline functions of the
 * header do not finish themselves. Text and bytes can be read in pieces: the target's offset
 * records the progress and its done flag is set once the rest has fitted. Renderings of other
 * values are delivered in a single call. Wide text read in pieces is converted once and kept in a
 * cache until its last piece, while binary values shown as characters have their own copy routine
 * with a stricter rule for tiny buffers.
 */
#include "src/lib/conversion/character_targets.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "src/lib/conversion/buffer_output.h"
#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/text_operations.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/core/unaligned_access.h"

namespace {

// A null result makes the copy start at the first character and record no progress, so a read that
// is not piecewise ignores whatever offset the target holds.
uint64_t* OffsetPointer(ConversionTarget& target) noexcept {
    return target.piecewise ? &target.piecewise_offset : nullptr;
}

// A cut leaves the done flag alone, because the rest of the value is still to be read. The warning
// is set before Result() is asked for the return code.
SQLSMALLINT FinishCharacterCopy(bool truncated, ConversionTarget& target) {
    if (truncated) {
        target.SetWarning(lumara::conversion::kStateRightTruncation, lumara::conversion::kStringRightTruncation);
    } else {
        target.done = true;
    }
    return target.Result();
}

SQLSMALLINT TextToWideCharacter(std::string_view text, ConversionTarget& target, WideTextCache* cache, uint64_t row,
                                uint16_t column) {
    // Only a read in pieces comes back for the rest of the same text; any other read renders straight
    // into the application's buffer.
    if (cache == nullptr || !target.piecewise) {
        return FinishCharacterCopy(CopyUtf8AsWideToBuffer(text, target.data, target.buffer_length,
                                                          target.length_indicator, OffsetPointer(target)),
                                   target);
    }
    // Refused before the cache is touched, so a bad length in the middle of a read does not drop
    // the text converted for it.
    if (target.data != nullptr && target.buffer_length < 0) ThrowInvalidBufferLength("convert");
    if (!cache->Holds(row, column, target.c_type)) {
        // The cache is emptied before its text is overwritten, and is marked as holding this cell
        // only by the Store below, once the conversion and the copy have succeeded.
        cache->Clear();
        Utf8ToUtf16(text, cache->text);
    }
    const bool truncated = CopyWideTextToBuffer(cache->text, target.data, target.buffer_length, target.length_indicator,
                                                OffsetPointer(target));
    // Only a cut piece has a successor that needs the converted text. After the last piece the
    // cache is cleared, so a new read of the same cell converts afresh.
    if (truncated) {
        cache->Store(row, column, target.c_type);
    } else {
        cache->Clear();
    }
    return FinishCharacterCopy(truncated, target);
}

// The characters a binary value shows, copied as text is: a cut piece is full, so it may end between the two
// digits of a byte (the next piece begins with the second).
template <typename Char>
SQLSMALLINT CopyShownCharacters(std::size_t shown_length, ConversionTarget& target,
                                void (*write)(const void* source, std::size_t first, std::size_t count, Char* out),
                                const void* source) {
    constexpr bool kWide = sizeof(Char) == 2;
    if (target.data != nullptr && target.buffer_length < 0) ThrowInvalidBufferLength("convert");
    // For wide targets the stored offset is in bytes while this function counts characters: an
    // offset of 4 means two digits were already delivered.
    const uint64_t offset_units =
        target.piecewise ? (kWide ? target.piecewise_offset / 2 : target.piecewise_offset) : 0;
    const uint64_t start = std::min<uint64_t>(offset_units, shown_length);
    const uint64_t remaining = shown_length - start;
    const SQLLEN reported = static_cast<SQLLEN>(kWide ? remaining * 2 : remaining);
    // Without a buffer only the length is answered. The offset stays, and anything remaining
    // counts as a cut.
    if (target.data == nullptr) {
        if (target.length_indicator != nullptr) WriteUnaligned(target.length_indicator, reported);
        return FinishCharacterCopy(remaining > 0, target);
    }
    // One character is set aside for the terminator: 4 bytes hold three narrow digits or one wide
    // digit. A wide buffer of 0 or 1 bytes gives -1 here, hence the clamp before the unsigned
    // cast.
    int64_t capacity = kWide ? target.buffer_length / 2 - 1 : target.buffer_length - 1;
    if (capacity < 0) capacity = 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(capacity), remaining);
    // Room for the terminator alone would answer the same piece for ever.
    if (count == 0 && remaining > 0 && target.buffer_length > 0) {
        ThrowInvalidBufferLength("HexTextForCharacterBuffer");
    }
    if (target.length_indicator != nullptr) WriteUnaligned(target.length_indicator, reported);
    Char* out = static_cast<Char*>(target.data);
    write(source, static_cast<std::size_t>(start), static_cast<std::size_t>(count), out);
    // With no room for a terminator the value counts as cut even when it is empty, so count <
    // remaining alone would not be enough below.
    const bool has_terminator_room = kWide ? target.buffer_length > 1 : target.buffer_length != 0;
    if (has_terminator_room) {
        const Char terminator = 0;
        std::memcpy(out + count, &terminator, sizeof(Char));
    }
    if (target.piecewise) target.piecewise_offset += kWide ? count * 2 : count;
    return FinishCharacterCopy(count < remaining || !has_terminator_room, target);
}

// The source is the address of a string_view, not of the bytes. First and count are in digits, so
// a piece may start at an odd one.
template <typename Char>
void WriteDecodedHex(const void* source, std::size_t first, std::size_t count, Char* out) {
    WriteHexCharacters(*static_cast<const std::string_view*>(source), first, count, out);
}

// The source must be a std::basic_string of the same Char. The void pointer hides its type, so
// each call has to pair writer and source correctly.
template <typename Char>
void WriteKeptText(const void* source, std::size_t first, std::size_t count, Char* out) {
    const auto* text = static_cast<const std::basic_string<Char>*>(source);
    std::memcpy(out, text->data() + first, count * sizeof(Char));
}

}  // namespace

SQLSMALLINT RenderedTextToCharacterInGeneral(std::string_view rendered, ConversionTarget& target) {
    bool truncated;
    if (target.c_type == SQL_C_WCHAR) {
        truncated =
            CopyUtf8AsWideToBuffer(rendered, target.data, target.buffer_length, target.length_indicator, nullptr);
    } else {
        truncated = CopyTextToBuffer(rendered, target.data, target.buffer_length, target.length_indicator, nullptr);
    }
    // Set before the truncation report, which may throw: the value is finished even when it is
    // refused. The null offset above likewise makes a piecewise read start at the first character.
    target.done = true;
    if (truncated) return ReportCharTruncation(rendered, target);
    return target.Result();
}

SQLSMALLINT TextToCharacterInGeneral(std::string_view text, ConversionTarget& target, WideTextCache* fallback_cache,
                                     uint64_t fallback_key) {
    if (target.c_type != SQL_C_WCHAR) {
        return FinishCharacterCopy(
            CopyTextToBuffer(text, target.data, target.buffer_length, target.length_indicator, OffsetPointer(target)),
            target);
    }
    if (target.wide_text_cache != nullptr) {
        return TextToWideCharacter(text, target, target.wide_text_cache, target.row_counter, target.column_number);
    }
    // The key takes the place of the row number, with column 0, in a cache that belongs to no
    // statement target.
    return TextToWideCharacter(text, target, fallback_cache, fallback_key, 0);
}

SQLSMALLINT KeptValueTextToCharacterInGeneral(std::string_view text, ConversionTarget& target,
                                              WideTextCache* fallback_cache, uint64_t fallback_key) {
    // The test is against the whole text, so it is made only for the first piece; later pieces are
    // already past the start. It comes before any copying, and a call without a buffer may still
    // ask for the length.
    const bool first_piece = !target.piecewise || target.piecewise_offset == 0;
    if (first_piece && target.data != nullptr) ThrowWhenIntegralPartCut(text, target);
    return TextToCharacterInGeneral(text, target, fallback_cache, fallback_key);
}

SQLSMALLINT BytesToBinary(std::string_view bytes, ConversionTarget& target) {
    const bool truncated =
        CopyBytesToBuffer(bytes, target.data, target.buffer_length, target.length_indicator, OffsetPointer(target));
    // Binary data has its own 01004 message, which is why FinishCharacterCopy is not used here.
    if (truncated) {
        target.SetWarning(lumara::conversion::kStateRightTruncation, lumara::conversion::kBinaryRightTruncation);
    } else {
        target.done = true;
    }
    return target.Result();
}

SQLSMALLINT BinaryToCharacter(const BinaryValue& value, ConversionTarget& target) {
    const bool wide = target.c_type == SQL_C_WCHAR;
    if (value.decoded) {
        // WriteDecodedHex expects a string_view to point at, and this local one lives until the
        // copy returns.
        const std::string_view bytes = value.bytes;
        const std::size_t shown = bytes.size() * 2;
        return wide ? CopyShownCharacters<char16_t>(shown, target, &WriteDecodedHex<char16_t>, &bytes)
                    : CopyShownCharacters<char>(shown, target, &WriteDecodedHex<char>, &bytes);
    }
    if (!wide) return CopyShownCharacters<char>(value.bytes.size(), target, &WriteKeptText<char>, &value.bytes);
    // Converted anew for each piece, without a cache. A text that is not valid UTF-8 is reported
    // with the state for an invalid character instead of the converter's own error.
    std::u16string shown;
    try {
        shown = Utf8ToUtf16(value.bytes);
    } catch (const std::exception&) {
        lumara::conversion::ThrowConversionError(
            "HexTextForCharacterBuffer", "Binary value could not be converted to the requested character buffer type.",
            lumara::conversion::kStateInvalidCharacter);
    }
    return CopyShownCharacters<char16_t>(shown.size(), target, &WriteKeptText<char16_t>, &shown);
}

SQLSMALLINT FixedBytesToBinary(const void* value, std::size_t size, ConversionTarget& target) {
    // A fixed-size value is not cut to a given buffer. A null buffer passes on to report the size,
    // and a negative length passes on to be refused with HY090.
    if (target.data != nullptr && target.buffer_length >= 0 && static_cast<uint64_t>(target.buffer_length) < size) {
        lumara::conversion::ThrowNumericOutOfRange("convert");
    }
    return BytesToBinary(std::string_view(static_cast<const char*>(value), size), target);
}
