#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <span>

// What SQLGetFunctions reports: fixed at build time, the same for every connection. One table names every
// ODBC function the library exports; the version script that decides the exports and each SQLGetFunctions
// answer agree with it (the unit and end-to-end tests hold them to it).
namespace lumara::supported_functions {

struct OdbcFunction {
    SQLUSMALLINT id;
    // The ANSI export's name; functions that take or return text also export `name` followed by "W".
    const char* name;
    bool wide_form;
    // False for an export that answers every call with HYC00: listing it would only make applications call it.
    bool reported;
};

// Every exported ODBC function, by id.
std::span<const OdbcFunction> ExportedFunctions() noexcept;

// The answer for one function id.
bool IsSupported(SQLUSMALLINT function_id) noexcept;
// SQL_API_ALL_FUNCTIONS: one SQL_TRUE/SQL_FALSE per ODBC 2 function id below 100.
const std::array<SQLUSMALLINT, 100>& Odbc2Array() noexcept;
// SQL_API_ODBC3_ALL_FUNCTIONS: bit (id mod 16) of word (id div 16).
const std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE>& Odbc3Bitmap() noexcept;

}  // namespace lumara::supported_functions
