#include "runtime/auth/credential_sources.h"
#include "runtime/wrapper/auth_credentials.h"

// The wrapper's factories over the runtime's credential sources. The login source is not part of this
// build: its factory reports that it could not create it, which the SDK's provider over it treats as a
// source that never has credentials.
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

std::shared_ptr<ICredentialsProvider> MakeLoginProvider(const LoginProviderOptions& /*options*/,
                                                        zuro_allocator* /*allocator*/) {
    return nullptr;
}

}  // namespace Zuro::Crt::Auth
