/*
 * Decodes in one forward pass: a backslash must open a four-character escape, printable ASCII is
 * copied as it is, and the first character that fits neither ends the call with a conversion
 * error.
 */
#include "src/lib/conversion/duckdb_blob_escapes.h"

#include "src/lib/conversion/conversion_error.h"

namespace {

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string DecodeDuckDbBlobEscapes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (c == '\\') {
            // An escape needs four characters, so "ab\x4" (size 5, backslash at 2) gives -1 for
            // both digits. The -1 also short-circuits the condition below before it reads position
            // + 1 past the end.
            const int high = position + 3 < text.size() ? HexValue(text[position + 2]) : -1;
            const int low = position + 3 < text.size() ? HexValue(text[position + 3]) : -1;
            if (high < 0 || low < 0 || text[position + 1] != 'x') {
                lumara::conversion::ThrowConversionError(
                    "DecodeDuckDbBlobEscapes",
                    "Binary column value contains a backslash that does not start a \\xHH escape.",
                    lumara::conversion::kStateInvalidCharacter);
            }
            // "\xFF" gives 15 * 16 + 15 = 255, stored as one byte.
            bytes.push_back(static_cast<char>(high * 16 + low));
            position += 4;
        } else if (c >= 0x20 && c <= 0x7E) {
            bytes.push_back(c);
            ++position;
        } else {
            lumara::conversion::ThrowConversionError(
                "DecodeDuckDbBlobEscapes",
                "Binary column value contains a byte that is not a printable character or a \\xHH escape.",
                lumara::conversion::kStateInvalidCharacter);
        }
    }
    return bytes;
}
