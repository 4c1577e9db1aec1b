#pragma once

#include <sql.h>

#include <cstdint>
#include <string>

// What the three connect functions hand to Connection::EstablishConnection.
struct ConnectRequest {
    enum Kind : int32_t { kConnect = 0, kDriverConnect = 1, kBrowseConnect = 2 };

    int32_t kind = kConnect;
    std::string connection_string;
    SQLUSMALLINT driver_completion = 0;
    SQLHWND window_handle = nullptr;
    // Filled by the connection: the settings in use after a connect, or the keywords still missing.
    std::string completed_connection_string;
};
