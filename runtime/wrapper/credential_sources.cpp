#include "runtime/wrapper/auth_credentials.h"

// The runtime's web-identity and login credential sources are not part of this build: each factory
// reports that it could not create its source, which the SDK's providers over them treat as a source that
// never has credentials.
namespace Zuro::Crt::Auth {

std::shared_ptr<ICredentialsProvider> MakeWebIdentityProvider(const WebIdentityProviderOptions& /*options*/,
                                                              zuro_allocator* /*allocator*/) {
    return nullptr;
}

std::shared_ptr<ICredentialsProvider> MakeLoginProvider(const LoginProviderOptions& /*options*/,
                                                        zuro_allocator* /*allocator*/) {
    return nullptr;
}

}  // namespace Zuro::Crt::Auth
