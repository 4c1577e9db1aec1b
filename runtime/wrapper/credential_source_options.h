#pragma once

#include "runtime/auth/credential_sources.h"
#include "runtime/wrapper/auth_credentials.h"

// What the wrapper's factories hand to the runtime's credential sources: every item of the caller's
// configuration, the connection items (bootstrap, TLS, proxy) included.
namespace Zuro::Crt::Auth {

ProfileSourceOptions SourceOptionsFor(const ProfileProviderOptions& options);
TokaraWebIdentitySourceOptions SourceOptionsFor(const WebIdentityProviderOptions& options);
LoginSourceOptions SourceOptionsFor(const LoginProviderOptions& options);

}  // namespace Zuro::Crt::Auth
