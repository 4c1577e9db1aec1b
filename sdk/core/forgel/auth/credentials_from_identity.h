#pragma once

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/forgel/auth/zuro_identity.h"

namespace forgel {

// The SDK credentials a signer signs with. A session token that is not engaged, or an expiration without a
// session token, gives credentials that never expire; the account id is not carried over. The credentials
// zero their secrets when released.
Zuro::Auth::ZUROCredentials credentialsFromIdentity(const ZuroCredentialIdentityBase& identity);

}  // namespace forgel
