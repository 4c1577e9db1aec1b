#pragma once

#include <cstdint>
#include <string>

// The "exp" claim of an ID token an identity service issued, in whole seconds since the epoch (a fraction,
// which the claim may carry, is dropped). `token_name` names the token in the errors: an SqlException
// (HY000) "The "exp" claim of the <token_name> is not a number" for a claim that is text, a boolean or an
// object, and "... is out of range" for a number beyond 64 bits.
int64_t ExpiryClaimSeconds(const std::string& claim, const std::string& token_name);

// The same read from the token itself; an absent claim or a token that does not decode fails as
// JwtTokenUtil::GetClaim does.
int64_t IdTokenExpiry(const std::string& id_token, const std::string& token_name);
