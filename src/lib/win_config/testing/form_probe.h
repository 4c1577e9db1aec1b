#pragma once

#include "compat/dialog/form.h"
#include "src/lib/win_config/dialog_layouts.h"

#include <string>

// Reading a running form's state in the tests of the dialogs.

// The main dialog's button that opens the authentication options.
inline constexpr int kAuthButton = 1019;

// A parent window for calls that need one; the dialogs only pass it on.
inline int parent_window_stand_in = 0;
inline void* const kParentWindow = &parent_window_stand_in;

// The control with that number; the test fails (and an empty control is answered) when there is none.
const compat::dialog::Control& ControlOf(const compat::dialog::Form& form, int id);
bool ButtonEnabled(const compat::dialog::Form& form, int id);
// The text of the selected entry of a list, empty when none.
std::string SelectedChoice(const compat::dialog::Form& form, int id);
