#pragma once

#include "compat/dialog/form.h"

struct DsnDialogContext;

// The data-source dialogs, each run modally through the front end on the request's context. Each answers
// how it ended; only OK changes the context's settings.

// The main dialog: the general settings, and the buttons that open the option dialogs and the test.
compat::dialog::Result ShowMainDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);

// Caption of the main dialog.
inline constexpr const char* kMainDialogCaption = "Velarin Lumara ODBC Configuration";

compat::dialog::Result ShowAuthDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowAdvancedDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowLoggingDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowEndpointDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowProxyDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
// Connects with a copy of the settings and shows the outcome; changes nothing.
compat::dialog::Result ShowTestDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
