/*
 * Exchanges a customer's JWT for credentials that carry the user's identity, through a chain of
 * service calls in which each step needs the result of an earlier one. ObtainCredentials drives
 * the chain: the JWT gives application credentials, these sign the tag lookups and the Hubra token
 * request, and the token's identity context goes into the final role assumption. Just the Hubra ID
 * token is kept between calls, in members and optionally in a cache file; both role assumptions
 * are repeated each time. Failed service calls and unusable answers end the sign-in with an
 * exception. The object changes its kept token and held secrets without locking, so callers must
 * take turns.
 */
#include "src/lib/auth/browser/oidc_hubra_workflow.h"

#include "sdk/clients/avenor-admin/avenor_admin_client.h"
#include "sdk/clients/avenor-admin/avenor_admin_requests.h"
#include "sdk/clients/avenor-admin/avenor_admin_results.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_client.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_requests.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_results.h"
#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/tokara/tokara_client.h"
#include "sdk/clients/tokara/tokara_requests.h"
#include "sdk/clients/tokara/tokara_results.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/client_configuration.h"
#include "src/lib/auth/base/id_token_expiry.h"
#include "src/lib/auth/base/jwt_token_util.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/auth/base/token_service.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/client_options.h"
#include "src/lib/service_clients/user_agent.h"

#include <set>
#include <string_view>

namespace {

// Both expiry checks, for the token in memory and for the one in the file, take this margin, so
// the two sources are judged alike.
constexpr int64_t kExpiryMarginSeconds = 180;
// One hour, used when the duration setting is zero or negative.
constexpr int32_t kDefaultDurationSeconds = 3600;
// The workflow's tests open the same cache by this literal text, so the two have to change
// together.
constexpr const char* kHubraCacheName = "_oidc_hubra";

// A client configuration of the workflow: the "legacy" defaults without the instance-metadata lookup, the
// region, the connection's service-client proxy and TLS options, and the endpoint override when set.
Zuro::Client::ClientConfiguration ClientConfigurationFor(const ConnectionSettings& settings, const std::string& region,
                                                        const char* override_key, const char* override_log) {
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    configuration.region = region;
    InitializeProxyOptionsForClients(configuration, settings);
    InitializeClientCertificate(configuration, settings);
    if (!settings.IsUnset(override_key)) {
        const std::string endpoint = settings.GetAsString(override_key);
        LOG_TRACE("OidcHubraWorkflow", lumara::log_part::Concat(override_log, endpoint));
        configuration.endpointOverride = endpoint;
    }
    return configuration;
}

// Throws when the claim is not a number or is out of range. The label given here becomes part of
// that message, which the tests compare word for word.
int64_t ExpiryOf(const std::string& id_token) {
    return IdTokenExpiry(id_token, "HUBRA id token");
}

// Whether a token kept in the cache file can be gone on with: its identity context and its expiry read. A
// file damaged since it was written would otherwise fail every sign-in until its expiration passed.
bool IsReadableHubraToken(const std::string& id_token) {
    // These are the same two reads ObtainCredentials makes later on the token it uses. Trying them
    // here turns a damaged file into a cache miss, where a later throw would end the sign-in. The
    // values themselves are not needed yet.
    try {
        (void)JwtTokenUtil::GetClaim(id_token, std::string(SignInConstants::kIdentityContextClaim));
        (void)ExpiryOf(id_token);
        return true;
    } catch (const std::exception& error) {
        LOG_ERROR("ObtainCredentials",
                  lumara::log_part::Concat("The HUBRA id token in the cache file cannot be read, ignoring the file: ",
                                           error.what()));
        return false;
    }
}

// The value of a resource's first tag with the key, read page by page through `list_page` (given the page
// token, empty for the first page; it answers the listing's outcome). A page token the service already sent,
// or more than kMaxTagPages pages, ends the search with an error instead of holding the connect for ever.
template <typename ListPage>
std::string FindTagValue(const ListPage& list_page, std::string_view key, const char* not_found) {
    // Holds every page token received, not just the last, so longer cycles are caught too: if the
    // pages answer A, B, A, the third insert fails and the search stops there.
    std::set<std::string> seen_tokens;
    std::string next_token;
    for (int page = 0; page < OidcHubraWorkflow::kMaxTagPages; ++page) {
        const auto outcome = list_page(next_token);
        if (!outcome.IsSuccess()) {
            ThrowSqlException("Failed to list tags for resource: " + outcome.GetError().GetMessage(), "HY000");
        }
        for (const auto& tag : outcome.GetResult().GetTags()) {
            // Returning at the first match also spares the requests for the remaining pages.
            if (tag.GetKey() == key) return tag.GetValue();
        }
        next_token = outcome.GetResult().GetNextToken();
        // An empty page token marks the last page, so the tag does not exist on this resource.
        // This is reported with the caller's own message, apart from the listing errors.
        if (next_token.empty()) ThrowSqlException(not_found, "HY000");
        if (!seen_tokens.insert(next_token).second) {
            ThrowSqlException("Failed to list tags for resource: the service repeated the page token " + next_token,
                              "HY000");
        }
    }
    // Reached when 100 pages have been read and the last one still named a new page. A listing of
    // exactly 100 pages ends inside the loop instead, with the not-found message. The throw also
    // stands in for a return value on this path.
    ThrowSqlException("Failed to list tags for resource: more than " + std::to_string(OidcHubraWorkflow::kMaxTagPages) +
                          " pages of tags",
                      "HY000");
}

}  // namespace

// The string settings are copied, but settings_ stays a reference and is read again whenever a
// client or the file cache is built. A duration of 900 is kept, while 0 or -5 becomes 3600. The
// file cache is on just for the exact text "1"; a value such as "true" leaves it off.
OidcHubraWorkflow::OidcHubraWorkflow(const ConnectionSettings& settings, std::vector<std::string> cache_key_settings)
    : settings_(settings),
      region_(settings.GetAsString("ZuroRegion")),
      application_role_(settings.GetAsString("ApplicationRoleQrid")),
      role_session_name_(settings.GetAsString("role_session_name")),
      duration_(settings.GetAsInteger("duration") > 0 ? settings.GetAsInteger("duration") : kDefaultDurationSeconds),
      customer_application_(settings.GetAsString("CustomerHubraApplicationQrid")),
      access_role_(settings.GetAsString("AccessRoleQrid")),
      workgroup_(settings.GetAsString("WorkgroupQrid")),
      file_cache_on_(settings.GetAsString("JwtTipFileCache") == "1"),
      cache_key_settings_(std::move(cache_key_settings)) {}

// Looks for a usable Hubra token in memory, then in the cache file, then asks the service. With
// both resources named in the settings, a kept token means two service calls and a new one means
// three. Each resource that has to be found through tags adds at least one more.
Zuro::Auth::ZUROCredentials OidcHubraWorkflow::ObtainCredentials(const std::string& jwt) {
    // Starts a new set of held secrets for this call. The ID token kept from an earlier call is
    // still in use, so it has to be held again after the release.
    held_.Release();
    held_.Hold(jwt);
    held_.Hold(id_token_);
    // Empty on the first call, which therefore goes on to the file. The expiry is turned into text
    // because the check takes it in the form the cache file stores.
    if (!id_token_.empty() && !JwtTokenUtil::IsTokenExpired(std::to_string(id_token_expiry_), kExpiryMarginSeconds)) {
        LOG_DEBUG("ObtainCredentials", "Found valid HUBRA id token in memory cache");
        // The kept token replaces the token request alone; the application credentials are not
        // stored, so they are obtained anew even on this path.
        const Zuro::Auth::ZUROCredentials application = AssumeApplicationRoleWithJwt(jwt);
        held_.Hold(application);
        const std::string access_role = GetAccessRoleQrid(application, GetCustomerApplicationQrid(application));
        const std::string identity_context =
            JwtTokenUtil::GetClaim(id_token_, std::string(SignInConstants::kIdentityContextClaim));
        held_.Hold(identity_context);
        return GetTokaraIdentityEnhancedCredentials(application, identity_context, access_role);
    }
    // The JWT is part of what identifies the cache entry. The object is built even when the file
    // cache is off, but then it is neither loaded nor saved.
    FileCache cache(settings_, cache_key_settings_, kHubraCacheName, {jwt});
    if (file_cache_on_) cache.Load();
    // A damaged file is no cache at all: its refresh token is not trusted either.
    const bool cache_readable =
        file_cache_on_ && (!cache.HasKey("id_token") || IsReadableHubraToken(cache.GetValue("id_token")));
    const Zuro::Auth::ZUROCredentials application = AssumeApplicationRoleWithJwt(jwt);
    held_.Hold(application);
    // The application comes first because the access role may have to be read from its tags. Both
    // are settled before a token is requested, so a missing tag ends the sign-in before a new
    // token is fetched or saved.
    const std::string customer_application = GetCustomerApplicationQrid(application);
    const std::string access_role = GetAccessRoleQrid(application, customer_application);

    std::string id_token;
    if (cache_readable && cache.HasKey("id_token") &&
        !JwtTokenUtil::IsTokenExpired(cache.GetValue("expiration"), kExpiryMarginSeconds)) {
        LOG_DEBUG("ObtainCredentials", "Found valid HUBRA id token in cache file");
        id_token = cache.GetValue("id_token");
        held_.Hold(id_token);
    } else {
        LOG_DEBUG("ObtainCredentials", "Getting or refreshing HUBRA id token");
        // A token that can be read but has expired still lends its refresh token, so the renewal
        // can use the refresh grant. An unreadable one does not, and the JWT is used instead.
        const std::string refresh_token = cache_readable ? cache.GetValue("refresh_token") : std::string();
        held_.Hold(refresh_token);
        std::string new_refresh_token;
        std::tie(id_token, new_refresh_token) =
            GetOrRefreshHubraToken(application, refresh_token, customer_application, jwt);
        held_.Hold(id_token);
        held_.Hold(new_refresh_token);
        // A token without the identity context can never give the access role: it is refused before it is
        // kept, so that the next renewal asks for a new one instead of failing on the kept one until it
        // expires.
        JwtTokenUtil::GetClaim(id_token, std::string(SignInConstants::kIdentityContextClaim));
        if (file_cache_on_) {
            LOG_DEBUG("ObtainCredentials", "Saving HUBRA token cache");
            cache.SetValue("id_token", id_token);
            cache.SetValue("refresh_token", new_refresh_token);
            // An expiry that cannot be read throws here, before Save, so such a token does not
            // reach the file.
            cache.SetValue("expiration", std::to_string(ExpiryOf(id_token)));
            cache.Save();
        }
    }
    const std::string identity_context =
        JwtTokenUtil::GetClaim(id_token, std::string(SignInConstants::kIdentityContextClaim));
    held_.Hold(identity_context);
    // The expiry is read before either member changes its pairing: if the read throws, the earlier
    // token and its expiry stay together. It comes from the token's own claim, even when the token
    // was found in the file.
    id_token_expiry_ = ExpiryOf(id_token);
    id_token_ = id_token;
    // The token is already kept at this point, so if the last step fails, the next call can reuse
    // it and go straight to the role assumptions.
    return GetTokaraIdentityEnhancedCredentials(application, identity_context, access_role);
}

// The first link of the chain. The client is given no credentials, because the JWT in the request
// is what proves the caller's identity.
Zuro::Auth::ZUROCredentials OidcHubraWorkflow::AssumeApplicationRoleWithJwt(const std::string& jwt) const {
    LOG_TRACE("CreateAnonymousTokaraClient", "Creating anonymous Tokara client for initial authentication");
    const Zuro::Tokara::TokaraClient client(
        ClientConfigurationFor(settings_, region_, "TokaraEndpointOverride", "Using custom Tokara endpoint: "));
    Zuro::Tokara::Model::AssumeRoleWithWebIdentityRequest request;
    request.SetWebIdentityToken(jwt);
    request.SetRoleQrid(application_role_);
    request.SetRoleSessionName(role_session_name_);
    request.SetDurationSeconds(duration_);
    const auto outcome = client.AssumeRoleWithWebIdentity(request);
    if (!outcome.IsSuccess()) {
        // The JWT is listed with the connection's own secrets because this request carried it, and
        // the description ends up both in the log and in the exception.
        const std::string detail = DescribeTokenServiceError(outcome.GetError(), ConnectionSecrets(settings_, {jwt}));
        LOG_ERROR("AssumeApplicationRoleWithJWT",
                  lumara::log_part::Concat("Failed to assume application role: ", detail));
        ThrowSqlException(detail, "HY000");
    }
    // Application credentials without a key would sign nothing: every later call of the sign-in would be
    // refused for a reason that no longer names this answer.
    if (const char* lack = MissingCredentials(outcome.GetResult())) {
        // The text in `lack` finishes the sentence begun here, and a null pointer means the
        // credentials are complete. The same check and wording follow the second role assumption.
        const std::string message = std::string("Failed to assume application role: the answer ") + lack;
        LOG_ERROR("AssumeApplicationRoleWithJWT", message);
        ThrowSqlException(message, "HY000");
    }
    return ToZuroCredentials(outcome.GetResult().GetCredentials());
}

// A configured application is returned without any service call. Otherwise the work group's tags
// are read with the application credentials, so that role needs permission to list them.
std::string OidcHubraWorkflow::GetCustomerApplicationQrid(const Zuro::Auth::ZUROCredentials& application) const {
    if (!customer_application_.empty()) return customer_application_;
    LOG_TRACE("CreateLumaraClient", "Creating Lumara client");
    Zuro::Client::ClientConfiguration configuration =
        ClientConfigurationFor(settings_, region_, "EndpointOverride", "Using custom Lumara endpoint: ");
    // Added to the shared configuration for this client; the other clients here are built without
    // this step.
    configuration.userAgent = BuildUserAgentForJwtTipPlugin(settings_);
    const Zuro::Lumara::LumaraClient client(application, configuration);
    return FindTagValue(
        [&](const std::string& next_token) {
            Zuro::Lumara::Model::ListTagsForResourceRequest request;
            request.SetResourceQRID(workgroup_);
            // The field is left unset for the first page, since there is no page token yet.
            if (!next_token.empty()) request.SetNextToken(next_token);
            return client.ListTagsForResource(request);
        },
        SignInConstants::kOidcAppQridTag, "Unable to find the customer application QRID from the workgroup tags");
}

// The setting wins here too, and `customer_application` is then not looked at. Otherwise its tags
// are listed, so it must already name the application, which is why ObtainCredentials resolves
// that one first.
std::string OidcHubraWorkflow::GetAccessRoleQrid(const Zuro::Auth::ZUROCredentials& application,
                                                 const std::string& customer_application) const {
    if (!access_role_.empty()) return access_role_;
    LOG_TRACE("OidcHubraWorkflow::CreateAvenorAdminClient", "Creating Avenor Admin client for application tag retrieval");
    const Zuro::AvenorAdmin::AvenorAdminClient client(
        application, ClientConfigurationFor(settings_, region_, "AvenorAdminEndpointOverride",
                                            "Using custom Avenor Admin endpoint: "));
    return FindTagValue(
        [&](const std::string& next_token) {
            Zuro::AvenorAdmin::Model::ListTagsForResourceRequest request;
            request.SetResourceQrid(customer_application);
            if (!next_token.empty()) request.SetNextToken(next_token);
            return client.ListTagsForResource(request);
        },
        SignInConstants::kOidcAppAccessRoleQridTag, "Unable to find the access role QRID from the HUBRA application tags");
}

// Returns the ID token first and the refresh token second, the order in which ObtainCredentials
// unpacks them. An empty `refresh_token` selects the JWT bearer grant, so a first sign-in and a
// damaged cache file take the same route.
std::pair<std::string, std::string> OidcHubraWorkflow::GetOrRefreshHubraToken(
    const Zuro::Auth::ZUROCredentials& application, const std::string& refresh_token, const std::string& client_id,
    const std::string& jwt) const {
    LOG_TRACE("GetOrRefreshHubraToken", "Starting HUBRA token creation/refresh process");
    LOG_TRACE("OidcHubraWorkflow::CreateAvenorOidcClient", "Creating Avenor OIDC client for token operations");
    const Zuro::AvenorOIDC::AvenorOIDCClient client(
        application,
        ClientConfigurationFor(settings_, region_, "AvenorOIDCEndpointOverride", "Using custom AvenorOIDC endpoint: "));
    Zuro::AvenorOIDC::Model::CreateTokenWithWardixRequest request;
    // The client ID is the customer application's QRID, for either grant.
    request.SetClientId(client_id);
    if (!refresh_token.empty()) {
        request.SetGrantType(std::string(SignInConstants::kRefreshTokenGrantType));
        request.SetRefreshToken(refresh_token);
        request.SetRequestedTokenType(std::string(SignInConstants::kRefreshTokenType));
    } else {
        request.SetGrantType(std::string(SignInConstants::kJwtBearerGrantType));
        request.SetAssertion(jwt);
    }
    // Logs the grant type and the client ID but neither the JWT nor the refresh token.
    LOG_DEBUG("GetOrRefreshHubraToken", lumara::log_part::Concat("Sending request to createTokenWithWardix with: ",
                                                                 request.GetGrantType(), ": ", client_id));
    const auto outcome = client.CreateTokenWithWardix(request);
    if (!outcome.IsSuccess()) {
        // Both the JWT and the refresh token are listed as secrets, so this call need not depend
        // on which grant was chosen.
        ThrowSqlException("Failed to create HUBRA token: " + outcome.GetError().GetExceptionName() + ", " +
                              ProviderTextForDiagnostic(outcome.GetError().GetMessage(),
                                                        ConnectionSecrets(settings_, {jwt, refresh_token})),
                          "HY000");
    }
    // A successful status does not guarantee a token. Stopping here names the cause, where an
    // empty token would fail later while its claims were being read. The refresh token is not
    // checked and may be returned empty.
    if (outcome.GetResult().GetIdToken().empty()) {
        ThrowSqlException("Failed to create HUBRA token: the answer carried no idToken", "HY000");
    }
    LOG_DEBUG("GetOrRefreshHubraToken", "Successfully created a token after calling HUBRA");
    return {outcome.GetResult().GetIdToken(), outcome.GetResult().GetRefreshToken()};
}

// The last link of the chain: the application credentials sign the request, and the identity
// context from the Hubra token ties the resulting credentials to the user.
Zuro::Auth::ZUROCredentials OidcHubraWorkflow::GetTokaraIdentityEnhancedCredentials(
    const Zuro::Auth::ZUROCredentials& application, const std::string& identity_context,
    const std::string& access_role) const {
    LOG_TRACE("OidcHubraWorkflow::CreateTokaraClient", "Creating authenticated Tokara client for role assumption");
    const Zuro::Tokara::TokaraClient client(
        application, ClientConfigurationFor(settings_, region_, "TokaraEndpointOverride", "Using custom Tokara endpoint: "));
    Zuro::Tokara::Model::ProvidedContextEntry context;
    // The assertion is paired with the QRID of the provider it comes from.
    context.SetProviderQrid(std::string(SignInConstants::kHubraContextProviderQrid));
    context.SetContextAssertion(identity_context);
    Zuro::Tokara::Model::AssumeRoleRequest request;
    request.SetRoleQrid(access_role);
    // Session name and duration are the same as for the application role, so one pair of settings
    // governs both assumptions.
    request.SetRoleSessionName(role_session_name_);
    request.SetDurationSeconds(duration_);
    request.SetProvidedContexts({context});
    const auto outcome = client.AssumeRole(request);
    if (!outcome.IsSuccess()) {
        // The identity context is the secret this request carried, so it takes the place the JWT
        // has in the first role assumption.
        ThrowSqlException("Failed to assume role with identity enhanced credentials: " +
                              TokenServiceMessage(outcome.GetError(), ConnectionSecrets(settings_, {identity_context})),
                          "HY000");
    }
    // Taken for credentials, an answer without a key would let the connect succeed and every query fail.
    if (const char* lack = MissingCredentials(outcome.GetResult())) {
        ThrowSqlException(std::string("Failed to assume role with identity enhanced credentials: the answer ") + lack,
                          "HY000");
    }
    // Logged after the key check, so the message stands for credentials that are complete.
    LOG_INFO("GetTokaraIdentityEnhancedCredentials",
             "Successfully obtained Identity Enhanced credentials with access role from Tokara");
    return ToZuroCredentials(outcome.GetResult().GetCredentials());
}
