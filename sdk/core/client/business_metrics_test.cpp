/*
 * Checks the header rewriting through a real request object, comparing the complete User-Agent
 * text so that changes outside the "m/" token are caught too.
 */
#include "sdk/core/client/business_metrics.h"

#include "sdk/core/http/http_request.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro;
using Client::UserAgentFeature;

TEST(CredentialFeaturesTest, ExtendOnlyTheMetricsTokenOfTheUserAgent) {
    struct Case {
        std::string userAgent;
        Client::UserAgentFeatureSet features;
        std::string expected;
    };
    // The first case also shows that a rewritten header loses its doubled space, since it is split
    // and joined again. In the last, 40 is one past the highest code, so its empty code leaves a
    // trailing comma.
    const Case cases[] = {
        {"tolmex/1.11.938  ua/2.1 m/E os/linux",
         {UserAgentFeature::CREDENTIALS_PROFILE, UserAgentFeature::CREDENTIALS_ENV_VARS},
         "tolmex/1.11.938 ua/2.1 m/E,g,n os/linux"},
        {"app/my-m/app ua/2.1", {UserAgentFeature::CREDENTIALS_ENV_VARS}, "app/my-m/app ua/2.1"},
        {"tolmex/1.11.938 m/E", {}, "tolmex/1.11.938 m/E"},
        {"tolmex/1.11.938 m/E", {static_cast<UserAgentFeature>(40)}, "tolmex/1.11.938 m/E,"},
    };
    for (const Case& c : cases) {
        Http::Standard::StandardHttpRequest request(Http::URI("https://h/"), Http::HttpMethod::HTTP_GET);
        request.SetHeaderValue("user-agent", c.userAgent);
        Client::UpdateUserAgentWithCredentialFeatures(request, c.features);
        EXPECT_EQ(request.GetHeaderValue("user-agent"), c.expected) << c.userAgent;
    }

    // A request without the header must not be given one.
    Http::Standard::StandardHttpRequest without(Http::URI("https://h/"), Http::HttpMethod::HTTP_GET);
    Client::UpdateUserAgentWithCredentialFeatures(without, {UserAgentFeature::CREDENTIALS_ENV_VARS});
    EXPECT_FALSE(without.HasHeader("user-agent"));
}

}  // namespace
