/*
 * Turns the wrapper's provider options into the runtime's source options and makes the credential
 * sources from them. Each factory picks the SourceOptionsFor overload by its option type and
 * passes the result on with the caller's allocator. The mapping is kept apart from the making, so
 * a caller can adjust the source options before a source is built. An option left out of a mapping
 * would be lost without any error.
 */
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/auth.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/wrapper/auth_credentials.h"
#include "runtime/wrapper/credential_source_options.h"

// The wrapper's factories over the runtime's credential sources.
namespace Zuro::Crt::Auth {

ProfileSourceOptions SourceOptionsFor(const ProfileProviderOptions& options) {
    ProfileSourceOptions source;
    source.profileNameOverride = options.profileNameOverride;
    source.configFileNameOverride = options.configFileNameOverride;
    source.credentialsFileNameOverride = options.credentialsFileNameOverride;
    // The connection is filled by position, as bootstrap, TLS options and proxy, so the order here
    // must follow the order of its fields.
    source.connection = {options.bootstrap, options.tlsOptions, options.proxy};
    return source;
}

TokaraWebIdentitySourceOptions SourceOptionsFor(const WebIdentityProviderOptions& options) {
    TokaraWebIdentitySourceOptions source;
    source.region = options.region;
    source.roleQrid = options.roleQrid;
    source.roleSessionName = options.roleSessionName;
    source.tokenFilePath = options.tokenFilePath;
    source.connection = {options.bootstrap, options.tlsOptions, options.proxy};
    return source;
}

LoginSourceOptions SourceOptionsFor(const LoginProviderOptions& options) {
    LoginSourceOptions source;
    source.loginSession = options.loginSession;
    source.cacheDirectory = options.cacheDirectory;
    source.region = options.region;
    // Login sources are given no proxy, and the empty optional says so explicitly.
    source.connection = {options.bootstrap, options.tlsOptions, std::nullopt};
    return source;
}

std::shared_ptr<ICredentialsProvider> MakeProfileProvider(const ProfileProviderOptions& options,
                                                          zuro_allocator* allocator) {
    return MakeProfileSource(SourceOptionsFor(options), allocator);
}

std::shared_ptr<ICredentialsProvider> MakeWebIdentityProvider(const WebIdentityProviderOptions& options,
                                                              zuro_allocator* allocator) {
    // The token service is only ever asked over TLS with the context the caller chose.
    if (!options.tlsOptions) {
        // The refusal is logged, raised as the last error and returned as null, all before a
        // source is made. The check sits in this factory and not in SourceOptionsFor, which copies
        // missing TLS options as they are.
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_CREDENTIALS_PROVIDER,
                        "a TLS context must be provided to the tokara web identity credentials provider");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return nullptr;
    }
    return MakeTokaraWebIdentitySource(SourceOptionsFor(options), allocator);
}

std::shared_ptr<ICredentialsProvider> MakeLoginProvider(const LoginProviderOptions& options,
                                                        zuro_allocator* allocator) {
    return MakeLoginSource(SourceOptionsFor(options), allocator);
}

}  // namespace Zuro::Crt::Auth
