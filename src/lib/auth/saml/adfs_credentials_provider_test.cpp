/*
 * Drives the form road with scripted answers and checks both the assertion and the function names
 * that the trace log records. A helper picks those names out of the captured log text.
 */
#include "src/lib/auth/saml/adfs_credentials_provider.h"

#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The functions whose entry the trace log marks, in order: a line at TRACE naming the function and nothing else.
std::vector<std::string> EntryLines(const std::string& log) {
    std::vector<std::string> functions;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": TRACE: ") == std::string::npos) continue;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // An entry mark has no message, so its trimmed line ends in a colon. From "...: TRACE:
        // FormBasedAuthentication: " the code keeps "FormBasedAuthentication", the part after the
        // last ": ".
        if (line.empty() || line.back() != ':') continue;
        line.pop_back();
        functions.push_back(line.substr(line.rfind(": ") + 2));
    }
    return functions;
}

TEST(AdfsSignIn, TheTraceLogMarksTheEntryOfEachStepOfTheFormRoad) {
    ZuroSdkInitializer sdk;
    ConnectionSettings settings;
    settings.Set("idp_host", "adfs.test");
    settings.Set("idp_port", "443");
    settings.Set("UID", "user");
    settings.Set("PWD", "secret");
    // The answers are used in order: the sign-in page whose form gives the address to post to,
    // then the reply that carries the assertion.
    ScriptedHttpAnswers adfs({{200, "text/html", R"(<form method="post" action="/adfs/ls/sign-in">)"},
                              {200, "text/html", R"(<input name="SAMLResponse" value="PHNhbWw+" />)"}});
    // Must start before the provider is built, since the constructor and its validation write two
    // of the expected marks.
    LogCapture log(Logger::TRACE);
    AdfsCredentialsProvider provider(settings);
    EXPECT_EQ(provider.GetSamlAssertion(), "PHNhbWw+");
    const std::vector<std::string> entries = EntryLines(log.Text());
    // Only the presence of each mark is checked, not the order.
    for (const char* function : {"AdfsCredentialsProvider", "ValidateConnectionParameters", "FormBasedAuthentication"}) {
        EXPECT_NE(std::find(entries.begin(), entries.end(), function), entries.end()) << function;
    }
}

}  // namespace
