#pragma once

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Fixed answers about ODBC SQL and C type codes: names, default C types, buffer lengths, the sizes ODBC
// asks for of a column given its SQL type and the engine's type text, and the defaults a descriptor record
// takes when its type is set. Unknown codes are std::runtime_error, which the caller's handler reports.
//
// The length arguments come from the caller: `length` is the declared length or precision, `complex_length`
// the length of complex types, `binary_length` that of variable binary types, `string_length` that of the
// engine's unbounded string type.

const std::string& GetSqlTypeName(SQLSMALLINT sql_type);
SQLSMALLINT GetDefaultCTypeFromSqlType(SQLSMALLINT sql_type);
// The bytes one value of a fixed-length C type takes, which is also the step between the elements of a
// column-wise array of it; 0 for the character and binary types, SQL_C_DEFAULT and codes that name no C type.
// Every reader and writer of an application's buffers sizes its elements by this one rule.
SQLLEN FixedSizeOfCType(SQLSMALLINT c_type) noexcept;
// The octet length a buffer of the C type has: FixedSizeOfCType for a fixed-length type, else the given
// length; none for a code that names no C type.
std::optional<int64_t> FindBufferLengthForCType(SQLSMALLINT c_type, int64_t length) noexcept;
// As FindBufferLengthForCType; a code that names no C type throws "Unknown data type!".
int64_t GetBufferLengthForCType(SQLSMALLINT c_type, int64_t length);
int32_t GetIntegralPrecision(SQLSMALLINT sql_type);
int32_t GetDateTimeIntervalCode(SQLSMALLINT sql_type);
// The narrow and wide character types.
bool IsCharacterSqlType(SQLSMALLINT sql_type) noexcept;
// Character and binary types: the ones whose values have a length and can be read or sent in pieces.
bool IsCharacterOrBinarySqlType(SQLSMALLINT sql_type) noexcept;

int64_t GetColumnSizeForType(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                             int64_t binary_length);
int64_t GetDisplaySizeForType(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                              int64_t binary_length);
int64_t GetOctetLengthForType(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                              int64_t binary_length);
int64_t GetTypeInfoColumnSize(SQLSMALLINT sql_type, std::string_view type_text, int64_t length, int64_t complex_length,
                              int64_t binary_length);

int64_t GetCharacterTypeLength(std::string_view type_text, int64_t string_length, int64_t complex_length);
bool IsComplexTypeName(std::string_view type_text);
bool IsVarcharTypeName(std::string_view type_text);
// 27 or 67 for the engines' zoned time and timestamp texts, else 0.
int64_t GetZonedTemporalLength(SQLSMALLINT sql_type, std::string_view type_text);

SQLSMALLINT GetDescriptorPrecision(SQLSMALLINT sql_type, int64_t value);

int32_t GetDefaultLengthForType(SQLSMALLINT sql_type);
int32_t GetDefaultPrecisionForType(SQLSMALLINT sql_type);
int32_t GetDefaultColumnSizeForType(SQLSMALLINT sql_type);
int32_t GetDefaultDescriptorPrecision(SQLSMALLINT sql_type);
int32_t GetDefaultOctetLengthForType(SQLSMALLINT sql_type);
