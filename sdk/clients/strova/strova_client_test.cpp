// The object-storage client's own pieces, without a service: endpoint decisions, the wire form of requests,
// the reading of replies, error marshalling and express sessions.
#include "sdk/clients/strova/strova_client.h"
#include "sdk/clients/strova/strova_endpoint_provider.h"
#include "sdk/clients/strova/strova_error_marshaller.h"
#include "sdk/clients/strova/strova_express.h"
#include "sdk/clients/strova/strova_requests.h"
#include "sdk/clients/strova/strova_results.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/forgel/features/checksum_interceptor.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Zuro::Strova {
namespace {

// The API is started and shut down around each test with the same options object. The members
// outlive TearDown, so variables set through m_environment are still in place while the API shuts
// down. A derived fixture that overrides SetUp or TearDown must call these two itself.
class StrovaSdkTest : public ::testing::Test {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }

    Client::Testing::ScopedEnvironment m_environment;
    InitApiOptions m_options;
};

// One row of the endpoint table: the configuration, the bucket and the expected outcome. The rows
// below fill the fields by position, and neighbours often share a type (two pairs of flags, four
// strings at the end), so a field moved or inserted here can shift values into the wrong member
// without a compile error.
struct Decision {
    const char* name;
    std::string region;
    bool fips = false;
    bool dualStack = false;
    std::string endpoint;
    // True permits the bucket in the host but does not force it: the rows with a dotted bucket and
    // with a numeric host expect a path all the same.
    bool virtualHosting = true;
    bool sessionAuthOff = false;
    // Empty means that the request names no bucket at all, not that it names an empty one.
    std::string bucket;
    std::string url;     // empty: the rules end in the error below
    std::string signer;  // the signer the endpoint names
    std::string error;
};

// Combines the fixture with the table, so each row runs as a test of its own with its own API
// start and shutdown.
class StrovaEndpointDecisions : public StrovaSdkTest, public ::testing::WithParamInterface<Decision> {};

// Each row passes through the provider in two steps: the configuration becomes built-in
// parameters, then the bucket is added as a parameter of the single request. The resolved address
// and the signer's name are compared as text, and no request is sent.
TEST_P(StrovaEndpointDecisions, FollowTheConfigurationAndTheBucket) {
    const Decision& decision = GetParam();
    Client::ClientConfiguration base;
    base.region = decision.region;
    base.useFips = decision.fips;
    base.useDualStack = decision.dualStack;
    base.endpointOverride = decision.endpoint;
    StrovaClientConfiguration config(base, Client::PayloadSigningPolicy::Never, decision.virtualHosting);
    // The constructor has no argument for this switch. It has to be set before
    // InitBuiltInParameters, which is where the provider gets to see the configuration.
    config.disableStrovaExpressSessionAuth = decision.sessionAuthOff;
    Endpoint::StrovaEndpointProvider provider;
    provider.InitBuiltInParameters(config, "strova");

    Zuro::Endpoint::EndpointParameters parameters;
    // The parameter is left out for an empty bucket, because the rules then have to answer with
    // the address of the service itself, as the NoBucket row expects.
    if (!decision.bucket.empty()) {
        parameters.emplace_back("Bucket", decision.bucket, Zuro::Endpoint::EndpointParameter::kOperationContext);
    }
    const Zuro::Endpoint::ResolveEndpointOutcome outcome = provider.ResolveEndpoint(parameters);
    // An empty url marks a row that must fail. The early return matters, as the checks after it
    // read a result that a failed outcome does not hold.
    if (decision.url.empty()) {
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetMessage(), decision.error);
        return;
    }
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().GetURL(), decision.url);
    // An assertion that stops the test, because the next line dereferences the optional and doing
    // so on an empty one is undefined behaviour.
    ASSERT_TRUE(outcome.GetResult().GetAttributes().has_value());
    EXPECT_EQ(outcome.GetResult().GetAttributes()->authScheme.GetName(), decision.signer);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StrovaEndpointDecisions,
    ::testing::Values(
        Decision{"Regional", "eu-west-1", false, false, "", true, false, "results", "https://results.strova.eu-west-1.zuroapis.com",
                 "SignatureV4", ""},
        Decision{"RegionalPathStyle", "eu-west-1", false, false, "", false, false, "results",
                 "https://strova.eu-west-1.zuroapis.com/results", "SignatureV4", ""},
        Decision{"DottedBucketGoesPathStyle", "eu-west-1", false, false, "", true, false, "my.results",
                 "https://strova.eu-west-1.zuroapis.com/my.results", "SignatureV4", ""},
        Decision{"Fips", "us-east-2", true, false, "", true, false, "results",
                 "https://results.strova-fips.us-east-2.zuroapis.com", "SignatureV4", ""},
        Decision{"DualStack", "us-east-2", false, true, "", true, false, "results",
                 "https://results.strova.us-east-2.api.zuro", "SignatureV4", ""},
        Decision{"NoBucket", "us-east-2", false, false, "", true, false, "", "https://strova.us-east-2.zuroapis.com",
                 "SignatureV4", ""},
        Decision{"Global", "zuro-global", false, false, "", true, false, "results",
                 "https://results.strova.zuroapis.com", "SignatureV4", ""},
        Decision{"CustomEndpointByAddressIsPathStyle", "us-east-1", false, false, "https://127.0.0.1:8443", true, false,
                 "results", "https://127.0.0.1:8443/results", "SignatureV4", ""},
        Decision{"CustomEndpointByName", "us-east-1", false, false, "https://store.example:8443", true, false,
                 "results", "https://results.store.example:8443", "SignatureV4", ""},
        Decision{"CustomEndpointForcedPathStyle", "us-east-1", false, false, "https://store.example", false, false,
                 "results", "https://store.example/results", "SignatureV4", ""},
        Decision{"ExpressBucketUsesItsSession", "us-east-1", false, false, "https://127.0.0.1:8443", true, false,
                 "fast--x-strova", "https://127.0.0.1:8443/fast--x-strova", "StrovaExpressSigner", ""},
        Decision{"ExpressSessionsSwitchedOff", "us-east-1", false, false, "https://127.0.0.1:8443", true, true,
                 "fast--x-strova", "https://127.0.0.1:8443/fast--x-strova", "SignatureV4", ""},
        Decision{"FipsWithCustomEndpoint", "us-east-1", true, false, "https://127.0.0.1", true, false, "results", "", "",
                 "Invalid Configuration: FIPS and custom endpoint are not supported"},
        Decision{"DualStackWithCustomEndpoint", "us-east-1", false, true, "https://127.0.0.1", true, false, "results",
                 "", "", "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        Decision{"FipsAndDualStack", "us-east-2", true, true, "", true, false, "results",
                 "https://results.strova-fips.us-east-2.api.zuro", "SignatureV4", ""},
        Decision{"GlobalRefusesFips", "zuro-global", true, false, "", true, false, "results", "", "",
                 "Invalid Configuration: the global endpoint does not support FIPS or DualStack"},
        Decision{"NoRegion", "", false, false, "", true, false, "results", "", "",
                 "Invalid Configuration: Missing Region"}),
    [](const ::testing::TestParamInfo<Decision>& info) { return info.param.name; });

// Separates two kinds of option. Some reach the endpoint rules even while they are false, others
// appear as a parameter just when they are switched on, and the rules can tell an absent parameter
// from a false one.
TEST_F(StrovaSdkTest, BuiltInParametersFollowTheOptions) {
    Client::ClientConfiguration base;
    base.region = "us-east-1";
    StrovaClientConfiguration plain(base);
    Endpoint::StrovaEndpointProvider provider;
    provider.InitBuiltInParameters(plain, "strova");
    std::vector<std::string> names;
    for (const auto& parameter : provider.GetBuiltInParameters().GetAllParameters()) names.push_back(parameter.GetName());
    // Counting instead of searching also catches a parameter that was added twice. These two are
    // present although both flags are false in the plain configuration.
    EXPECT_EQ(std::count(names.begin(), names.end(), "UseQridRegion"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "DisableMultiRegionAccessPoints"), 1);
    // The next three are absent: path style is off, the regional option is not LEGACY and express
    // sessions are not disabled.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ForcePathStyle"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "UseGlobalEndpoint"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "DisableStrovaExpressSessionAuth"), 0);
    // No choice was passed, so the constructor left NOT_SET for the loader, whose fallback is
    // regional. The check relies on the variable and the profile key being absent when the test
    // starts.
    EXPECT_EQ(plain.usEast1RegionalEndpoint, UsEast1RegionalEndpointOption::REGIONAL);

    // The variables are read while a configuration is constructed, so they have to be set before
    // the next one is made; the plain one above keeps its values. "TRUE" is lowered and accepted,
    // while "maybe" is not an accepted word and leaves its flag false.
    m_environment.Set("ZURO_STROVA_US_EAST_1_REGIONAL_ENDPOINT", "legacy");
    m_environment.Set("ZURO_STROVA_DISABLE_MULTIREGION_ACCESS_POINTS", "TRUE");
    m_environment.Set("ZURO_STROVA_DISABLE_STROVA_EXPRESS_AUTH", "maybe");
    const StrovaClientConfiguration fromEnvironment(base, Client::PayloadSigningPolicy::Never, false);
    EXPECT_EQ(fromEnvironment.usEast1RegionalEndpoint, UsEast1RegionalEndpointOption::LEGACY);
    EXPECT_TRUE(fromEnvironment.disableMultiRegionAccessPoints);
    EXPECT_FALSE(fromEnvironment.disableStrovaExpressSessionAuth);
    // The variable still says legacy here. A choice passed to the constructor wins, because the
    // loader looks the option up just for NOT_SET.
    const StrovaClientConfiguration kept(base, Client::PayloadSigningPolicy::Never, true,
                                         UsEast1RegionalEndpointOption::REGIONAL);
    EXPECT_EQ(kept.usEast1RegionalEndpoint, UsEast1RegionalEndpointOption::REGIONAL);

    Endpoint::StrovaEndpointProvider legacy;
    // This configuration has path style, from the constructor's false, and the legacy option, from
    // the environment. Those two settings bring in the two parameters that were missing above.
    legacy.InitBuiltInParameters(fromEnvironment, "strova");
    names.clear();
    for (const auto& parameter : legacy.GetBuiltInParameters().GetAllParameters()) names.push_back(parameter.GetName());
    EXPECT_EQ(std::count(names.begin(), names.end(), "ForcePathStyle"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "UseGlobalEndpoint"), 1);
}

// Whether a field was set decides if it is sent, not whether its value looks empty or zero. The
// request writes to three separate places, and each is checked: headers, query string and endpoint
// parameters.
TEST_F(StrovaSdkTest, ObjectReadsSendOnlyTheFieldsThatAreSet) {
    Model::GetObjectRequest request;
    request.SetBucket("results");
    request.SetKey("q/1.csv");
    request.SetRange("bytes=0-1023");
    // The comparison covers the whole collection, so an extra header would fail it. The content
    // type and the API version come from the request class itself; the caller set just the range.
    EXPECT_EQ(request.GetHeaders(), (Http::HeaderValueCollection{{"content-type", "application/xml"},
                                                                 {"range", "bytes=0-1023"},
                                                                 {"x-vlr-api-version", "2006-03-01"}}));
    Http::URI uri("https://host/results");
    request.AddQueryStringParameters(uri);
    EXPECT_EQ(uri.GetQueryString(), "");
    const Zuro::Endpoint::EndpointParameters context = request.GetEndpointContextParameters();
    // Bucket and key are what the endpoint rules learn from a read, in this order; the range does
    // not reach them.
    ASSERT_EQ(context.size(), 2u);
    EXPECT_EQ(context[0].GetName(), "Bucket");
    EXPECT_EQ(context[1].GetName(), "Key");

    // Setting NOT_SET explicitly is the edge case here: the field has been assigned, but the value
    // has no name to send, so no header may appear.
    request.SetRequestPayer(Model::RequestPayer::NOT_SET);
    request.SetChecksumMode(Model::ChecksumMode::ENABLED);
    // Zero is a value like another once it is set, so partNumber=0 has to show up in the query
    // below.
    request.SetPartNumber(0);
    // Of the three tags one survives: "b" lacks the "x-" at its start and "x-c" has no value,
    // which leaves x-a=1.
    request.SetCustomQueryTags({{"x-a", "1"}, {"b", "2"}, {"x-c", ""}});
    const Http::HeaderValueCollection headers = request.GetHeaders();
    EXPECT_EQ(headers.count("x-vlr-request-payer"), 0u);
    EXPECT_EQ(headers.at("x-vlr-checksum-mode"), "ENABLED");
    // A new address, so that the query holds the parameters of this one call and nothing from the
    // earlier check.
    Http::URI withQuery("https://host/results");
    request.AddQueryStringParameters(withQuery);
    EXPECT_EQ(withQuery.GetQueryString(), "?partNumber=0&x-a=1");

    // Opening a session adds the express switch by itself, ahead of the bucket. The test fixes its
    // name and position, not its value.
    Model::CreateSessionRequest session;
    session.SetBucket("fast--x-strova");
    const Zuro::Endpoint::EndpointParameters sessionContext = session.GetEndpointContextParameters();
    ASSERT_EQ(sessionContext.size(), 2u);
    EXPECT_EQ(sessionContext[0].GetName(), "DisableStrovaExpressSessionAuth");
}

// A read checks its body against the service's checksum only when the caller asks for it: the interceptor, which
// otherwise validates whenever a request offers algorithms, then prepares a hash for every algorithm it knows, in
// the order offered.
TEST_F(StrovaSdkTest, ObjectReadsOfferTheirChecksumAlgorithmsOnlyWhenAskedTo) {
    // Three states are told apart: the mode not touched, the mode assigned the value NOT_SET, and
    // the mode enabled. The first two must behave alike although the setter ran in one of them.
    struct Case {
        const char* name;
        std::optional<Model::ChecksumMode> mode;
        std::vector<std::string> offered;
        std::vector<std::string> prepared;
    };
    // The offer holds ten names and the list below it nine: no hash is prepared for MD5, which is
    // passed over without an error. The offer is in capitals, the prepared names are in lower
    // case, and the order of the rest is the same in both. Adding an algorithm means placing it at
    // the same position in both lists.
    const std::vector<std::string> all = {"CRC64NVME", "CRC32", "CRC32C", "SHA256", "SHA1",
                                          "SHA512", "MD5", "XXHASH64", "XXHASH3", "XXHASH128"};
    const std::vector<std::string> known = {"crc64nvme", "crc32", "crc32c", "sha256", "sha1",
                                            "sha512", "xxhash64", "xxhash3", "xxhash128"};
    const Case cases[] = {
        {"not set", std::nullopt, {}, {}},
        {"set to NOT_SET", Model::ChecksumMode::NOT_SET, {}, {}},
        {"enabled", Model::ChecksumMode::ENABLED, all, known},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model::GetObjectRequest request;
        request.SetBucket("results");
        request.SetKey("q/1.csv");
        request.SetRange("bytes=0-1023");
        // The setter is skipped for an empty mode, because calling it with some value would
        // already turn the case into one of the other two.
        if (c.mode) request.SetChecksumMode(*c.mode);
        // Comparing an optional with a plain value is false when the optional is empty, so one
        // expression serves the three cases.
        EXPECT_EQ(request.ShouldValidateResponseChecksum(), c.mode == Model::ChecksumMode::ENABLED);
        EXPECT_EQ(request.GetResponseChecksumAlgorithmNames(), c.offered);

        // The interceptor is driven by hand, without a client. It finds the model request and the
        // outgoing HTTP request through the context, so both have to be in place before
        // AdjustBeforeSigning runs. All of these objects are new in each round, which keeps hashes
        // from one case out of the next.
        forgel::interceptor::InterceptorContext context(request);
        auto outgoing = std::make_shared<Http::Standard::StandardHttpRequest>("https://host/results/q/1.csv",
                                                                              Http::HttpMethod::HTTP_GET);
        context.SetOutgoingRequest(outgoing);
        forgel::client::ChecksumInterceptor interceptor;
        ASSERT_TRUE(interceptor.AdjustBeforeSigning(context).IsSuccess());
        std::vector<std::string> prepared;
        // Collects the names in the order in which the request keeps its hashes; the comparison
        // after it is sensitive to order.
        for (const auto& [name, hash] : outgoing->GetResponseValidationHashes()) prepared.push_back(name);
        EXPECT_EQ(prepared, c.prepared);
        // The outgoing request was built by hand from an address and a method, so this header can
        // have come just from the calls above, not from the test's own setup.
        EXPECT_EQ(outgoing->HasHeader("x-vlr-checksum-mode"), c.mode == Model::ChecksumMode::ENABLED);
    }

    // A HEAD reply has no body to hash. Even with the mode enabled the request therefore offers no
    // algorithms and asks for no validation.
    Model::HeadObjectRequest head;
    head.SetChecksumMode(Model::ChecksumMode::ENABLED);
    EXPECT_FALSE(head.ShouldValidateResponseChecksum());
    EXPECT_TRUE(head.GetResponseChecksumAlgorithmNames().empty());
}

// Goes through the write requests one after another, because the same kind of value takes
// different forms on the wire: dates, directives, flags and the copy source each have their own.
TEST_F(StrovaSdkTest, CopiesUploadsAndSessionsSendTheirFieldsInTheirOwnForms) {
    Model::CopyObjectRequest copy;
    copy.SetBucket("results");
    copy.SetKey("q/1.csv");
    // The source is percent-encoded between its slashes: the space becomes %20 and the plus %2B,
    // while the slash stays as it is. An encoded slash would no longer separate the bucket from
    // the key.
    copy.SetCopySource("src/dir one/k+1");
    EXPECT_EQ(copy.GetHeaders(), (Http::HeaderValueCollection{{"content-type", "application/xml"},
                                                              {"x-vlr-api-version", "2006-03-01"},
                                                              {"x-vlr-copy-source", "src/dir%20one/k%2B1"}}));
    // The endpoint rules get the source as the caller wrote it, with its space and plus sign; the
    // encoding belongs to the header alone. The express switch comes first here too, as it does
    // for opening a session.
    const Zuro::Endpoint::EndpointParameters context = copy.GetEndpointContextParameters();
    ASSERT_EQ(context.size(), 4u);
    EXPECT_EQ(context[0].GetName(), "DisableStrovaExpressSessionAuth");
    EXPECT_EQ(context[1].GetName(), "Bucket");
    EXPECT_EQ(context[2].GetName(), "CopySource");
    EXPECT_EQ(context[2].GetStrValueNoCheck(), "src/dir one/k+1");
    EXPECT_EQ(context[3].GetName(), "Key");
    // Every slash of the source is kept: "a//b.csv" is another object than "a/b.csv".
    copy.SetCopySource("/src/a//b.csv/");
    EXPECT_EQ(copy.GetHeaders().at("x-vlr-copy-source"), "/src/a//b.csv/");

    // One instant is written in two forms below: the retention date as ISO 8601 and the expiry as
    // an HTTP date with the name of the weekday. Using the same value for both shows that the form
    // depends on the field.
    const Utils::DateTime instant("2030-01-02T03:04:05Z", Utils::DateFormat::ISO_8601);
    copy.SetMetadataDirective(Model::MetadataDirective::NOT_SET);
    copy.SetObjectAnnotationDirective(Model::ObjectAnnotationDirective::EXCLUDE);
    // False is assigned on purpose. It has to travel as the text "false", since leaving the header
    // out would mean that the caller made no choice.
    copy.SetBucketKeyEnabled(false);
    copy.SetObjectLockRetainUntilDate(instant);
    copy.SetExpires(instant);
    copy.SetMetadata({{"Color", "red"}});
    Http::HeaderValueCollection headers = copy.GetHeaders();
    // The directive was assigned NOT_SET and yields no header. Further down the same field gets
    // REPLACE and the header appears, so the value is what decided.
    EXPECT_EQ(headers.count("x-vlr-metadata-directive"), 0u);
    EXPECT_EQ(headers.at("x-vlr-object-annotation-directive"), "EXCLUDE");
    EXPECT_EQ(headers.at("x-vlr-server-side-encryption-bucket-key-enabled"), "false");
    EXPECT_EQ(headers.at("x-vlr-object-lock-retain-until-date"), "2030-01-02T03:04:05Z");
    EXPECT_EQ(headers.at("expires"), "Wed, 02 Jan 2030 03:04:05 GMT");
    EXPECT_EQ(headers.at("x-vlr-meta-Color"), "red");
    copy.SetMetadataDirective(Model::MetadataDirective::REPLACE);
    EXPECT_EQ(copy.GetHeaders().at("x-vlr-metadata-directive"), "REPLACE");

    // Unlike the copy above, an upload starts without any header, not even a content type or API
    // version; the type the caller sets is later the single entry.
    Model::PutObjectRequest put;
    EXPECT_EQ(put.GetHeaders(), Http::HeaderValueCollection{});
    // Without the caller's choice the body is still checksummed, with CRC64/NVME.
    EXPECT_EQ(put.GetChecksumAlgorithmName(), "crc64nvme");
    // This tells the caller's choice apart from the default. The name is filled in either way, so
    // code that needs to know whether the caller chose has to ask here and not look at the name.
    // Assigning NOT_SET does not count as a choice.
    EXPECT_FALSE(put.IsChecksumAlgorithmSet());
    put.SetChecksumAlgorithm(Model::ChecksumAlgorithm::NOT_SET);
    EXPECT_EQ(put.GetChecksumAlgorithmName(), "crc64nvme");
    EXPECT_FALSE(put.IsChecksumAlgorithmSet());
    // The default belongs to the upload; a copy has no body to checksum and names no algorithm.
    EXPECT_TRUE(Model::CopyObjectRequest().GetChecksumAlgorithmName().empty());
    put.SetContentType("text/csv");
    EXPECT_EQ(put.GetHeaders(), (Http::HeaderValueCollection{{"content-type", "text/csv"}}));
    // A length of zero is a real length and is sent as "0". An unset length leaves the header out,
    // as the empty collection above showed.
    put.SetContentLength(0);
    put.SetChecksumAlgorithm(Model::ChecksumAlgorithm::SHA256);
    put.SetObjectLockRetainUntilDate(instant);
    headers = put.GetHeaders();
    EXPECT_EQ(headers.at("content-length"), "0");
    EXPECT_EQ(headers.at("x-vlr-sdk-checksum-algorithm"), "SHA256");
    // The caller's algorithm comes back in capitals, in contrast to the lower-case default, so
    // code comparing these names has to allow for both.
    EXPECT_EQ(put.GetChecksumAlgorithmName(), "SHA256");
    EXPECT_TRUE(put.IsChecksumAlgorithmSet());
    EXPECT_EQ(headers.at("x-vlr-object-lock-retain-until-date"), "2030-01-02T03:04:05Z");

    Model::CreateSessionRequest session;
    session.SetSessionMode(Model::SessionMode::ReadOnly);
    EXPECT_EQ(session.GetHeaders().at("x-vlr-create-session-mode"), "ReadOnly");

    // Replies carry the retention date in the same ISO 8601 form.
    const Model::HeadObjectResult head(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument(), {{"x-vlr-object-lock-retain-until-date", "2030-01-02T03:04:05Z"}},
        Http::HttpResponseCode::OK));
    // Checking the parse first makes a failure readable: a date that could not be read is reported
    // as such and not as a mere difference between two instants.
    EXPECT_TRUE(head.GetObjectLockRetainUntilDate().WasParseSuccessful());
    EXPECT_EQ(head.GetObjectLockRetainUntilDate(), instant);
}

// The two spellings are two sets of accessors over one stored value. Each check therefore writes
// through one spelling and reads through the other, for the key id, the encryption context and
// their flags.
TEST_F(StrovaSdkTest, KeyManagementFieldsAnswerToBothSpellings) {
    Model::PutObjectRequest put;
    put.SetSSEKEMRAKeyId("key-1");
    put.WithSSEKemraEncryptionContext("context-1");
    EXPECT_EQ(put.GetSSEKemraKeyId(), "key-1");
    EXPECT_TRUE(put.SSEKemraKeyIdHasBeenSet());
    EXPECT_EQ(put.GetSSEKEMRAEncryptionContext(), "context-1");
    EXPECT_TRUE(put.SSEKEMRAEncryptionContextHasBeenSet());
    const Http::HeaderValueCollection headers = put.GetHeaders();
    EXPECT_EQ(headers.at("x-vlr-server-side-encryption-zuro-kemra-key-id"), "key-1");
    EXPECT_EQ(headers.at("x-vlr-server-side-encryption-context"), "context-1");

    Model::CreateSessionRequest session;
    // Asked before anything is assigned, to show that the flag starts out false in the second
    // spelling as well.
    EXPECT_FALSE(session.SSEKEMRAKeyIdHasBeenSet());
    session.SetSSEKemraKeyId("key-2");
    // The chained form assigns and hands back the request, so the getter can follow at once. The
    // later key-3 replaces key-2, and the header below carries the later one.
    EXPECT_EQ(session.WithSSEKEMRAKeyId("key-3").GetSSEKemraKeyId(), "key-3");
    EXPECT_EQ(session.GetHeaders().at("x-vlr-server-side-encryption-zuro-kemra-key-id"), "key-3");

    // The results have both spellings too, here filled from a header and not from a setter.
    const Model::PutObjectResult result(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument(), {{"x-vlr-server-side-encryption-zuro-kemra-key-id", "key-4"}},
        Http::HttpResponseCode::OK));
    EXPECT_EQ(result.GetSSEKEMRAKeyId(), "key-4");
    EXPECT_EQ(result.GetSSEKemraKeyId(), "key-4");
}

TEST_F(StrovaSdkTest, HeadResultsReadTheirHeaders) {
    // Each entry is an edge of its own. The length is 5 times 1024 cubed and does not fit in 32
    // bits. "TRUE" is in capitals. The date cannot be read. One metadata header ends right after
    // its prefix, and "x-vlr-metadata" resembles the prefix but lacks its closing dash. The
    // storage class is a name that the enumeration does not know.
    const Http::HeaderValueCollection headers{{"content-length", "5368709120"},
                                              {"x-vlr-delete-marker", "TRUE"},
                                              {"last-modified", "not a date"},
                                              {"expires", "Wed, 21 Oct 2026 07:28:00 GMT"},
                                              {"x-vlr-meta-owner", "ops"},
                                              {"x-vlr-meta-", "empty key"},
                                              {"x-vlr-metadata", "not metadata"},
                                              {"x-vlr-archive-status", "DEEP_ARCHIVE_ACCESS"},
                                              {"x-vlr-storage-class", "SOMEWHERE_NEW"}};
    const Model::HeadObjectResult result(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument(), Http::HeaderValueCollection(headers), Http::HttpResponseCode::OK));
    EXPECT_EQ(result.GetContentLength(), 5368709120LL);
    EXPECT_TRUE(result.GetDeleteMarker());
    // Being set means that the header was there, not that its text was a date. A caller has to ask
    // for the parse result as well before using the value.
    EXPECT_TRUE(result.LastModifiedHasBeenSet());
    EXPECT_FALSE(result.GetLastModified().WasParseSuccessful());
    EXPECT_TRUE(result.GetExpires().WasParseSuccessful());
    // The expiry is kept twice, parsed and as the original text, so that a text that is not a date
    // would not be lost.
    EXPECT_EQ(result.GetExpiresString(), "Wed, 21 Oct 2026 07:28:00 GMT");
    // The prefix "x-vlr-meta-" is cut off and the rest is the key: "x-vlr-meta-owner" gives
    // "owner" and the bare prefix gives an empty key. "x-vlr-metadata" does not match and stays
    // out of the map.
    EXPECT_EQ(result.GetMetadata(), (std::map<std::string, std::string>{{"", "empty key"}, {"owner", "ops"}}));
    EXPECT_EQ(result.GetArchiveStatus(), Model::ArchiveStatus::DEEP_ARCHIVE_ACCESS);
    // An unknown name is not reduced to the unset value. It gets a number of its own, from which
    // the mapper gives the name back, so a class introduced by the service later survives being
    // read and passed on.
    EXPECT_NE(static_cast<int>(result.GetStorageClass()), 0);
    EXPECT_EQ(Model::StorageClassMapper::GetNameForStorageClass(result.GetStorageClass()), "SOMEWHERE_NEW");
    EXPECT_FALSE(result.ETagHasBeenSet());
    EXPECT_EQ(result.GetHttpResponseCode(), Http::HttpResponseCode::OK);
}

// Header values are converted as they come: an integer up to its first non-digit, a bool true only for "true"
// or "1"; a header present but not convertible still marks its member as set.
TEST_F(StrovaSdkTest, HeaderCarriedResultsConvertTheirValues) {
    // Pairs a size text with a flag text, so that one reply tests both conversions. The two are
    // independent of each other; the pairing saves a loop.
    struct Case {
        const char* size;
        const char* bucketKey;
        long long expectedSize;
        bool expectedBucketKey;
    };
    // "12abc" yields 12, "abc" yields 0 because no digit comes first, and the last size again
    // needs more than 32 bits. For the flag "yes" counts as false, while "TRUE" shows that case is
    // ignored.
    for (const Case& test : {Case{"12abc", "yes", 12, false}, Case{"abc", "TRUE", 0, true},
                             Case{"5368709120", "1", 5368709120LL, true}}) {
        SCOPED_TRACE(test.size);
        const Model::PutObjectResult put(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
            Utils::Xml::XmlDocument(),
            {{"x-vlr-object-size", test.size}, {"x-vlr-server-side-encryption-bucket-key-enabled", test.bucketKey}},
            Http::HttpResponseCode::OK));
        EXPECT_EQ(put.GetSize(), test.expectedSize);
        // True in all three rounds, also where the size came out as 0 from "abc". A zero size
        // alone therefore does not tell whether the header was missing.
        EXPECT_TRUE(put.SizeHasBeenSet());
        EXPECT_EQ(put.GetBucketKeyEnabled(), test.expectedBucketKey);
        EXPECT_TRUE(put.BucketKeyEnabledHasBeenSet());
        EXPECT_FALSE(put.ETagHasBeenSet());
    }
    // The same rule for another result class: "yes" is no accepted word, so the value is false
    // while its flag says that the header was present.
    const Model::UploadPartResult part(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument(), {{"x-vlr-server-side-encryption-bucket-key-enabled", "yes"}},
        Http::HttpResponseCode::OK));
    EXPECT_FALSE(part.GetBucketKeyEnabled());
    EXPECT_TRUE(part.BucketKeyEnabledHasBeenSet());
}

TEST_F(StrovaSdkTest, ListingsReadTheirElements) {
    // The document mixes the cases a reader can get wrong: spaces around a flag, spaces inside a
    // key, an entity that decodes to the text of another entity, and two Contents elements with a
    // CommonPrefixes element between them.
    const std::string body =
        "<ListBucketResult><IsTruncated> true </IsTruncated><Name>results</Name>"
        "<Contents><Key> a&amp;#xA;b </Key><Size>12</Size><ChecksumAlgorithm>CRC32</ChecksumAlgorithm></Contents>"
        "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes><Contents><Key>c</Key></Contents>"
        "<KeyCount>3</KeyCount></ListBucketResult>";
    const Model::ListObjectsV2Result result(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument::CreateFromXmlString(body), {}, Http::HttpResponseCode::OK));
    EXPECT_TRUE(result.GetIsTruncated());
    // Both entries are found although they are not adjacent, so repeated elements are collected by
    // name across the whole parent. The test has to stop on a wrong count, as the entries are read
    // by index below.
    ASSERT_EQ(result.GetContents().size(), 2u);
    // The key keeps its outer spaces, since they are part of an object's name, whereas the flag
    // above was trimmed. The entity is decoded once: the ampersand comes back and the characters
    // after it stay as text, so no line feed appears.
    EXPECT_EQ(result.GetContents()[0].GetKey(), " a&#xA;b ");
    EXPECT_EQ(result.GetContents()[0].GetSize(), 12);
    // The element appears directly inside the entry, without an enclosing list element, and still
    // fills a list, here of one.
    EXPECT_EQ(result.GetContents()[0].GetChecksumAlgorithms(),
              (std::vector<Model::ChecksumAlgorithm>{Model::ChecksumAlgorithm::CRC32}));
    EXPECT_EQ(result.GetContents()[1].GetKey(), "c");
    ASSERT_EQ(result.GetCommonPrefixes().size(), 1u);
    EXPECT_EQ(result.GetKeyCount(), 3);
    EXPECT_FALSE(result.ContinuationTokenHasBeenSet());

    // The value is the text of the root element itself and not of a child. It is trimmed before it
    // is looked up, and the dashes of the region become underscores in the enumerator's name.
    const Model::GetBucketLocationResult location(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument::CreateFromXmlString("<LocationConstraint> eu-west-1 </LocationConstraint>"), {},
        Http::HttpResponseCode::OK));
    EXPECT_EQ(location.GetLocationConstraint(), Model::BucketLocationConstraint::eu_west_1);
}

TEST_F(StrovaSdkTest, BatchDeletionsAndTagSetsReadTheirLists) {
    // An Error element stands between the second and the third Deleted element. Successes and
    // failures of a batch have to end up in two lists, each in document order, whatever their
    // order in the reply.
    const Model::DeleteObjectsResult deleted(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument::CreateFromXmlString(
            "<DeleteResult><Deleted><Key>a</Key><DeleteMarker>TRUE</DeleteMarker></Deleted><Deleted><Key>b</Key></Deleted>"
            "<Error><Key>c</Key><Code>AccessDenied</Code></Error><Deleted><Key>d</Key></Deleted></DeleteResult>"),
        {{"x-vlr-request-charged", "requester"}}, Http::HttpResponseCode::OK));
    // Three entries, a, b and d; the next line then finds d at index 2, behind the failed c. The
    // charge is read from a header, not from the document.
    ASSERT_EQ(deleted.GetDeleted().size(), 3u);
    EXPECT_EQ(deleted.GetDeleted()[2].GetKey(), "d");
    EXPECT_TRUE(deleted.GetDeleted()[0].GetDeleteMarker());
    ASSERT_EQ(deleted.GetErrors().size(), 1u);
    EXPECT_EQ(deleted.GetErrors()[0].GetCode(), "AccessDenied");
    EXPECT_EQ(deleted.GetRequestCharged(), Model::RequestCharged::requester);

    // The second tag has no Value element. It still counts as a tag, hence two entries, and the
    // value check is made on the first one.
    const Model::GetObjectTaggingResult tags(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument::CreateFromXmlString(
            "<Tagging><TagSet><Tag><Key>team</Key><Value>ops</Value></Tag><Tag><Key>tier</Key></Tag></TagSet></Tagging>"),
        {}, Http::HttpResponseCode::OK));
    ASSERT_EQ(tags.GetTagSet().size(), 2u);
    EXPECT_EQ(tags.GetTagSet()[0].GetValue(), "ops");
    const Model::GetObjectTaggingResult emptyTags(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument::CreateFromXmlString("<Tagging><TagSet/></Tagging>"), {}, Http::HttpResponseCode::OK));
    // An element without children still sets the flag. A caller can thus tell an object without
    // tags from a reply that did not speak of tags.
    EXPECT_TRUE(emptyTags.TagSetHasBeenSet());
    EXPECT_TRUE(emptyTags.GetTagSet().empty());

    // The root's name is not compared with an expected one; the details are read from whatever
    // element is at the top. The quotes around the ETag are part of its value and stay.
    const Model::CopyObjectResult copied(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument::CreateFromXmlString("<AnyName><ETag>\"e1\"</ETag></AnyName>"), {},
        Http::HttpResponseCode::OK));
    EXPECT_EQ(copied.GetCopyObjectResultDetails().GetETag(), "\"e1\"");
}

TEST_F(StrovaSdkTest, RequestBodiesAreWrittenAsEscapedElements) {
    Model::DeleteObjectsRequest batch;
    batch.SetBucket("results");
    Model::Delete toDelete;
    // The first key contains the three characters that would break the document if written as they
    // are: & becomes &amp;, and the two angle brackets become their named entities.
    toDelete.SetObjects({Model::ObjectIdentifier().WithKey("a&b<c>"), Model::ObjectIdentifier().WithKey("d")});
    toDelete.SetQuiet(true);
    batch.SetDelete(toDelete);
    EXPECT_EQ(batch.SerializePayload(),
              "<Delete><Object><Key>a&amp;b&lt;c&gt;</Key></Object><Object><Key>d</Key></Object><Quiet>true</Quiet>"
              "</Delete>");
    // The batch adds nothing to the query on its own. The keys travel in the body alone.
    Http::URI uri("https://host/results");
    batch.AddQueryStringParameters(uri);
    EXPECT_EQ(uri.GetQueryString(), "");

    Model::CompleteMultipartUploadRequest complete;
    Model::CompletedMultipartUpload upload;
    // The number is assigned before the ETag, but the expected text has the ETag first: the writer
    // follows a fixed order of elements, not the order of the setters.
    upload.SetParts({Model::CompletedPart().WithPartNumber(1).WithETag("e1")});
    complete.SetMultipartUpload(upload);
    EXPECT_EQ(complete.SerializePayload(),
              "<CompleteMultipartUpload><Part><ETag>e1</ETag><PartNumber>1</PartNumber></Part>"
              "</CompleteMultipartUpload>");
}

// The grantee's type travels as the attribute "xsi:type" of the Grantee element, not as a child element.
TEST_F(StrovaSdkTest, GranteeTypesAreReadFromTheirSchemaInstanceAttribute) {
    // A row gives the opening tag and what the reader should make of it. The typeSet column
    // matters apart from the type, because an absent attribute and an unknown name both end
    // without a known enumerator.
    struct Case {
        const char* granteeStartTag;
        bool typeSet;
        Model::Type type;
        const char* typeName;  // the name kept for the type, checked when not empty
    };
    // Spaces around the attribute's value are trimmed, and an empty value counts as no type at
    // all. In the last row the type column is not compared, since a non-empty typeName sends the
    // check to the name instead.
    const Case cases[] = {
        {R"(<Grantee xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="Group">)", true,
         Model::Type::Group, ""},
        {R"(<Grantee xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type=" CanonicalUser ">)", true,
         Model::Type::CanonicalUser, ""},
        {"<Grantee>", false, Model::Type::NOT_SET, ""},
        {R"(<Grantee xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="">)", false,
         Model::Type::NOT_SET, ""},
        // The parser decodes the value's entities once; a literal "&lt;" in the name stays as it is.
        {R"(<Grantee xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="Gr&amp;lt;oup">)", true,
         Model::Type::NOT_SET, "Gr&lt;oup"},
    };
    // Every body also holds a child element Type with the text Group. For the row without an
    // attribute the type must stay unset nevertheless, which proves that the child is not used as
    // a substitute.
    for (const Case& grantee : cases) {
        const std::string body = std::string("<AccessControlPolicy><Owner><ID>o1</ID></Owner><AccessControlList><Grant>") +
                                 grantee.granteeStartTag +
                                 "<ID>u1</ID><URI>http://acs/groups/all</URI><Type>Group</Type></Grantee>"
                                 "<Permission> READ_ACP </Permission></Grant></AccessControlList></AccessControlPolicy>";
        const Model::GetBucketAclResult result(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
            Utils::Xml::XmlDocument::CreateFromXmlString(body), {}, Http::HttpResponseCode::OK));
        ASSERT_EQ(result.GetGrants().size(), 1u) << grantee.granteeStartTag;
        const Model::Grant& grant = result.GetGrants()[0];
        EXPECT_EQ(grant.GetGrantee().TypeHasBeenSet(), grantee.typeSet) << grantee.granteeStartTag;
        // An unknown name has a number assigned while reading, so there is no enumerator to
        // compare with. Such a row is checked through the name that the mapper gives back.
        if (*grantee.typeName != '\0') {
            EXPECT_EQ(Model::TypeMapper::GetNameForType(grant.GetGrantee().GetType()), grantee.typeName);
        } else {
            EXPECT_EQ(grant.GetGrantee().GetType(), grantee.type) << grantee.granteeStartTag;
        }
        EXPECT_EQ(grant.GetGrantee().GetID(), "u1");
        EXPECT_EQ(grant.GetGrantee().GetURI(), "http://acs/groups/all");
        // The text " READ_ACP " has spaces around it, so this checks the trimming together with
        // the enumerator's numeric value. Inserting an enumerator before it would change the
        // number and fail here.
        EXPECT_EQ(static_cast<int>(grant.GetPermission()), 5);
        EXPECT_EQ(result.GetOwner().GetID(), "o1");
    }

    // An empty list is a list; no list leaves the grants unset.
    for (const auto& [body, grantsSet] : {std::pair<const char*, bool>{"<AccessControlPolicy><AccessControlList/>"
                                                                       "</AccessControlPolicy>", true},
                                          {"<AccessControlPolicy><Owner/></AccessControlPolicy>", false}}) {
        const Model::GetBucketAclResult result(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
            Utils::Xml::XmlDocument::CreateFromXmlString(body), {}, Http::HttpResponseCode::OK));
        // The list of grants is empty in both rounds, so the flag is the one thing that tells the
        // two replies apart.
        EXPECT_EQ(result.GrantsHasBeenSet(), grantsSet) << body;
        EXPECT_TRUE(result.GetGrants().empty());
    }
}

TEST_F(StrovaSdkTest, GranteesAreWrittenWithTheirTypeAttributeAndItsNamespace) {
    // The owner is assigned first and written last, after the list of grants, because the order of
    // elements is fixed by the writer. The second grantee has no type; its element still declares
    // the namespace and simply lacks the type attribute.
    Model::PutObjectAclRequest request;
    request.SetBucket("results");
    request.SetKey("q/1.csv");
    request.SetAccessControlPolicy(Model::AccessControlPolicy().WithOwner(Model::Owner().WithID("o1")).WithGrants(
        {Model::Grant()
             .WithGrantee(Model::Grantee().WithType(Model::Type::VelarinCustomerByEmail).WithEmailAddress("a&b@x"))
             .WithPermission(Model::Permission::WRITE_ACP),
         Model::Grant().WithGrantee(Model::Grantee().WithID("u2")).WithPermission(Model::Permission::READ)}));
    const std::string body = request.SerializePayload();
    EXPECT_EQ(body,
              "<AccessControlPolicy><AccessControlList><Grant>"
              R"(<Grantee xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="VelarinCustomerByEmail">)"
              "<EmailAddress>a&amp;b@x</EmailAddress></Grantee><Permission>WRITE_ACP</Permission></Grant><Grant>"
              R"(<Grantee xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><ID>u2</ID></Grantee>)"
              "<Permission>READ</Permission></Grant></AccessControlList><Owner><ID>o1</ID></Owner>"
              "</AccessControlPolicy>");

    // What is written reads back the same.
    const Model::GetObjectAclResult read(VelarinWebServiceResult<Utils::Xml::XmlDocument>(
        Utils::Xml::XmlDocument::CreateFromXmlString(body), {}, Http::HttpResponseCode::OK));
    // The written text is fed to the reader of another class, so writer and reader have to agree
    // on the attribute, the escaping and the element names. The address comes back with a plain
    // ampersand, and the grantee without a type comes back without one.
    ASSERT_EQ(read.GetGrants().size(), 2u);
    EXPECT_EQ(read.GetGrants()[0].GetGrantee().GetType(), Model::Type::VelarinCustomerByEmail);
    EXPECT_EQ(read.GetGrants()[0].GetGrantee().GetEmailAddress(), "a&b@x");
    EXPECT_FALSE(read.GetGrants()[1].GetGrantee().TypeHasBeenSet());
    EXPECT_EQ(read.GetGrants()[1].GetPermission(), Model::Permission::READ);
}

// Builds a reply as if it had come from the service: a request to an unused local address owns the
// stream factory, and the response gets the status, headers and body. Nothing is sent. The body is
// written straight into the response's stream, where the code under test then reads it.
std::shared_ptr<Http::HttpResponse> Reply(int status, const std::string& body, Http::HeaderValueCollection headers = {}) {
    auto request = Http::CreateHttpRequest(Http::URI("https://127.0.0.1/results/k"), Http::HttpMethod::HTTP_GET,
                                           Utils::Stream::DefaultResponseStreamFactory("StrovaSdkTest"));
    auto response = std::make_shared<Http::Standard::StandardHttpResponse>(request);
    response->SetResponseCode(static_cast<Http::HttpResponseCode>(status));
    for (const auto& [name, value] : headers) response->AddHeader(name, value);
    response->GetResponseBody() << body;
    return response;
}

TEST_F(StrovaSdkTest, ErrorDocumentsInSuccessfulRepliesBecomeErrors) {
    // One marshaller serves the whole test. The replies have status 200, so the status gives no
    // hint of failure and the body has to supply everything.
    const Client::StrovaErrorMarshaller marshaller;
    const auto found = marshaller.Marshall(*Reply(
        200, "<Error><Code>NoSuchKey</Code><Message>Gone &amp; done</Message><RequestId>R1</RequestId></Error>"));
    // The error type is looked up from the Code element, the message is unescaped, and the request
    // id is taken from the document because no header carries one here.
    EXPECT_EQ(static_cast<int>(found.GetErrorType()), 142);
    EXPECT_EQ(found.GetMessage(), "Gone & done");
    EXPECT_EQ(found.GetRequestId(), "R1");
    // Text that is no XML still has to give an error, not a success: the type falls to the same
    // number as an unknown name at the end of this test, with a fixed message.
    const auto notXml = marshaller.Marshall(*Reply(200, "plain text"));
    EXPECT_EQ(static_cast<int>(notXml.GetErrorType()), 100);
    EXPECT_EQ(notXml.GetMessage(), "Error in body of the response");
    const auto unreadable = Reply(200, "<Error><Code>NoSuchKey</Code></Error>");
    // A stream marked bad stands for a body that could not be read. The document in it would give
    // NoSuchKey, so the different type and the empty exception name prove that the content was not
    // consulted.
    unreadable->GetResponseBody().setstate(std::ios::badbit);
    const auto failedStream = marshaller.Marshall(*unreadable);
    EXPECT_EQ(static_cast<int>(failedStream.GetErrorType()), 6);
    EXPECT_EQ(failedStream.GetExceptionName(), "");
    EXPECT_EQ(failedStream.GetMessage(), "Error in body of the response");
    EXPECT_EQ(static_cast<int>(marshaller.FindErrorByName("NoSuchBucket").GetErrorType()), 141);

    // Whether a successful reply holds an error document; the body is read from where it stands and left there.
    const Model::HeadObjectRequest head;
    // Four bodies, of which one is an error document. XML alone is not enough: a root element with
    // another name is an ordinary reply.
    for (const auto& [body, holdsError] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"plain text", false}, {"<Other/>", false}, {"<Error><Code>NoSuchKey</Code></Error>", true}}) {
        // Two characters are put in front and skipped, so the body starts at position 2. A check
        // that went back to position 0 would read the colons, and one that stayed at the end would
        // fail the position test.
        std::stringstream stream("::" + body);
        stream.ignore(2);
        EXPECT_EQ(head.HasEmbeddedErrors(stream, {}), holdsError) << body;
        EXPECT_EQ(stream.tellg(), std::streampos(2)) << body;
        // Looking at a body runs into its end, which raises the stream's end flag. That flag has
        // to be cleared again, or the code that reads the reply next would find nothing; the empty
        // body hits this at once.
        EXPECT_TRUE(stream.good()) << body;
    }
    // Names are compared with their case: the capitalised form above has its own type, while this
    // one is treated as unknown.
    EXPECT_EQ(static_cast<int>(marshaller.FindErrorByName("nosuchbucket").GetErrorType()), 100);
}

TEST_F(StrovaSdkTest, RedirectsNameRegionsAndHostsOnlyWithinTheServiceOrTheConfiguredEndpoint) {
    const Client::StrovaErrorMarshaller service;
    // Turns headers and a body into an error by way of a 301 reply. The default body carries just
    // a code, so checks that rely on it get their region or host from the headers alone.
    auto redirect = [&](const Client::StrovaErrorMarshaller& marshaller, Http::HeaderValueCollection headers,
                        const std::string& body = "<Error><Code>PermanentRedirect</Code></Error>") {
        return marshaller.BuildZUROError(Reply(301, body, std::move(headers)));
    };
    // Header and body name different regions here, and the header wins. The next check leaves the
    // header out and gets the region from the body.
    EXPECT_EQ(service.RegionFromError(redirect(service, {{"x-vlr-bucket-region", "eu-west-1"}},
                                               "<Error><Region>us-west-2</Region></Error>")),
              "eu-west-1");
    EXPECT_EQ(service.RegionFromError(redirect(service, {}, "<Error><Region>us-west-2</Region></Error>")),
              "us-west-2");
    // Without a region header or element the region is read from the host of the location. The
    // label "strova-fips-west-9" loses its service part and leaves west-9; the next line shows a
    // label that is the region already.
    EXPECT_EQ(service.RegionFromError(redirect(service, {{"location", "https://b.strova-fips-west-9.zuroapis.com/k"}})),
              "west-9");
    EXPECT_EQ(service.RegionFromError(redirect(service, {{"location", "https://b.west-9.zuroapis.com/k"}})), "west-9");
    // A host outside the service's domain yields no region, even though it is well formed.
    EXPECT_EQ(service.RegionFromError(redirect(service, {{"location", "https://elsewhere.example/k"}})), "");

    // The result is the bare host, without scheme and path.
    EXPECT_EQ(service.EndpointFromError(redirect(service, {{"location", "https://b.strova.eu-west-1.zuroapis.com/k"}})),
              "b.strova.eu-west-1.zuroapis.com");
    EXPECT_EQ(service.EndpointFromError(redirect(service, {{"location", "https://attacker.example/k"}})), "");
    // The service's domain stands at the start of this host but not at its end. Comparing the
    // start, or searching anywhere in the name, would accept it; the domain has to be the ending.
    EXPECT_EQ(service.EndpointFromError(redirect(service, {{"location", "https://zuroapis.com.attacker.example/"}})),
              "");
    // An endpoint named in the body has to pass the same test as one from the location header, so
    // the source of the name makes no difference.
    EXPECT_EQ(service.EndpointFromError(
                  redirect(service, {}, "<Error><Endpoint>attacker.example</Endpoint></Error>")),
              "");

    // This marshaller knows a configured endpoint, and that changes which hosts it accepts. Its
    // own host is returned, without the port, while a host of the public service is now refused,
    // although the marshaller without an endpoint accepted it above.
    const Client::StrovaErrorMarshaller local("https://127.0.0.1:8443");
    EXPECT_EQ(local.EndpointFromError(redirect(local, {}, "<Error><Endpoint>127.0.0.1:8443</Endpoint></Error>")),
              "127.0.0.1");
    EXPECT_EQ(local.EndpointFromError(redirect(local, {{"location", "https://b.strova.eu-west-1.zuroapis.com/"}})),
              "");
}

// Keys are addressed byte for byte; each key below names its own object.
TEST_F(StrovaSdkTest, ObjectKeysKeepEverySlashInTheAddress) {
    // The endpoint is given by a numeric address, which puts the bucket in the path. That is why
    // each expected path below starts with /results and the key follows after one joining slash.
    Client::ClientConfiguration base;
    base.region = "us-east-1";
    base.endpointOverride = "https://127.0.0.1:8443";
    const StrovaClient client(std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials("AK", "SK")),
                              nullptr, StrovaClientConfiguration(base));
    struct Case {
        const char* key;
        const char* path;
    };
    // The joining slash is added to whatever the key holds, so "/a" gives two slashes in a row and
    // the key "/" gives /results//. Folding repeated slashes or dropping a trailing one would
    // address a different object. The last row shows that a space is still encoded.
    for (const Case c : {Case{"a/b.csv", "/results/a/b.csv"}, Case{"a//b.csv", "/results/a//b.csv"},
                         Case{"/a", "/results//a"}, Case{"dir/", "/results/dir/"}, Case{"/", "/results//"},
                         Case{"a b.csv", "/results/a%20b.csv"}}) {
        const std::string url = client.GeneratePresignedUrl("results", c.key, Http::HttpMethod::HTTP_GET, 60);
        const std::string prefix = "https://127.0.0.1:8443";
        // Searching backwards from position 0 is a test for the beginning of the string. It stops
        // the test on failure, because the next line cuts the path out by the prefix's length.
        ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
        // Takes what lies between the prefix and the question mark. For "a/b.csv" the prefix has
        // 22 characters and the question mark stands at 38, which leaves the 16 characters of
        // /results/a/b.csv.
        EXPECT_EQ(url.substr(prefix.size(), url.find('?') - prefix.size()), c.path) << c.key;
    }
}

// A client whose CreateSession is scripted: each call opens a session that lives for `lifetime`.
class ScriptedSessionClient : public StrovaClient {
public:
    explicit ScriptedSessionClient(const StrovaClientConfiguration& configuration)
        : StrovaClient(std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials("AK", "SK")),
                       nullptr, configuration) {}

    // Replaces the call to the service, so the identity provider can be tested for how often and
    // when it opens sessions. The number of the call goes into the access key, the secret and the
    // token, and the bucket into the key, so a test can see which call produced a credential and
    // for which bucket.
    Model::CreateSessionOutcome CreateSession(const Model::CreateSessionRequest& request) const override {
        // The counter goes up before anything else happens. Calls that wait or fail are counted
        // too, and a test can watch the counter to learn that a call has begun.
        const int call = ++calls;
        // Just the first call is held back. The validity check is needed because waiting on a
        // shared future without a state is undefined, and most tests leave the gate unset.
        if (call == 1 && gate.valid()) gate.wait();
        std::this_thread::sleep_for(delay);
        if (fail) return Model::CreateSessionOutcome(StrovaError(Client::CoreErrors::ACCESS_DENIED, false));
        Model::SessionCredentials credentials;
        credentials.SetAccessKeyId("SESSION" + std::to_string(call) + request.GetBucket());
        credentials.SetSecretAccessKey("secret" + std::to_string(call));
        credentials.SetSessionToken("token" + std::to_string(call));
        // Without a lifetime the expiration is not assigned, which stands for a session that names
        // no end.
        if (lifetime) credentials.SetExpiration(Utils::DateTime::Now() + *lifetime);
        Model::CreateSessionResult result;
        result.SetCredentials(credentials);
        return Model::CreateSessionOutcome(std::move(result));
    }

    // Mutable because the overridden method is const, and atomic because several threads may call
    // it at once. The other settings below are plain fields and have to be set before such threads
    // start.
    mutable std::atomic<int> calls{0};
    // Five minutes by default, far beyond the span of a test, so a session does not need renewal
    // unless a test shortens it.
    std::optional<std::chrono::milliseconds> lifetime = std::chrono::milliseconds(300000);
    // A short pause keeps the first call busy while other threads arrive, which gives a second
    // session a real chance to be opened where none should be.
    std::chrono::milliseconds delay{20};
    std::shared_future<void> gate;  // when set, the first call waits for it
    bool fail = false;
};

// Makes the parameters through which a request tells the identity provider its bucket. Each call
// returns a new object, so a test can add further entries to one without changing another.
std::shared_ptr<Http::ServiceSpecificParameters> ForBucket(const std::string& bucket) {
    auto parameters = std::make_shared<Http::ServiceSpecificParameters>();
    parameters->parameterMap["bucketName"] = bucket;
    return parameters;
}

class StrovaSessionTest : public StrovaSdkTest {
protected:
    // Names a region and no endpoint. The configuration is returned by value, so each client in
    // these tests starts from the same settings.
    StrovaClientConfiguration Configuration() const {
        Client::ClientConfiguration base;
        base.region = "us-east-1";
        return StrovaClientConfiguration(base);
    }
};

TEST_F(StrovaSessionTest, ConcurrentRequestsForABucketOpenOneSession) {
    // The client is declared before the provider, which takes it by reference; in reverse order of
    // destruction the provider goes first.
    ScriptedSessionClient client(Configuration());
    DefaultStrovaExpressIdentityProvider provider(client);
    // The vector has its full size before the threads start. Each thread then writes its own
    // element and nothing is moved in memory, so no lock is needed for the results.
    std::vector<std::string> keys(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The index is captured by value, since the loop changes its variable while the threads
        // run; the rest is captured by reference and outlives the threads because of the joins.
        threads.emplace_back([&, i] { keys[i] = provider.GetIdentity(ForBucket("a--x-strova")).AccessKeyId(); });
    }
    for (std::thread& thread : threads) thread.join();
    // Six threads, one call: those that come while the session is being opened wait for it and do
    // not open their own. The keys prove that they all received that one session.
    EXPECT_EQ(client.calls.load(), 1);
    for (const std::string& key : keys) EXPECT_EQ(key, "SESSION1a--x-strova");
    // Sessions are kept by bucket. Another bucket cannot use the first session, so it causes the
    // second call, and its key starts with SESSION2.
    EXPECT_EQ(provider.GetIdentity(ForBucket("b--x-strova")).AccessKeyId(), "SESSION2b--x-strova");
}

TEST_F(StrovaSessionTest, SessionsAreRenewedAMinuteBeforeTheyExpire) {
    struct Case {
        std::optional<std::chrono::milliseconds> lifetime;
        int callsForTwoRequests;
    };
    // The margin is 60 seconds. A session of 59 seconds is already inside it when it arrives, so
    // the second request opens another; one of 61 seconds is still outside, provided the second
    // request follows within about a second. A session without an expiration is kept.
    for (const Case c : {Case{std::chrono::milliseconds(59000), 2}, Case{std::chrono::milliseconds(61000), 1},
                         Case{std::nullopt, 1}}) {
        // A new client and provider in each round, so the counter starts at zero and no session is
        // left from the round before.
        ScriptedSessionClient client(Configuration());
        client.lifetime = c.lifetime;
        DefaultStrovaExpressIdentityProvider provider(client);
        provider.GetIdentity(ForBucket("a--x-strova"));
        provider.GetIdentity(ForBucket("a--x-strova"));
        EXPECT_EQ(client.calls.load(), c.callsForTwoRequests);
    }
}

TEST_F(StrovaSessionTest, TheHundredAndFirstBucketEvictsExpiredSessionsElseTheOneExpiringFirst) {
    ScriptedSessionClient client(Configuration());
    // The default pause of 20 milliseconds would add about two seconds over the hundred sessions
    // opened first.
    client.delay = std::chrono::milliseconds(0);
    DefaultStrovaExpressIdentityProvider provider(client);
    // The lifetime is what the next opened session would get. When the bucket already has a usable
    // session no call is made, and the value passed here has no effect on the session that is
    // kept.
    auto open = [&](const std::string& bucket, std::chrono::milliseconds lifetime) {
        client.lifetime = lifetime;
        provider.GetIdentity(ForBucket(bucket));
    };
    // Already expired when it arrives, yet it takes up a place. With the next bucket and the 98
    // after that, exactly 100 places are filled by 100 calls.
    open("expired", std::chrono::milliseconds(-1000));
    open("soonest", std::chrono::milliseconds(100000));
    for (int i = 0; i < 98; ++i) open("b" + std::to_string(i), std::chrono::milliseconds(300000));
    ASSERT_EQ(client.calls.load(), 100);

    open("new1", std::chrono::milliseconds(300000));  // takes the expired entry's place
    // Still held, so the count stays at 101: the expired entry was the one to go. The longer
    // lifetime given here changes nothing, and this session keeps its 100 seconds and stays the
    // first to expire.
    open("soonest", std::chrono::milliseconds(300000));
    EXPECT_EQ(client.calls.load(), 101);
    open("new2", std::chrono::milliseconds(300000));  // nothing expired: the soonest to expire goes
    // The other candidates have 300 seconds, so b0 must have survived the eviction. It is answered
    // without a call, and the count stays at the 102 reached by new2.
    open("b0", std::chrono::milliseconds(300000));
    EXPECT_EQ(client.calls.load(), 102);
    // Opening a session again, call 103, is the proof that this bucket was the one evicted.
    open("soonest", std::chrono::milliseconds(300000));
    EXPECT_EQ(client.calls.load(), 103);
}

TEST_F(StrovaSessionTest, ARequestIsSignedOnceAtATime) {
    ScriptedSessionClient client(Configuration());
    // Lets the test decide when the first signing may finish. The gate has to be assigned before
    // the signer runs, as the scripted client reads it without a lock.
    std::promise<void> release;
    client.gate = release.get_future().share();
    const StrovaExpressSigner signer(std::make_shared<DefaultStrovaExpressIdentityProvider>(client), nullptr, "strova",
                                     "us-east-1", Client::PayloadSigningPolicy::Never, false);
    // Builds a request with both parameters that matter to the signer: the bucket, from which it
    // gets its session, and the id by which it recognises a request that is being signed.
    auto signedRequest = [](const std::string& bucket, const std::string& dedupeId) {
        auto request = Http::CreateHttpRequest(Http::URI("https://127.0.0.1/" + bucket + "/k"),
                                               Http::HttpMethod::HTTP_GET,
                                               Utils::Stream::DefaultResponseStreamFactory("StrovaSdkTest"));
        auto parameters = ForBucket(bucket);
        parameters->parameterMap["dedupeId"] = dedupeId;
        request->SetServiceSpecificParameters(parameters);
        return request;
    };
    const auto first = signedRequest("a--x-strova", "d1");
    // The launch policy is essential. A deferred task would not start before get() is called, and
    // the loop below would wait for a call that cannot come.
    std::future<bool> firstSigned = std::async(std::launch::async, [&] { return signer.SignRequest(*first); });
    while (client.calls.load() == 0) std::this_thread::yield();  // the first is signing, waiting for its session

    // Another bucket, so that only the request id stands in the way.
    const auto again = signedRequest("b--x-strova", "d1");
    // Refused while the first holds the id, without waiting for it and without leaving a header
    // behind. The checks up to the release do not end the test on failure: returning here would
    // make the future's destructor wait for a gate that nobody opens.
    EXPECT_FALSE(signer.SignRequest(*again));
    EXPECT_FALSE(again->HasHeader("authorization"));
    release.set_value();
    // Waits until the first signing has ended, so the id is free again before the last attempt.
    // That attempt opens the second session, which the gate does not hold back.
    EXPECT_TRUE(firstSigned.get());
    EXPECT_TRUE(first->HasHeader("authorization"));
    // Once the first is signed, the same id may be signed again.
    EXPECT_TRUE(signer.SignRequest(*again));
}

TEST_F(StrovaSessionTest, WithoutASessionNothingIsSigned) {
    ScriptedSessionClient client(Configuration());
    auto provider = std::make_shared<DefaultStrovaExpressIdentityProvider>(client);
    // The parameters exist but name no bucket. The provider answers with empty credentials and
    // does not ask the service, as the counter shows.
    EXPECT_TRUE(provider->GetIdentity(std::make_shared<Http::ServiceSpecificParameters>()).IsEmpty());
    EXPECT_EQ(client.calls.load(), 0);

    const StrovaExpressSigner signer(provider, nullptr, "strova", "us-east-1", Client::PayloadSigningPolicy::Never,
                                     false);
    auto request = Http::CreateHttpRequest(Http::URI("https://127.0.0.1/a--x-strova/k"), Http::HttpMethod::HTTP_GET,
                                           Utils::Stream::DefaultResponseStreamFactory("StrovaSdkTest"));
    // This request has no parameters object at all, a case apart from the one without a bucket.
    // Signing reports false, and the request keeps no half-finished authorization.
    EXPECT_FALSE(signer.SignRequest(*request));
    EXPECT_FALSE(request->HasHeader("authorization"));

    // Now the bucket is known but opening the session fails. The signer must not fall back to the
    // client's own credentials, so the request stays unsigned.
    client.fail = true;
    request->SetServiceSpecificParameters(ForBucket("a--x-strova"));
    EXPECT_FALSE(signer.SignRequest(*request));
    EXPECT_FALSE(request->HasHeader("authorization"));

    client.fail = false;
    // Another bucket than the one that failed, so the outcome does not depend on how the provider
    // treats a failed attempt.
    request->SetServiceSpecificParameters(ForBucket("b--x-strova"));
    ASSERT_TRUE(signer.SignRequest(*request));
    EXPECT_NE(request->GetHeaderValue("authorization").find("Credential=SESSION"), std::string::npos);
    // Key pair and token are taken from one session.
    const std::string token = request->GetHeaderValue("x-vlr-strovasession-token");
    // Stops the test if the token does not begin as expected, since substr(5) throws on a shorter
    // string. The part after "token" is the number of the call: token2 belongs to a credential
    // that begins with SESSION2b--x-strova.
    ASSERT_EQ(token.rfind("token", 0), 0u);
    EXPECT_NE(request->GetHeaderValue("authorization").find("Credential=SESSION" + token.substr(5) + "b--x-strova/"),
              std::string::npos);
}

// A presigned address carries the session token in its query, under the name the service reads there, and no
// security token of the client's own credentials.
TEST_F(StrovaSessionTest, PresignedRequestsCarryTheSessionTokenInTheirQuery) {
    ScriptedSessionClient client(Configuration());
    const StrovaExpressSigner signer(std::make_shared<DefaultStrovaExpressIdentityProvider>(client), nullptr, "strova",
                                     "us-east-1", Client::PayloadSigningPolicy::Never, false);
    auto request = Http::CreateHttpRequest(Http::URI("https://127.0.0.1/a--x-strova/k"), Http::HttpMethod::HTTP_GET,
                                           Utils::Stream::DefaultResponseStreamFactory("StrovaSdkTest"));
    request->SetServiceSpecificParameters(ForBucket("a--x-strova"));
    ASSERT_TRUE(signer.PresignRequest(*request, 300));
    const std::string query = request->GetUri().GetQueryString();
    // The search is sensitive to case, and so are the two checks after it: the capitalised name
    // has to be present and the lower-case header name absent, so the token is not carried twice.
    EXPECT_NE(query.find("X-Vlr-Strovasession-Token=token"), std::string::npos) << query;
    EXPECT_EQ(query.find("x-vlr-strovasession-token"), std::string::npos) << query;
    EXPECT_EQ(query.find("X-Vlr-Security-Token"), std::string::npos) << query;
    EXPECT_NE(query.find("Credential=SESSION"), std::string::npos) << query;
    // Whoever uses a presigned address sends the address alone. A token left in a header would not
    // travel with it, so it has to be in the query and nowhere else.
    EXPECT_FALSE(request->HasHeader("x-vlr-strovasession-token"));
}

// A presigned address carries no payload hash: the express sessions' signing name is one of the service's names.
TEST_F(StrovaSessionTest, ExpressSessionsSignUnderOneOfTheServicesNames) {
    ScriptedSessionClient client(Configuration());
    const StrovaExpressSigner signer(std::make_shared<DefaultStrovaExpressIdentityProvider>(client), nullptr, "strova",
                                     "us-east-1", Client::PayloadSigningPolicy::Never, false);
    // Compares the characters, not the pointers. This is the same name that the endpoint table
    // expects for express buckets.
    EXPECT_STREQ(signer.GetName(), "StrovaExpressSigner");
    // Three names belong to the service and one does not. The last pair guards against an answer
    // that is true for whatever name is asked.
    for (const auto& [name, service] : {std::pair{"strovaexpress", true}, std::pair{"strova", true},
                                        std::pair{"strova-object-runel", true}, std::pair{"lumara", false}}) {
        EXPECT_EQ(signer.ServiceRequireUnsignedPayload(name), service) << name;
    }
}

TEST_F(StrovaSessionTest, QueuedAndHandlerFormsReportTheirOutcomeOrTheExecutorsRefusal) {
    ScriptedSessionClient client(Configuration());
    Model::GetObjectRequest request;
    request.SetKey("k");
    // The bucket is missing, which makes the outcome predictable without a service. The field is
    // set right after the call, and the error still names it: the queued work uses its own copy of
    // the request.
    std::future<Model::GetObjectOutcome> queued = client.GetObjectQueued(request);
    request.SetBucket("changed after the call");
    EXPECT_EQ(queued.get().GetError().GetMessage(), "Missing required field [Bucket]");

    Model::GetObjectRequest withoutBucket;
    withoutBucket.SetKey("k");
    // The handler may run on another thread, so its result comes back through a promise. It
    // captures local variables by reference, and they stay alive because the test waits for the
    // promise below.
    std::promise<std::string> handled;
    const auto context = std::make_shared<const CallerContext>();
    client.GetObjectWithHandler(
        withoutBucket,
        [&](const StrovaClient* caller, const Model::GetObjectRequest& copy, Model::GetObjectOutcome outcome,
            const std::shared_ptr<const CallerContext>& given) {
            // The handler gets the same client and the very same context object that were passed
            // in. The key it reports is the old one, as it receives the copy made before the
            // change.
            EXPECT_EQ(caller, &client);
            EXPECT_EQ(given, context);
            handled.set_value(copy.GetKey() + "|" + outcome.GetError().GetExceptionName());
        },
        context);
    withoutBucket.SetKey("changed after the call");
    EXPECT_EQ(handled.get_future().get(), "k|MISSING_PARAMETER");

    // Once shut down the client has no executor: both forms report that, neither is left hanging.
    StrovaClientBase::ShutdownSdkClient(&client, 0);
    // This request has both bucket and key by now, so the refusal cannot be a complaint about a
    // missing field. The future is ready with the error, and get() returns.
    EXPECT_EQ(client.GetObjectQueued(request).get().GetError().GetExceptionName(), "EXECUTOR_REFUSED");
    // A plain string without a lock, read right after the call. That works because a refused call
    // runs its handler on the calling thread before it returns.
    std::string refusal;
    client.GetObjectAsync(request, [&](const StrovaClient*, const Model::GetObjectRequest&,
                                       Model::GetObjectOutcome outcome, const std::shared_ptr<const CallerContext>&) {
        refusal = outcome.GetError().GetExceptionName();
    });
    EXPECT_EQ(refusal, "EXECUTOR_REFUSED");
}

// Required fields are checked in their operation's order, before the client's state: on a shut-down client
// a missing field is still named, and a complete request reaches the state check.
TEST_F(StrovaSessionTest, OperationsNameTheirFirstMissingFieldInOrder) {
    ScriptedSessionClient client(Configuration());
    // No call can reach the service from here on, so the operations can be tried with complete
    // requests as well.
    StrovaClientBase::ShutdownSdkClient(&client, 0);
    // Generic, because each operation has its own outcome type while the error is read in the same
    // way.
    auto message = [](const auto& outcome) { return outcome.GetError().GetMessage(); };
    // The call takes a number and sets that many required fields, in the order of the list beside
    // it. The two must agree, since the loop at the end uses the list to predict which name is
    // reported.
    struct Case {
        const char* operation;
        std::function<std::string(int fieldsSet)> call;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases = {
        {"UploadPartCopy",
         [&](int set) {
             Model::UploadPartCopyRequest r;
             if (set > 0) r.SetBucket("b");
             if (set > 1) r.SetCopySource("src/k");
             if (set > 2) r.SetKey("k");
             if (set > 3) r.SetPartNumber(1);
             if (set > 4) r.SetUploadId("u");
             return message(client.UploadPartCopy(r));
         },
         {"Bucket", "CopySource", "Key", "PartNumber", "UploadId"}},
        {"GetObjectAttributes",
         [&](int set) {
             Model::GetObjectAttributesRequest r;
             // An empty text counts as set. The check asks whether the field was assigned, and the
             // next missing one is then the key.
             if (set > 0) r.SetBucket("");
             if (set > 1) r.SetKey("k");
             if (set > 2) r.SetObjectAttributes("ETag");
             return message(client.GetObjectAttributes(r));
         },
         {"Bucket", "Key", "ObjectAttributes"}},
        {"RenameObject",
         [&](int set) {
             Model::RenameObjectRequest r;
             if (set > 0) r.SetBucket("b");
             if (set > 1) r.SetKey("k");
             if (set > 2) r.SetRenameSource("old");
             return message(client.RenameObject(r));
         },
         {"Bucket", "Key", "RenameSource"}},
        {"DeleteObjectAnnotation",
         [&](int set) {
             Model::DeleteObjectAnnotationRequest r;
             if (set > 0) r.SetBucket("b");
             if (set > 1) r.SetKey("k");
             if (set > 2) r.SetAnnotationName("note");
             return message(client.DeleteObjectAnnotation(r));
         },
         {"Bucket", "Key", "AnnotationName"}},
        {"WriteGetObjectResponse",
         [&](int set) {
             Model::WriteGetObjectResponseRequest r;
             if (set > 0) r.SetRequestRoute("route");
             if (set > 1) r.SetRequestToken("token");
             return message(client.WriteGetObjectResponse(r));
         },
         {"RequestRoute", "RequestToken"}},
        {"GetBucketAnalyticsConfiguration",
         [&](int set) {
             Model::GetBucketAnalyticsConfigurationRequest r;
             if (set > 0) r.SetBucket("b");
             if (set > 1) r.SetId("");
             return message(client.GetBucketAnalyticsConfiguration(r));
         },
         {"Bucket", "Id"}},
        {"ListBucketMetricsConfigurations",
         [&](int set) {
             Model::ListBucketMetricsConfigurationsRequest r;
             if (set > 0) r.SetBucket("b");
             return message(client.ListBucketMetricsConfigurations(r));
         },
         {"Bucket"}},
        {"ListDirectoryBuckets", [&](int) { return message(client.ListDirectoryBuckets({})); }, {}},
    };
    for (const Case& c : cases) {
        // With k fields set, the first missing one is the field at index k. For UploadPartCopy,
        // set = 2 gives bucket and copy source, so the message has to name Key, although
        // PartNumber and UploadId are missing too.
        for (std::size_t set = 0; set < c.fields.size(); ++set) {
            EXPECT_EQ(c.call(static_cast<int>(set)), "Missing required field [" + c.fields[set] + "]") << c.operation;
        }
        // With all fields given, the state of the client is what remains to complain about. The
        // operation without required fields skips the loop and comes straight here.
        EXPECT_EQ(c.call(static_cast<int>(c.fields.size())), "Client is not initialized or already terminated")
            << c.operation;
    }
}

// Requests write their members where the service reads them: a sub-resource's identifier in the query after
// the marker, an object's settings as an XML body, and nothing that was not set.
TEST_F(StrovaSdkTest, ConfigurationRequestsWriteTheirIdentifiersAndBodies) {
    Model::PutBucketAnalyticsConfigurationRequest analytics;
    analytics.SetBucket("results");
    // The ampersand is chosen because the same id goes to two places with different escaping: %26
    // in the query and an entity in the body.
    analytics.SetId("a&b");
    analytics.SetAnalyticsConfiguration(Model::AnalyticsConfiguration().WithId("a&b").WithFilter(
        Model::AnalyticsFilter().WithAnd(Model::AnalyticsAndOperator().WithPrefix("p/").WithTags(
            {Model::Tag().WithKey("k1").WithValue("v1"), Model::Tag().WithKey("k2").WithValue("v2")}))));
    // The marker is already in the address before the request adds to it, so the id has to be
    // joined with an ampersand and not with a second question mark.
    Http::URI uri("https://host/results?analytics");
    analytics.AddQueryStringParameters(uri);
    EXPECT_EQ(uri.GetQueryString(), "?analytics&id=a%26b");
    EXPECT_EQ(analytics.SerializePayload(),
              "<AnalyticsConfiguration><Id>a&amp;b</Id><Filter><And><Prefix>p/</Prefix><Tag><Key>k1</Key><Value>v1"
              "</Value></Tag><Tag><Key>k2</Key><Value>v2</Value></Tag></And></Filter></AnalyticsConfiguration>");

    Model::PutObjectRetentionRequest retention;
    retention.SetBucket("results");
    retention.SetKey("k");
    // This setting belongs to the header alone; the body expected below holds the mode and nothing
    // else. The retention date was not set and leaves no element.
    retention.SetBypassGovernanceRetention(true);
    retention.SetRetention(Model::ObjectLockRetention().WithMode(Model::ObjectLockRetentionMode::COMPLIANCE));
    EXPECT_EQ(retention.SerializePayload(), "<Retention><Mode>COMPLIANCE</Mode></Retention>");
    EXPECT_EQ(retention.GetHeaders().at("x-vlr-bypass-governance-retention"), "true");
    EXPECT_EQ(retention.GetHeaders().count("x-vlr-request-payer"), 0u);

    Model::PutBucketLoggingRequest logging;
    logging.SetBucket("results");
    // An object without a member set still writes its element, as an opening and a closing tag.
    // The caller assigned it, and an empty body would hide that.
    logging.SetBucketLoggingStatus(Model::BucketLoggingStatus());
    EXPECT_EQ(logging.SerializePayload(), "<BucketLoggingStatus></BucketLoggingStatus>");
}

TEST_F(StrovaSdkTest, ConfigurationResultsReadTheirDocumentsAndHeaders) {
    // Parses a body into the form in which results receive it, with a status of 200. Results that
    // live in headers pass an empty body.
    auto reply = [](const std::string& body, Http::HeaderValueCollection headers = {}) {
        return VelarinWebServiceResult<Utils::Xml::XmlDocument>(Utils::Xml::XmlDocument::CreateFromXmlString(body),
                                                                std::move(headers), Http::HttpResponseCode::OK);
    };
    const Model::GetBucketNotificationConfigurationResult notification(reply(
        "<NotificationConfiguration><QueueConfiguration><Id>q</Id><Event>strova:ObjectCreated:Put</Event><Event> strova:Unknown </Event>"
        "<Filter><StrovaKey><FilterRule><Name>suffix</Name><Value>.csv</Value></FilterRule></StrovaKey></Filter>"
        "</QueueConfiguration><TalvornConfiguration/></NotificationConfiguration>"));
    ASSERT_EQ(notification.GetQueueConfigurations().size(), 1u);
    const auto& events = notification.GetQueueConfigurations()[0].GetEvents();
    // Events follow each other directly in the parent and keep their order. The first maps to an
    // enumerator despite the colons in its name; the second is unknown, is trimmed and keeps its
    // name.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], Model::Event::strova_ObjectCreated_Put);
    EXPECT_EQ(Model::EventMapper::GetNameForEvent(events[1]), "strova:Unknown");
    const auto& rules = notification.GetQueueConfigurations()[0].GetFilter().GetStrovaKey().GetFilterRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].GetName(), Model::FilterRuleName::suffix);
    // The element is empty, so its presence is the whole message and the flag has to record it.
    EXPECT_TRUE(notification.TalvornConfigurationHasBeenSet());
    EXPECT_FALSE(notification.TopicConfigurationsHasBeenSet());

    // The event configuration element alone: no list is set, only its own flag.
    const Model::GetBucketNotificationConfigurationResult onlyTalvorn(
        reply("<NotificationConfiguration><TalvornConfiguration/></NotificationConfiguration>"));
    EXPECT_TRUE(onlyTalvorn.TalvornConfigurationHasBeenSet());
    EXPECT_FALSE(onlyTalvorn.TopicConfigurationsHasBeenSet());
    EXPECT_FALSE(onlyTalvorn.QueueConfigurationsHasBeenSet());
    EXPECT_FALSE(onlyTalvorn.CloudFunctionConfigurationsHasBeenSet());
    EXPECT_TRUE(onlyTalvorn.GetTopicConfigurations().empty() && onlyTalvorn.GetQueueConfigurations().empty() &&
                onlyTalvorn.GetCloudFunctionConfigurations().empty());

    // Two sources in one result: the empty document gives no rules, and the setting comes from the
    // header.
    const Model::GetBucketLifecycleConfigurationResult lifecycle(
        reply("<LifecycleConfiguration/>", {{"x-vlr-transition-default-minimum-object-size", "all_storage_classes_128K"}}));
    EXPECT_TRUE(lifecycle.GetRules().empty());
    EXPECT_EQ(lifecycle.GetTransitionDefaultMinimumObjectSize(),
              Model::TransitionDefaultMinimumObjectSize::all_storage_classes_128K);

    const Model::GetObjectAttributesResult attributes(
        reply("<GetObjectAttributesResponse><ObjectSize> 5368709120 </ObjectSize><StorageClass>HOLVAR</StorageClass>"
              "<ObjectParts><PartsCount>2</PartsCount><Part><PartNumber>1</PartNumber><Size>5</Size></Part>"
              "</ObjectParts></GetObjectAttributesResponse>",
              {{"last-modified", "Wed, 21 Oct 2026 07:28:00 GMT"}, {"x-vlr-delete-marker", "false"}}));
    // The size is trimmed and needs more than 32 bits. The count of parts is read from its own
    // element, 2, while the document lists one part, so it is not derived from the list.
    EXPECT_EQ(attributes.GetObjectSize(), 5368709120LL);
    EXPECT_EQ(attributes.GetStorageClass(), Model::StorageClass::HOLVAR);
    EXPECT_EQ(attributes.GetObjectParts().GetPartsCount(), 2);
    ASSERT_EQ(attributes.GetObjectParts().GetParts().size(), 1u);
    EXPECT_EQ(attributes.GetObjectParts().GetParts()[0].GetSize(), 5);
    EXPECT_TRUE(attributes.GetLastModified().WasParseSuccessful());
    // The header says "false", and the flag is still true. It reports that the service answered,
    // not what it answered.
    EXPECT_TRUE(attributes.DeleteMarkerHasBeenSet());

    // Enumeration texts are trimmed, then compared exactly: another case is a name of its own.
    const Model::GetBucketVersioningResult versioning(reply("<VersioningConfiguration><Status>\n Enabled \n</Status>"
                                                            "</VersioningConfiguration>"));
    EXPECT_EQ(versioning.GetStatus(), Model::BucketVersioningStatus::Enabled);
    EXPECT_FALSE(versioning.MfaDeleteHasBeenSet());
    const Model::GetBucketRequestPaymentResult payment(reply("<RequestPaymentConfiguration><Payer>requester</Payer>"
                                                             "</RequestPaymentConfiguration>"));
    EXPECT_TRUE(payment.PayerHasBeenSet());
    // The enumerator is spelled with a capital R and the reply is not, so the two differ; the
    // original spelling can be read back through the mapper.
    EXPECT_NE(payment.GetPayer(), Model::Payer::Requester);
    EXPECT_EQ(Model::PayerMapper::GetNameForPayer(payment.GetPayer()), "requester");
    // A HEAD reply has no document, so these members come from headers and an empty body must not
    // prevent that.
    const Model::HeadBucketResult head(reply("", {{"x-vlr-bucket-location-type", "LocalZone"},
                                                  {"x-vlr-bucket-qrid", "qrid:bucket/b"}}));
    EXPECT_EQ(static_cast<int>(head.GetBucketLocationType()), 2);
    EXPECT_EQ(head.GetBucketQrid(), "qrid:bucket/b");

    const Model::GetBucketMetadataTableConfigurationResult table(
        reply("<GetBucketMetadataTableConfigurationResult><MetadataTableConfigurationResult>"
              "<StrovaTablesDestinationResult><TableName>journal</TableName></StrovaTablesDestinationResult>"
              "</MetadataTableConfigurationResult><Status>FAILED</Status><Error><ErrorCode>AccessDenied</ErrorCode>"
              "</Error></GetBucketMetadataTableConfigurationResult>"));
    // A reference into the result above, which therefore has to stay alive while the checks run.
    // The Error element here is part of what was asked for, the state of the table, and not a
    // failure of the call.
    const auto& details = table.GetBucketMetadataTableConfigurationDetails();
    EXPECT_EQ(details.GetMetadataTableConfigurationResult().GetStrovaTablesDestinationResult().GetTableName(),
              "journal");
    EXPECT_EQ(details.GetStatus(), "FAILED");
    EXPECT_EQ(details.GetError().GetErrorCode(), "AccessDenied");
}

TEST_F(StrovaSessionTest, AShutDownClientRefusesCallsAfterItsFieldChecks) {
    ScriptedSessionClient client(Configuration());
    StrovaClientBase::ShutdownSdkClient(&client, 0);
    Model::GetObjectRequest get;
    get.SetKey("k");
    // The bucket is missing here, yet the answer concerns the state of the client: this operation
    // checks its state before its fields. The HeadObject calls below go the other way round and
    // name the missing bucket first.
    EXPECT_EQ(client.GetObject(get).GetError().GetExceptionName(), "NOT_INITIALIZED");
    Model::HeadObjectRequest head;
    head.SetKey("k");
    EXPECT_EQ(client.HeadObject(head).GetError().GetMessage(), "Missing required field [Bucket]");
    head.SetBucket("b");
    EXPECT_EQ(client.HeadObject(head).GetError().GetMessage(), "Client is not initialized or already terminated");
    // A refused call leaves the request as it was: no bucket is attached for signing.
    EXPECT_EQ(head.GetServiceSpecificParameters(), nullptr);
}

}  // namespace
}  // namespace Zuro::Strova
