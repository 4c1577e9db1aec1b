#pragma once

#include "sdk/core/forgel/auth/auth_scheme_resolver_base.h"

#include <string>
#include <vector>

namespace forgel {

// Orders a fixed list of supported options by the user's auth-scheme preference.
class GenericAuthSchemeResolver : public AuthSchemeResolverBase<> {
public:
    explicit GenericAuthSchemeResolver(std::vector<AuthSchemeOption> supportedOptions);

    std::vector<AuthSchemeOption> listAuthOptions(const DefaultAuthSchemeResolverParameters& parameters) override;
    virtual std::vector<AuthSchemeOption> supportedOptions(const DefaultAuthSchemeResolverParameters& parameters);
    // The options named by the preferences, in preference order (a name given twice yields its option twice);
    // all options unchanged when no preference names one of them.
    virtual std::vector<AuthSchemeOption> filterByPreference(const std::vector<AuthSchemeOption>& options,
                                                             const std::vector<std::string>& preferences);

private:
    std::vector<AuthSchemeOption> m_supportedOptions;
};

}  // namespace forgel
