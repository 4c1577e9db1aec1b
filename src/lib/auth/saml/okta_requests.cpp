#include "src/lib/auth/saml/okta_requests.h"

#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/sign_in_secrets.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

std::string OktaJsonBody(std::initializer_list<std::pair<const char*, std::string>> members) {
    Zuro::Utils::Json::JsonValue body;
    for (const auto& [name, value] : members) body.WithString(name, value);
    return body.View().WriteCompact();
}

namespace {

Zuro::Utils::Json::JsonValue WithTokensHeld(Zuro::Utils::Json::JsonValue answer, SignInSecrets& held) {
    const Zuro::Utils::Json::JsonView view = answer.View();
    for (const char* name : {"stateToken", "sessionToken"}) held.Hold(view.GetString(name));
    return answer;
}

}  // namespace

Zuro::Utils::Json::JsonValue SendOktaJson(IdentityProviderSession& session, SignInSecrets& held, const std::string& url,
                                          const std::string& body, const char* parse_failure,
                                          const char* parse_failure_log, const RefusedKeys& refused_keys) {
    const auto response = session.Send(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_POST, url,
                                                         {{"Accept", "application/json"},
                                                          {"Content-Type", "application/json; charset=utf-8"},
                                                          {"Cache-Control", "no-cache"}},
                                                         body),
                                       refused_keys);
    if (parse_failure == nullptr) return WithTokensHeld(GetResponseBodyAsJsonOrThrow(*response), held);
    Zuro::Utils::Json::JsonValue answer(response->GetResponseBody());
    if (!answer.WasParseSuccessful()) {
        if (parse_failure_log != nullptr) LOG_ERROR("SendOktaJson", parse_failure_log);
        ThrowSqlException(parse_failure, "HY000");
    }
    return WithTokensHeld(std::move(answer), held);
}
