#pragma once

#include <sql.h>

#include <cstdint>
#include <span>
#include <string>

// The refusals that the attribute setters of the handles raise, with their fixed texts: the message,
// ": ", the attribute's ODBC name (or "UNKNOWN"), " (", its identifier, ")".

// The ODBC name of an attribute or descriptor field identifier, or "UNKNOWN".
const char* GetAttributeName(SQLINTEGER attribute);

[[noreturn]] void ThrowAttributeRejection(const std::string& message, const char* sql_state, SQLINTEGER attribute,
                                          SQLRETURN return_code);

// S1118 "Driver does not support asynchronous notification".
[[noreturn]] void RejectAsyncNotification(SQLINTEGER attribute);
// 01S02 "Option value changed", as SQL_SUCCESS_WITH_INFO.
[[noreturn]] void RejectOptionValueChanged(SQLINTEGER attribute);
// HYC00 "Optional feature not implemented".
[[noreturn]] void RejectNotImplemented(SQLINTEGER attribute);
// HYC00 inside the driver-specific range 16384..32767, HY092 "Invalid attribute/option identifier" outside.
[[noreturn]] void RejectAttributeId(SQLINTEGER attribute);

bool IsValueAllowed(uint64_t value, std::span<const uint64_t> allowed);
// HY024 "Invalid attribute value" when the value is not allowed.
void RequireAllowedValue(SQLINTEGER attribute, uint64_t value, std::span<const uint64_t> allowed);
