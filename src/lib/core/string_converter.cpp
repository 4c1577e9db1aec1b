/*
 * Moves text between an ODBC application's buffers and the driver's UTF-8 strings. Inbound
 * functions take a pointer with a length, or SQL_NTS for terminated text. Outbound ones copy what
 * fits, terminate it and answer flags (kTextCut, kLengthCapped), from which WriteStringOutput
 * decides whether to throw the 01004 warning. Text that is not valid UTF-8 or UTF-16 throws
 * SqlException: 22021 with the position where the caller names a subject, HY000 otherwise.
 */
#include "src/lib/core/string_converter.h"

#include "compat/unicode/utf.h"
#include "sdk/core/utils/base64/base64.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/unaligned_access.h"

#include <cstring>
#include <limits>

namespace {

// Counts units up to the first zero unit, so the text must be non-null and terminated.
template <typename Unit>
std::size_t TerminatedLength(const Unit* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Stores `full` through `length`, capped at the largest value its type holds (kept even for byte counts of
// UTF-16 text, so a capped length still names whole units); answers kLengthCapped when it had to cap.
template <typename LengthPointer>
int ReportLength(LengthPointer* length, long long full, bool even) {
    if (length == nullptr) return 0;
    // For a SQLSMALLINT the cap is 32767, and 32766 when the value counts bytes of UTF-16.
    long long largest = static_cast<long long>(std::numeric_limits<LengthPointer>::max());
    if (even) largest &= ~1LL;
    if (full <= largest) {
        *length = static_cast<LengthPointer>(full);
        return 0;
    }
    *length = static_cast<LengthPointer>(largest);
    return kLengthCapped;
}

}  // namespace

std::string SqlCharToString(const SQLCHAR* text, SQLINTEGER length) {
    if (text == nullptr) return {};
    const char* bytes = reinterpret_cast<const char*>(text);
    // SQL_NTS is itself negative, so it has to be tested before the check that turns other
    // negative lengths into an empty string.
    if (length == SQL_NTS) return std::string(bytes);
    if (length <= 0) return {};
    return std::string(bytes, static_cast<std::size_t>(length));
}

// The length counts UTF-16 units, not bytes. The subject names the text in the error when a
// surrogate lacks its other half.
std::string SqlWcharToString(const char16_t* text, SQLINTEGER length, std::string_view subject) {
    if (text == nullptr) return {};
    if (length == SQL_NTS) return Utf16TextToUtf8({text, TerminatedLength(text)}, subject);
    if (length <= 0) return {};
    return Utf16TextToUtf8({text, static_cast<std::size_t>(length)}, subject);
}

// A null argument becomes "%", the pattern that matches any name. An argument that is present but
// empty stays empty, so the two remain distinct.
std::string CatalogArgToString(const SQLCHAR* text, SQLSMALLINT length, std::string_view /*subject*/) {
    return text == nullptr ? std::string("%") : SqlCharToString(text, length);
}

std::string CatalogArgToString(const char16_t* text, SQLSMALLINT length, std::string_view subject) {
    return text == nullptr ? std::string("%") : SqlWcharToString(text, length, subject);
}

// With a nonzero metadata_id a null argument is an error and must not turn into "%", so this check
// belongs before CatalogArgToString.
void ValidateCatalogIdentifiers(SQLULEN metadata_id, std::initializer_list<const void*> arguments) {
    if (metadata_id == 0) return;
    for (const void* argument : arguments) {
        if (argument == nullptr) ThrowSqlException("Invalid use of null pointer", "HY009");
    }
}

// Reports the full size without the terminator, however little was copied. "hello" into 4 bytes
// stores "hel" and a zero, sets the length to 5 and answers kTextCut.
template <typename Length, typename LengthPointer>
int CopyStringToBuffer(const std::string& source, SQLCHAR* buffer, Length buffer_length, LengthPointer* length) {
    if (buffer != nullptr && buffer_length < 0) {
        throw SqlException("Invalid string or buffer length", "HY090", SQL_ERROR);
    }
    const std::size_t size = source.size();
    if (buffer != nullptr) {
        const std::size_t capacity = static_cast<std::size_t>(buffer_length);
        // One byte is kept for the terminator unless the text is shorter than the buffer. With a
        // capacity of 0 nothing is written, not even the zero.
        const std::size_t count = size < capacity ? size : (capacity == 0 ? 0 : capacity - 1);
        std::memcpy(buffer, source.data(), count);
        if (capacity != 0) buffer[count] = 0;
    }
    // "<=" because a text as long as the buffer leaves no room for its terminator: 5 bytes need a
    // buffer of 6.
    const int cut = static_cast<long long>(buffer_length) <= static_cast<long long>(size) ? kTextCut : 0;
    return cut | ReportLength(length, static_cast<long long>(size), false);
}

// in_characters set to 1 means that buffer_length and the reported length count UTF-16 units; any
// other value means bytes.
template <typename Length, typename LengthPointer>
int CopyWideStringToBuffer(const std::u16string& source, char16_t* buffer, Length buffer_length, LengthPointer* length,
                           int in_characters) {
    if (buffer != nullptr && buffer_length < 0) {
        throw SqlException("Invalid string or buffer length", "HY090", SQL_ERROR);
    }
    const long long units = static_cast<long long>(source.size());
    // An odd byte count is rounded down: 7 bytes hold 3 units, two of text and the terminator.
    const long long capacity =
        in_characters == 1 ? static_cast<long long>(buffer_length) : static_cast<long long>(buffer_length) / 2;
    long long count = units < capacity ? units : (capacity <= 0 ? 0 : capacity - 1);
    // A cut must not leave half a surrogate pair. For "a" and one pair (3 units) with room for 3,
    // count starts at 2, which would end on the high half; it drops to 1 and only "a" is stored.
    if (count != 0 && count < units && compat::unicode::IsHighSurrogate(source[count - 1]) &&
        compat::unicode::IsLowSurrogate(source[count])) {
        --count;
    }
    if (buffer != nullptr) {
        // The buffer is the application's and may lie on any address.
        std::memcpy(buffer, source.data(), static_cast<std::size_t>(count) * sizeof(char16_t));
        if (capacity != 0) WriteUnaligned(buffer + count, u'\0');
    }
    const int cut = capacity <= units ? kTextCut : 0;
    // The length is that of the whole text, not of the shortened copy, so the application can size
    // its next buffer.
    return cut | ReportLength(length, in_characters == 1 ? units : units * 2, in_characters != 1);
}

// The template bodies are in this file, so these are the combinations other files can link
// against.
template int CopyStringToBuffer(const std::string&, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
template int CopyStringToBuffer(const std::string&, SQLCHAR*, SQLINTEGER, SQLINTEGER*);
template int CopyStringToBuffer(const std::string&, SQLCHAR*, SQLINTEGER, SQLLEN*);
template int CopyWideStringToBuffer(const std::u16string&, char16_t*, SQLSMALLINT, SQLSMALLINT*, int);
template int CopyWideStringToBuffer(const std::u16string&, char16_t*, SQLINTEGER, SQLINTEGER*, int);
template int CopyWideStringToBuffer(const std::u16string&, char16_t*, SQLINTEGER, SQLLEN*, int);

template <typename Length>
SQLRETURN WriteStringOutput<Length>::operator()(const std::string& source) const {
    int truncated;
    if (wide) {
        // The conversion runs before the copy, so invalid UTF-8 throws with the buffer untouched.
        truncated = CopyWideStringToBuffer(Utf8ToUtf16(source), static_cast<char16_t*>(buffer), buffer_length, length,
                                           in_characters);
    } else {
        truncated = CopyStringToBuffer(source, static_cast<SQLCHAR*>(buffer), buffer_length, length);
    }
    if (IsReportedTruncation(truncated, buffer)) {
        LOG_TRACE("operator ()", "Exception thrown, message:", "String data, right-truncated", "code:", "01004");
        // The text and its length are already in place here: the exception carries
        // SQL_SUCCESS_WITH_INFO, a warning and not a failure. It is thrown directly, which is why
        // the trace line above is written by hand.
        throw SqlException("String data, right-truncated", "01004", SQL_SUCCESS_WITH_INFO);
    }
    return SQL_SUCCESS;
}

template struct WriteStringOutput<SQLSMALLINT>;
template struct WriteStringOutput<SQLINTEGER>;

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
    const compat::unicode::UtfError error = compat::unicode::Utf8ToUtf16(text, out);
    if (error != compat::unicode::UtfError::kNone) ThrowGeneralError(compat::unicode::UtfErrorText(error));
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string result;
    Utf8ToUtf16(text, result);
    return result;
}

void RequireUtf8Text(std::string_view text, std::string_view subject, std::string_view more_advice) {
    const compat::unicode::UtfCheck check = compat::unicode::CheckUtf8(text);
    if (check.error == compat::unicode::UtfError::kNone) return;
    // The offset counts from 0 and the message from 1: a bad first byte is reported as "at byte
    // 1".
    std::string message = std::string(subject) + " is not UTF-8 (" + compat::unicode::UtfErrorText(check.error) +
                          " at byte " + std::to_string(check.offset + 1) +
                          "): the driver reads narrow text as UTF-8; convert it, or send it as UTF-16 "
                          "(SQL_C_WCHAR, or the functions whose names end in W)";
    if (!more_advice.empty()) message.append("; ").append(more_advice);
    ThrowSqlException(message + ".", "22021");
}

std::string Utf16TextToUtf8(std::u16string_view text, std::string_view subject) {
    std::string result;
    // Valid text needs just this one pass.
    if (compat::unicode::Utf16ToUtf8(text.data(), text.size(), result) == compat::unicode::UtfError::kNone) {
        return result;
    }
    // Checked again only to name where the text stops being UTF-16.
    const compat::unicode::UtfCheck check = compat::unicode::CheckUtf16(text.data(), text.size());
    ThrowSqlException(std::string(subject) + " is not UTF-16 (" + compat::unicode::UtfErrorText(check.error) +
                          " at unit " + std::to_string(check.offset + 1) +
                          "): every surrogate of a wide text comes with its other half.",
                      "22021");
}

// For text without a subject to name: a failure gives HY000 and the kind of error, without its
// position.
std::string Utf16ToUtf8(std::u16string_view text) {
    std::string result;
    const compat::unicode::UtfError error = compat::unicode::Utf16ToUtf8(text.data(), text.size(), result);
    if (error != compat::unicode::UtfError::kNone) ThrowGeneralError(compat::unicode::UtfErrorText(error));
    return result;
}

std::string Base64DecodeString(const std::string& text) {
    const Zuro::Utils::ByteBuffer bytes = Zuro::Utils::Base64::Base64().Decode(text);
    // An empty result returns before the buffer's data pointer is used.
    if (bytes.GetLength() == 0) return {};
    // The length is passed along, since decoded bytes may contain zeros.
    return std::string(reinterpret_cast<const char*>(bytes.GetUnderlyingData()), bytes.GetLength());
}

std::string Base64EncodeString(const std::string& bytes) {
    const Zuro::Utils::ByteBuffer buffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return Zuro::Utils::Base64::Base64().Encode(buffer);
}
