/*
 * Signs a user in through the browser with the OIDC authorization code flow and PKCE, and trades
 * the access token for the temporary keys of a role. The constructor settles scopes, addresses and
 * the redirect URI. FetchToken then registers a client, waits for the browser's callback and
 * exchanges the code, while RefreshToken gets a new entry from an earlier one's refresh token
 * without a browser. ObtainCredentials takes the access token of either to the portal. The two SDK
 * clients are built on first use and kept, and held_ masks the values of the current sign-in,
 * which both token paths release before they start.
 */
#include "src/lib/auth/browser/avenor_auth_code_workflow.h"

#include "sdk/clients/avenor-oidc/avenor_oidc_client.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_endpoint_provider.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_requests.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_results.h"
#include "sdk/clients/avenor/avenor_client.h"
#include "sdk/clients/avenor/avenor_requests.h"
#include "sdk/clients/avenor/avenor_results.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/auth/browser/avenor_token_refused.h"
#include "src/lib/auth/browser/pkce.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/idp_http/browser_launcher.h"
#include "src/lib/auth/idp_http/callback_web_server.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/endpoint_overrides.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/client_options.h"

#include <map>

namespace {


std::string SettingOr(const ConnectionSettings& settings, const char* key, const std::string& fallback) {
    return settings.IsUnset(key) ? fallback : settings.GetAsString(key);
}

// The value is appended to `what`, which therefore ends in ": ". Whether the key is set is not
// asked here: the constructor tests the optional overrides first, and the start URL goes through
// unconditionally.
std::string CheckedHttpsUrl(const ConnectionSettings& settings, const char* key, const char* what) {
    const std::string value = settings.GetAsString(key);
    if (!IsValidHttpsURL(value)) ThrowSqlException(std::string(what) + value, "HY000");
    return value;
}

// Order and duplicates are kept, while blank pieces fall away: "a, ,b" gives "a" and "b".
std::vector<std::string> ParseScopeList(const std::string& text) {
    std::vector<std::string> scopes;
    for (const std::string& piece : Zuro::Utils::StringUtils::Split(text, ',')) {
        const std::string scope = Zuro::Utils::StringUtils::Trim(piece.c_str());
        if (!scope.empty()) scopes.push_back(scope);
    }
    return scopes;
}

// A refusal's text names the step that was refused: "<step>: <prefix><the service's message>", the message
// with `secrets` masked (the service may quote the code, the client secret or the token it refused).
template <typename Outcome>
void ThrowOnFailureResponse(const Outcome& outcome, const std::string& step, const std::string& prefix,
                            const ConnectionSecrets& secrets) {
    // Returning means success, so a caller may read the outcome's result after this call and not
    // before it.
    if (outcome.IsSuccess()) return;
    const auto& error = outcome.GetError();
    // Masked once, ahead of both uses: the log line and the exception carry the same text.
    const std::string said = ProviderTextForDiagnostic(error.GetMessage(), secrets);
    LOG_ERROR("ThrowOnFailureResponse", "Error:", static_cast<int>(error.GetErrorType()),
              "Code:", static_cast<int>(error.GetResponseCode()), "Exception:", error.GetExceptionName(),
              "Message:", said);
    throw IdentityProviderStepError(step + ": " + prefix + said, "HY000", SQL_ERROR, 0);
}

// A token answer is read as the step's failure unless it carries an access token: an entry without one
// would pass for a sign-in until the portal refused it, and a refresh that gave none would never fall back
// to the browser.
std::shared_ptr<TokenCacheEntry> EntryOf(const Zuro::AvenorOIDC::Model::CreateTokenResult& result,
                                         const std::string& step, const std::string& prefix,
                                         const std::string& client_id, const std::string& client_secret) {
    if (result.GetAccessToken().empty()) {
        LOG_ERROR("EntryOf", "[AVENOR_AUTH_CODE] The token answer carried no accessToken");
        throw IdentityProviderStepError(step + ": " + prefix + "the answer carried no accessToken", "HY000",
                                        SQL_ERROR, 0);
    }
    auto entry = std::make_shared<TokenCacheEntry>();
    entry->token = result.GetAccessToken();
    entry->refreshToken = result.GetRefreshToken();
    // The answer gives a lifetime in seconds, and the entry keeps a point in time by the local
    // clock: 3600 received at 10:00 becomes 11:00.
    entry->expiration = std::chrono::system_clock::now() + std::chrono::seconds(result.GetExpiresIn());
    // The client's id and secret travel with the tokens because RefreshToken has to present the
    // same client, and with them it needs no new registration.
    entry->clientId = client_id;
    entry->clientSecret = client_secret;
    return entry;
}

// What a role-credentials answer lacks for a signing key ("carried no roleCredentials", "carried no
// accessKeyId", ...), or null when it holds both parts of the key.
const char* MissingRoleCredentials(const Zuro::Avenor::Model::GetRoleCredentialsResult& result) {
    // The presence test comes first, so an answer without the whole block is not reported as one
    // with an empty key id. The session token is not looked at.
    if (!result.RoleCredentialsHasBeenSet()) return "carried no roleCredentials";
    if (result.GetRoleCredentials().GetAccessKeyId().empty()) return "carried no accessKeyId";
    if (result.GetRoleCredentials().GetSecretAccessKey().empty()) return "carried no secretAccessKey";
    return nullptr;
}

// Serves the OIDC client as well as the portal's: they share region, certificate and proxy
// handling and differ in `override_key`.
Zuro::Client::ClientConfiguration PortalConfiguration(const ConnectionSettings& settings, const std::string& region,
                                                     const char* override_key) {
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    // The region of the sign-in settings replaces whatever the defaults chose, since the client
    // derives its address from it when no override is set.
    configuration.region = region;
    InitializeClientCertificate(configuration, settings);
    InitializeProxyOptionsForClients(configuration, settings);
    if (!settings.IsUnset(override_key)) configuration.endpointOverride = settings.GetAsString(override_key);
    return configuration;
}

}  // namespace

// Scopes a provider asks for take precedence: the avenor_oidc_scopes setting is read when none of
// them is left after dropping the empty ones. An invalid URL or a region without an endpoint
// throws here, before a client is registered or a browser opened.
ZuroAvenorAuthCodeWorkflow::ZuroAvenorAuthCodeWorkflow(const ConnectionSettings& settings,
                                                       std::vector<std::string> scopes)
    : settings_(settings) {
    LOG_INFO("ZuroAvenorAuthCodeWorkflow",
             lumara::log_part::Concat(
                 "[AVENOR_AUTH_CODE] Initializing Avenor OIDC Authorization Code workflow",
                 (scopes.empty() ? std::string()
                                 : " with " + std::to_string(scopes.size()) + " provider-requested scope(s)")));
    account_id_ = settings.GetAsString("avenor_oidc_account_id");
    region_ = settings.GetAsString("avenor_oidc_region");
    role_name_ = settings.GetAsString("avenor_oidc_role_name");
    for (std::string& scope : scopes) {
        if (scope.empty()) continue;
        // Logged ahead of the move below, which leaves `scope` with unspecified content.
        LOG_TRACE("ZuroAvenorAuthCodeWorkflow",
                  lumara::log_part::Concat("[AVENOR_AUTH_CODE] Using provider-requested scope: ", scope));
        scopes_.push_back(std::move(scope));
    }
    // A list holding nothing but empty strings ends up here too, as if no scope had been
    // requested.
    if (scopes_.empty()) {
        scopes_.emplace_back(SignInConstants::kAvenorDefaultScope);
        for (const std::string& scope : ParseScopeList(settings.GetAsString("avenor_oidc_scopes"))) {
            // The default scope already stands first, so a setting that names it again adds no
            // duplicate.
            if (scope == SignInConstants::kAvenorDefaultScope) continue;
            LOG_TRACE("ZuroAvenorAuthCodeWorkflow",
                      lumara::log_part::Concat("[BrowserAvenorOidcValidatedParams] Added scope: ", scope));
            scopes_.push_back(scope);
        }
    }
    start_url_ = CheckedHttpsUrl(settings, "avenor_oidc_start_url", "Invalid Start URL: ");
    // Kept as text; AuthorizeInBrowser turns it into seconds.
    timeout_ = SettingOr(settings, "IdpResponseTimeout", "120");
    if (!settings.IsUnset("AvenorOIDCEndpointOverride")) {
        oidc_endpoint_ = CheckedHttpsUrl(settings, "AvenorOIDCEndpointOverride", "Invalid Avenor OIDC endpoint: ");
    } else {
        // The browser, not the SDK client, opens the authorization page, so its address has to be
        // known here. The OIDC client still resolves its own address from the same region.
        Zuro::Client::GenericClientConfiguration configuration;
        configuration.region = region_;
        Zuro::AvenorOIDC::AvenorOIDCEndpointProvider provider;
        provider.InitBuiltInParameters(configuration, "avenor-oauth");
        const auto resolved = provider.ResolveEndpoint({});
        // The result may be read on success alone, so this has to throw before GetURL is reached.
        if (!resolved.IsSuccess()) {
            ThrowSqlException("Failed to resolve Avenor OIDC endpoint for region: " + region_, "HY000");
        }
        oidc_endpoint_ = resolved.GetResult().GetURL();
    }
    authorization_endpoint_ = oidc_endpoint_ + "/authorize";
    if (!settings.IsUnset("AvenorEndpointOverride")) {
        // Called for its check alone, the returned value being dropped: PortalConfiguration reads
        // the setting again later. A bad portal address thus fails now and not after the user has
        // signed in.
        CheckedHttpsUrl(settings, "AvenorEndpointOverride", "Invalid Avenor endpoint: ");
    }
    listen_port_ = SettingOr(settings, "listen_port", "7890");
    // This one string goes into the client registration, the authorization URL and the token
    // request, and OAuth expects them to agree. Its port has to be the one the callback server
    // listens on, so both come from listen_port_.
    redirect_uri_ = "http://127.0.0.1:" + listen_port_ + std::string(SignInConstants::kOAuthCallbackPath);
}

// Defined where both client types are complete, as a unique_ptr needs in order to destroy what it
// owns.
ZuroAvenorAuthCodeWorkflow::~ZuroAvenorAuthCodeWorkflow() = default;

// Registration, code exchange and refresh share this client. It keeps the configuration it was
// first built with.
Zuro::AvenorOIDC::AvenorOIDCClient& ZuroAvenorAuthCodeWorkflow::OidcClient() {
    if (!oidc_client_) {
        oidc_client_ = std::make_unique<Zuro::AvenorOIDC::AvenorOIDCClient>(
            PortalConfiguration(settings_, region_, "AvenorOIDCEndpointOverride"));
    }
    return *oidc_client_;
}

// Built when role credentials are first asked for, so a sign-in that fails earlier never creates
// it.
Zuro::Avenor::AvenorClient& ZuroAvenorAuthCodeWorkflow::PortalClient() {
    if (!portal_client_) {
        portal_client_ = std::make_unique<Zuro::Avenor::AvenorClient>(
            PortalConfiguration(settings_, region_, "AvenorEndpointOverride"));
    }
    return *portal_client_;
}

// Runs one whole browser sign-in and blocks until it ends. Client registration comes first because
// the authorization URL carries the client id, and the code exchange comes last because it needs
// the code together with the verifier made here.
std::shared_ptr<TokenCacheEntry> ZuroAvenorAuthCodeWorkflow::FetchToken() {
    constexpr const char* kFunction = "ZuroAvenorAuthCodeWorkflow::FetchToken";
    LOG_INFO(kFunction, "[AVENOR_AUTH_CODE] Starting Authorization Code with PKCE flow");
    try {
        // Has to precede the first Hold: later on it would unmask the values of this very sign-in.
        held_.Release();
        const auto [client_id, client_secret] = RegisterClient();
        held_.Hold(client_secret);
        // The verifier stays in this process until the token request. The browser's URL carries
        // just the challenge derived from it, so a code picked up on the way cannot be redeemed
        // without the verifier.
        const std::string verifier = GenerateCodeVerifier();
        held_.Hold(verifier);
        const std::string challenge = GenerateCodeChallenge(verifier);
        // Goes both into the authorization URL and to the callback server, which ties the redirect
        // to this sign-in.
        const std::string state = GenerateState();
        LOG_TRACE(kFunction, "[AVENOR_AUTH_CODE] PKCE parameters generated successfully");
        const std::string code =
            RunIdentityProviderStep(StepAt("Avenor OIDC authorization", authorization_endpoint_),
                                    // Named, as clang 14 (the fuzz build) captures no structured binding.
                                    [&, &id = client_id] { return AuthorizeInBrowser(id, challenge, state); });
        // Masked before the exchange, whose refusal may quote the code.
        held_.Hold(code);
        return ExchangeCodeForToken(client_id, client_secret, code, verifier);
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction,
                  lumara::log_part::Concat("[AVENOR_AUTH_CODE] Authorization Code flow failed: ", error.what()));
        // A bare throw keeps the exception's own type, such as IdentityProviderStepError, where
        // throwing `error` would cut it down to std::exception.
        throw;
    }
}

std::string ZuroAvenorAuthCodeWorkflow::AuthorizeInBrowser(const std::string& client_id,
                                                           const std::string& challenge, const std::string& state) {
    constexpr const char* kFunction = "ZuroAvenorAuthCodeWorkflow::FetchToken";
    // The callback server listens before the browser opens: a browser quicker than the server would otherwise
    // find nobody at the redirect address.
    LOG_INFO(kFunction,
             lumara::log_part::Concat("[AVENOR_AUTH_CODE] Starting local callback server on port ", listen_port_));
    // The wait starts from IdpResponseTimeout, but the server and the messages use the limit the
    // wait reports, so they agree on one number.
    const SignInWait wait(std::chrono::seconds(std::stoi(timeout_)), "the browser sign-in");
    const std::string timeout = std::to_string(wait.LimitSeconds());
    WEBServer server(state, listen_port_, timeout, wait.LoginTimeoutMessage());
    server.LaunchServer();
    WaitForServer(server);
    LOG_TRACE(kFunction, "[AVENOR_AUTH_CODE] Callback server ready, waiting for authorization response");
    LOG_INFO(kFunction, "[AVENOR_AUTH_CODE] Launching browser for user authentication");
    BrowserLauncher::LaunchBrowser(BuildAuthorizationUrl(client_id, challenge, state));
    // Blocks until the server is done; whether it timed out and which code it got are read after
    // that.
    server.Join();
    if (server.IsTimeout()) {
        // Asked first so that a wait ended by the login timeout is reported as such. If it does
        // not throw, the general timeout below applies.
        wait.ThrowIfLoginTimeout();
        LOG_ERROR(kFunction,
                  lumara::log_part::Concat("[AVENOR_AUTH_CODE] Authorization timeout after ", timeout, "s"));
        ThrowSqlException("Authorization timeout after " + timeout + "s. " + server.WaitSummary(), "HY000");
    }
    std::string code = server.GetCode();
    // The server can end without a timeout and without a code. Passing the empty text on would
    // move the failure to the token request, under the wrong step.
    if (code.empty()) {
        LOG_ERROR(kFunction, "[AVENOR_AUTH_CODE] No authorization code received from callback");
        ThrowSqlException("No authorization code received from Avenor OIDC", "HY000");
    }
    LOG_INFO(kFunction, "[AVENOR_AUTH_CODE] Authorization code received successfully");
    return code;
}

// Runs anew for every FetchToken. The pair is client id, then client secret, and masking the
// secret is left to the caller.
std::pair<std::string, std::string> ZuroAvenorAuthCodeWorkflow::RegisterClient() {
    LOG_INFO("RegisterClient", "[AVENOR_AUTH_CODE] Registering OAuth client with Avenor OIDC");
    Zuro::AvenorOIDC::Model::RegisterClientRequest request;
    request.SetClientName(std::string(SignInConstants::kAvenorClientName));
    request.SetClientType(std::string(SignInConstants::kAvenorClientType));
    request.SetIssuerUrl(start_url_);
    // The refresh grant is registered along with the code grant because RefreshToken later
    // presents this same client.
    request.SetGrantTypes({std::string(SignInConstants::kAuthorizationCodeGrantType),
                           std::string(SignInConstants::kRefreshTokenGrantType)});
    request.SetRedirectUris({redirect_uri_});
    request.SetScopes(scopes_);
    const auto outcome = OidcClient().RegisterClient(request);
    // The flow has obtained no secret of its own yet, so the connection's are the ones to mask.
    ThrowOnFailureResponse(outcome, StepAt("Avenor OIDC client registration", oidc_endpoint_),
                           "Failed to register OAuth client: ", ConnectionSecrets(settings_));
    LOG_TRACE("RegisterClient", "[AVENOR_AUTH_CODE] Client registered successfully");
    return {outcome.GetResult().GetClientId(), outcome.GetResult().GetClientSecret()};
}

std::string ZuroAvenorAuthCodeWorkflow::BuildAuthorizationUrl(const std::string& client_id,
                                                              const std::string& challenge,
                                                              const std::string& state) const {
    constexpr const char* kFunction = "BuildAuthorizationUrl";
    LOG_TRACE(kFunction, "[AVENOR_AUTH_CODE] Building authorization URL with PKCE parameters");
    std::string scopes;
    // OAuth separates scopes by a space: "a" and "b" become "a b", and the space is encoded with
    // the value below.
    for (const std::string& scope : scopes_) scopes += (scopes.empty() ? "" : " ") + scope;
    LOG_TRACE(kFunction, lumara::log_part::Concat("[AVENOR_AUTH_CODE] Built scopes string: ", scopes));
    // The map orders the parameters by name, so equal inputs give the same URL. The verifier and
    // the client secret have no place in it, as the URL is handed to the browser.
    const std::map<std::string, std::string> parameters{
        {"client_id", client_id}, {"code_challenge", challenge}, {"code_challenge_method", "S256"},
        {"redirect_uri", redirect_uri_}, {"response_type", "code"}, {"scope", scopes}, {"state", state}};
    std::string url = authorization_endpoint_ + "?";
    for (const auto& [key, value] : parameters) {
        // The URL ends in "?" for the first parameter alone: after that it ends in an encoded
        // value, where a "?" is escaped, or in "=" when the value is empty.
        url += (url.back() == '?' ? "" : "&") + key + "=" + Zuro::Utils::StringUtils::URLEncode(value);
    }
    LOG_TRACE(kFunction,
              lumara::log_part::Concat("[AVENOR_AUTH_CODE] Built encoded URL with ", parameters.size(), " parameters"));
    return url;
}

std::shared_ptr<TokenCacheEntry> ZuroAvenorAuthCodeWorkflow::ExchangeCodeForToken(const std::string& client_id,
                                                                                   const std::string& client_secret,
                                                                                   const std::string& code,
                                                                                   const std::string& verifier) {
    LOG_INFO("ExchangeCodeForToken", "[AVENOR_AUTH_CODE] Exchanging authorization code for access token using ZURO SDK");
    Zuro::AvenorOIDC::Model::CreateTokenRequest request;
    request.SetClientId(client_id);
    request.SetClientSecret(client_secret);
    request.SetGrantType(std::string(SignInConstants::kAuthorizationCodeGrantType));
    request.SetCode(code);
    request.SetRedirectUri(redirect_uri_);
    // The service hashes the verifier and compares it with the challenge from the authorization
    // URL, so both have to come from the same FetchToken run.
    request.SetCodeVerifier(verifier);
    request.SetScope(scopes_);
    const auto outcome = OidcClient().CreateToken(request);
    // Step and prefix are shared by the two checks that follow, so a refusal and an answer without
    // an access token open with the same words.
    const std::string step = StepAt("Avenor OIDC token request", oidc_endpoint_);
    const char* const prefix = "Failed to exchange authorization code for token: ";
    // Lists the secrets this request carried, since those are what a refusal could quote.
    ThrowOnFailureResponse(outcome, step, prefix, ConnectionSecrets(settings_, {client_secret, code, verifier}));
    auto entry = EntryOf(outcome.GetResult(), step, prefix, client_id, client_secret);
    held_.Hold(entry->token);
    held_.Hold(entry->refreshToken);
    LOG_INFO("ExchangeCodeForToken", "[AVENOR_AUTH_CODE] Successfully obtained access token from Avenor OIDC");
    return entry;
}

// Throws when the service refuses or answers without an access token, and opens no browser itself:
// falling back to FetchToken is up to the caller.
std::shared_ptr<TokenCacheEntry> ZuroAvenorAuthCodeWorkflow::RefreshToken(const std::string& refresh_token,
                                                                           const std::string& client_id,
                                                                           const std::string& client_secret) {
    LOG_INFO("RefreshToken", "[AVENOR_AUTH_CODE] Refreshing Avenor access token");
    held_.Release();
    // These values come from an earlier entry, so unlike in FetchToken they exist before the first
    // request and are masked ahead of it.
    held_.Hold(refresh_token);
    held_.Hold(client_secret);
    try {
        Zuro::AvenorOIDC::Model::CreateTokenRequest request;
        request.SetClientId(client_id);
        request.SetClientSecret(client_secret);
        // A refresh names no redirect address, code or verifier: the client's id and secret and
        // the refresh token make up the request.
        request.SetGrantType(std::string(SignInConstants::kRefreshTokenGrantType));
        request.SetRefreshToken(refresh_token);
        const auto outcome = OidcClient().CreateToken(request);
        const std::string step = StepAt("Avenor OIDC token refresh", oidc_endpoint_);
        const char* const prefix = "Failed to refresh access token: ";
        ThrowOnFailureResponse(outcome, step, prefix, ConnectionSecrets(settings_, {refresh_token, client_secret}));
        auto entry = EntryOf(outcome.GetResult(), step, prefix, client_id, client_secret);
        held_.Hold(entry->token);
        held_.Hold(entry->refreshToken);
        return entry;
    } catch (const std::exception& error) {
        // The values stay held on failure, so they remain masked in this line and in what the
        // caller logs, until the next sign-in releases them.
        LOG_ERROR("RefreshToken", lumara::log_part::Concat("[AVENOR_AUTH_CODE] Token refresh failed: ", error.what()));
        throw;
    }
}

std::string ZuroAvenorAuthCodeWorkflow::RoleCredentialsStep() const {
    // The portal's address is resolved by its client from the region unless it is given.
    const std::string step = "Avenor role credentials of role " + role_name_ + " in account " + account_id_;
    return settings_.IsUnset("AvenorEndpointOverride") ? step
                                                        : StepAt(step, settings_.GetAsString("AvenorEndpointOverride"));
}

// Depends on no earlier FetchToken: an access token from a stored entry will do, because role,
// account and region come from the constructor.
Zuro::Auth::ZUROCredentials ZuroAvenorAuthCodeWorkflow::ObtainCredentials(const std::string& access_token) {
    LOG_TRACE("ObtainCredentials", "[AVENOR_AUTH_CODE] Exchanging Avenor access token for ZURO credentials");
    Zuro::Avenor::Model::GetRoleCredentialsRequest request;
    request.SetRoleName(role_name_);
    request.SetAccountId(account_id_);
    request.SetAccessToken(access_token);
    // Added without a Release, as the token belongs to the sign-in in progress, whose refresh
    // token and client secret have to stay masked.
    held_.Hold(access_token);
    const auto outcome = PortalClient().GetRoleCredentials(request);
    const ConnectionSecrets secrets(settings_, {access_token});
    // Has to stand before ThrowOnFailureResponse, which would turn a 401 into a general step
    // error. The separate type lets a caller tell a refused token, worth a new sign-in, from
    // failures such as a 403.
    if (!outcome.IsSuccess() && outcome.GetError().GetResponseCode() == Zuro::Http::HttpResponseCode::UNAUTHORIZED) {
        // The portal no longer accepts the token (revoked, or from before a restart): a new sign-in mends it.
        LOG_ERROR("ObtainCredentials", "[AVENOR_AUTH_CODE] The access token was refused");
        throw AvenorTokenRefusedError(RoleCredentialsStep() + ": Failed to get ZURO temporary credentials: " +
                                      ProviderTextForDiagnostic(outcome.GetError().GetMessage(), secrets));
    }
    // The same words as in the 401 branch, so the two kinds of refusal differ in type and not in
    // wording.
    constexpr const char* kPrefix = "Failed to get ZURO temporary credentials: ";
    ThrowOnFailureResponse(outcome, RoleCredentialsStep(), kPrefix, secrets);
    // An answer without usable keys is no sign-in: taken for one, it would only show later, as the query
    // service refusing requests signed with nothing.
    if (const char* lack = MissingRoleCredentials(outcome.GetResult())) {
        LOG_ERROR("ObtainCredentials", lumara::log_part::Concat("[AVENOR_AUTH_CODE] The role credentials answer ", lack));
        throw IdentityProviderStepError(RoleCredentialsStep() + ": " + kPrefix + "the answer " + lack, "HY000",
                                        SQL_ERROR, 0);
    }
    LOG_INFO("ObtainCredentials", "[AVENOR_AUTH_CODE] ZURO credentials retrieved successfully from Avenor");
    const auto& issued = outcome.GetResult().GetRoleCredentials();
    Zuro::Auth::ZUROCredentials credentials(issued.GetAccessKeyId(), issued.GetSecretAccessKey(),
                                            issued.GetSessionToken());
    // The portal states the expiry as a number, which has to be wrapped in a DateTime, while
    // ToZuroCredentials can pass on the token service's value directly.
    credentials.SetExpiration(Zuro::Utils::DateTime(static_cast<int64_t>(issued.GetExpiration())));
    return credentials;
}
