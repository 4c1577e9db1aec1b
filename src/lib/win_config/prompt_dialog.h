#pragma once

#include <sql.h>

class ConnectionSettings;

namespace compat::dialog {
class FrontEnd;
}

// Asks the user, through the main data-source dialog, for the settings a connect still lacks: again and
// again on a copy of the settings until the user cancels or nothing required is missing, at most ten
// times. SQL_SUCCESS once complete (the settings then hold what the user confirmed), SQL_NO_DATA when the
// user cancelled (the settings unchanged). When no dialog can be shown (no window, no terminal) or the
// attempts run out, IM008 naming the keys still missing.
SQLRETURN HandleDialogWithUser(SQLHWND window, ConnectionSettings& settings, compat::dialog::FrontEnd& front_end);
// The same on the process's controlling terminal.
SQLRETURN HandleDialogWithUser(SQLHWND window, ConnectionSettings& settings);
