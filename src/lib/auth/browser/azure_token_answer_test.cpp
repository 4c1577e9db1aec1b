#include "src/lib/auth/browser/azure_token_answer.h"

#include "sdk/core/http/http_types.h"
#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using Zuro::Http::HttpResponseCode;

struct AzureAnswerCase {
    const char* name;
    HttpResponseCode status;
    const char* body;
    // The access token read, or the text of the HY000 error the answer gives.
    const char* token;
    const char* error;
};

// The token the browser flow goes on with, and the errors a bad answer stops it with: a token that is absent
// or not a string reads as none, which the flow reports as a missing access token.
const AzureAnswerCase kAnswers[] = {
    {"token", HttpResponseCode::OK, R"({"token_type": "Bearer", "access_token": "PHNhbWw-"})", "PHNhbWw-", nullptr},
    {"no token", HttpResponseCode::OK, R"({"token_type": "Bearer"})", "", nullptr},
    {"token not a string", HttpResponseCode::OK, R"({"access_token": 7})", "", nullptr},
    {"array, not an object", HttpResponseCode::OK, R"(["access_token"])", "", nullptr},
    {"not JSON", HttpResponseCode::OK, "<html>sign-in</html>", nullptr,
     "There was a problem parsing JSON in the response body."},
    {"empty body", HttpResponseCode::OK, "", nullptr, "There was a problem parsing JSON in the response body."},
    {"accepted, not OK", static_cast<HttpResponseCode>(202), R"({"access_token": "PHNhbWw-"})", nullptr,
     "Azure AD request failed. Please check connection parameters (tenant id, client id, etc)."},
};

TEST(AzureTokenAnswer, ReadsTheAccessTokenOrNamesWhatIsWrong) {
    for (const AzureAnswerCase& answer : kAnswers) {
        SCOPED_TRACE(answer.name);
        std::istringstream body(answer.body);
        if (answer.error == nullptr) {
            EXPECT_EQ(AccessTokenOfAzureTokenAnswer(answer.status, body), answer.token);
            continue;
        }
        try {
            (void)AccessTokenOfAzureTokenAnswer(answer.status, body);
            ADD_FAILURE() << "no error";
        } catch (const SqlException& error) {
            EXPECT_STREQ(error.what(), answer.error);
            EXPECT_EQ(error.GetSqlState(), "HY000");
        }
    }
}

}  // namespace
