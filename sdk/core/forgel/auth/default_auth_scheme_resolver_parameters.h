#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace forgel {

// One additional property of the resolver's input: text, a switch, two scalar kinds this layer never
// produces, or a list of texts.
using ResolverPropertyValue = std::variant<std::string, bool, int32_t, float, std::vector<std::string>>;

// What an auth-scheme resolver decides from, built for each request.
struct DefaultAuthSchemeResolverParameters {
    std::string serviceName;
    std::string operation;
    std::optional<std::string> region;
    std::vector<std::string> authSchemePreference;
    std::unordered_map<std::string, ResolverPropertyValue> additionalProperties;
};

}  // namespace forgel
