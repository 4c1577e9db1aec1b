/*
 * Turns Azure AD's token answer into the access token: the status is checked before the body is
 * parsed, and a failure of either is logged and thrown.
 */
#include "src/lib/auth/browser/azure_token_answer.h"

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <istream>

std::string AccessTokenOfAzureTokenAnswer(Zuro::Http::HttpResponseCode status, std::istream& body) {
    constexpr const char* kFunction = "RequestAccessToken";
    if (status != Zuro::Http::HttpResponseCode::OK) {
        LOG_ERROR(kFunction, "[BROWSER_AZURE] Failed to get OK code from request");
        ThrowSqlException("Azure AD request failed. Please check connection parameters (tenant id, client id, etc).",
                          "HY000");
    }
    // Reads the stream to build the document, so the caller's body is consumed once this has run.
    const Zuro::Utils::Json::JsonValue answer(body);
    if (!answer.WasParseSuccessful()) {
        LOG_ERROR(kFunction, "[BROWSER_AZURE] Failed to parse JSON in the response body");
        ThrowSqlException("There was a problem parsing JSON in the response body.", "HY000");
    }
    LOG_DEBUG(kFunction, "[BROWSER_AZURE] Access token received successfully from Azure AD");
    // A missing token is no error at this point; the empty string is left for the caller to test.
    return answer.View().GetString(std::string(SignInConstants::kAccessTokenKey));
}
