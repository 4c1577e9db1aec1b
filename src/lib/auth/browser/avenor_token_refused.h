#pragma once

#include "src/lib/auth/idp_http/identity_provider_step.h"

#include <string>

// A service refused the portal access token itself (HTTP 401): a token it no longer accepts, revoked or
// issued before the service restarted. A sign-in that reused a kept token drops it and signs in again; the
// text and SQLSTATE are those of any other refused sign-in, the step that was refused named in the text.
class AvenorTokenRefusedError : public IdentityProviderStepError {
public:
    explicit AvenorTokenRefusedError(const std::string& message)
        : IdentityProviderStepError(message, "HY000", SQL_ERROR, 0) {}
};
