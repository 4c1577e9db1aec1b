#pragma once

#include <memory>
#include <string>

// Opens the system browser on a sign-in address. The address must be an https URL (checked first); the
// launcher in use opens it. The default one starts $BROWSER, else xdg-open, with the address as its one
// argument and no shell between, and does not wait for the browser.
class BrowserLauncher {
public:
    virtual ~BrowserLauncher() = default;

    // Throws std::invalid_argument "Invalid URI: <address>" for an address that is not https, and
    // an SqlException (HY000) when the browser cannot be started.
    static void LaunchBrowser(const std::string& address);

    // Replaces the process-wide launcher (a test that plays the browser); null restores the default one.
    static void SetLauncher(std::shared_ptr<BrowserLauncher> launcher);

protected:
    virtual void LaunchBrowserImpl(const std::string& address) = 0;
};

// The default launcher: posix_spawnp of $BROWSER (when set and not empty) or xdg-open, in a session of its own.
class PosixBrowserLauncher : public BrowserLauncher {
protected:
    void LaunchBrowserImpl(const std::string& address) override;
};
