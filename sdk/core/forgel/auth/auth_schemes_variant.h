#pragma once

#include "sdk/core/forgel/auth/no_auth_scheme.h"
#include "sdk/core/forgel/auth/sigv4_auth_scheme.h"

#include <string>
#include <unordered_map>
#include <variant>

namespace forgel {

// A client's auth schemes by value, kept in its scheme map under their scheme ids.
using AuthSchemesVariant = std::variant<SigV4AuthScheme, SigV4aAuthScheme, NoAuthScheme>;

// A client's schemes by scheme id.
using AuthSchemeMap = std::unordered_map<std::string, AuthSchemesVariant>;

}  // namespace forgel
