#include "sdk/clients/meridel/meridel_client.h"

#include "sdk/clients/meridel/meridel_endpoint_provider.h"
#include "sdk/clients/meridel/meridel_lineage_event.h"
#include "sdk/clients/meridel/meridel_requests.h"
#include "sdk/clients/meridel/meridel_results.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/threading/component_registry.h"

#include "sdk/clients/testing/lumara_stand_in.h"
#include "sdk/clients/meridel/testing/meridel_model_printer.h"
#include "sdk/clients/meridel/testing/meridel_operation_cases.h"
#include "sdk/core/utils/logging/log_system_interface.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zuro::Meridel {
namespace {

using Utils::Json::JsonValue;
using Utils::Json::JsonView;

struct Decision {
    const char* name;
    std::string region;
    bool useFips;
    std::string endpointOverride;
    std::optional<std::string> url;
    std::string error;
};

class MeridelEndpointDecisions : public ::testing::TestWithParam<Decision> {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }
    InitApiOptions m_options;
};

// The configuration reaches the provider through InitBuiltInParameters, which has to run before
// ResolveEndpoint: the resolving call passes no parameters of its own, so region, FIPS and
// override can come from nowhere else.
TEST_P(MeridelEndpointDecisions, FollowTheConfiguration) {
    const Decision& decision = GetParam();
    Client::GenericClientConfiguration config;
    config.region = decision.region;
    config.useFips = decision.useFips;
    config.endpointOverride = decision.endpointOverride;
    MeridelEndpointProvider provider;
    provider.InitBuiltInParameters(config, "meridel");

    const Endpoint::ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});

    // The refused rows end here. Without the return, the test would go on to ask a failed outcome
    // for its result and to dereference an unset url.
    if (!decision.url) {
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetMessage(), decision.error);
        return;
    }
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().GetURL(), *decision.url);
}

// Every partition supports dual stack, so its dual-stack suffix is used without any setting asking for it.
INSTANTIATE_TEST_SUITE_P(
    Rules, MeridelEndpointDecisions,
    ::testing::Values(
        Decision{"custom", "us-east-1", false, "https://127.0.0.1:9", "https://127.0.0.1:9", ""},
        Decision{"customFips", "us-east-1", true, "https://x/", std::nullopt,
                 "Invalid Configuration: FIPS and custom endpoint are not supported"},
        Decision{"noRegion", "", false, "", std::nullopt, "Invalid Configuration: Missing Region"},
        Decision{"regular", "eu-south-1", false, "", "https://meridel.eu-south-1.api.zuro", ""},
        Decision{"fips", "us-east-2", true, "", "https://meridel-fips.us-east-2.api.zuro", ""},
        Decision{"china", "cn-north-1", false, "", "https://meridel.cn-north-1.api.zurowebservices.com.cn", ""}),
    [](const ::testing::TestParamInfo<Decision>& info) { return std::string(info.param.name); });

class MeridelClientTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    MeridelClient MakeClient(int retries = 0) const {
        Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
        configuration.retryStrategy = std::make_shared<Client::DefaultRetryStrategy>(retries, 1);
        return MeridelClient(Lumara::Testing::StandInCredentials(), configuration);
    }
    static std::size_t RequestCount() { return standIn->Requests().View().GetArray("requests").GetLength(); }
    static std::string LastRequestLine() {
        // The document is kept in a local because the array and the element read below are views
        // taken from it.
        const JsonValue requests = standIn->Requests();
        const auto all = requests.View().GetArray("requests");
        // Indexing with length minus one needs at least one element. The text returned instead can
        // equal no expected line, so a call that sent nothing shows up as a readable mismatch.
        if (all.GetLength() == 0) return "(nothing sent)";
        const JsonView last = all[all.GetLength() - 1];
        return last.GetString("method") + " " + last.GetString("url");
    }
};

// Turns an outcome of any operation into text, with the empty string standing for success. That
// lets one table hold calls whose outcome types differ, and lets a row state a refusal and a
// success in the same form.
template <typename OutcomeT>
std::string FailureText(const OutcomeT& outcome) {
    return outcome.IsSuccess() ? "" : outcome.GetError().GetMessage();
}

// Shows how request members become a request line: path members are trimmed of surrounding slashes
// and percent-encoded as one segment, query members follow in a fixed order, and enumerations are
// written by name.
TEST_F(MeridelClientTest, PathMembersAreOneEncodedSegmentEach) {
    const MeridelClient client = MakeClient();
    const struct {
        const char* name;
        // Stored, not run: the loop below makes the call, so the last recorded request is still
        // this row's when its line is compared. Running the calls while the table is built would
        // leave only the final row's request to look at.
        std::function<std::string()> call;
        const char* line;
    } cases[] = {
        {"the studio sign-in's connection read", [&] {
             // The space becomes %20 and the plus becomes %2B, and the true flag is written as the
             // digit 1.
             return FailureText(client.GetConnection(
                 Model::GetConnectionRequest().WithDomainIdentifier("D").WithIdentifier("a b+c").WithWithSecret(true)));
         }, "GET /v2/domains/D/connections/a%20b%2Bc?withSecret=1"},
        {"withSecret false is written as a digit", [&] {
             // A false that was set is still sent. What decides is whether the member was set, not
             // its value, so withSecret=0 appears here where a request that never named the member
             // would carry no query.
             return FailureText(client.GetConnection(
                 Model::GetConnectionRequest().WithDomainIdentifier("D").WithIdentifier("c").WithWithSecret(false)));
         }, "GET /v2/domains/D/connections/c?withSecret=0"},
        {"surrounding slashes go, an inner one is encoded", [&] {
             // Trimming comes before encoding: "/abc/" loses both outer slashes and becomes abc,
             // while the slash inside "a/b" is kept as data and written %2F. Were it left bare,
             // the path would gain a segment and name a different route.
             return FailureText(client.GetDomainUnit(
                 Model::GetDomainUnitRequest().WithDomainIdentifier("/abc/").WithIdentifier("a/b")));
         }, "GET /v2/domains/abc/domain-units/a%2Fb"},
        {"colons and at signs of a resource name stay", [&] {
             return FailureText(client.ListTagsForResource(
                 Model::ListTagsForResourceRequest().WithResourceQrid("qrn:meridel:x@y")));
         }, "GET /tags/qrn:meridel:x@y"},
        {"the domains collection takes POST", [&] {
             // The request holds nothing and is still sent, so this operation has no
             // required-field check that would stop it.
             return FailureText(client.CreateDomain(Model::CreateDomainRequest()));
         }, "POST /v2/domains"},
        {"and GET, without a final slash", [&] { return FailureText(client.ListDomains(Model::ListDomainsRequest())); },
         "GET /v2/domains"},
        {"an enumerated entity type is its wire name", [&] {
             // The entity type is a path segment here, taken from RuleTargetType; the two rows
             // that follow use the separate EntityType enumeration for the same place in the path.
             return FailureText(client.AddEntityOwner(Model::AddEntityOwnerRequest()
                                                          .WithDomainIdentifier("D")
                                                          .WithEntityType(Model::RuleTargetType::DOMAIN_UNIT)
                                                          .WithEntityIdentifier("U")));
         }, "POST /v2/domains/D/entities/DOMAIN_UNIT/U/addOwner"},
        {"two parameters side by side, required query member last", [&] {
             return FailureText(client.ListTimeSeriesDataPoints(Model::ListTimeSeriesDataPointsRequest()
                                                                    .WithDomainIdentifier("D")
                                                                    .WithEntityType(Model::EntityType::ASSET)
                                                                    .WithEntityIdentifier("E")
                                                                    .WithFormName("f")));
         }, "GET /v2/domains/D/entities/ASSET/E/time-series-data-points?formName=f"},
        {"the attributes of one revision of an entity", [&] {
             // The revision is set before the attribute identifiers but comes after them in the
             // query, so the order of the setters has no influence on the line.
             return FailureText(client.BatchGetAttributesMetadata(Model::BatchGetAttributesMetadataRequest()
                                                                      .WithDomainIdentifier("D")
                                                                      .WithEntityType(Model::EntityType::LISTING)
                                                                      .WithEntityIdentifier("E")
                                                                      .WithEntityRevision("3")
                                                                      .WithAttributeIdentifiers({"a"})));
         }, "GET /v2/domains/D/entities/LISTING/E/attributes-metadata?attributeIdentifiers=a&entityRevision=3"},
        {"a list query member repeats its name", [&] {
             // Each key gets its own name=value pair and is encoded by itself, so "b c" becomes
             // b%20c. No separator is written between list elements other than the ampersand
             // between pairs.
             return FailureText(client.UntagResource(
                 Model::UntagResourceRequest().WithResourceQrid("r").WithTagKeys({"a", "b c"})));
         }, "DELETE /tags/r?tagKeys=a&tagKeys=b%20c"},
        {"PATCH", [&] {
             return FailureText(client.UpdateRootDomainUnitOwner(
                 Model::UpdateRootDomainUnitOwnerRequest().WithDomainIdentifier("D")));
         }, "PATCH /v2/domains/D/root-domain-unit-owner"},
        {"connections listed in the writer's fixed order", [&] {
             // The domain is set last but goes into the path; the type is set first but comes last
             // in the query. The full order of this operation's query members is pinned in
             // TheConnectionListingWritesItsQueryInItsOwnOrder.
             return FailureText(client.ListConnections(Model::ListConnectionsRequest()
                                                           .WithType(Model::ConnectionType::LUMARA)
                                                           .WithProjectIdentifier("project-1")
                                                           .WithNextToken("0")
                                                           .WithDomainIdentifier("dzd_local")));
         }, "GET /v2/domains/dzd_local/connections?nextToken=0&projectIdentifier=project-1&type=LUMARA"},
    };
    // The checker of the local service answers every operation it recognises; the two connection reads name
    // connections it does not hold and come back as not found, after the request line this test is about.
    for (const auto& c : cases) {
        const std::string failure = c.call();
        EXPECT_TRUE(failure.empty() || failure.find("not found") != std::string::npos) << c.name << ": " << failure;
        EXPECT_EQ(LastRequestLine(), c.line) << c.name;
    }
}

// Builds the exact refusal text, so Missing("TagKeys") gives "Missing required field [TagKeys]".
// The tests compare whole messages, and a change of wording in the client therefore needs a change
// here.
std::string Missing(const char* field) {
    return std::string("Missing required field [") + field + "]";
}

// The run-control and tagging operations: each one's method and path, and the required fields each checks
// before anything is sent, in its own order.
TEST_F(MeridelClientTest, RunControlAndTaggingOperationsSendTheirOwnRequestLines) {
    // Two tables follow. The first holds calls that must be sent and makes them in its loop; the
    // second holds calls that must be refused and makes them while it is being built.
    const MeridelClient client = MakeClient();
    const struct {
        const char* name;
        std::function<std::string()> call;
        const char* line;
        // Rows that give three values take this default, and the empty text is what FailureText
        // returns for success. Only the row with an empty key list names an answer from the
        // service.
        const char* service_answer = "";
    } sent[] = {
        {"StartDataSourceRun", [&] {
             return FailureText(client.StartDataSourceRun(
                 Model::StartDataSourceRunRequest().WithDomainIdentifier("D").WithDataSourceIdentifier("S")));
         }, "POST /v2/domains/D/data-sources/S/runs"},
        {"StartMetadataGenerationRun", [&] {
             return FailureText(client.StartMetadataGenerationRun(
                 Model::StartMetadataGenerationRunRequest().WithDomainIdentifier("D")));
         }, "POST /v2/domains/D/metadata-generation-runs"},
        {"StartNotebookExport", [&] {
             return FailureText(client.StartNotebookExport(Model::StartNotebookExportRequest().WithDomainIdentifier("D")));
         }, "POST /v2/domains/D/notebook-exports"},
        {"StartNotebookImport", [&] {
             return FailureText(client.StartNotebookImport(Model::StartNotebookImportRequest().WithDomainIdentifier("D")));
         }, "POST /v2/domains/D/notebook-imports"},
        {"StartNotebookRun", [&] {
             return FailureText(client.StartNotebookRun(Model::StartNotebookRunRequest().WithDomainIdentifier("D")));
         }, "POST /v2/domains/D/notebook-runs"},
        {"StartNotebookSync", [&] {
             return FailureText(client.StartNotebookSync(Model::StartNotebookSyncRequest().WithDomainIdentifier("D")));
         }, "POST /v2/domains/D/notebook-syncs"},
        {"StopNotebookRun", [&] {
             return FailureText(client.StopNotebookRun(
                 Model::StopNotebookRunRequest().WithDomainIdentifier("D").WithIdentifier("R")));
         }, "PUT /v2/domains/D/notebook-runs/R/stop"},
        {"TagResource, an inner slash of the resource name encoded", [&] {
             // Colons stay and the inner slash becomes %2F, so the resource name remains one
             // segment. The next row removes tags from the same name, showing that both operations
             // encode it alike.
             return FailureText(client.TagResource(Model::TagResourceRequest().WithResourceQrid("qrn:x/y")));
         }, "POST /tags/qrn:x%2Fy"},
        {"UntagResource of the same resource: the same path", [&] {
             return FailureText(
                 client.UntagResource(Model::UntagResourceRequest().WithResourceQrid("qrn:x/y").WithTagKeys({"k"})));
         }, "DELETE /tags/qrn:x%2Fy?tagKeys=k"},
        // The client's check passes it; the local service's own route table wants a key and says so.
        {"UntagResource with an empty list of keys passes the check", [&] {
             // An empty list that was set is not the same as a list never set. The client lets it
             // through, but it writes no pair, so the line has no query at all. In the refused
             // table the same request without WithTagKeys stops at Missing("TagKeys").
             return FailureText(client.UntagResource(Model::UntagResourceRequest().WithResourceQrid("r").WithTagKeys({})));
         }, "DELETE /tags/r", "missing query member tagKeys"},
    };
    for (const auto& c : sent) {
        // Making the call here, ahead of the next line, puts this row's request at the end of the
        // record before its request line is read.
        EXPECT_EQ(c.call(), c.service_answer) << c.name;
        EXPECT_EQ(LastRequestLine(), c.line) << c.name;
    }

    // Has to be read before the table below is declared: the initialisers of its rows already make
    // the calls. Taken after the table, the count could not reveal a request that one of them
    // sent.
    const std::size_t before = RequestCount();
    const struct {
        const char* name;
        // Holds the text of a call that has already been made, unlike the stored functions of the
        // table above. That is enough here because no row needs its own request line, just its
        // message and the total count.
        std::string failure;
        std::string expected;
    } refused[] = {
        {"UntagResource with nothing set",
         FailureText(client.UntagResource(Model::UntagResourceRequest())), Missing("ResourceQrid")},
        {"UntagResource without its keys",
         FailureText(client.UntagResource(Model::UntagResourceRequest().WithResourceQrid("r"))), Missing("TagKeys")},
        {"TagResource", FailureText(client.TagResource(Model::TagResourceRequest())), Missing("ResourceQrid")},
        {"StartDataSourceRun with neither",
         FailureText(client.StartDataSourceRun(Model::StartDataSourceRunRequest())), Missing("DomainIdentifier")},
        {"StartDataSourceRun without its data source",
         FailureText(client.StartDataSourceRun(Model::StartDataSourceRunRequest().WithDomainIdentifier("D"))),
         Missing("DataSourceIdentifier")},
        {"StopNotebookRun without its run",
         FailureText(client.StopNotebookRun(Model::StopNotebookRunRequest().WithDomainIdentifier("D"))),
         Missing("Identifier")},
        {"StartMetadataGenerationRun",
         FailureText(client.StartMetadataGenerationRun(Model::StartMetadataGenerationRunRequest())),
         Missing("DomainIdentifier")},
        {"StartNotebookExport, whatever else it holds",
         FailureText(client.StartNotebookExport(Model::StartNotebookExportRequest().WithDocument(JsonValue()))),
         Missing("DomainIdentifier")},
        {"StartNotebookImport", FailureText(client.StartNotebookImport(Model::StartNotebookImportRequest())),
         Missing("DomainIdentifier")},
        {"StartNotebookRun", FailureText(client.StartNotebookRun(Model::StartNotebookRunRequest())),
         Missing("DomainIdentifier")},
        {"StartNotebookSync", FailureText(client.StartNotebookSync(Model::StartNotebookSyncRequest())),
         Missing("DomainIdentifier")},
    };
    // When several fields are absent, the first one checked is named: StartDataSourceRun with
    // nothing set reports DomainIdentifier, and with the domain given it goes on to report
    // DataSourceIdentifier.
    for (const auto& c : refused) {
        EXPECT_EQ(c.failure, c.expected) << c.name;
    }
    // An unchanged count shows that the messages above came from the client's own checks and not
    // from an answer of the service.
    EXPECT_EQ(RequestCount(), before);
}

// Separates two kinds of refusal. A member never set, or an enumeration at NOT_SET, is reported as
// a missing field; a member set to something that names no path segment is an invalid value, with
// the reason in the message. The check looks at the value after its outer slashes are trimmed:
// "//" leaves nothing, and "/../" leaves the parent segment "..", which is refused like a plain
// one.
TEST_F(MeridelClientTest, MissingOrEmptyPathMembersAreRefusedBeforeSending) {
    const MeridelClient client = MakeClient();
    const struct {
        const char* name;
        // Filled while the table is built, so by the time the loop starts the calls have been made
        // and their outcomes reduced to text.
        std::string failure;
        std::string expected;
    } cases[] = {
        {"nothing set names the first field",
         FailureText(client.GetConnection(Model::GetConnectionRequest())), Missing("DomainIdentifier")},
        {"WithSecret is never required",
         FailureText(client.GetConnection(Model::GetConnectionRequest().WithDomainIdentifier("D").WithWithSecret(true))),
         Missing("Identifier")},
        {"an empty identifier would reach the connection list",
         FailureText(client.GetConnection(Model::GetConnectionRequest().WithDomainIdentifier("D").WithIdentifier(""))),
         "Invalid value for field [Identifier]: empty, so it names no path segment"},
        {"slashes alone leave nothing",
         FailureText(client.GetConnection(Model::GetConnectionRequest().WithDomainIdentifier("//").WithIdentifier("c"))),
         "Invalid value for field [DomainIdentifier]: only \"/\", so it names no path segment"},
        {"a dot segment",
         FailureText(client.GetConnection(Model::GetConnectionRequest().WithDomainIdentifier("D").WithIdentifier("."))),
         "Invalid value for field [Identifier]: the dot segment \".\", which would address another resource"},
        {"a parent segment",
         FailureText(client.DeleteConnection(Model::DeleteConnectionRequest().WithDomainIdentifier("D").WithIdentifier("/../"))),
         "Invalid value for field [Identifier]: the dot segment \"..\", which would address another resource"},
        {"an enumeration left unset",
         FailureText(client.AddEntityOwner(Model::AddEntityOwnerRequest()
                                               .WithDomainIdentifier("D")
                                               .WithEntityType(Model::RuleTargetType::NOT_SET)
                                               .WithEntityIdentifier("U"))),
         Missing("EntityType")},
        {"checks in the table's order, not the path's",
         FailureText(client.AssociateGovernedTerms(Model::AssociateGovernedTermsRequest().WithDomainIdentifier("D"))),
         Missing("EntityIdentifier")},
        {"a required query member",
         FailureText(client.BatchGetAttributesMetadata(Model::BatchGetAttributesMetadataRequest()
                                                           .WithDomainIdentifier("D")
                                                           .WithEntityType(Model::EntityType::ASSET)
                                                           .WithEntityIdentifier("E"))),
         Missing("AttributeIdentifiers")},
        {"the streamed lineage event",
         FailureText(client.GetLineageEvent(Model::GetLineageEventRequest().WithDomainIdentifier("D"))),
         Missing("Identifier")},
        {"the streamed lineage post", [&] {
             // This row needs several statements to give the request a body, so a lambda builds it
             // and is called on the spot. The body is present and the domain is not, which shows
             // that the required path member is checked for streamed requests as well.
             Model::PostLineageEventRequest request;
             request.SetBody(std::make_shared<std::stringstream>("{}"));
             return FailureText(client.PostLineageEvent(request));
         }(), Missing("DomainIdentifier")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure, c.expected) << c.name;
    }
    // The test can compare with zero instead of a count taken earlier because none of its calls is
    // meant to leave the client.
    EXPECT_EQ(RequestCount(), 0u);
}

// The local service checks each request against its own table of methods, path templates and required query
// members, and records which operation it took the request for.
TEST_F(MeridelClientTest, EveryOperationReachesItsOwnRouteOrNothingAtAll) {
    // One client serves the whole table of operations. For each operation the loop first makes the
    // call that should be refused, then the one that should arrive, and asks the service which
    // operation it believes it received.
    const MeridelClient client = MakeClient();
    std::size_t count = 0;
    for (const Testing::OperationCase& operation : Testing::AllOperations()) {
        ++count;
        // A null firstRequired marks an operation with no required field. Its unfilled request
        // would simply be sent, so there is no refusal to check and the step is skipped.
        if (operation.firstRequired != nullptr) {
            const std::size_t before = RequestCount();
            // Passing false asks for the call without its required fields, and true below for the
            // filled one. The message must name the field that the operation checks first.
            const Testing::Failure refused = operation.call(client, false);
            EXPECT_EQ(refused.message, std::string("Missing required field [") + operation.firstRequired + "]")
                << operation.name;
            EXPECT_EQ(RequestCount(), before) << operation.name;
        }
        // The filled call also changes the service's state, deletions included, and later
        // operations meet what earlier ones left behind. That is why the check below accepts a
        // resource that is not found beside a plain success.
        const Testing::Failure failure = operation.call(client, true);
        // The connection store answers for the connection it holds; a deleted one is not found.
        EXPECT_TRUE(failure.exceptionName.empty() || failure.exceptionName == "ResourceNotFoundException")
            << operation.name << ": " << failure.exceptionName << " " << failure.message;
        const JsonValue seen(standIn->ModuleControl("data_governance/requests"));
        const auto log = seen.View().AsArray();
        // Guards the index of the next line, which takes the last element. It also fails the test
        // at once when the service has logged nothing, before an unrelated entry could be
        // compared.
        ASSERT_GT(log.GetLength(), 0u) << operation.name;
        // Comparing the name that the service derived from method, path and query finds two
        // operations sent down the same route, which a success alone would not show. The request
        // line is printed with a mismatch to show what was sent.
        EXPECT_EQ(log[log.GetLength() - 1].GetString("operation"), operation.name) << LastRequestLine();
    }
    // The count is pinned, so adding or removing an operation in the table means changing this
    // number. It also keeps the test from passing on an empty or shortened table.
    EXPECT_EQ(count, 196u);
}

// Reads raw characters to the end, white space and line breaks included, so the text can be
// compared byte for byte. The stream is left at its end: a second read of the same stream would
// give an empty string, so a body is read once per test step.
std::string ReadAll(std::istream& stream) {
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A lineage event goes out as the caller's bytes, not as a JSON document the client rebuilds, and comes back
// unread in the body stream, with what the service knows of it in the headers.
TEST_F(MeridelClientTest, LineageEventsTravelAsStreams) {
    const MeridelClient client = MakeClient();
    // The line break and the uneven spacing are deliberate test data. A client that parsed and
    // rewrote the event would lose them, and the comparison with the body read back would then
    // fail.
    const std::string document = "{\"eventType\": \"START\",\n  \"run\": {\"runId\": \"r1\"}}";
    Model::PostLineageEventRequest post;
    post.SetDomainIdentifier("dzd_local");
    post.SetBody(std::make_shared<std::stringstream>(document));
    // The content type is part of what the caller supplies with the raw body, since the client
    // does not treat the event as a JSON document of its own.
    post.SetContentType("application/x-lineage+json");
    const PostLineageEventOutcome posted = client.PostLineageEvent(post);
    ASSERT_TRUE(posted.IsSuccess()) << FailureText(posted);
    EXPECT_EQ(LastRequestLine(), "POST /v2/domains/dzd_local/lineage/events");
    EXPECT_EQ(posted.GetResult().GetDomainId(), "dzd_local");

    // Not const, because the same variable receives a second outcome further down. The identifier
    // comes from the posted result, so the read depends on the post having succeeded.
    GetLineageEventOutcome read = client.GetLineageEvent(
        Model::GetLineageEventRequest().WithDomainIdentifier("dzd_local").WithIdentifier(posted.GetResult().GetId()));
    ASSERT_TRUE(read.IsSuccess()) << FailureText(read);
    const Model::GetLineageEventResult& event = read.GetResult();
    // Consumes the stream inside the result. The other members come from the headers and can still
    // be read after it.
    EXPECT_EQ(ReadAll(event.GetEvent()), document);
    EXPECT_EQ(event.GetDomainId(), "dzd_local");
    EXPECT_EQ(event.GetId(), posted.GetResult().GetId());
    EXPECT_EQ(event.GetCreatedBy(), "local-user");
    EXPECT_EQ(event.GetProcessingStatus(), Model::LineageEventProcessingStatus::SUCCESS);
    // Two separate facts are checked for each time: that its header arrived, and that its text
    // could be parsed. A header that does not parse would satisfy the first and fail the second.
    EXPECT_TRUE(event.EventTimeHasBeenSet() && event.GetEventTime().WasParseSuccessful());
    EXPECT_TRUE(event.CreatedAtHasBeenSet() && event.GetCreatedAt().WasParseSuccessful());
    EXPECT_FALSE(event.GetRequestId().empty());
    EXPECT_EQ(event.GetHttpResponseCode(), Http::HttpResponseCode::OK);

    // An answer without the lineage headers leaves their members unset; the body is still the event.
    read = client.GetLineageEvent(Model::GetLineageEventRequest().WithDomainIdentifier("dzd_local").WithIdentifier("none"));
    // With no lineage headers in this answer the call is still a success: the headers describe the
    // event but are not needed to deliver it.
    ASSERT_TRUE(read.IsSuccess()) << FailureText(read);
    EXPECT_TRUE(read.GetResult().EventHasBeenSet());
    EXPECT_FALSE(read.GetResult().DomainIdHasBeenSet() || read.GetResult().IdHasBeenSet() ||
                 read.GetResult().ProcessingStatusHasBeenSet() || read.GetResult().EventTimeHasBeenSet());
    // The request id has its own header and its own flag, so it is present even where the lineage
    // members are not.
    EXPECT_TRUE(read.GetResult().RequestIdHasBeenSet());
}

// Builds a streamed reply by hand, so that a result can be constructed from chosen headers with no
// service involved. The body moves through the wrapper into the reply, and a result built from the
// reply takes it over from there.
VelarinWebServiceResult<Utils::Stream::ResponseStream> StreamedReply(const std::string& body,
                                                                    Http::HeaderValueCollection headers) {
    Utils::Stream::ResponseStream stream(Zuro::New<std::stringstream>("MeridelModel", body));
    return {std::move(stream), std::move(headers), Http::HttpResponseCode::OK};
}

TEST(MeridelModel, LineageEventHeadersThatDoNotParseAreKeptAsInvalid) {
    Model::GetLineageEventResult result(StreamedReply("first", {{"event-time", "2024-05-01T10:00:00Z"},
                                                                {"created-at", "Wed, 01 May 2024 10:00:00 GMT"},
                                                                {"processing-status", "FAILED"}}));
    // The flag says that a header came, not that its value is usable. Code that reads the time has
    // to ask WasParseSuccessful as well.
    EXPECT_TRUE(result.EventTimeHasBeenSet());
    EXPECT_FALSE(result.GetEventTime().WasParseSuccessful()) << "an ISO 8601 text is not an RFC 822 date";
    EXPECT_TRUE(result.GetCreatedAt().WasParseSuccessful());
    EXPECT_EQ(result.GetProcessingStatus(), Model::LineageEventProcessingStatus::FAILED);

    // Read again: the new body replaces the old one; members whose headers did not come keep their values.
    VelarinWebServiceResult<Utils::Stream::ResponseStream> second = StreamedReply("second", {{"id", "e2"}});
    // Assigning from the reply needs a move because the body stream changes owner. The body
    // "first" was never read, and it is replaced all the same.
    result = std::move(second);
    EXPECT_EQ(ReadAll(result.GetEvent()), "second");
    EXPECT_EQ(result.GetId(), "e2");
    // The second reply carries just an id, so FAILED is left over from the first. A result object
    // reused in this way can mix members of two replies.
    EXPECT_EQ(result.GetProcessingStatus(), Model::LineageEventProcessingStatus::FAILED);
    EXPECT_FALSE(second.GetPayload().HasStream()) << "the reply no longer owns the body";
}

// Follows one connection through its life: it is found in a listing, read with its keys, deleted,
// and then looked for again. Each step uses the identifier the listing gave, so the steps cannot
// be reordered.
TEST_F(MeridelClientTest, ConnectionsOfAProjectAndTheirKeys) {
    const MeridelClient client = MakeClient();
    const ListConnectionsOutcome listed = client.ListConnections(Model::ListConnectionsRequest()
                                                                     .WithDomainIdentifier("dzd_local")
                                                                     .WithProjectIdentifier("project-1")
                                                                     .WithType(Model::ConnectionType::LUMARA));
    ASSERT_TRUE(listed.IsSuccess()) << listed.GetError().GetMessage();
    // Stops the test before the element is indexed below; the size is checked in the same way for
    // the physical endpoints.
    ASSERT_EQ(listed.GetResult().GetItems().size(), 1u);
    const Model::ConnectionSummary& summary = listed.GetResult().GetItems()[0];
    EXPECT_EQ(summary.GetType(), Model::ConnectionType::LUMARA);
    ASSERT_EQ(summary.GetPhysicalEndpoints().size(), 1u);
    EXPECT_EQ(summary.GetPhysicalEndpoints()[0].GetLedraConnection().GetLumaraProperties().at("workgroup"), "primary");
    // The Lumara properties of this connection sit under its physical endpoint, not in its own
    // property block. The two places have separate flags, and filling one does not raise the
    // other.
    EXPECT_FALSE(summary.GetProps().LumaraPropertiesHasBeenSet());

    // Asks for the secret explicitly, since the credentials are what this read is checked for.
    // Their values are tested just for being present, as the service chooses them.
    const GetConnectionOutcome read = client.GetConnection(Model::GetConnectionRequest()
                                                               .WithDomainIdentifier("dzd_local")
                                                               .WithIdentifier(summary.GetConnectionId())
                                                               .WithWithSecret(true));
    ASSERT_TRUE(read.IsSuccess()) << read.GetError().GetMessage();
    const Model::ConnectionCredentials& keys = read.GetResult().GetConnectionCredentials();
    EXPECT_FALSE(keys.GetAccessKeyId().empty());
    EXPECT_FALSE(keys.GetSecretAccessKey().empty());
    EXPECT_TRUE(keys.GetExpiration().WasParseSuccessful());
    EXPECT_TRUE(read.GetResult().RequestIdHasBeenSet());

    ASSERT_TRUE(client.DeleteConnection(Model::DeleteConnectionRequest().WithDomainIdentifier("dzd_local").WithIdentifier(
                                            summary.GetConnectionId()))
                    .IsSuccess());
    // The same read after the deletion has to fail with the HTTP status of a resource not found,
    // which shows that the deletion took effect in the service and was not merely acknowledged.
    const GetConnectionOutcome gone = client.GetConnection(
        Model::GetConnectionRequest().WithDomainIdentifier("dzd_local").WithIdentifier(summary.GetConnectionId()));
    ASSERT_FALSE(gone.IsSuccess());
    EXPECT_EQ(gone.GetError().GetResponseCode(), Http::HttpResponseCode::NOT_FOUND);
}

// Links the error name in a reply to the type, the retry flag and the name that the caller sees.
// The types are compared as plain numbers, so a shift in the order of either error enumeration
// shows up here.
TEST_F(MeridelClientTest, ServiceErrorsByName) {
    const struct {
        const char* name;
        int type;
        bool retryable;
    } cases[] = {
        {"ConflictException", 129, false},
        {"InternalServerException", 130, true},
        {"ServiceQuotaExceededException", 131, false},
        {"UnauthorizedException", 132, false},
        // Names the service's own table does not hold fall back to the SDK's common ones.
        {"ValidationException", 14, false},
        {"AccessDeniedException", 15, false},
    };
    for (const auto& c : cases) {
        // The pieces join to {"failWith": {"name": "ConflictException"}} for the first row. The
        // setting stays in the service after a call, and the next row overwrites it.
        standIn->ModuleControl("data_governance/configure", std::string(R"({"failWith": {"name": ")") + c.name + "\"}}");
        // Two retries after the first attempt make the three requests expected below for the
        // retryable row. The other rows get no retries and are expected to send one request.
        const MeridelClient client = MakeClient(c.retryable ? 2 : 0);
        // The record grows over the whole loop, so each row counts from its own starting point.
        const std::size_t before = RequestCount();
        const GetDomainOutcome outcome = client.GetDomain(Model::GetDomainRequest().WithIdentifier("D"));
        ASSERT_FALSE(outcome.IsSuccess()) << c.name;
        EXPECT_EQ(static_cast<int>(outcome.GetError().GetErrorType()), c.type) << c.name;
        EXPECT_EQ(outcome.GetError().ShouldRetry(), c.retryable) << c.name;
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.name) << c.name;
        // A retryable error is tried again as the retry strategy allows, then reported.
        EXPECT_EQ(RequestCount() - before, c.retryable ? 3u : 1u) << c.name;
    }
}

// Keys that, once held, keep the next signing waiting until the test lets it go: the call that signs is then
// in flight, past every check of the call path, for as long as the test needs.
class HeldKeys : public Auth::ZUROCredentialsProvider {
public:
    // The exchange reads and clears the flag in one step, so just one signing is held even if
    // several threads ask for keys together; the others get the keys at once. It also means that
    // set_value runs once for each hold. A standard promise throws when it is set a second time,
    // so one object serves a single hold.
    Auth::ZUROCredentials GetZUROCredentials() override {
        if (m_held.exchange(false)) {
            m_reached.set_value();
            m_letGo.wait();
        }
        return m_keys->GetZUROCredentials();
    }
    // Has to be called before the call that is to be held starts; a signing that has already
    // passed the flag is not stopped by it.
    void HoldNextSigning() { m_held = true; }
    // Blocks without a time limit until the held signing has begun, so it must follow both
    // HoldNextSigning and the start of the call on another thread.
    void AwaitSigning() { m_reachedFuture.wait(); }
    // Releases the held signing and may be called once per object. It must come before the thread
    // of the held call is joined, or the join would wait for a call that waits for this.
    void LetGo() { m_letGoPromise.set_value(); }

private:
    std::atomic<bool> m_held{false};
    std::promise<void> m_reached;
    // Initialised from the promise above it. Members are initialised in the order of their
    // declaration, so each promise must stay ahead of the future taken from it.
    std::future<void> m_reachedFuture = m_reached.get_future();
    std::promise<void> m_letGoPromise;
    std::shared_future<void> m_letGo = m_letGoPromise.get_future().share();
    std::shared_ptr<Auth::ZUROCredentialsProvider> m_keys = Lumara::Testing::StandInCredentials();
};

// The first call the client refuses as no longer initialised, calling until one is or ten seconds have
// passed; calls made before the shut-down takes hold go out as usual.
std::optional<ListDomainsOutcome> FirstRefusal(const MeridelClient& client) {
    // The steady clock is not moved by changes to the system time, so the limit stays ten seconds.
    // The limit keeps a test from spinning for ever if the client never starts refusing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        ListDomainsOutcome outcome = client.ListDomains(Model::ListDomainsRequest());
        // Other failures do not end the loop, for instance a call that fails while the transport
        // is being stopped. What the tests look for is the refusal at the client's entry check.
        if (!outcome.IsSuccess() && outcome.GetError().GetErrorType() == Client::CoreErrors::NOT_INITIALIZED) {
            return outcome;
        }
    }
    // Giving back nothing, rather than failing the test here, lets the callers release the held
    // call and join their threads before they judge the result.
    return std::nullopt;
}

// The SDK's shut-down stops every live client and waits for its calls in flight: a call made meanwhile is
// refused unsent, and the endpoint provider goes only once the running call has ended.
TEST_F(MeridelClientTest, ACallDuringTheSdkShutDownIsRefusedUnsent) {
    auto keys = std::make_shared<HeldKeys>();
    Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
    // The configured request timeout bounds how long the shut-down waits, and it must be longer
    // than FirstRefusal may take. With sixty seconds against ten, the shut-down is still waiting
    // when the observations below are made.
    configuration.requestTimeoutMs = 60000;  // the longest the shut-down waits for the held call
    auto client = std::make_unique<MeridelClient>(keys, configuration);
    keys->HoldNextSigning();
    // Empty until the other thread stores its outcome. This thread reads it after the join, which
    // is what makes the access orderly without a lock.
    std::optional<ListDomainsOutcome> held;
    std::thread call([&] { held.emplace(client->ListDomains(Model::ListDomainsRequest())); });
    // The shut-down must not start before the call is inside signing. Otherwise the call could
    // itself be refused at the entry check, and there would be nothing in flight to wait for.
    keys->AwaitSigning();
    // Atomic because it is read below while the other thread may be writing it.
    std::atomic<bool> shutDown{false};
    // Runs on a thread of its own because it blocks until the held call ends, and this thread is
    // the one that lets the call go. Done here directly, it would wait out its full limit.
    std::thread shutdown([&] {
        Utils::ComponentRegistry::TerminateComponents();
        shutDown = true;
    });

    const std::optional<ListDomainsOutcome> refused = FirstRefusal(*client);
    // Taken once a call has been refused. Calls made earlier in FirstRefusal may have gone out
    // before the shut-down took hold, so the final check compares with this number and not with
    // zero.
    const std::size_t sent = RequestCount();
    // This and the next line must be read before LetGo. Afterwards the shut-down is free to finish
    // and to release the provider, and both values would depend on timing.
    const bool stillWaiting = !shutDown;
    const bool providerKept = client->accessEndpointProvider() != nullptr;
    keys->LetGo();
    // Both threads are joined before the first ASSERT. A failing ASSERT returns from the test, and
    // destroying a std::thread that can still be joined ends the whole process.
    call.join();
    shutdown.join();

    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->GetError().GetMessage(), "Client is not initialized or already terminated");
    EXPECT_TRUE(stillWaiting) << "the held call keeps the shut-down waiting";
    EXPECT_TRUE(providerKept);
    // Let go, the held call ends without an answer: the shut-down has stopped the client's transport.
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->IsSuccess());
    // The held call had passed the entry check before the shut-down began, so its error has to be
    // a different one from the refusal of the later calls.
    EXPECT_NE(held->GetError().GetErrorType(), Client::CoreErrors::NOT_INITIALIZED);
    EXPECT_EQ(RequestCount(), sent) << "neither the refused calls nor the held one reached the service";
    EXPECT_EQ(client->accessEndpointProvider(), nullptr) << "let go once no call used it";
}

// A shut-down that stops waiting before the running call ends leaves the client's collaborators in place for
// that call; they go with the client, which waits for the call first.
TEST_F(MeridelClientTest, AShutDownThatStopsWaitingKeepsWhatTheRunningCallUses) {
    auto keys = std::make_shared<HeldKeys>();
    auto client = std::make_unique<MeridelClient>(keys, Lumara::Testing::StandInClientConfiguration(*standIn));
    keys->HoldNextSigning();
    std::optional<ListDomainsOutcome> held;
    std::thread call([&] { held.emplace(client->ListDomains(Model::ListDomainsRequest())); });
    keys->AwaitSigning();

    // Stops this one client directly, with a limit of 10 on the wait. The call is still held, so
    // the function gives up waiting and returns, and no second thread is needed for it as in the
    // test above.
    MeridelClient::ShutdownSdkClient(client.get(), 10);
    // Read while the call is still held: the provider must not have been released, since the call
    // may yet use it.
    const bool providerKept = client->accessEndpointProvider() != nullptr;
    // The client refuses new calls although its shut-down did not see the running one end. Taking
    // no more calls and releasing the collaborators are therefore separate steps.
    const std::optional<ListDomainsOutcome> refused = FirstRefusal(*client);
    keys->LetGo();
    call.join();
    // The client is destroyed after the thread has been joined, so the destructor runs here, at a
    // point where no call uses the client. The outcome lives outside the client and can be checked
    // afterwards.
    client.reset();

    EXPECT_TRUE(providerKept);
    EXPECT_TRUE(refused.has_value());
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->IsSuccess());
    // Zero is exact here, unlike in the previous test: FirstRefusal starts after the shut-down has
    // returned, so none of its calls goes out, and the held call ends in failure without sending.
    EXPECT_EQ(RequestCount(), 0u);
}

// A configuration that yields no executor gives a client that exists but takes no calls.
TEST_F(MeridelClientTest, WithoutAnExecutorEveryCallIsRefusedUnsent) {
    Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
    // Both sources of an executor are closed off: the one given directly, and the factory, which
    // exists but yields a null pointer. Clearing the first alone would leave the factory able to
    // supply one.
    configuration.executor = nullptr;
    configuration.configFactories.executorFactory = [] { return std::shared_ptr<Utils::Threading::Executor>(); };
    const MeridelClient client(Lumara::Testing::StandInCredentials(), configuration);
    const ListDomainsOutcome refused = client.ListDomains(Model::ListDomainsRequest());
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetErrorType(), Client::CoreErrors::NOT_INITIALIZED);
    // The lineage-event read asks about the client before its fields: with none set it is refused for the
    // client, where the other operations name their first missing field.
    const GetLineageEventOutcome event = client.GetLineageEvent(Model::GetLineageEventRequest());
    ASSERT_FALSE(event.IsSuccess());
    EXPECT_EQ(event.GetError().GetErrorType(), Client::CoreErrors::NOT_INITIALIZED);
    EXPECT_EQ(event.GetError().GetMessage(), "Client is not initialized or already terminated");
    // The same client reports the unset field here, not its own state: this operation checks its
    // fields first. Code that tells the two errors apart cannot expect the same order from all
    // operations.
    EXPECT_EQ(client.GetEnvironment(Model::GetEnvironmentRequest()).GetError().GetErrorType(),
              Client::CoreErrors::MISSING_PARAMETER);
    EXPECT_EQ(RequestCount(), 0u);
}

// A telemetry provider may give no tracer: the call then goes untraced, and is still made and timed.
TEST_F(MeridelClientTest, ATelemetryProviderWithoutTracerStillMakesTheCall) {
    // The test keeps its own pointer to the meter because the recordings are read from it after
    // the call. The provider is built from this meter alone, which is the case without a tracer.
    auto meter = std::make_shared<forgel::components::tracing::testing::RecordingMeter>();
    Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
    configuration.telemetryProvider = forgel::components::tracing::testing::MakeRecordingTelemetryProvider(meter);
    const MeridelClient client(Lumara::Testing::StandInCredentials(), configuration);

    const GetDomainOutcome outcome = client.GetDomain(Model::GetDomainRequest().WithIdentifier("D"));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(LastRequestLine(), "GET /v2/domains/D");
    // Raised inside the loop so that an empty list of recordings, or one without the duration,
    // fails the test instead of skipping the checks.
    bool timed = false;
    for (const auto& recording : meter->GetRecordings()) {
        if (recording.name != "forgel.client.duration") continue;
        timed = true;
        // The at call throws when the attribute is absent, so a duration recorded without its
        // operation name fails the test too.
        EXPECT_EQ(recording.attributes.at("rpc.method"), "GetDomain");
        EXPECT_EQ(recording.attributes.at("rpc.service"), "Meridel");
    }
    EXPECT_TRUE(timed);
}

// Feeds one reply full of odd values through the reader, to pin that a value of the wrong kind
// does not make the call fail. A member can end up unset, set with a default, or set but invalid,
// and the checks below keep these three apart.
TEST_F(MeridelClientTest, RepliesAreReadByTypeWord) {
    // The script is a JSON array holding a single answer, and it must be in place before the call
    // is made. The last argument gives the answer its request id header.
    standIn->Script("[" + Lumara::Testing::ScriptedAnswer(200, R"({
        "connectionId": "first", "connectionId": 5,
        "type": "NOT_A_TYPE", "scope": "PROJECT", "description": null,
        "connectionCredentials": {"accessKeyId": "A", "expiration": "no date"},
        "environmentUserRole": "r",
        "configurations": [null, {"classification": "c", "properties": {"b": "2", "a": "1", "n": 5}}],
        "physicalEndpoints": [{"port": 3.9, "enableTrustedIdentityPropagation": "true", "protocol": "LUMARA"}],
        "props": {"lumaraProperties": {"workgroupName": "w"}, "workflowsServerlessProperties": {}}
    })", R"({"x-vlrn-requestid": "rid"})") + "]");
    const MeridelClient client = MakeClient();
    const GetConnectionOutcome outcome =
        client.GetConnection(Model::GetConnectionRequest().WithDomainIdentifier("D").WithIdentifier("c"));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const Model::GetConnectionResult& result = outcome.GetResult();
    EXPECT_EQ(result.GetRequestId(), "rid");
    // A key given twice is read from its last occurrence, as other JSON readers read it: a number where a text
    // belongs reads as empty text.
    EXPECT_TRUE(result.ConnectionIdHasBeenSet());
    EXPECT_EQ(result.GetConnectionId(), "");
    // An unknown name keeps a value of its own that maps back to the name.
    EXPECT_TRUE(result.TypeHasBeenSet());
    // The value is neither NOT_SET nor one of the declared ones, so a switch over the enumeration
    // needs a default branch. The mapper can still give back the text that arrived.
    EXPECT_NE(result.GetType(), Model::ConnectionType::NOT_SET);
    EXPECT_EQ(Model::ConnectionTypeMapper::GetNameForConnectionType(result.GetType()), "NOT_A_TYPE");
    EXPECT_EQ(result.GetScope(), Model::ConnectionScope::PROJECT);
    // A JSON null counts as absent and leaves the flag down, unlike a value of the wrong kind,
    // which raises it.
    EXPECT_FALSE(result.DescriptionHasBeenSet());
    // "no date" behaves like an unreadable header date: the flag is up and the time is marked
    // invalid.
    EXPECT_TRUE(result.GetConnectionCredentials().ExpirationHasBeenSet());
    EXPECT_FALSE(result.GetConnectionCredentials().GetExpiration().WasParseSuccessful());
    // The null element is kept as a default element, so positions in the list still match those in
    // the reply.
    ASSERT_EQ(result.GetConfigurations().size(), 2u);
    EXPECT_FALSE(result.GetConfigurations()[0].ClassificationHasBeenSet());
    // In a map of texts the number 5 is kept under its key as an empty text; the entry is not
    // dropped.
    const std::map<std::string, std::string> properties{{"a", "1"}, {"b", "2"}, {"n", ""}};
    EXPECT_EQ(result.GetConfigurations()[1].GetProperties(), properties);
    const Model::PhysicalEndpoint& endpoint = result.GetPhysicalEndpoints()[0];
    // The fraction is cut off, not rounded: 3.9 becomes 3.
    EXPECT_EQ(endpoint.GetPort(), 3);
    // The reply holds the text "true", not the boolean. The member counts as set, but its value is
    // false, so the flag alone does not show that a true was sent.
    EXPECT_TRUE(endpoint.EnableTrustedIdentityPropagationHasBeenSet());
    EXPECT_FALSE(endpoint.GetEnableTrustedIdentityPropagation());
    EXPECT_EQ(endpoint.GetProtocol(), Model::Protocol::LUMARA);
    // An empty object is enough to raise the flag, although none of its own members is set.
    EXPECT_TRUE(result.GetProps().WorkflowsServerlessPropertiesHasBeenSet());
    EXPECT_EQ(result.GetProps().GetLumaraProperties().GetWorkgroupName(), "w");
    EXPECT_FALSE(result.GetProps().SnowflakePropertiesHasBeenSet());
}

// The connection listing writes its own query string: the members whose flag is raised, in its fixed order
// whatever order they were set in, each value as it is written on the wire.
TEST(MeridelModel, TheConnectionListingWritesItsQueryInItsOwnOrder) {
    // Calls the query writer directly on a URI, so no client and no required-field check take
    // part. That is why some rows can leave out the domain, and why a negative maxResults is seen
    // to be written as it stands.
    const struct {
        const char* name;
        Model::ListConnectionsRequest request;
        const char* query;
    } cases[] = {
        {"nothing to send", Model::ListConnectionsRequest().WithDomainIdentifier("D"), ""},
        {"all of them, set backwards",
         Model::ListConnectionsRequest()
             .WithScope(Model::ConnectionScope::DOMAIN)
             .WithType(Model::ConnectionType::LUMARA)
             .WithProjectIdentifier("p")
             .WithEnvironmentIdentifier("e")
             .WithName("n")
             .WithSortOrder(Model::SortOrder::DESCENDING)
             .WithSortBy(Model::ConnectionSortField::NAME)
             .WithNextToken("t")
             .WithMaxResults(-5)
             .WithDomainIdentifier("D"),
         "?maxResults=-5&nextToken=t&sortBy=NAME&sortOrder=DESCENDING&name=n&environmentIdentifier=e"
         "&projectIdentifier=p&type=LUMARA&scope=DOMAIN"},
        {"a raised flag sends the key, a value not set too",
         Model::ListConnectionsRequest().WithMaxResults(0).WithScope(Model::ConnectionScope::NOT_SET),
         "?maxResults=0&scope="},
        {"a token's reserved characters are escaped", Model::ListConnectionsRequest().WithNextToken("a/b+c="),
         "?nextToken=a%2Fb%2Bc%3D"},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh URI without a query, so the text compared below comes
        // wholly from the request. An empty query gives an empty string without a question mark.
        Http::URI uri("https://meridel.test/v2/domains/D/connections");
        c.request.AddQueryStringParameters(uri);
        EXPECT_EQ(uri.GetQueryString(), c.query) << c.name;
    }
}

// Three kinds of connection properties, and one path, arrive under either of two names; each name fills the
// same member, the first of the two when a body holds both.
TEST(MeridelModel, ConnectionPropertiesReadEitherNameOfTheirKind) {
    const struct {
        const char* json;
        // Reads one value out of the member that the row's name should have filled, so a name
        // routed to the wrong member gives an empty text and fails.
        std::function<std::string(const Model::ConnectionPropertiesOutput&)> read;
        const char* expected;
    } cases[] = {
        {R"({"dravelProperties": {"clusterName": "c"}})",
         [](const auto& props) { return props.GetDravelProperties().GetClusterName(); }, "c"},
        {R"({"brannicProperties": {"clusterName": "c", "orchestrator": "SLURM"}})",
         [](const auto& props) {
             // Joins two members into one text, so a single row checks that the name reached the
             // member and that the enumeration inside it was read.
             return props.GetDravelProperties().GetClusterName() +
                    (props.GetDravelProperties().GetOrchestrator() == Model::BrannicOrchestrator::SLURM ? "/SLURM" : "");
         }, "c/SLURM"},
        {R"({"sparkQuennetProperties": {"livyEndpoint": "l"}})",
         [](const auto& props) { return props.GetSparkKestinProperties().GetLivyEndpoint(); }, "l"},
        {R"({"ostrelProperties": {"profileQrid": "p", "isEnabled": true}})",
         [](const auto& props) {
             // The plus sign is added when the boolean was read as true, which makes "p+" cover
             // both values.
             return props.GetTessunProperties().GetProfileQrid() + (props.GetTessunProperties().GetIsEnabled() ? "+" : "");
         }, "p+"},
        {R"({"ostrelProperties": {"authMode": "second"}, "tessunProperties": {"authMode": "first"}})",
         [](const auto& props) { return props.GetTessunProperties().GetAuthMode(); }, "first"},
    };
    for (const auto& c : cases) {
        // The parsed document is a temporary that ends with this statement, and the members are
        // read on the next line. The test thus relies on the object holding its own copies of what
        // it read.
        const Model::ConnectionPropertiesOutput props(JsonValue(c.json).View());
        EXPECT_EQ(c.read(props), c.expected) << c.json;
        EXPECT_TRUE(props.DravelPropertiesHasBeenSet() || props.SparkKestinPropertiesHasBeenSet() ||
                    props.TessunPropertiesHasBeenSet())
            << c.json;
    }
    // The bare word "brannic" fills nothing: a name counts only in its full form.
    EXPECT_FALSE(Model::ConnectionPropertiesOutput(JsonValue(R"({"brannic": {}})").View()).DravelPropertiesHasBeenSet());
    // The path of an environment configuration's parameters, likewise.
    for (const char* json : {R"({"porvinPath": "/p"})", R"({"drevoPath": "/p"})"}) {
        const Model::ConfigurationParameters parameters(JsonValue(json).View());
        EXPECT_EQ(parameters.GetPorvinPath(), "/p") << json;
    }
}

// Epoch seconds: whole milliseconds of a fraction are kept; a number no time point can hold is an invalid
// time, its flag still set, never a value that wrapped around.
TEST(MeridelModel, TimestampsInSecondsByRange) {
    // Times in a body are numbers of seconds, so 1714557600.25 becomes 1714557600250 milliseconds
    // and -1.5 becomes -1500, a moment before the epoch. The last row lies just past the edge:
    // 9.3e15 seconds are 9.3e18 milliseconds, more than a signed 64-bit number can hold, which is
    // about 9.22e18.
    const struct {
        const char* json;
        bool valid;
        int64_t millis;
    } cases[] = {
        {"1714557600.25", true, 1714557600250},
        {"-1.5", true, -1500},
        {"1e300", false, 0},
        {"-1e300", false, 0},
        {"9.3e15", false, 0},
    };
    for (const auto& c : cases) {
        // The number is spliced in as JSON text, so the parser sees the exponent form exactly as
        // the row writes it.
        const JsonValue document(std::string(R"({"createdAt": )") + c.json + "}");
        const Model::AssetFilterSummary summary(document.View());
        EXPECT_TRUE(summary.CreatedAtHasBeenSet()) << c.json;
        EXPECT_EQ(summary.GetCreatedAt().WasParseSuccessful(), c.valid) << c.json;
        // An invalid time has no meaningful millisecond value, so the zeros in those rows are
        // fillers and are not compared.
        if (c.valid) {
            EXPECT_EQ(summary.GetCreatedAt().Millis(), c.millis) << c.json;
        }
    }
}

TEST(MeridelModel, MapsOfListsAndOfMaps) {
    const JsonValue details(R"({"environmentFailureReasons": {
        "eu": [{"code": "A", "message": "m"}, null, {"code": "B"}], "us": [], "bad": 5}})");
    const Model::EnvironmentDeploymentDetails deployment(details.View());
    const auto& reasons = deployment.GetEnvironmentFailureReasons();
    // Checked first because at would throw for an absent key; the size is asserted next for the
    // sake of the indexing after it.
    ASSERT_EQ(reasons.count("eu"), 1u);
    ASSERT_EQ(reasons.at("eu").size(), 3u) << "a null element keeps its place as a default element";
    EXPECT_EQ(reasons.at("eu")[0].GetCode(), "A");
    EXPECT_FALSE(reasons.at("eu")[1].CodeHasBeenSet());
    EXPECT_EQ(reasons.at("eu")[2].GetCode(), "B");
    // A region with an empty list still has its entry, so a caller can tell it from a region that
    // was not mentioned.
    EXPECT_TRUE(reasons.at("us").empty());

    VelarinWebServiceResult<JsonValue> reply(
        JsonValue(R"({"regionalParameters": {"eu": {"b": "2", "a": "1"}, "us": {}}})"), {}, Http::HttpResponseCode::OK);
    const Model::GetEnvironmentBlueprintConfigurationResult configuration(reply);
    // The expected map is ordered by key, so the order of "b" and "a" in the reply does not
    // matter, and "us" must be present with an empty inner map.
    const std::map<std::string, std::map<std::string, std::string>> expected{{"eu", {{"a", "1"}, {"b", "2"}}},
                                                                              {"us", {}}};
    EXPECT_EQ(configuration.GetRegionalParameters(), expected);
}

// A result whose payload is laid out as a shape is read by the shape's reader, with the reply's request id and
// status beside the shape's members; a result no reply filled has the status of a request not made.
TEST(MeridelModel, AResultLaidOutAsAShapeKeepsItsRequestIdAndStatus) {
    // The payload holds the shape's members at its top level, with no object around them, and the
    // request id comes from a header.
    const VelarinWebServiceResult<JsonValue> reply(
        JsonValue(R"({"accessKeyId": "A", "sessionToken": null, "expiration": "2024-05-01T10:00:00Z"})"),
        {{"x-vlrn-requestid", "r1"}}, Http::HttpResponseCode::OK);
    const Model::GetEnvironmentCredentialsResult keys(reply);
    EXPECT_EQ(keys.GetAccessKeyId(), "A");
    EXPECT_FALSE(keys.SessionTokenHasBeenSet());
    // In a body the ISO 8601 form is accepted for a time: 2024-05-01T10:00:00Z is 1714557600
    // seconds, given here in milliseconds. The lineage event's headers are stricter and treat the
    // same text as invalid.
    EXPECT_EQ(keys.GetExpiration().Millis(), 1714557600000);
    EXPECT_EQ(keys.GetRequestId(), "r1");
    EXPECT_EQ(keys.GetHttpResponseCode(), Http::HttpResponseCode::OK);
    EXPECT_EQ(Model::GetEnvironmentCredentialsResult().GetHttpResponseCode(),
              Http::HttpResponseCode::REQUEST_NOT_MADE);
}

// A row filter contains lists of row filters, so the type nests in itself. The document goes three
// levels down: an "and" holding an "or" holding an expression.
TEST(MeridelModel, RowFiltersNestByValueAndCopiesAreDeep) {
    const JsonValue document(R"({"expression": {"equalTo": {"columnName": "c", "value": "1"}},
                                  "and": [{"or": [{"expression": {"isNull": {"columnName": "d"}}}]}]})");
    Model::RowFilter filter(document.View());
    ASSERT_EQ(filter.GetAnd().size(), 1u);
    ASSERT_EQ(filter.GetAnd()[0].GetOr().size(), 1u);
    EXPECT_EQ(filter.GetAnd()[0].GetOr()[0].GetExpression().GetIsNull().GetColumnName(), "d");

    Model::RowFilter copy = filter;
    // Giving the copy an empty list changes it without touching the source, which still has its
    // one element. It also leaves the member set: set but empty is a state of its own, as with the
    // empty key list of UntagResource.
    copy.SetAnd({});
    EXPECT_EQ(filter.GetAnd().size(), 1u);
    EXPECT_TRUE(copy.AndHasBeenSet());

    // Moves the whole tree, and the nested expression must arrive in the new object with its
    // values.
    Model::RowFilter moved = std::move(copy);
    EXPECT_TRUE(moved.ExpressionHasBeenSet());
    EXPECT_EQ(moved.GetExpression().GetEqualTo().GetValue(), "1");
}

// A grant's own status is the overall state of all its assets; each asset carries the state of its own grant,
// an enumeration of other names in which the same failure name has another value. The grant results and the
// grant summaries of a listing read the overall names alike.
TEST(MeridelModel, AGrantReadsItsOverallStatusAndEachAssetItsOwn) {
    // The names of the overall status only. The asset's status stays the same in all rows, so the
    // row GRANT_FAILED puts one name in both places and each has to be read into its own
    // enumeration.
    const struct {
        const char* name;
        Model::SubscriptionGrantOverallStatus status;
    } cases[] = {
        {"PENDING", Model::SubscriptionGrantOverallStatus::PENDING},
        {"IN_PROGRESS", Model::SubscriptionGrantOverallStatus::IN_PROGRESS},
        {"GRANT_FAILED", Model::SubscriptionGrantOverallStatus::GRANT_FAILED},
        {"REVOKE_FAILED", Model::SubscriptionGrantOverallStatus::REVOKE_FAILED},
        {"GRANT_AND_REVOKE_FAILED", Model::SubscriptionGrantOverallStatus::GRANT_AND_REVOKE_FAILED},
        {"COMPLETED", Model::SubscriptionGrantOverallStatus::COMPLETED},
        {"INACCESSIBLE", Model::SubscriptionGrantOverallStatus::INACCESSIBLE},
    };
    for (const auto& c : cases) {
        // For the first row this gives {"status": "PENDING", "assets": [{"status":
        // "GRANT_FAILED"}]}. The text is used twice: as the whole payload of a grant result, and
        // as one item of a listing.
        const std::string grant = std::string(R"({"status": ")") + c.name +
                                  R"(", "assets": [{"status": "GRANT_FAILED"}]})";
        const Model::GetSubscriptionGrantResult result(
            VelarinWebServiceResult<JsonValue>(JsonValue(grant), {}, Http::HttpResponseCode::OK));
        EXPECT_TRUE(result.StatusHasBeenSet()) << c.name;
        EXPECT_EQ(result.GetStatus(), c.status) << c.name;
        ASSERT_EQ(result.GetAssets().size(), 1u);
        EXPECT_EQ(result.GetAssets()[0].GetStatus(), Model::SubscriptionGrantStatus::GRANT_FAILED) << c.name;

        // Wraps the same grant in a page, so a listing that read the status with another table of
        // names would differ from the single grant above.
        const Model::ListSubscriptionGrantsResult page(VelarinWebServiceResult<JsonValue>(
            JsonValue(R"({"items": [)" + grant + "]}"), {}, Http::HttpResponseCode::OK));
        ASSERT_EQ(page.GetItems().size(), 1u);
        EXPECT_EQ(page.GetItems()[0].GetStatus(), c.status) << c.name;
    }
}

TEST(MeridelModel, ResultsOfOneEntityAreOneClass) {
    // Checked while compiling, so a split of one of these types breaks the build and not a test
    // run. As the names stand for one type, a member added for one operation appears in the other,
    // and the two cannot be told apart by overloading.
    static_assert(std::is_same_v<Model::GetAccountPoolResult, Model::CreateAccountPoolResult>);
    static_assert(std::is_same_v<Model::UpdateSubscriptionRequestResult, Model::RejectSubscriptionRequestResult>);
    static_assert(std::is_same_v<Model::NotInExpression, Model::InExpression>);
    const Model::ListDomainsResult page;
    EXPECT_FALSE(page.ItemsHasBeenSet());
    EXPECT_FALSE(page.NextTokenHasBeenSet());
}

// A request's own headers go first: neither the content type nor the API version replaces one it names.
TEST(MeridelModel, RequestHeadersKeepTheRequestsOwn) {
    // A request that returns whatever headers a row gives it, so the merging in GetHeaders can be
    // tested without any real operation's members.
    class RequestWithOwnHeaders : public MeridelRequest {
    public:
        explicit RequestWithOwnHeaders(Http::HeaderValueCollection own) : m_own(std::move(own)) {}
        const char* GetServiceRequestName() const override { return "RequestWithOwnHeaders"; }
        Http::HeaderValueCollection GetRequestSpecificHeaders() const override { return m_own; }

    private:
        Http::HeaderValueCollection m_own;
    };
    const struct {
        const char* name;
        // Own is what the request names itself; sent is the full set after merging. The defaults
        // are added just where the exact name is not taken: a request that names text/plain keeps
        // it and still receives the API version.
        Http::HeaderValueCollection own;
        Http::HeaderValueCollection sent;
    } cases[] = {
        {"none of its own", {}, {{"content-type", "application/json"}, {"x-vlr-api-version", "2018-05-10"}}},
        {"its own content type",
         {{"content-type", "text/plain"}},
         {{"content-type", "text/plain"}, {"x-vlr-api-version", "2018-05-10"}}},
        {"its own API version",
         {{"x-vlr-api-version", "2020-01-01"}},
         {{"content-type", "application/json"}, {"x-vlr-api-version", "2020-01-01"}}},
        {"names are compared exactly",
         {{"Content-Type", "text/plain"}},
         {{"Content-Type", "text/plain"}, {"content-type", "application/json"}, {"x-vlr-api-version", "2018-05-10"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestWithOwnHeaders(c.own).GetHeaders(), c.sent) << c.name;
    }
    // A real request with no headers of its own gets the default version by the same route, so the
    // rule is not peculiar to the class above.
    EXPECT_EQ(Model::GetConnectionRequest().GetHeaders().at("x-vlr-api-version"), "2018-05-10");
    EXPECT_STREQ(Model::GetConnectionRequest().GetServiceRequestName(), "GetConnection");
    EXPECT_STREQ(Model::ListConnectionsRequest().GetServiceRequestName(), "ListConnections");
}

// Whatever the operation, a reply holding an empty object leaves every member of its result unset; the
// request id comes from the reply's header alone.
TEST(MeridelModel, AnEmptyReplyLeavesEveryMemberUnset) {
    // Const and shared by the whole loop, so each result is built from the same reply and none can
    // consume it.
    const VelarinWebServiceResult<JsonValue> reply(JsonValue("{}"), {{"x-vlrn-requestid", "r1"}},
                                                   Http::HttpResponseCode::OK);
    // Counted so that an empty list of printers cannot let the test pass without having checked a
    // single result.
    std::size_t results = 0;
    for (const auto& printer : Model::Testing::ResultPrinters()) {
        ++results;
        const JsonValue printed = printer.print(reply);
        const JsonView shape = printed.View().GetObject("shape");
        for (const auto& [member, value] : shape.GetAllObjects()) {
            // This entry of the printed shape is not a member of the result, so it carries no
            // unset mark and is skipped.
            if (member == "$of") continue;
            // The printer writes an unset member as an object with the key "unset". A member that
            // had picked up a value, or a raised flag, would be printed differently, and the
            // message names the operation and the member.
            EXPECT_TRUE(value.IsObject() && value.KeyExists("unset")) << printer.operation << "." << member;
        }
    }
    EXPECT_GT(results, 100u);

    const Model::GetConnectionResult connection(reply);
    EXPECT_EQ(connection.GetRequestId(), "r1");
    EXPECT_FALSE(connection.ConnectionIdHasBeenSet());
    const Model::ListConnectionsResult unnamed(
        VelarinWebServiceResult<JsonValue>(JsonValue("{}"), {}, Http::HttpResponseCode::OK));
    // Without the header the request id is unset and reads as empty text; nothing in the body
    // takes its place.
    EXPECT_FALSE(unnamed.RequestIdHasBeenSet());
    EXPECT_TRUE(unnamed.GetRequestId().empty());
}

// A listed connection without properties keeps every per-kind block of them empty and unset; a graph item
// without a lineage node keeps the node in its default state.
TEST(MeridelModel, AbsentNestedObjectsStayInTheirDefaultState) {
    const Model::ListConnectionsResult page(VelarinWebServiceResult<JsonValue>(
        JsonValue(R"({"items": [{"connectionId": "c", "name": "n"}]})"), {}, Http::HttpResponseCode::OK));
    ASSERT_EQ(page.GetItems().size(), 1u);
    const Model::ConnectionSummary& item = page.GetItems()[0];
    EXPECT_EQ(item.GetConnectionId(), "c");
    EXPECT_FALSE(item.PropsHasBeenSet());
    // The block can be read even though it was never sent, and nested blocks below it as well, so
    // callers need no null check. The flags tell absence from an empty object.
    const Model::ConnectionPropertiesOutput& props = item.GetProps();
    EXPECT_FALSE(props.LumaraPropertiesHasBeenSet());
    EXPECT_FALSE(props.LedraPropertiesHasBeenSet());
    EXPECT_FALSE(props.SnowflakePropertiesHasBeenSet());
    EXPECT_FALSE(props.SparkLedraPropertiesHasBeenSet());
    EXPECT_FALSE(props.GetSnowflakeProperties().SnowflakeRoleHasBeenSet());

    // The document is a named local because the item is built from a view of it.
    const JsonValue bare("{}");
    const Model::QueryGraphItem withoutNode(bare.View());
    EXPECT_FALSE(withoutNode.LineageNodeHasBeenSet());
    EXPECT_TRUE(withoutNode.GetLineageNode().GetName().empty());
    const JsonValue node(R"({"lineageNode": {"name": "n1"}})");
    const Model::QueryGraphItem withNode(node.View());
    EXPECT_TRUE(withNode.LineageNodeHasBeenSet());
    EXPECT_EQ(withNode.GetLineageNode().GetName(), "n1");
}

// A move takes over the texts, lists and maps and leaves them empty behind; scalars and flags stay.
TEST(MeridelModel, AMovedFromResultKeepsItsScalarsAndFlags) {
    // Holds one member of each kind the test distinguishes: a text, an enumeration, a map, a list
    // and a time.
    Model::GetDomainResult source(VelarinWebServiceResult<JsonValue>(
        JsonValue(R"({"name": "d", "status": "AVAILABLE", "tags": {"k": "v"},
                      "failureReasons": [{"message": "m"}], "createdAt": 1700000000})"),
        {}, Http::HttpResponseCode::OK));
    // Has to be taken before the move, since it is what the source's remaining scalars are
    // compared with.
    const Model::GetDomainResult copy = source;
    const Model::GetDomainResult moved = std::move(source);

    EXPECT_EQ(moved.GetName(), "d");
    EXPECT_EQ(moved.GetTags().at("k"), "v");
    EXPECT_EQ(moved.GetFailureReasons().size(), 1u);
    EXPECT_TRUE(source.GetName().empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_TRUE(source.GetTags().empty());
    EXPECT_TRUE(source.GetFailureReasons().empty());
    // The flag still says that the name is set although the text has gone. After a move the flags
    // of the source no longer describe its texts, lists and maps.
    EXPECT_TRUE(source.NameHasBeenSet());
    EXPECT_EQ(source.GetStatus(), copy.GetStatus());
    EXPECT_EQ(source.GetCreatedAt(), copy.GetCreatedAt());
    EXPECT_TRUE(source.CreatedAtHasBeenSet());
}

// Lines written with their tag, for the tests that look for who wrote them.
class TaggedLines : public Utils::Logging::LogSystemInterface {
public:
    using LogLevel = Utils::Logging::LogLevel;
    // Reports the most detailed level, so that no line is held back for its level before it
    // reaches this object.
    LogLevel GetLogLevel() const override { return LogLevel::Trace; }
    void Log(LogLevel, const char*, const char*, ...) override {}
    void LogWithArgs(LogLevel, const char*, const char*, va_list) override {}
    // Only lines that arrive as a stream are kept; the two printf-style entry points drop theirs.
    // The tag and the text are copied into strings, so a recorded line does not depend on the
    // caller's buffers.
    void LogFromStream(LogLevel level, const char* tag, const std::ostringstream& stream) override {
        lines.push_back({level, tag, stream.str()});
    }
    void Flush() override {}
    void Stop() override {}

    struct Line {
        LogLevel level;
        std::string tag;
        std::string text;
    };
    std::vector<Line> lines;
};

// A client made without an executor says so once, at the fatal level, under the client's own tag.
TEST_F(MeridelClientTest, AClientWithoutAnExecutorSaysSoOnce) {
    Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
    configuration.executor = nullptr;
    // Here there is no factory at all, where WithoutAnExecutorEveryCallIsRefusedUnsent has one
    // that returns null. Both ways leave the client without an executor.
    configuration.configFactories.executorFactory = nullptr;
    auto lines = std::make_shared<TaggedLines>();
    // Installed before the client is built, because the line to be caught is written during
    // construction. The log system is global, so it is removed again below before anything is
    // checked.
    Utils::Logging::InstallLogSystem(lines);
    {
        // The inner block ends the client's life before the lines are copied, so a second message
        // written on destruction would be counted too.
        const MeridelClient client(Lumara::Testing::StandInCredentials(), configuration);
    }
    const std::vector<TaggedLines::Line> seen = lines->lines;
    Utils::Logging::RemoveLogSystem();

    std::vector<std::string> fatal;
    for (const auto& line : seen) {
        // Keeps the fatal lines and joins the tag in front, so comparing the whole list checks the
        // writer, the text and the number of such lines together.
        if (line.level == Utils::Logging::LogLevel::Fatal) fatal.push_back(line.tag + ": " + line.text);
    }
    EXPECT_EQ(fatal, std::vector<std::string>{
                         "MeridelClient: Failed to initialize client: config is missing Executor or executorCreateFn"});
}

// Once shut down, the client has let go of its endpoint provider: a later endpoint override says so under the
// service's tag and changes nothing, and a second shut-down does nothing at all.
TEST_F(MeridelClientTest, AnOverrideAfterTheShutDownFindsNoEndpointProvider) {
    MeridelClient client = MakeClient();
    // No call is in flight, so even with a limit of zero the shut-down completes and releases the
    // provider. The assertion that follows makes sure of that, since the rest of the test is about
    // its absence.
    MeridelClient::ShutdownSdkClient(&client, 0);
    ASSERT_EQ(client.accessEndpointProvider(), nullptr);
    // Recording starts after the first shut-down, so the list holds just what the three calls
    // below write.
    auto lines = std::make_shared<TaggedLines>();
    Utils::Logging::InstallLogSystem(lines);
    // Three calls, two fatal lines: the override reports the absent endpoint provider, the
    // repeated shut-down adds nothing, and the shut-down of a null client reports pClient. The
    // order of the lines is compared as well.
    client.OverrideEndpoint("https://127.0.0.1:9");
    MeridelClient::ShutdownSdkClient(&client, 0);
    MeridelClient::ShutdownSdkClient(nullptr, 0);
    const std::vector<TaggedLines::Line> seen = lines->lines;
    Utils::Logging::RemoveLogSystem();

    std::vector<std::string> fatal;
    for (const auto& line : seen) {
        if (line.level == Utils::Logging::LogLevel::Fatal) fatal.push_back(line.tag + ": " + line.text);
    }
    EXPECT_EQ(fatal, (std::vector<std::string>{"meridel: Unexpected nullptr: m_endpointProvider",
                                               "meridel: Unexpected nullptr: pClient"}));
    EXPECT_EQ(client.accessEndpointProvider(), nullptr);
}

}  // namespace
}  // namespace Zuro::Meridel
