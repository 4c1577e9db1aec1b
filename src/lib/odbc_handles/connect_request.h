#pragma once

#include "src/lib/connection_settings/secret_text.h"

#include <sql.h>

#include <cstdint>
#include <string>

// What the three connect functions hand to Connection::EstablishConnection. Both texts may hold the
// password: they are wiped when the request goes.
struct ConnectRequest {
    ConnectRequest() = default;
    ~ConnectRequest() {
        WipeText(connection_string);
        WipeText(completed_connection_string);
    }
    ConnectRequest(ConnectRequest&&) = default;
    ConnectRequest& operator=(ConnectRequest&&) = default;

    enum Kind : int32_t { kConnect = 0, kDriverConnect = 1, kBrowseConnect = 2 };

    int32_t kind = kConnect;
    std::string connection_string;
    SQLUSMALLINT driver_completion = 0;
    SQLHWND window_handle = nullptr;
    // Filled by the connection: the settings in use after a connect, or the keywords still missing.
    std::string completed_connection_string;
};
