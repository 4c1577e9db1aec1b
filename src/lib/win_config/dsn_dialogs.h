#pragma once

#include "compat/dialog/form.h"

#include <string>
#include <vector>

struct DsnDialogContext;

// The data-source dialogs, each run modally through the front end on the request's context. Each answers
// how it ended; only OK changes the context's settings.

// How the main dialog opens: asking each field, or (after the user was just asked for what a connect
// lacks) showing the fields and going to the buttons.
enum class MainDialogOpening { kAskEachField, kAtTheButtons };

// The main dialog: the general settings, and the buttons that open the option dialogs and the test.
compat::dialog::Result ShowMainDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context,
                                      MainDialogOpening opening = MainDialogOpening::kAskEachField);

// Caption of the main dialog.
inline constexpr const char* kMainDialogCaption = "Velarin Lumara ODBC Configuration";

// Why the installer refuses a data-source name, with the rule a name must follow.
std::string InvalidDsnNameMessage(const std::string& name);

// Asks for the keys a connect still lacks, each in the field that edits it, and stores what the user gave
// on OK; kCannotCreate when none of the keys has a field.
compat::dialog::Result ShowMissingSettingsDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context,
                                                 const std::vector<std::string>& keys);

// Caption of the page that asks for the keys a connect lacks.
inline constexpr const char* kMissingSettingsCaption = "Settings the connection still needs";

compat::dialog::Result ShowAuthDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowAdvancedDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowLoggingDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowEndpointDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
compat::dialog::Result ShowProxyDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
// Connects with a copy of the settings and shows the outcome; changes nothing.
compat::dialog::Result ShowTestDialog(compat::dialog::FrontEnd& front_end, DsnDialogContext& context);
