#include "sdk/core/endpoint/crt_endpoint_provider.h"

#include "sdk/core/endpoint/endpoint_partitions.h"

#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/endpoint/testing/test_service_rules.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Zuro::Endpoint {
namespace {

using Client::CoreErrors;
using Client::GenericClientConfiguration;

using TestServiceProvider = BDDEndpointProvider<>;

// The same decisions as the compiled test-service rules, as a JSON rule set for the other engine flavour.
const char kTestServiceRuleset[] = R"({"version":"1.0","parameters":{
  "Region":{"type":"string","builtIn":"ZURO::Region"},
  "UseFIPS":{"type":"boolean","required":true,"default":false,"builtIn":"ZURO::UseFIPS"},
  "UseDualStack":{"type":"boolean","required":true,"default":false,"builtIn":"ZURO::UseDualStack"},
  "Endpoint":{"type":"string","builtIn":"SDK::Endpoint"}},
  "rules":[
    {"type":"tree","conditions":[{"fn":"isSet","argv":[{"ref":"Endpoint"}]}],"rules":[
      {"type":"error","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseFIPS"},true]}],
       "error":"Invalid Configuration: FIPS and custom endpoint are not supported"},
      {"type":"endpoint","conditions":[],"endpoint":{"url":{"ref":"Endpoint"}}}]},
    {"type":"tree","conditions":[{"fn":"isSet","argv":[{"ref":"Region"}]},
                                 {"fn":"zuro.partition","argv":[{"ref":"Region"}],"assign":"P"}],
     "rules":[
       {"type":"endpoint","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseFIPS"},true]}],
        "endpoint":{"url":"https://tessel-stream-fips.{Region}.{P#dnsSuffix}"}},
       {"type":"endpoint","conditions":[],"endpoint":{"url":"https://tessel-stream.{Region}.{P#dnsSuffix}",
        "properties":{},"headers":{"x-stream":["one","two"]}}}]},
    {"type":"error","conditions":[],"error":"Invalid Configuration: Missing Region"}]})";

class EndpointProviderTest : public ::testing::Test {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }

    static TestServiceProvider MakeProvider() {
        return TestServiceProvider(reinterpret_cast<const char*>(kTestServiceRules), sizeof(kTestServiceRules));
    }

    Client::Testing::ScopedEnvironment m_environment;
    InitApiOptions m_options;
};

struct Decision {
    const char* name;
    std::string region;
    bool useFips;
    bool useDualStack;
    std::string endpointOverride;
    std::optional<std::string> url;  // absent: the rules raise the error below
    std::string error;
};

class TestServiceDecisions : public EndpointProviderTest, public ::testing::WithParamInterface<Decision> {};

TEST_P(TestServiceDecisions, FollowTheConfiguration) {
    const Decision& decision = GetParam();
    GenericClientConfiguration config;
    config.region = decision.region;
    config.useFips = decision.useFips;
    config.useDualStack = decision.useDualStack;
    config.endpointOverride = decision.endpointOverride;
    TestServiceProvider provider = MakeProvider();
    provider.InitBuiltInParameters(config, "tessel");

    const ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});

    if (decision.url) {
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        EXPECT_EQ(outcome.GetResult().GetURL(), *decision.url);
    } else {
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::INVALID_PARAMETER_COMBINATION);
        EXPECT_EQ(outcome.GetError().GetExceptionName(), "");
        EXPECT_EQ(outcome.GetError().GetMessage(), decision.error);
        EXPECT_FALSE(outcome.GetError().ShouldRetry());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TestServiceDecisions,
    ::testing::Values(
        Decision{"Regional", "eu-west-1", false, false, "", "https://tessel.eu-west-1.zuroapis.com", ""},
        Decision{"OtherPartition", "cn-north-1", false, false, "", "https://tessel.cn-north-1.zuroapis.com.cn", ""},
        Decision{"Fips", "us-east-2", true, false, "", "https://tessel-fips.us-east-2.zuroapis.com", ""},
        Decision{"FipsFromRegionName", "fips-us-east-2", false, false, "", "https://tessel-fips.us-east-2.zuroapis.com",
                 ""},
        Decision{"DualStack", "us-east-2", false, true, "", "https://tessel.us-east-2.api.zuro", ""},
        Decision{"FipsAndDualStack", "us-west-2-fips", false, true, "", "https://tessel-fips.us-west-2.api.zuro", ""},
        Decision{"Override", "us-east-1", false, false, "localhost:8443", "https://localhost:8443", ""},
        Decision{"OverrideWithoutRegion", "", false, false, "http://127.0.0.1:9000", "http://127.0.0.1:9000", ""},
        Decision{"OverrideWithFips", "us-east-1", true, false, "https://custom.example", std::nullopt,
                 "Invalid Configuration: FIPS and custom endpoint are not supported"},
        Decision{"OverrideWithDualStack", "us-east-1", false, true, "https://custom.example", std::nullopt,
                 "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        Decision{"NoRegion", "", false, false, "", std::nullopt, "Invalid Configuration: Missing Region"},
        // An invalid region is left out, so the rules see none.
        Decision{"InvalidRegion", "us east 1", false, false, "", std::nullopt,
                 "Invalid Configuration: Missing Region"}),
    [](const ::testing::TestParamInfo<Decision>& info) { return std::string(info.param.name); });

TEST_F(EndpointProviderTest, PropertiesBecomeTheSigningAttributesAndHeadersAreJoined) {
    GenericClientConfiguration config;
    config.region = "eu-central-1";
    TestServiceProvider provider = MakeProvider();
    provider.InitBuiltInParameters(config);

    const ResolveEndpointOutcome regular = provider.ResolveEndpoint({});
    ASSERT_TRUE(regular.IsSuccess()) << regular.GetError().GetMessage();
    ASSERT_TRUE(regular.GetResult().GetAttributes().has_value());
    const auto& scheme = regular.GetResult().GetAttributes()->authScheme;
    EXPECT_EQ(scheme.GetName(), "SignatureV4");
    EXPECT_EQ(scheme.GetSigningName(), "tessel");
    EXPECT_EQ(scheme.GetSigningRegion(), "eu-central-1");
    EXPECT_TRUE(regular.GetResult().GetHeaders().empty());

    const ResolveEndpointOutcome tenant =
        provider.ResolveEndpoint({EndpointParameter("Tenant", "acme", EndpointParameter::kOperationContext)});
    ASSERT_TRUE(tenant.IsSuccess()) << tenant.GetError().GetMessage();
    const ZUROEndpoint& endpoint = tenant.GetResult();
    EXPECT_EQ(endpoint.GetURL(), "https://acme.tessel.eu-central-1.zuroapis.com");
    // Of two listed schemes the stronger signer wins, with its own region set.
    EXPECT_EQ(endpoint.GetAttributes()->authScheme.GetName(), "AsymmetricSignatureV4");
    EXPECT_EQ(endpoint.GetAttributes()->authScheme.GetSigningRegionSet(), "*");
    EXPECT_EQ(endpoint.GetAttributes()->authScheme.GetSigningRegion(), std::nullopt);
    ASSERT_EQ(endpoint.GetHeaders().size(), 2u);
    EXPECT_EQ(endpoint.GetHeaders().at("x-tessel-tenant"), "acme");
    EXPECT_EQ(endpoint.GetHeaders().at("x-tessel-route"), "primary;standby");
}

TEST_F(EndpointProviderTest, LaterParameterListsWin) {
    GenericClientConfiguration config;
    config.region = "us-east-1";
    TestServiceProvider provider = MakeProvider();
    provider.InitBuiltInParameters(config);
    provider.GetClientContext().AddParameter(EndpointParameter("Region", "ap-south-1", EndpointParameter::kNotSet));

    const ResolveEndpointOutcome fromContext = provider.ResolveEndpoint({});
    ASSERT_TRUE(fromContext.IsSuccess());
    EXPECT_EQ(fromContext.GetResult().GetURL(), "https://tessel.ap-south-1.zuroapis.com");

    const ResolveEndpointOutcome fromCaller =
        provider.ResolveEndpoint({EndpointParameter("Region", "sa-east-1", EndpointParameter::kOperationContext),
                                  EndpointParameter("UseFIPS", true, EndpointParameter::kOperationContext)});
    ASSERT_TRUE(fromCaller.IsSuccess());
    EXPECT_EQ(fromCaller.GetResult().GetURL(), "https://tessel-fips.sa-east-1.zuroapis.com");

    // Resolution leaves the provider's own parameters alone.
    EXPECT_EQ(provider.ResolveEndpoint({}).GetResult().GetURL(), "https://tessel.ap-south-1.zuroapis.com");
}

TEST_F(EndpointProviderTest, OverrideAfterInitialisationReplacesTheEndpoint) {
    GenericClientConfiguration config;
    config.region = "us-east-1";
    TestServiceProvider provider = MakeProvider();
    provider.InitBuiltInParameters(config, "tessel");
    provider.OverrideEndpoint("localhost:1234/base");

    const ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult().GetURL(), "https://localhost:1234/base");
    EXPECT_FALSE(outcome.GetResult().GetAttributes().has_value());
}

TEST_F(EndpointProviderTest, ConfiguredEndpointFromTheEnvironmentReachesTheRules) {
    m_environment.Set("ZURO_ENDPOINT_URL_TESSEL", "http://127.0.0.1:4566");
    GenericClientConfiguration config;
    config.region = "us-east-1";
    TestServiceProvider provider = MakeProvider();
    provider.InitBuiltInParameters(config, "tessel");

    const ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult().GetURL(), "http://127.0.0.1:4566");
}

TEST_F(EndpointProviderTest, RulesThatDoNotLoadFailEveryResolution) {
    Client::Testing::ScopedLogCapture log;
    const char garbage[] = "not a rules blob";
    TestServiceProvider provider(garbage, sizeof(garbage) - 1);
    EXPECT_TRUE(log.Contains("Invalid CRT endpoint engine state"));

    GenericClientConfiguration config;
    config.region = "us-east-1";
    provider.InitBuiltInParameters(config);
    const ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::INTERNAL_FAILURE);
    EXPECT_EQ(outcome.GetError().GetMessage(), "CRT endpoint engine is not initialized");
    EXPECT_FALSE(outcome.GetError().ShouldRetry());
}

TEST_F(EndpointProviderTest, RuleSetFlavourResolvesTheSameWay) {
    DefaultEndpointProvider<> provider(kTestServiceRuleset, std::strlen(kTestServiceRuleset));
    GenericClientConfiguration config;
    config.region = "eu-west-3";
    provider.InitBuiltInParameters(config, "tessel");

    const ResolveEndpointOutcome regular = provider.ResolveEndpoint({});
    ASSERT_TRUE(regular.IsSuccess()) << regular.GetError().GetMessage();
    EXPECT_EQ(regular.GetResult().GetURL(), "https://tessel-stream.eu-west-3.zuroapis.com");
    // "{}" properties give no attributes at all.
    EXPECT_FALSE(regular.GetResult().GetAttributes().has_value());
    EXPECT_EQ(regular.GetResult().GetHeaders().at("x-stream"), "one;two");

    const ResolveEndpointOutcome fips =
        provider.ResolveEndpoint({EndpointParameter("UseFIPS", true, EndpointParameter::kOperationContext)});
    ASSERT_TRUE(fips.IsSuccess());
    EXPECT_EQ(fips.GetResult().GetURL(), "https://tessel-stream-fips.eu-west-3.zuroapis.com");

    DefaultEndpointProvider<> withoutRegion(kTestServiceRuleset, std::strlen(kTestServiceRuleset));
    const ResolveEndpointOutcome missing = withoutRegion.ResolveEndpoint({});
    ASSERT_FALSE(missing.IsSuccess());
    EXPECT_EQ(missing.GetError().GetErrorType(), CoreErrors::INVALID_PARAMETER_COMBINATION);
    EXPECT_EQ(missing.GetError().GetMessage(), "Invalid Configuration: Missing Region");
}

TEST_F(EndpointProviderTest, RulesThatMatchNothingGiveNoOutput) {
    Client::Testing::ScopedLogCapture log;
    const char ruleset[] = R"({"version":"1.0","parameters":{"Region":{"type":"string"}},"rules":[
      {"type":"endpoint","conditions":[{"fn":"isSet","argv":[{"ref":"Region"}]}],"endpoint":{"url":"https://x"}}]})";
    DefaultEndpointProvider<> provider(ruleset, sizeof(ruleset) - 1);

    const ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::INVALID_QUERY_PARAMETER);
    EXPECT_EQ(outcome.GetError().GetMessage(),
              "Failed to evaluate the endpoint: null output from ZURO CRT endpoint engine");
    EXPECT_TRUE(log.Contains("ERROR: Endpoint engine has failed to evaluate the endpoint: "));
}

TEST_F(EndpointProviderTest, ResolvedUrlIsPercentDecoded) {
    GenericClientConfiguration config;
    config.region = "us-east-1";
    TestServiceProvider provider = MakeProvider();
    provider.InitBuiltInParameters(config);
    const ResolveEndpointOutcome outcome =
        provider.ResolveEndpoint({EndpointParameter("Tenant", "ac%6De", EndpointParameter::kOperationContext)});
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().AccessURI().GetAuthority(), "acme.tessel.us-east-1.zuroapis.com");
}

TEST_F(EndpointProviderTest, ParametersAreLoggedAtTraceLevel) {
    Client::Testing::ScopedLogCapture log;
    GenericClientConfiguration config;
    config.region = "us-east-1";
    TestServiceProvider provider = MakeProvider();
    provider.InitBuiltInParameters(config);
    ASSERT_TRUE(provider
                    .ResolveEndpoint({EndpointParameter("Tags", std::vector<std::string>{"a", "b"},
                                                        EndpointParameter::kOperationContext)})
                    .IsSuccess());
    EXPECT_TRUE(log.Contains("Endpoint str eval parameter: Region = us-east-1"));
    EXPECT_TRUE(log.Contains("Endpoint bool eval parameter: UseFIPS = 0"));
    EXPECT_TRUE(log.Contains("Endpoint str array eval parameter: Tags = a,b,"));
    EXPECT_TRUE(log.Contains("Endpoint engine evaluated the endpoint: https://tessel.us-east-1.zuroapis.com"));
}

// What a resolution gave, in one text: its URL, signing scheme and headers, or its error.
std::string Describe(const ResolveEndpointOutcome& outcome) {
    if (!outcome.IsSuccess()) {
        return "error " + std::to_string(static_cast<int>(outcome.GetError().GetErrorType())) + ": " +
               outcome.GetError().GetMessage();
    }
    const ZUROEndpoint& endpoint = outcome.GetResult();
    std::string text = endpoint.GetURL();
    if (endpoint.GetAttributes()) text += " scheme " + endpoint.GetAttributes()->authScheme.GetName();
    std::map<std::string, std::string> headers(endpoint.GetHeaders().begin(), endpoint.GetHeaders().end());
    for (const auto& [name, value] : headers) text += " " + name + "=" + value;
    return text;
}

struct SharedEngineCase {
    std::string region;
    bool useFips;
    bool useDualStack;
    std::string endpointOverride;
    EndpointParameters operationParameters;
};

std::vector<SharedEngineCase> SharedEngineCases() {
    return {
        {"eu-west-1", false, false, "", {}},
        {"cn-north-1", false, true, "", {}},
        {"fips-us-east-2", false, false, "", {}},
        {"us-east-1", false, false, "localhost:8443", {}},
        {"us-east-1", true, false, "https://custom.example", {}},
        {"", false, false, "", {}},
        {"eu-central-1", false, false, "", {EndpointParameter("Tenant", "acme", EndpointParameter::kOperationContext)}},
        {"sa-east-1", false, false, "", {EndpointParameter("UseFIPS", true, EndpointParameter::kOperationContext)}},
    };
}

// Every provider over one set of rules uses one engine loaded for the process; each resolution must give
// what an engine loaded for that provider alone gives.
template <typename EngineT, typename ProviderT, auto ResolveFn>
void ExpectSharedEngineResolvesAsAFreshOne(const char* rules, size_t length) {
    const EngineT fresh(std::string_view(rules, length),
                        std::string_view(GetPartitionsJson(), std::strlen(GetPartitionsJson()) + 1),
                        EndpointEngineAllocator());
    ASSERT_TRUE(fresh);
    for (const SharedEngineCase& testCase : SharedEngineCases()) {
        GenericClientConfiguration config;
        config.region = testCase.region;
        config.useFips = testCase.useFips;
        config.useDualStack = testCase.useDualStack;
        config.endpointOverride = testCase.endpointOverride;
        ProviderT provider(rules, length);
        provider.InitBuiltInParameters(config, "tessel");
        const std::string expected =
            Describe(ResolveFn(fresh, provider.GetBuiltInParameters().GetAllParameters(),
                               provider.GetClientContext().GetAllParameters(), testCase.operationParameters));
        EXPECT_EQ(Describe(provider.ResolveEndpoint(testCase.operationParameters)), expected)
            << "region " << testCase.region << " override " << testCase.endpointOverride;
    }
}

TEST_F(EndpointProviderTest, SharedEngineResolvesAsOneLoadedForTheProviderAlone) {
    ExpectSharedEngineResolvesAsAFreshOne<Crt::Endpoints::BddEngine, TestServiceProvider, ResolveEndpointBddImpl>(
        reinterpret_cast<const char*>(kTestServiceRules), sizeof(kTestServiceRules));
    ExpectSharedEngineResolvesAsAFreshOne<Crt::Endpoints::RuleEngine, DefaultEndpointProvider<>,
                                          ResolveEndpointDefaultImpl>(kTestServiceRuleset,
                                                                      std::strlen(kTestServiceRuleset));
}

TEST_F(EndpointProviderTest, EnginesAreSharedByTheRulesTheyHoldNotByWhereTheRulesLie) {
    using Crt::Endpoints::RuleEngine;
    const std::string rules = kTestServiceRuleset;
    const std::string sameRulesElsewhere = rules;
    const auto first = SharedRuleEngine<RuleEngine>(rules);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(SharedRuleEngine<RuleEngine>(sameRulesElsewhere).get(), first.get());

    // The same length and start but one byte apart: another rule set, another engine.
    std::string otherRules = rules;
    otherRules.replace(otherRules.find("tessel-stream-fips"), 18, "tessel-strean-fips");
    const auto other = SharedRuleEngine<RuleEngine>(otherRules);
    ASSERT_TRUE(other && *other);
    EXPECT_NE(other.get(), first.get());
    DefaultEndpointProvider<> provider(otherRules.data(), otherRules.size());
    GenericClientConfiguration config;
    config.region = "us-east-1";
    provider.InitBuiltInParameters(config);
    const ResolveEndpointOutcome outcome =
        provider.ResolveEndpoint({EndpointParameter("UseFIPS", true, EndpointParameter::kOperationContext)});
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetResult().GetURL(), "https://tessel-strean-fips.us-east-1.zuroapis.com");

    // Rules that do not load are not kept: each provider over them gets its own invalid engine.
    Client::Testing::ScopedLogCapture log;
    const std::string garbage = "not a rule set";
    const auto broken = SharedRuleEngine<RuleEngine>(garbage);
    ASSERT_TRUE(broken);
    EXPECT_FALSE(*broken);
    EXPECT_NE(SharedRuleEngine<RuleEngine>(garbage).get(), broken.get());
}

struct UrlCase {
    const char* input;
    const char* decoded;
};

class ResolvedUrlDecoding : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ResolvedUrlDecoding, Decodes) {
    EXPECT_EQ(DecodeResolvedUrl(GetParam().input), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolvedUrlDecoding,
                         ::testing::Values(UrlCase{"https://h/a+b", "https://h/a+b"},
                                           UrlCase{"https://h/a+b%20c", "https://h/a b c"}, UrlCase{"%41%6a", "Aj"},
                                           UrlCase{"a%zb", "a%zb"}, UrlCase{"a%4zb", "a%4zb"}, UrlCase{"a%4", "a%4"},
                                           UrlCase{"a%", "a%"}, UrlCase{"%%41", "%A"}, UrlCase{"%4%41", "%4A"},
                                           UrlCase{"%+", "% "}));

// An escape in a resolved URL's authority may spell a letter of the host; one that decodes to a delimiter would
// move the requests elsewhere once the URL is decoded.
TEST(ResolvedUrlHost, EscapesInTheAuthorityMaySpellOnlyTheHost) {
    const struct {
        const char* url;
        bool oneHost;
    } cases[] = {
        {"https://acme.tessel.us-east-1.zuroapis.com/a%20b", true},
        {"https://ac%6De.tessel.example:8443", true},
        {"https://127.0.0.1%3A8443", false},
        {"https://127.0.0.1%3a8443/p", false},
        {"https://127.0.0.1%408443", false},
        {"https://127.0.0.1:8443@lumara.example", false},
        {"https://127.0.0.1:74979", false},
        {"https://exa%2Bmple.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NamesOneHost(c.url), c.oneHost) << c.url;
}

}  // namespace
}  // namespace Zuro::Endpoint
