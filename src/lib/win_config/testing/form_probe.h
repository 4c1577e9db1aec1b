#pragma once

#include "compat/dialog/form.h"

#include <string>

// Reading a running form's state in the tests of the dialogs.

// The control with that number; the test fails (and an empty control is answered) when there is none.
const compat::dialog::Control& ControlOf(const compat::dialog::Form& form, int id);
bool ButtonEnabled(const compat::dialog::Form& form, int id);
// The text of the selected entry of a list, empty when none.
std::string SelectedChoice(const compat::dialog::Form& form, int id);
