#pragma once

#include "src/lib/connection_settings/connection_settings.h"

#include <string>

// What every data-source dialog edits. It lives for one request (or one prompting call); the dialogs only
// borrow it.
struct DsnDialogContext {
    // The caller's window; null for a request without one.
    void* parent_window = nullptr;
    // The driver's registered description, empty while prompting for a connection.
    std::string driver_description;
    // The value of DSN before any dialog ran.
    std::string previous_dsn;
    // Every value the dialogs show and edit; starts with the defaults.
    ConnectionSettings settings;
    // Set while prompting for a connection without a data source: the name and description are locked.
    bool dsn_less = false;
};
