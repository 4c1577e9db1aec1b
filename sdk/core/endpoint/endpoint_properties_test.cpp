#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/endpoint/resolved_endpoint_attributes.h"
#include "sdk/core/endpoint/zuro_endpoint.h"

#include "sdk/core/client/testing/capturing_log_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Zuro::Endpoint {
namespace {

struct SchemeChoice {
    const char* name;
    std::string schemes;  // the authSchemes array
    std::string chosen;
};

class AuthSchemeChoice : public ::testing::TestWithParam<SchemeChoice> {};

TEST_P(AuthSchemeChoice, PicksTheHighestRankFirstOnTies) {
    const ResolvedEndpointAttributes attributes =
        ParseEndpointProperties(R"({"authSchemes":)" + GetParam().schemes + "}");
    EXPECT_EQ(attributes.authScheme.GetName(), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthSchemeChoice,
    ::testing::Values(SchemeChoice{"V4ThenV4a", R"([{"name":"sigv4"},{"name":"sigv4a"}])", "AsymmetricSignatureV4"},
                      SchemeChoice{"V4aThenBearer", R"([{"name":"sigv4a"},{"name":"bearer"}])",
                                   "AsymmetricSignatureV4"},
                      SchemeChoice{"BearerThenV4a", R"([{"name":"bearer"},{"name":"sigv4a"}])", "Bearer"},
                      SchemeChoice{"Express", R"([{"name":"sigv4a"},{"name":"sigv4-strovaexpress"},{"name":"sigv4"}])",
                                   "StrovaExpressSigner"},
                      // A null signer never outranks the empty default.
                      SchemeChoice{"OnlyNone", R"([{"name":"none"}])", ""},
                      SchemeChoice{"Unknown", R"([{"name":"rot13"}])", ""}, SchemeChoice{"Empty", "[]", ""}),
    [](const ::testing::TestParamInfo<SchemeChoice>& info) { return std::string(info.param.name); });

TEST(EndpointProperties, SchemeFieldsAndTheRegionSet) {
    const ResolvedEndpointAttributes attributes = ParseEndpointProperties(
        R"({"authSchemes":[{"name":"sigv4","signingName":"svc","signingRegion":"us-east-1",)"
        R"("signingRegionSet":["eu-west-1"],"disableDoubleEncoding":true}],"backend":"StrovaExpress",)"
        R"("useStrovaExpressSessionAuth":true})");
    const auto& scheme = attributes.authScheme;
    EXPECT_EQ(scheme.GetName(), "SignatureV4");
    EXPECT_EQ(scheme.GetSigningName(), "svc");
    EXPECT_EQ(scheme.GetSigningRegion(), "us-east-1");
    EXPECT_EQ(scheme.GetSigningRegionSet(), "eu-west-1");
    EXPECT_EQ(scheme.GetDisableDoubleEncoding(), true);
    EXPECT_EQ(attributes.backend, "StrovaExpress");
    EXPECT_TRUE(attributes.useStrovaExpressSessionAuth);
}

TEST(EndpointProperties, RegionSetsOfOtherSizes) {
    Client::Testing::ScopedLogCapture log;
    const auto two = ParseEndpointProperties(R"({"authSchemes":[{"name":"sigv4a","signingRegionSet":["a","b"]}]})");
    EXPECT_EQ(two.authScheme.GetSigningRegionSet(), "a");
    EXPECT_TRUE(log.Contains("Signing region set size is not equal to 1"));
    const auto none = ParseEndpointProperties(R"({"authSchemes":[{"name":"sigv4a","signingRegionSet":[]}]})");
    EXPECT_EQ(none.authScheme.GetSigningRegionSet(), std::nullopt);
}

TEST(EndpointProperties, WrongTypesAndUnknownMembersAreLoggedAndIgnored) {
    Client::Testing::ScopedLogCapture log;
    const ResolvedEndpointAttributes attributes = ParseEndpointProperties(
        R"({"useStrovaExpressSessionAuth":"true","colour":1,"authSchemes":[{"name":"sigv4","shade":2},{"name":"x9"}]})");
    EXPECT_FALSE(attributes.useStrovaExpressSessionAuth);
    EXPECT_EQ(attributes.authScheme.GetName(), "SignatureV4");
    EXPECT_TRUE(log.Contains("Unknown Endpoint Attribute: useStrovaExpressSessionAuth"));
    EXPECT_TRUE(log.Contains("Unknown Endpoint Attribute: colour"));
    EXPECT_TRUE(log.Contains("Unknown Endpoint authSchemes attribute property: shade"));
    EXPECT_TRUE(log.Contains("Unknown Endpoint authSchemes signer: x9"));
}

TEST(EndpointProperties, UnparseableDocumentGivesDefaults) {
    Client::Testing::ScopedLogCapture log;
    const ResolvedEndpointAttributes attributes = ParseEndpointProperties(R"({"authSchemes":[)");
    EXPECT_EQ(attributes.authScheme.GetName(), "");
    EXPECT_TRUE(attributes.backend.empty());
    EXPECT_TRUE(log.Contains("Json Parse failed with message: "));
}

TEST(ZUROEndpoint, AttributesAssignFieldByFieldAndQueryIsReplaced) {
    ZUROEndpoint endpoint;
    endpoint.SetURL("https://svc.example/base?x=1");
    EXPECT_FALSE(endpoint.GetAttributes().has_value());

    ResolvedEndpointAttributes first;
    first.authScheme.SetName("SignatureV4");
    first.authScheme.SetSigningRegion("us-east-1");
    endpoint.AssignAttributes(first);
    ResolvedEndpointAttributes second;
    second.authScheme.SetName("Bearer");
    endpoint.AssignAttributes(second);
    EXPECT_EQ(endpoint.GetAttributes()->authScheme.GetName(), "Bearer");
    EXPECT_EQ(endpoint.GetAttributes()->authScheme.GetSigningRegion(), std::nullopt);

    endpoint.AddPathSegment("items");
    endpoint.ReplaceQueryString("a=b");
    EXPECT_EQ(endpoint.GetURL(), "https://svc.example/base/items?a=b");
    endpoint.ReplaceQueryString("");
    EXPECT_EQ(endpoint.GetURL(), "https://svc.example/base/items");

    const ZUROEndpoint copy = endpoint;
    endpoint.AccessURI().AddPathSegment("more");
    EXPECT_EQ(copy.GetURL(), "https://svc.example/base/items");
    EXPECT_EQ(copy.GetAttributes()->authScheme.GetName(), "Bearer");
}

struct HostCase {
    std::string host;
    bool valid;
};

class ValidHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ValidHost, Decides) {
    EXPECT_EQ(IsValidHost(GetParam().host), GetParam().valid) << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(Table, ValidHost,
                         ::testing::Values(HostCase{"svc.us-east-1.zuroapis.com", true}, HostCase{"a..b.", true},
                                           HostCase{"localhost", true}, HostCase{"", false}, HostCase{".", false},
                                           HostCase{"-svc.example", false}, HostCase{"svc-.example", false},
                                           HostCase{"my_bucket.example", false},
                                           HostCase{std::string(63, 'a') + ".example", true},
                                           HostCase{std::string(64, 'a') + ".example", false}, HostCase{"::1", true},
                                           HostCase{"fe80::1%eth0", true}, HostCase{"fe80::1%25eth0", true},
                                           HostCase{"12:34:56:78:9a:bc:de:f0:12", false}));

}  // namespace
}  // namespace Zuro::Endpoint
