#pragma once

#include <functional>
#include <string>

// A multi-factor sign-in asks the user for a one-time passcode. The dialog that asks sits above the sign-in
// code, so the driver's entry layer installs it. The prompt answers the typed code, or the empty text when
// the user cancels.
using PasscodePrompt = std::function<std::string()>;
void InstallPasscodePrompt(PasscodePrompt prompt);

// Asks through the installed prompt; HY000 when none is installed, so that a sign-in never sends a code the
// user was not asked for.
std::string PromptForPasscode();
