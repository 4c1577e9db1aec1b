#pragma once

#include <string>
#include <unordered_map>
#include <variant>

namespace forgel {

// One value of an auth-scheme option's property bags: text (alternative 0) or a switch (alternative 1).
using AuthPropertyValue = std::variant<std::string, bool>;

// The identity and signer properties of an auth-scheme option, and the extra parameters handed to an identity
// resolver.
using AuthPropertyBag = std::unordered_map<std::string, AuthPropertyValue>;

// An empty bag with the fixed bucket layout every request starts from.
AuthPropertyBag MakeAuthPropertyBag();

}  // namespace forgel
