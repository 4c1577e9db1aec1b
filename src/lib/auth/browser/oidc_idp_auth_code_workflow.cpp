/*
 * Signs the user in at an OpenID Connect provider and turns the provider's token answer into a
 * TokenCacheEntry. FetchToken first gets a code and its PKCE verifier through the browser and a
 * local callback server, then posts both to the token endpoint; RefreshToken skips the browser and
 * posts a refresh token. Both end in SendTokenRequest, which accepts an answer only with a
 * non-empty ID token, and in EntryFor, which dates the entry. The network steps run inside
 * RunIdentityProviderStep, so a failure names the step and its endpoint. The secrets of the
 * current call are kept in held_, which each call empties first.
 */
#include "src/lib/auth/browser/oidc_idp_auth_code_workflow.h"

#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/id_token_expiry.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/idp_http/browser_launcher.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/idp_http/callback_web_server.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/auth/base/jwt_token_util.h"
#include "src/lib/auth/browser/pkce.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"


namespace {


std::string SettingOr(const ConnectionSettings& settings, const char* key, const char* fallback) {
    return settings.IsUnset(key) ? fallback : settings.GetAsString(key);
}

// The authorization request and the token request must carry the same redirect URI, or the
// provider refuses the code; building it here from the port keeps the two equal.
std::string RedirectUri(const std::string& port) {
    return "http://localhost:" + port + "/lumara";
}

// Keys as they are, values percent-encoded, in the order of the keys.
std::string EncodedPairs(const std::map<std::string, std::string>& pairs) {
    std::string text;
    for (const auto& [key, value] : pairs) {
        // An empty text marks the first pair, which gets no separator. Encoding keeps a value from
        // breaking the form: {"code": "a&b", "grant_type": "x"} becomes code=a%26b&grant_type=x,
        // where a bare & would begin another pair.
        text += (text.empty() ? "" : "&") + key + "=" + Zuro::Utils::StringUtils::URLEncode(value);
    }
    return text;
}

std::shared_ptr<TokenCacheEntry> EntryFor(const std::string& id_token, const std::string& refresh_token) {
    // The expiry comes from the token's own "exp" claim and is read before an entry exists, so a
    // token without a usable expiry fails the sign-in instead of yielding an undated entry. The
    // label appears in that failure's text.
    const int64_t seconds = IdTokenExpiry(id_token, "IdP id token");
    auto entry = std::make_shared<TokenCacheEntry>();
    entry->token = id_token;
    entry->refreshToken = refresh_token;
    entry->expiration = TimePointFromEpochSeconds(seconds);
    return entry;
}

}  // namespace

// Only a reference to the settings is kept, so they must outlive the workflow.
OidcIdpAuthCodeWorkflow::OidcIdpAuthCodeWorkflow(const ConnectionSettings& settings, const std::string& well_known_url)
    : settings_(settings), configuration_(well_known_url, settings) {}

std::shared_ptr<TokenCacheEntry> OidcIdpAuthCodeWorkflow::FetchToken() {
    LOG_DEBUG("FetchToken", "Getting auth code from IdP through browser");
    const std::string client_id = settings_.GetAsString("client_id");
    const std::string client_secret = settings_.GetAsString("client_secret");
    const std::string port = SettingOr(settings_, "listen_port", "7890");
    // Drops what an earlier call left before this sign-in adds its own secrets.
    held_.Release();
    // The same port must reach RedirectUri again below, so it is read once and passed on.
    const auto [code, verifier] = GetAuthCodeFromIdP(client_id, port);
    held_.Hold(code);
    held_.Hold(verifier);
    LOG_DEBUG("FetchToken", "Sending auth code and getting id token from IdP");
    LOG_DEBUG("ExchangeAuthCodeForIdTokenFromIdP", "Fetching id token from IdP");
    // The verifier lets the provider check that this request comes from whoever began the sign-in:
    // its SHA-256 must match the challenge sent with the browser.
    std::map<std::string, std::string> fields{{"client_id", client_id},
                                              {"code", code},
                                              {"code_verifier", verifier},
                                              {"grant_type", std::string(SignInConstants::kAuthorizationCodeGrantType)},
                                              {"redirect_uri", RedirectUri(port)}};
    // A client registered without a secret sends no client_secret field at all, rather than an
    // empty one.
    if (!client_secret.empty()) fields.emplace("client_secret", client_secret);
    const std::string token_endpoint = configuration_.GetTokenEndpoint();
    return RunIdentityProviderStep(StepAt("OIDC token request", token_endpoint), [&] {
        const auto [id_token, refresh_token] = SendTokenRequest(token_endpoint, fields);
        held_.Hold(id_token);
        held_.Hold(refresh_token);
        LOG_DEBUG("ExchangeAuthCodeForIdTokenFromIdP", "Successfully obtained ID token from IdP");
        return EntryFor(id_token, refresh_token);
    });
}

std::shared_ptr<TokenCacheEntry> OidcIdpAuthCodeWorkflow::RefreshToken(const std::string& refresh_token) {
    LOG_DEBUG("RefreshToken", "Refreshing IdP id Token");
    held_.Release();
    held_.Hold(refresh_token);
    const std::string client_id = settings_.GetAsString("client_id");
    const std::string client_secret = settings_.GetAsString("client_secret");
    std::map<std::string, std::string> fields{{"client_id", client_id},
                                              {"grant_type", std::string(SignInConstants::kRefreshTokenGrantType)},
                                              {"refresh_token", refresh_token}};
    if (!client_secret.empty()) fields.emplace("client_secret", client_secret);
    const std::string token_endpoint = configuration_.GetTokenEndpoint();
    return RunIdentityProviderStep(StepAt("OIDC token refresh", token_endpoint), [&] {
        const auto [id_token, new_refresh_token] = SendTokenRequest(token_endpoint, fields);
        held_.Hold(id_token);
        held_.Hold(new_refresh_token);
        // The refreshed token is checked against client_id before an entry is made from it, so a
        // token that fails the check never reaches the caller.
        if (!JwtTokenUtil::ValidateJwtToken(id_token, client_id)) {
            ThrowSqlException("Invalid IdP id token received from refresh", "HY000");
        }
        LOG_DEBUG("RefreshToken", "Successfully refreshed IdP token");
        return EntryFor(id_token, new_refresh_token);
    });
}

// Wraps the whole browser round trip in one step, so that a timeout or a missing code is reported
// with the authorization endpoint.
std::pair<std::string, std::string> OidcIdpAuthCodeWorkflow::GetAuthCodeFromIdP(const std::string& client_id,
                                                                                 const std::string& port) {
    const std::string endpoint = configuration_.GetAuthorizationEndpoint();
    return RunIdentityProviderStep(StepAt("OIDC authorization", endpoint),
                                   [&] { return AuthorizeInBrowser(endpoint, client_id, port); });
}

std::pair<std::string, std::string> OidcIdpAuthCodeWorkflow::AuthorizeInBrowser(const std::string& endpoint,
                                                                                 const std::string& client_id,
                                                                                 const std::string& port) {
    // Log lines carry the name of the calling method, not of this one.
    constexpr const char* kFunction = "GetAuthCodeFromIdP";
    LOG_INFO(kFunction, lumara::log_part::Concat("Fetching authorization code with endpoint: ", endpoint));
    std::string state;
    std::string verifier;
    std::string challenge;
    try {
        state = GenerateState();
        verifier = GenerateCodeVerifier();
        // Only the challenge goes into the browser's address; the verifier stays in the process
        // until the token request.
        challenge = GenerateCodeChallenge(verifier);
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction, lumara::log_part::Concat("Failed to generate PKCE parameters: ", error.what()));
        // The cause is written to the log alone; the caller gets this fixed text.
        ThrowSqlException("Failed to generate PKCE parameters", "HY000");
    }
    LOG_DEBUG(kFunction, "Successfully generated PKCE parameters");
    // Without the setting the wait is 120 seconds. A value that does not begin with a number makes
    // std::stoi throw, before any server or browser has started.
    const SignInWait wait(std::chrono::seconds(std::stoi(SettingOr(settings_, "IdpResponseTimeout", "120"))),
                          "the browser sign-in");
    // The limit is taken back from the wait object, so the server, the log lines and the wait all
    // speak of the same number.
    const std::string timeout = std::to_string(wait.LimitSeconds());
    // The server gets the same state that goes into the address below, which ties the browser's
    // return to this sign-in.
    WEBServer server(state, port, timeout, wait.LoginTimeoutMessage());
    LOG_DEBUG(kFunction, lumara::log_part::Concat("Starting local callback server on port ", port, " with ", timeout,
                                                  "s timeout"));
    server.LaunchServer();
    // The browser may be sent back at once if the user already has a session at the provider, so
    // the port must be listening before the address is opened.
    WaitForServer(server);
    LOG_INFO(kFunction, "Local callback server ready to receive authorization response");
    const std::string scope = settings_.IsUnset("Scope") ? std::string(SignInConstants::kOidcIdpScopes)
                                                        : settings_.GetAsString("Scope");
    // The pairs pass through a map and so appear sorted by key, whatever order they are listed in
    // here.
    const std::string url = endpoint + "?" +
                            EncodedPairs({{"client_id", client_id},
                                          {"code_challenge", challenge},
                                          {"code_challenge_method", "S256"},
                                          {"redirect_uri", RedirectUri(port)},
                                          {"response_type", "code"},
                                          {"scope", scope},
                                          {"state", state}});
    LOG_INFO(kFunction, "Launching browser for user authentication");
    BrowserLauncher::LaunchBrowser(url);
    // Blocks until the callback server has finished; the timeout flag and the code are read only
    // after that.
    server.Join();
    if (server.IsTimeout()) {
        // Goes first because it may throw the login timeout's own failure; when it returns, the
        // general timeout below is raised.
        wait.ThrowIfLoginTimeout();
        LOG_ERROR(kFunction, lumara::log_part::Concat("Authorization timeout after ", timeout, "s"));
        ThrowSqlException("Authentication timeout. " + server.WaitSummary(), "HY000");
    }
    LOG_INFO(kFunction, "User authentication completed successfully");
    std::string code = server.GetCode();
    // The server can finish in time and still hold no code, so this case is told apart from the
    // timeout.
    if (code.empty()) {
        LOG_ERROR(kFunction, "Authorization failed: No authorization code received from IdP");
        ThrowSqlException("Authorization failed: No authorization code received from IdP", "HY000");
    }
    LOG_INFO(kFunction, "Authorization code obtained successfully from IdP");
    return {std::move(code), verifier};
}

// Posts the fields as a form and returns the ID token and refresh token. Each failure leaves as an
// SqlException: a failed send, a status other than 200, or an answer without a usable ID token.
std::pair<std::string, std::string> OidcIdpAuthCodeWorkflow::SendTokenRequest(
    const std::string& token_endpoint, const std::map<std::string, std::string>& fields) {
    const std::string body = EncodedPairs(fields);
    IdentityProviderSession session(settings_);
    std::shared_ptr<Zuro::Http::HttpResponse> response;
    try {
        // A refused grant is the code or refresh token, which is no setting; anything else the client's own.
        response = session.Send(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_POST, token_endpoint,
                                                 {{"Content-Type", "application/x-www-form-urlencoded"}}, body),
                                [](const std::string& refusal) {
                                    return OAuthErrorOf(refusal) == "invalid_grant"
                                               ? std::string()
                                               : std::string("client_id and client_secret");
                                });
    } catch (const SqlException& failure) {
        // The reason (no answer, a TLS refusal, a refused client) follows the text, which alone would not tell;
        // a refused client keeps the SQLSTATE of a refused sign-in.
        ThrowSqlException(std::string("Token request failed: ") + failure.what(), failure.GetSqlState());
    } catch (const std::exception& failure) {
        // Other exceptions bring no SQLSTATE of their own, so they get the general HY000.
        ThrowSqlException(std::string("Token request failed: ") + failure.what(), "HY000");
    }
    // Exactly 200 is required; another success status such as 204 fails as well.
    if (static_cast<int>(response->GetResponseCode()) != 200) ThrowSqlException("Token request failed", "HY000");
    const Zuro::Utils::Json::JsonValue answer(response->GetResponseBody());
    // An ID token that is empty or no text is no token either: read on, it would fail as a malformed JWT.
    if (!answer.WasParseSuccessful() || !answer.View().ValueExists("id_token") ||
        !answer.View().GetObject("id_token").IsString() || answer.View().GetString("id_token").empty()) {
        // An answer of [] and one of {"id_token": 7} both end here.
        ThrowSqlException("Invalid token response", "HY000");
    }
    return {answer.View().GetString("id_token"), answer.View().GetString("refresh_token")};
}
