#pragma once

#include <sql.h>

#include <initializer_list>
#include <string>
#include <string_view>

// The one way text enters the driver from an ODBC argument and the one way text leaves it into an
// application buffer. Inside the driver every string is UTF-8; UTF-16 appears only at the wide entry points.

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be a 16-bit UTF-16 unit");

inline char16_t* AsUtf16(SQLWCHAR* text) noexcept {
    return reinterpret_cast<char16_t*>(text);
}
inline const char16_t* AsUtf16(const SQLWCHAR* text) noexcept {
    return reinterpret_cast<const char16_t*>(text);
}

// ANSI bytes are taken as they are. A null text is empty; SQL_NTS reads to the first zero; any other length
// of 0 or less is empty.
std::string SqlCharToString(const SQLCHAR* text, SQLINTEGER length);
// UTF-16 units converted to UTF-8, with the same length rules; text that is not UTF-16 is refused with "22021"
// as Utf16TextToUtf8 refuses it, the message beginning with `subject` ("The table name").
std::string SqlWcharToString(const char16_t* text, SQLINTEGER length, std::string_view subject);

// Name and pattern arguments of the catalog functions: a null text means "%". Wide text is refused as
// SqlWcharToString refuses it; `subject` names the argument.
std::string CatalogArgToString(const SQLCHAR* text, SQLSMALLINT length, std::string_view subject);
std::string CatalogArgToString(const char16_t* text, SQLSMALLINT length, std::string_view subject);

// With SQL_ATTR_METADATA_ID on, every listed name argument must be given: HY009 otherwise.
void ValidateCatalogIdentifiers(SQLULEN metadata_id, std::initializer_list<const void*> arguments);

// What a copy into an application buffer did, as bits; 0 when the whole text and its length arrived.
// kTextCut: the buffer (when given) took only part of the text. kLengthCapped: the full length does not fit
// the length type (16 bits hold at most 32767), so the largest length it can hold was reported instead;
// that is truncation to warn about even without a buffer, since the length the application sees is wrong.
inline constexpr int kTextCut = 1;
inline constexpr int kLengthCapped = 2;
// Whether a copy's result must be reported as truncation (01004) for a buffer given or not.
inline bool IsReportedTruncation(int copy_result, const void* buffer) noexcept {
    return (copy_result & kLengthCapped) != 0 || ((copy_result & kTextCut) != 0 && buffer != nullptr);
}

// Copy into an application buffer; the full length goes through the length pointer. Results in the bits
// above; a given buffer with a negative length throws HY090.
template <typename Length, typename LengthPointer>
int CopyStringToBuffer(const std::string& source, SQLCHAR* buffer, Length buffer_length, LengthPointer* length);
// in_characters: the buffer length and the reported length count UTF-16 units, else bytes. A surrogate pair
// is never split.
template <typename Length, typename LengthPointer>
int CopyWideStringToBuffer(const std::u16string& source, char16_t* buffer, Length buffer_length, LengthPointer* length,
                           int in_characters);

// One output target of a text result.
template <typename Length>
struct WriteStringOutput {
    SQLPOINTER buffer;
    Length buffer_length;
    Length* length;
    int in_characters;
    bool wide;

    // SQL_SUCCESS, or the truncation warning 01004 thrown with SQL_SUCCESS_WITH_INFO when a given buffer
    // was too small.
    SQLRETURN operator()(const std::string& source) const;
};

// Narrow text that reaches the service must be UTF-8: the service reads every text as UTF-8 and would store
// or run other bytes altered. Text that is not throws "22021" (character not in repertoire) with a message
// that begins with `subject` ("The statement text", "Parameter 2"), names the first byte that is not, and
// ends with the ways to send it, `more_advice` the last of them when given.
void RequireUtf8Text(std::string_view text, std::string_view subject, std::string_view more_advice = {});

// Wide text that reaches the service must be UTF-16: a surrogate without its other half is no character. The
// text in UTF-8; text that is not UTF-16 throws "22021" as narrow text that is not UTF-8 does, with a message
// that begins with `subject` and names the unit that stands alone.
std::string Utf16TextToUtf8(std::u16string_view text, std::string_view subject);

// UTF-8 to UTF-16 and back; invalid input throws "HY000" with the codec's message.
std::u16string Utf8ToUtf16(std::string_view text);
// Into a caller's buffer, so a loop over many values reuses one allocation.
void Utf8ToUtf16(std::string_view text, std::u16string& out);
std::string Utf16ToUtf8(std::u16string_view text);

// Base64 with the standard alphabet and "=" padding; text the codec refuses decodes to the empty string.
std::string Base64DecodeString(const std::string& text);
std::string Base64EncodeString(const std::string& bytes);
