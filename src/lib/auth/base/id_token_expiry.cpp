#include "src/lib/auth/base/id_token_expiry.h"

#include "src/lib/auth/base/epoch_seconds.h"
#include "src/lib/auth/base/jwt_token_util.h"
#include "src/lib/core/sql_exception.h"

int64_t ExpiryClaimSeconds(const std::string& claim, const std::string& token_name) {
    const EpochSeconds read = ReadClaimEpochSeconds(claim);
    switch (read.fault) {
        case EpochSecondsFault::kNone: break;
        case EpochSecondsFault::kNotANumber:
            ThrowSqlException("The \"exp\" claim of the " + token_name + " is not a number", "HY000");
        case EpochSecondsFault::kOutOfRange:
            ThrowSqlException("The \"exp\" claim of the " + token_name + " is out of range", "HY000");
    }
    return read.seconds;
}

int64_t IdTokenExpiry(const std::string& id_token, const std::string& token_name) {
    return ExpiryClaimSeconds(JwtTokenUtil::GetClaim(id_token, "exp"), token_name);
}
