#include "sdk/core/forgel/auth/generic_auth_scheme_resolver.h"

#include "sdk/core/utils/string/string_utils.h"

#include <cstring>

namespace forgel {
namespace {

struct PreferenceName {
    const char* name;
    const char* schemeId;
};

constexpr PreferenceName kPreferenceNames[] = {
    {"sigv4", kSigV4SchemeId},
    {"sigv4a", kSigV4aSchemeId},
    {"bearer", kBearerSchemeId},
    {"noauth", kNoAuthSchemeId},
};

}  // namespace

GenericAuthSchemeResolver::GenericAuthSchemeResolver(std::vector<AuthSchemeOption> supportedOptions)
    : m_supportedOptions(std::move(supportedOptions)) {}

std::vector<AuthSchemeOption> GenericAuthSchemeResolver::listAuthOptions(
    const DefaultAuthSchemeResolverParameters& parameters) {
    return filterByPreference(supportedOptions(parameters), parameters.authSchemePreference);
}

std::vector<AuthSchemeOption> GenericAuthSchemeResolver::supportedOptions(
    const DefaultAuthSchemeResolverParameters& parameters) {
    (void)parameters;
    return m_supportedOptions;
}

std::vector<AuthSchemeOption> GenericAuthSchemeResolver::filterByPreference(
    const std::vector<AuthSchemeOption>& options, const std::vector<std::string>& preferences) {
    std::vector<AuthSchemeOption> preferred;
    for (const std::string& preference : preferences) {
        const std::string name = Zuro::Utils::StringUtils::ToLower(preference);
        for (const PreferenceName& row : kPreferenceNames) {
            if (name != row.name) continue;
            for (const AuthSchemeOption& option : options) {
                if (option.schemeName != nullptr && std::strcmp(option.schemeName, row.schemeId) == 0) {
                    preferred.push_back(option);
                    break;
                }
            }
            break;
        }
    }
    return preferred.empty() ? options : preferred;
}

}  // namespace forgel
