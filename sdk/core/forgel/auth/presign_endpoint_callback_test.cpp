#include "sdk/core/forgel/auth/presign_endpoint_callback.h"

#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/auth/auth_error.h"
#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/http/uri.h"

#include <gtest/gtest.h>

namespace {

using namespace forgel;
using Zuro::Endpoint::ResolveEndpointOutcome;
using Zuro::Endpoint::ZUROEndpoint;

ZUROEndpoint Endpoint(std::optional<std::string> region, std::optional<std::string> regionSet,
                      std::optional<std::string> signingName) {
    ZUROEndpoint endpoint;
    endpoint.SetURL("https://tokara.eu-west-1.example.com/presign?Action=GetCallerIdentity");
    if (region || regionSet || signingName) {
        Zuro::Endpoint::ResolvedEndpointAttributes attributes;
        attributes.authScheme.SetName("sigv4");
        attributes.authScheme.SetSigningRegion(region);
        attributes.authScheme.SetSigningRegionSet(regionSet);
        attributes.authScheme.SetSigningName(signingName);
        endpoint.AssignAttributes(attributes);
    }
    return endpoint;
}

TEST(PresignEndpointCallbackTest, EndpointAuthSchemeReplacesTheDefaultScope) {
    struct Case {
        ZUROEndpoint endpoint;
        std::string expectedRegion;
        std::string expectedService;
    };
    const Case cases[] = {
        {Endpoint(std::nullopt, std::nullopt, std::nullopt), "us-east-1", "tokara"},
        {Endpoint(std::string("eu-west-1"), std::nullopt, std::nullopt), "eu-west-1", "tokara"},
        {Endpoint(std::string("eu-west-1"), std::string("*"), std::string("tokara-fips")), "*", "tokara-fips"},
    };
    for (const Case& c : cases) {
        const auto callback = presignEndpointCallback(
            nullptr, [&c](const Zuro::Endpoint::EndpointParameters&) { return ResolveEndpointOutcome(c.endpoint); },
            "us-east-1", "tokara", "tokara");
        Zuro::Http::URI uri;
        std::string region;
        std::string service;
        ASSERT_TRUE(callback(uri, region, service, AuthSchemeOption(kSigV4SchemeId)));
        EXPECT_EQ(uri.GetURIString(), "https://tokara.eu-west-1.example.com/presign?Action=GetCallerIdentity");
        EXPECT_EQ(region, c.expectedRegion);
        EXPECT_EQ(service, c.expectedService);
    }
}

TEST(PresignEndpointCallbackTest, BucketNameBecomesTheBucketParameterAndFailuresAreLogged) {
    Zuro::Endpoint::EndpointParameters seen;
    const auto parameters = std::make_shared<const std::map<std::string, std::string>>(
        std::map<std::string, std::string>{{"bucketName", "results"}, {"other", "x"}});
    const auto callback = presignEndpointCallback(
        parameters,
        [&seen](const Zuro::Endpoint::EndpointParameters& given) {
            seen = given;
            return ResolveEndpointOutcome(forgel::MakeAuthError(Zuro::Client::CoreErrors::ENDPOINT_RESOLUTION_FAILURE,
                                                                "no partition for region"));
        },
        "us-east-1", "tokara", "tokara");

    Zuro::Client::Testing::ScopedLogCapture log;
    Zuro::Http::URI uri;
    std::string region = "untouched";
    std::string service = "untouched";
    EXPECT_FALSE(callback(uri, region, service, AuthSchemeOption(kSigV4SchemeId)));
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].GetName(), "Bucket");
    EXPECT_EQ(seen[0].GetStrValueNoCheck(), "results");
    EXPECT_EQ(seen[0].GetOrigin(), -1);
    EXPECT_TRUE(log.Contains("Presigned URL generating failed. Encountered error: no partition for region"));
    EXPECT_EQ(region, "untouched");
}

}  // namespace
