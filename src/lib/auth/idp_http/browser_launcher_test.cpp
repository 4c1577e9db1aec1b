/*
 * These tests check which addresses get past BrowserLauncher, how the default launcher starts a
 * program and words a failed start, and how the sign-in helpers and the callback server behave.
 * They work on state the whole process shares: the installed launcher and the BROWSER and PATH
 * variables. Each test that changes one of these puts back a usable value at its end, because the
 * tests after it depend on it.
 */
#include "src/lib/auth/idp_http/browser_launcher.h"

#include "src/lib/auth/idp_http/callback_web_server.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Stands in for the browser and keeps the last address it was given, so a test can see what passed
// the check without starting a program.
class RecordingLauncher : public BrowserLauncher {
public:
    std::string opened;

protected:
    void LaunchBrowserImpl(const std::string& address) override { opened = address; }
};

TEST(BrowserLauncher, OnlyHttpsAddressesReachTheLauncher) {
    auto recorder = std::make_shared<RecordingLauncher>();
    BrowserLauncher::SetLauncher(recorder);
    for (const char* address : {"http://idp.example/login", "", "https://idp.example/a b"}) {
        try {
            BrowserLauncher::LaunchBrowser(address);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining addresses are still tried.
            ADD_FAILURE() << "opened " << address;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), std::string("Invalid URI: ") + address);
        }
    }
    EXPECT_EQ(recorder->opened, "");
    // An upper-case scheme counts as https, and the address arrives exactly as given, with no
    // change of case or escaping.
    BrowserLauncher::LaunchBrowser("HTTPS://idp.example/login?a=1&b=2");
    EXPECT_EQ(recorder->opened, "HTTPS://idp.example/login?a=1&b=2");
    // With null installed, the next launch creates a PosixBrowserLauncher. Without this the tests
    // below would only record their address and never start a program.
    BrowserLauncher::SetLauncher(nullptr);
}

TEST(BrowserLauncher, TheBrowserProgramGetsTheAddressAsOneArgumentWithoutAShell) {
    TempDirectory directory;
    const std::string script = directory.File("browser.sh");
    const std::string record = directory.File("argv");
    // The printf format repeats for each argument, so the file shows the count and where each
    // argument ends: one argument A gives "1|A|", while a split one would give "2|A|B|".
    WriteWholeFile(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + "'\n");
    ::chmod(script.c_str(), 0700);
    setenv("BROWSER", script.c_str(), 1);
    // A shell would run the command after ";" and split at "&".
    const std::string address = "https://idp.example/login?a=1&b=$(id);touch%20" + directory.File("ran");
    BrowserLauncher::LaunchBrowser(address);
    // LaunchBrowser returns while the script may still be starting, so the record is polled for up
    // to five seconds; if it never appears, the comparison below fails on an empty text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ReadWholeFile(record).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unsetenv("BROWSER");
    EXPECT_EQ(ReadWholeFile(record), "1|" + address + "|");
    EXPECT_EQ(ReadWholeFile(directory.File("ran")), "");
}

// Without a desktop the program cannot be started: the message gives the system's reason and the way out,
// not a bare error number.
TEST(BrowserLauncher, AProgramThatCannotStartIsNamedWithItsReasonAndTheWayOut) {
    TempDirectory directory;
    const std::string missing = directory.File("missing-browser");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    struct Case {
        const char* browser;  // null: BROWSER unset
        std::string expected;
    };
    const Case cases[] = {
        {missing.c_str(), "Failed to launch browser: cannot start BROWSER=" + missing +
                              ": No such file or directory (error 2). Set BROWSER to a program that opens a web "
                              "page, or unset it to use xdg-open."},
        {nullptr, "Failed to launch browser: cannot start xdg-open: No such file or directory (error 2). Install "
                  "xdg-open (Debian package xdg-utils) on a desktop, or set BROWSER to a program that opens a "
                  "web page."},
    };
    // A PATH that holds no xdg-open, as on a machine without a desktop.
    setenv("PATH", directory.File("empty").c_str(), 1);
    for (const Case& c : cases) {
        if (c.browser != nullptr) {
            setenv("BROWSER", c.browser, 1);
        } else {
            unsetenv("BROWSER");
        }
        try {
            BrowserLauncher::LaunchBrowser("https://idp.example/");
            ADD_FAILURE() << "started " << (c.browser != nullptr ? c.browser : "xdg-open");
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.expected);
        }
    }
    unsetenv("BROWSER");
    setenv("PATH", saved_path.c_str(), 1);
}

TEST(SignInUtilities, StatesAndAzureAssertions) {
    ZuroSdkInitializer sdk;  // the secure random source
    // A state is 16 characters long, all digits or lower-case letters, and two in a row differ.
    const std::string first = GenerateState();
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_NE(GenerateState(), first);

    // The URL-safe characters "-" and "_" become "+" and "/", and "=" pads the text to a multiple
    // of four: 22 characters here, so two are added to make 24. The next two inputs need no
    // padding once "&#x3d;" has been turned into "=".
    EXPECT_EQ(FixAzureEncodedAssertion("abc-def_ghijklmnopqrst"), "abc+def/ghijklmnopqrst==");
    EXPECT_EQ(FixAzureEncodedAssertion("ab&#x3d;&#x3d;"), "ab==");
    EXPECT_EQ(FixAzureEncodedAssertion("abcd"), "abcd");
    EXPECT_EQ(WrapAzureSamlAssertion(""),
              "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\"><samlp:Status>"
              "<samlp:StatusCode Value=\"urn:oasis:names:tc:SAML:2.0:status:Success\"/></samlp:Status>"
              "</samlp:Response>");

    // Port "0" lets the system pick a free one, so the test cannot clash with a port in use.
    WEBServer server("s", "0", "2");
    server.LaunchServer();
    // The listener binds on its own thread, so IsListening may still be false right after
    // LaunchServer.
    WaitForServer(server);
    EXPECT_TRUE(server.IsListening());
}

}  // namespace
