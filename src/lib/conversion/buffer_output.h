#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>

struct ConversionTarget;

// The rules by which text and bytes are placed in an application buffer: SQLGetData, bound columns and
// the Arrow accessors share them. Every copy throws "HY090" "Invalid string or buffer length" for a
// non-null buffer with a negative length, before anything else. The offset pointer, when given, is the
// piecewise offset: the copy starts there and advances it. Each answers true when the value did not fit.

// UTF-8 text into a SQL_C_CHAR buffer: a NUL always follows the copied bytes (unless the buffer length is
// 0); the length pointer receives the bytes remaining from the offset. A cut fills the buffer, even inside a
// UTF-8 sequence (the next piece goes on with its other bytes). A buffer with room for its terminator alone
// takes no byte and is a cut like any other, as ODBC has it: the offset stays where it was.
bool CopyTextToBuffer(std::string_view text, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length, uint64_t* offset);

// UTF-16 text into a SQL_C_WCHAR buffer; lengths and offsets in bytes. A cut fills the buffer, even between
// the two halves of a surrogate pair (the next piece begins with the second half).
bool CopyWideTextToBuffer(std::u16string_view text, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                          uint64_t* offset);

// UTF-8 text converted to UTF-16, then copied as CopyWideTextToBuffer does.
bool CopyUtf8AsWideToBuffer(std::string_view text, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                            uint64_t* offset);

// Raw bytes into a SQL_C_BINARY buffer, without a terminator.
bool CopyBytesToBuffer(std::string_view bytes, SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length,
                       uint64_t* offset);

// A cut rendering of a value that is not text: "22003" when the integral part of the text did not fit the
// usable buffer, else the warning "01004". Answers 1.
SQLSMALLINT ReportCharTruncation(std::string_view rendered, ConversionTarget& target);
// "22003" when the integral part of the rendering of a value that is not text (all of a date's text, up to the
// fraction of a time's or timestamp's) does not fit the target's buffer.
void ThrowWhenIntegralPartCut(std::string_view rendered, const ConversionTarget& target);

// Throws "HY090" "Invalid string or buffer length".
[[noreturn]] void ThrowInvalidBufferLength(const char* function);
