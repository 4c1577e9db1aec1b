// The trace log of one browser sign-in's callback server names each of its operations as the flow calls it.
#include "src/lib/auth/idp_http/callback_web_server.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Whether a TRACE line of the log names the operation.
bool Entered(const std::string& log, const std::string& operation) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": TRACE: ") != std::string::npos && line.find(" " + operation) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(CallbackWebServer, EachOperationOfASignInMarksItsEntryInTheTraceLog) {
    LogCapture log(Logger::TRACE);
    {
        // No browser answers: the server ends after its time-out of one second.
        WEBServer server("state-1", "0", "1");
        server.LaunchServer();
        WaitForServer(server);
        EXPECT_GT(server.GetListenPort(), 0);
        server.Join();
        EXPECT_TRUE(server.IsTimeout());
        EXPECT_EQ(server.GetCode(), "");
        EXPECT_EQ(server.GetSamlResponse(), "");
    }
    const std::string text = log.Text();
    for (const char* operation : {"WEBServer", "LaunchServer", "IsListening", "GetListenPort", "Join", "IsTimeout",
                                  "GetCode", "GetSamlResponse"}) {
        EXPECT_TRUE(Entered(text, operation)) << operation << "\n" << text;
    }
}

}  // namespace
