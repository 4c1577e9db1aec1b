#pragma once

#include <sql.h>

struct ConnectRequest;

// Copies the completed connection string of a connect back to the application (nothing after SQL_ERROR).
// A buffer too small raises 01004 with SQL_NEED_DATA when the connect asked for more data, else with
// SQL_SUCCESS_WITH_INFO; the wide form counts characters and never splits a surrogate pair.
void HandleConnectReturnCode(SQLRETURN result, const ConnectRequest& request, SQLCHAR* buffer,
                             SQLSMALLINT buffer_length, SQLSMALLINT* out_length);
void HandleConnectReturnCode(SQLRETURN result, const ConnectRequest& request, char16_t* buffer,
                             SQLSMALLINT buffer_length, SQLSMALLINT* out_length);
