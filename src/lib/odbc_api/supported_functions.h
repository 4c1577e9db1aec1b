#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>

// What SQLGetFunctions reports: fixed at build time, the same for every connection.
namespace lumara::supported_functions {

// The answer for one function id.
bool IsSupported(SQLUSMALLINT function_id) noexcept;
// SQL_API_ALL_FUNCTIONS: one SQL_TRUE/SQL_FALSE per ODBC 2 function id below 100.
const std::array<SQLUSMALLINT, 100>& Odbc2Array() noexcept;
// SQL_API_ODBC3_ALL_FUNCTIONS: bit (id mod 16) of word (id div 16).
const std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE>& Odbc3Bitmap() noexcept;

}  // namespace lumara::supported_functions
