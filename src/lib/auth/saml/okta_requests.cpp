/*
 * Builds the JSON bodies of the Okta sign-in and carries out its POST requests. OktaJsonBody
 * writes the values into one text, which the caller hands over to SendOktaJson; that function
 * sends it, wipes it, parses the answer and registers the answer's tokens as secrets before
 * returning it.
 */
#include "src/lib/auth/saml/okta_requests.h"

#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/sign_in_secrets.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <string_view>

namespace {

// Appends `text` as a JSON string: the quotation mark, the reverse solidus and the control characters
// escaped, every other byte as it is (UTF-8 travels unchanged).
void AppendJsonString(std::string& json, std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    json += '"';
    for (const char byte : text) {
        // Where char is signed, the bytes of a UTF-8 character are negative and would pass for
        // control characters in the test below.
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += byte;
        } else if (c < 0x20) {
            json += "\\u00";
            json += kDigits[c >> 4];
            json += kDigits[c & 0x0F];
        } else {
            json += byte;
        }
    }
    json += '"';
}

}  // namespace

std::string OktaJsonBody(std::initializer_list<std::pair<const char*, std::string_view>> members) {
    // Written straight into one text, grown once: the values are a password or a passcode, and the caller,
    // which wipes the body, holds the only copy.
    std::size_t most = 2;
    // An upper bound, so the text never moves and leaves a partial copy behind. An escaped byte
    // takes at most six characters; the other six are four quotation marks, a colon and a comma.
    // For passCode "123456" it reserves 2 + 8 + 36 + 6 = 52, and 21 are used. Names are counted
    // unescaped, so they must contain nothing that needs escaping.
    for (const auto& [name, value] : members) most += std::char_traits<char>::length(name) + 6 * value.size() + 6;
    std::string body;
    body.reserve(most);
    body += '{';
    for (const auto& [name, value] : members) {
        // Only the opening brace is there before the first member, so a size above 1 means that a
        // comma is due.
        if (body.size() > 1) body += ',';
        AppendJsonString(body, name);
        body += ':';
        AppendJsonString(body, value);
    }
    body += '}';
    return body;
}

namespace {

// Takes the answer over, registers both tokens with `held` and hands the same answer back, so no
// return path of SendOktaJson can skip the registration.
Zuro::Utils::Json::JsonValue WithTokensHeld(Zuro::Utils::Json::JsonValue answer, SignInSecrets& held) {
    const Zuro::Utils::Json::JsonView view = answer.View();
    for (const char* name : {"stateToken", "sessionToken"}) held.Hold(view.GetString(name));
    return answer;
}

}  // namespace

Zuro::Utils::Json::JsonValue SendOktaJson(IdentityProviderSession& session, SignInSecrets& held, const std::string& url,
                                          std::string body, const char* parse_failure,
                                          const char* parse_failure_log, const RefusedKeys& refused_keys) {
    // The body is this function's own parameter, so it is wiped on every way out, including a
    // throw from Send.
    const WipedAtExit<std::string> wiped_body(body);
    const auto response = session.Send(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_POST, url,
                                                         {{"Accept", "application/json"},
                                                          {"Content-Type", "application/json; charset=utf-8"},
                                                          {"Cache-Control", "no-cache"}},
                                                         body),
                                       refused_keys);
    // Null selects the helper that throws with the parser's message; otherwise the parse is
    // checked here, so that the caller's text is used.
    if (parse_failure == nullptr) return WithTokensHeld(GetResponseBodyAsJsonOrThrow(*response), held);
    Zuro::Utils::Json::JsonValue answer(response->GetResponseBody());
    if (!answer.WasParseSuccessful()) {
        if (parse_failure_log != nullptr) LOG_ERROR("SendOktaJson", parse_failure_log);
        ThrowSqlException(parse_failure, "HY000");
    }
    return WithTokensHeld(std::move(answer), held);
}
