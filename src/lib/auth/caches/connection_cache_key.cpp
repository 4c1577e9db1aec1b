/*
 * Joins the connection's target with either its Lorvik settings or a digest of its credentials
 * into one text key.
 */
#include "src/lib/auth/caches/connection_cache_key.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/caches/credentials_cache_key.h"
#include "src/lib/connection_settings/connection_settings.h"

std::string BuildConnectionCacheKey(ConnectionSettings& settings,
                                    Zuro::Auth::ZUROCredentialsProvider* credentials_provider) {
    // Line feeds keep neighbouring fields apart, so "ab" and "c" differ from "a" and "bc".
    const std::string base = settings.GetAsString("ZuroRegion") + "\n" + settings.GetAsString("EndpointOverride") +
                             "\n" + settings.GetAsString("Workgroup");
    const AuthenticationType type = AuthenticationTypeOrDefault(settings.GetAsString("AuthenticationType"));
    // These types return before the provider is asked, so building their key starts no sign-in.
    if (type == AuthenticationType::kLorvikWardix || type == AuthenticationType::kLorvikBrowserHubra) {
        return "lorvik\n" + base + "\n" + settings.GetAsString("LorvikDomainId") + "\n" +
               settings.GetAsString("LorvikProjectId") + "\n" + settings.GetAsString("LorvikDomainRegion") + "\n" +
               settings.GetAsString("LorvikEndpointOverride");
    }
    // With no provider the credentials stay empty and still give a key, shared by such connections
    // to the same target.
    Zuro::Auth::ZUROCredentials credentials;
    if (credentials_provider != nullptr) credentials = credentials_provider->GetZUROCredentials();
    return "credential\n" + base + "\n" +
           BuildCredentialsCacheKey(credentials.GetZUROAccessKeyId(), credentials.GetZUROSecretKey(),
                                    credentials.GetSessionToken());
}
