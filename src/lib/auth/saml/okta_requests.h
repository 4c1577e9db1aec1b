#pragma once

#include "src/lib/auth/idp_http/identity_provider_http.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

class IdentityProviderSession;
class SignInSecrets;

namespace Zuro::Utils::Json {
class JsonValue;
}  // namespace Zuro::Utils::Json

// The JSON exchanges of the Okta sign-in.

// A compact JSON object of the members in the order given, every value a JSON string (a state token or
// passcode that reads as a number or holds JSON text still travels as the text it is). The body is the only
// copy of the values it makes; SendOktaJson wipes it once sent.
std::string OktaJsonBody(std::initializer_list<std::pair<const char*, std::string_view>> members);
// POSTs the body to the address with Okta's JSON headers and returns the answer parsed; HY000 with
// `parse_failure` when it is not JSON (after the ERROR line `parse_failure_log`, when one is given), or with
// the parser's own message when `parse_failure` is null. HTTP failures as IdentityProviderSession::Send
// reports them, a refusal naming the keys `refused_keys` reads from it. The answer's state token and session
// token go to `held` before anything else reads them: the state token carries the half-finished sign-in (the
// password already taken) and a later step's refusal may quote it. The body (a password, a passcode) is
// wiped once sent.
Zuro::Utils::Json::JsonValue SendOktaJson(IdentityProviderSession& session, SignInSecrets& held, const std::string& url,
                                          std::string body, const char* parse_failure,
                                          const char* parse_failure_log = nullptr,
                                          const RefusedKeys& refused_keys = {});
