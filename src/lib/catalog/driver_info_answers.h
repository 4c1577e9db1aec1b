#pragma once

#include <sql.h>

class ConnectionSettings;
struct InfoRequest;

// Writes one SQLGetInfo answer for a connection with these settings: the fixed answers that do not depend on
// the engine first, then the answers of the connection's resolved engine. An info type nobody answers is
// SqlException HYC00 for features this driver does not offer and HY096 for anything else; the request's
// value is then left as it was.
SQLRETURN PassDriverAndDataSourceInfoToUser(InfoRequest& request, const ConnectionSettings& settings);
