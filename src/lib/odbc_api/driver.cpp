#include "src/lib/odbc_api/driver.h"

#include "src/lib/auth/saml/passcode_prompt.h"
#include "src/lib/connection_settings/driver_logging_settings.h"
#include "src/lib/odbc_handles/connect_dependencies.h"
#include "src/lib/win_config/passcode_dialog.h"
#include "src/lib/win_config/prompt_dialog.h"

#include <exception>

namespace {

// A real connect prompts with the data-source dialogs. Installed when the library is loaded, before any
// connect can run; the test build's scripted connect takes its prompt from the same place.
const bool kConnectPromptInstalled = [] {
    InstallConnectPrompt(
        [](SQLHWND window, ConnectionSettings& settings) { return HandleDialogWithUser(window, settings); });
    return true;
}();

// A multi-factor sign-in asks for its one-time passcode on the controlling terminal.
const bool kPasscodePromptInstalled = [] {
    InstallPasscodePrompt([] { return GetPasscodeFromDialog(); });
    return true;
}();

}  // namespace

// Nothing here may throw: a log that cannot be set up stays off.
Driver::Driver() noexcept {
    // The registry (and, before it, the log) is built first, so that both outlive the driver.
    static_cast<void>(HandleRegistry::Instance());
    try {
        LoadDriverWideLogSettings();
    } catch (const std::exception& error) {
        Logger::ReportLoggerFailure(error.what());
    } catch (...) {
        Logger::ReportLoggerFailure(nullptr);
    }
}
