#pragma once

#include <string>

namespace compat::dialog {
class FrontEnd;
}

// The one-time passcode a multi-factor sign-in asks for, read with echo off. The empty text when the user
// cancels; HY000 with a message saying why when no dialog can be shown, so that a sign-in never sends an
// empty code the user was not asked for.
std::string GetPasscodeFromDialog(compat::dialog::FrontEnd& front_end);
// The same on the process's controlling terminal.
std::string GetPasscodeFromDialog();
