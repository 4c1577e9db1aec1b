#include "runtime/auth/credential_sources.h"
#include "runtime/wrapper/auth_credentials.h"

// The wrapper's factories over the runtime's credential sources.
namespace Zuro::Crt::Auth {

std::shared_ptr<ICredentialsProvider> MakeProfileProvider(const ProfileProviderOptions& options,
                                                          zuro_allocator* allocator) {
    ProfileSourceOptions source;
    source.profileNameOverride = options.profileNameOverride;
    source.configFileNameOverride = options.configFileNameOverride;
    source.credentialsFileNameOverride = options.credentialsFileNameOverride;
    source.proxyFromEnvironment = options.proxy.has_value();
    return MakeProfileSource(source, allocator);
}

std::shared_ptr<ICredentialsProvider> MakeWebIdentityProvider(const WebIdentityProviderOptions& options,
                                                              zuro_allocator* allocator) {
    TokaraWebIdentitySourceOptions source;
    source.region = options.region;
    source.roleQrid = options.roleQrid;
    source.roleSessionName = options.roleSessionName;
    source.tokenFilePath = options.tokenFilePath;
    source.proxyFromEnvironment = options.proxy.has_value();
    return MakeTokaraWebIdentitySource(source, allocator);
}

std::shared_ptr<ICredentialsProvider> MakeLoginProvider(const LoginProviderOptions& options,
                                                        zuro_allocator* allocator) {
    LoginSourceOptions source;
    source.loginSession = options.loginSession;
    source.cacheDirectory = options.cacheDirectory;
    source.region = options.region;
    return MakeLoginSource(source, allocator);
}

}  // namespace Zuro::Crt::Auth
