/*
 * Holds the fixed strings of the sign-in flows: OAuth request values, cache names, the setting
 * names behind each cache key, failure messages and request headers. Everything is an inline
 * constexpr constant, so the header can be included in many sources without duplicate definitions.
 * The key lists give setting names, not values.
 */
#pragma once

#include <array>
#include <string_view>

// Names and values the sign-in flows share. The cache-key lists name the settings that select a sign-in's
// credential-cache file, in hashing order: their order is part of the file names written by earlier runs
// and must not change.
namespace SignInConstants {

// The grant and token types down to the authorization code are identifiers fixed by the OAuth
// standards, so a token endpoint knows them only in this exact spelling.
inline constexpr std::string_view kJwtBearerGrantType = "urn:ietf:params:oauth:grant-type:jwt-bearer";
inline constexpr std::string_view kRefreshTokenGrantType = "refresh_token";
inline constexpr std::string_view kRefreshTokenType = "urn:ietf:params:oauth:token-type:refresh_token";
inline constexpr std::string_view kAuthorizationCodeGrantType = "authorization_code";
inline constexpr std::string_view kHubraContextProviderQrid = "qrid:zuro:wardix::zuro:contextProvider/Hubra";
inline constexpr std::string_view kIdentityContextClaim = "tokara:identity_context";
inline constexpr std::string_view kOidcAppQridTag = "LumaraDriverOidcAppQrid";
inline constexpr std::string_view kOidcAppAccessRoleQridTag = "LumaraDriverOidcAppAccessRoleQrid";
inline constexpr std::string_view kAvenorDefaultScope = "avenor:account:access";
// One string with blanks between the scopes, as OAuth wants them. In OpenID Connect, openid asks
// for an ID token and offline_access for a refresh token.
inline constexpr std::string_view kOidcIdpScopes = "openid email offline_access";
inline constexpr std::string_view kOAuthCallbackPath = "/oauth/callback";
inline constexpr std::string_view kAvenorClientName = "VelarinLumaraODBCDriver";
inline constexpr std::string_view kAvenorClientType = "public";
inline constexpr std::string_view kAccessTokenKey = "access_token";

// The cache names differ from one another, which keeps the entries of one flow apart from those of
// the next.
inline constexpr std::string_view kOktaCacheName = "_odbc_okta";
inline constexpr std::string_view kAzureCacheName = "_odbc_azure";
inline constexpr std::string_view kBrowserAvenorOidcCacheName = "_odbc_browser_avenor_oidc";
inline constexpr std::string_view kLorvikBrowserHubraCacheName = "_odbc_lorvik_browser_hubra";
inline constexpr std::string_view kLorvikHubraCredentialsCacheName = "_odbc_lorvik_hubra_credentials";
inline constexpr std::string_view kLorvikWardixCredentialsCacheName = "_odbc_lorvik_wardix_credentials";

// The count is written out by hand: one name too many does not compile, but one too few leaves a
// null pointer at the end of the array. PWD is in the list, so a changed password selects another
// file.
inline constexpr std::array<const char*, 9> kOktaCacheKeySettings = {
    "DSN", "UID", "PWD", "preferred_role", "duration", "idp_host", "idp_port", "app_id", "app_name"};
inline constexpr std::array<const char*, 5> kBrowserAzureAdCacheKeySettings = {
    "DSN", "idp_tenant", "client_id", "preferred_role", "duration"};
// DSN stands fifth here and not first as in the Okta list; the token itself is part of the key, so
// a new token selects another file.
inline constexpr std::array<const char*, 8> kJwtTipCacheKeySettings = {
    "AccessRoleQrid", "ApplicationRoleQrid", "CustomerHubraApplicationQrid", "web_identity_token", "DSN",
    "role_session_name", "duration", "WorkgroupQrid"};
// The names of the list above, with client_id, client_secret and IdpWellKnownConfigurationUrl in
// place of web_identity_token: 8 - 1 + 3 = 10.
inline constexpr std::array<const char*, 10> kBrowserOidcTipCacheKeySettings = {
    "AccessRoleQrid", "ApplicationRoleQrid", "client_id", "client_secret", "CustomerHubraApplicationQrid",
    "IdpWellKnownConfigurationUrl", "DSN", "role_session_name", "duration", "WorkgroupQrid"};
inline constexpr std::array<const char*, 6> kBrowserAvenorOidcCacheKeySettings = {
    "DSN", "avenor_oidc_start_url", "avenor_oidc_account_id", "avenor_oidc_region", "avenor_oidc_role_name",
    "avenor_oidc_scopes"};
inline constexpr std::array<const char*, 5> kLorvikBrowserHubraTokenCacheKeySettings = {
    "DSN", "avenor_oidc_start_url", "avenor_oidc_region", "LorvikDomainId", "LorvikProjectId"};
// Has the five names of the token list and four more, so connections that differ only in Workgroup
// share a token file but not a credentials file. LorvikDomainRegion stands in the middle, so this
// is not the token list with a tail.
inline constexpr std::array<const char*, 9> kLorvikBrowserHubraCredentialsCacheKeySettings = {
    "DSN", "avenor_oidc_start_url", "avenor_oidc_region", "LorvikDomainId", "LorvikDomainRegion", "LorvikProjectId",
    "Workgroup", "ZuroRegion", "LorvikEndpointOverride"};
// Has ZuroProfile where the list above has the start URL and its region, so each profile selects
// its own file.
inline constexpr std::array<const char*, 8> kLorvikWardixCredentialsCacheKeySettings = {
    "DSN", "LorvikDomainId", "LorvikDomainRegion", "LorvikProjectId", "Workgroup", "ZuroRegion", "ZuroProfile",
    "LorvikEndpointOverride"};

inline constexpr std::string_view kAccessTokenFailureMessage =
    "Failed to retrieve access token. Please verify the connection settings.";
inline constexpr std::string_view kAuthorizationCodeFailureMessage =
    "Failed to retrieve authorization code. Please verify the connection settings.";
// Each inner pair is a header's name and then its value.
inline constexpr std::array<std::array<std::string_view, 2>, 2> kJsonRequestHeaders = {
    {{"Accept", "application/json"}, {"Content-Type", "application/json"}}};
// The path a sign-in form posts to: a slash and the characters up to the closing quote.
inline constexpr std::string_view kAdfsFormActionPattern = "action=\"(/[^\\\"]+)\\\"";

}  // namespace SignInConstants
