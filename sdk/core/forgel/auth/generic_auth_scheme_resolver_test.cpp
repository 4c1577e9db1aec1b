#include "sdk/core/forgel/auth/generic_auth_scheme_resolver.h"

#include <gtest/gtest.h>

namespace {

using namespace forgel;

std::vector<std::string> SchemeIds(const std::vector<AuthSchemeOption>& options) {
    std::vector<std::string> ids;
    for (const AuthSchemeOption& option : options) ids.emplace_back(option.schemeName);
    return ids;
}

TEST(GenericAuthSchemeResolverTest, OrdersTheSupportedOptionsByPreference) {
    struct Case {
        std::vector<std::string> preference;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {kSigV4SchemeId, kSigV4aSchemeId}},
        {{"SIGV4A", "sigv4"}, {kSigV4aSchemeId, kSigV4SchemeId}},
        {{"bearer"}, {kSigV4SchemeId, kSigV4aSchemeId}},
        {{"noauth", "sigv4"}, {kSigV4SchemeId}},
        {{"sigv4", "sigv4"}, {kSigV4SchemeId, kSigV4SchemeId}},
        {{"sig v4", "sigv4a"}, {kSigV4aSchemeId}},
        {{"unknown", "noauth"}, {kSigV4SchemeId, kSigV4aSchemeId}},
    };
    GenericAuthSchemeResolver resolver({AuthSchemeOption(kSigV4SchemeId), AuthSchemeOption(kSigV4aSchemeId)});
    for (const Case& c : cases) {
        DefaultAuthSchemeResolverParameters parameters;
        parameters.authSchemePreference = c.preference;
        EXPECT_EQ(SchemeIds(resolver.listAuthOptions(parameters)), c.expected)
            << ::testing::PrintToString(c.preference);
    }
}

TEST(GenericAuthSchemeResolverTest, CopiesOptionsWithTheirBags) {
    AuthPropertyBag signerProperties;
    signerProperties.emplace("signerRegionOverride", std::string("eu-west-1"));
    GenericAuthSchemeResolver resolver({AuthSchemeOption(kSigV4SchemeId, {}, signerProperties)});
    DefaultAuthSchemeResolverParameters parameters;
    parameters.authSchemePreference = {"sigv4"};
    const auto options = resolver.listAuthOptions(parameters);
    ASSERT_EQ(options.size(), 1U);
    EXPECT_EQ(options[0].schemeName, kSigV4SchemeId);
    EXPECT_EQ(std::get<std::string>(options[0].signerBag().at("signerRegionOverride")), "eu-west-1");
    EXPECT_TRUE(GenericAuthSchemeResolver({}).listAuthOptions(parameters).empty());
}

}  // namespace
