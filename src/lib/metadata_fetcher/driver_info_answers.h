#pragma once

#include <sql.h>

class ConnectionSettings;
struct InfoRequest;

// Writes one SQLGetInfo answer for a connection with these settings. The answers that do not depend on
// the engine are fixed; this build knows the driver's ODBC version and the DBMS name, and refuses every
// other info type as an optional feature.
SQLRETURN PassDriverAndDataSourceInfoToUser(InfoRequest& request, const ConnectionSettings& settings);
