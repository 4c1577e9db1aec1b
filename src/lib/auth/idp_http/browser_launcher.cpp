#include "src/lib/auth/idp_http/browser_launcher.h"

#include "src/lib/connection_settings/endpoint_overrides.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::mutex launcher_mutex;
// Never destroyed: a sign-in still under way as the process exits opens the browser through it.
std::shared_ptr<BrowserLauncher>& installed_launcher = *new std::shared_ptr<BrowserLauncher>;

std::shared_ptr<BrowserLauncher> CurrentLauncher() {
    std::lock_guard<std::mutex> lock(launcher_mutex);
    if (!installed_launcher) installed_launcher = std::make_shared<PosixBrowserLauncher>();
    return installed_launcher;
}

// A user without a desktop meets this first: the system's reason, and what would open the page instead.
std::string LaunchFailureMessage(bool named_by_browser_variable, const std::string& program, int error) {
    char reason_buffer[256];
    const std::string reason = ::strerror_r(error, reason_buffer, sizeof reason_buffer);
    const std::string failure = "Failed to launch browser: cannot start " +
                                (named_by_browser_variable ? "BROWSER=" + program : program) + ": " + reason +
                                " (error " + std::to_string(error) + "). ";
    if (named_by_browser_variable) {
        return failure + "Set BROWSER to a program that opens a web page, or unset it to use xdg-open.";
    }
    return failure + "Install xdg-open (Debian package xdg-utils) on a desktop, or set BROWSER to a program "
                     "that opens a web page.";
}

}  // namespace

void BrowserLauncher::LaunchBrowser(const std::string& address) {
    if (!IsValidHttpsURL(address)) {
        LOG_ERROR("BrowserLauncher::LaunchBrowser", lumara::log_part::Concat("Invalid URI: ", address));
        throw std::invalid_argument("Invalid URI: " + address);
    }
    CurrentLauncher()->LaunchBrowserImpl(address);
}

void BrowserLauncher::SetLauncher(std::shared_ptr<BrowserLauncher> launcher) {
    std::lock_guard<std::mutex> lock(launcher_mutex);
    installed_launcher = std::move(launcher);
}

void PosixBrowserLauncher::LaunchBrowserImpl(const std::string& address) {
    const char* browser = std::getenv("BROWSER");
    const std::string program = browser != nullptr && *browser != '\0' ? browser : "xdg-open";
    std::string argument = address;
    char* argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
    // The browser gets a session of its own: an application at a terminal may end (and its terminal hang up)
    // right after the sign-in, while the page it opened (a factor's QR code) is still in use.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        LOG_ERROR("PosixBrowserLauncher::LaunchBrowserImpl",
                  lumara::log_part::Concat("Failed to start ", program, " to launch browser with error code: ", error));
        ThrowSqlException(LaunchFailureMessage(browser != nullptr && *browser != '\0', program, error), "HY000");
    }
    // The browser outlives the call; its exit is collected in the background so it leaves no zombie.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
}
