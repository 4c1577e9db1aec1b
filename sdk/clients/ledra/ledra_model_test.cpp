// The catalog-service model's reading rules, one representative shape per member kind, and the ownership of
// the table-status chain.
#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zuro::Ledra {
namespace {

using Utils::Json::JsonValue;

// One case per member kind: the JSON a shape is read from and what must hold afterwards.
struct KindCase {
    // Names the running case in SCOPED_TRACE, so a failed check inside a shared lambda still says
    // which reading rule broke.
    const char* kind;
    // Parsed by the loop, not by the check. A check that needs a second document, as the integer
    // and text-timestamp cases do, parses that one itself.
    const char* json;
    // Returns void, which the ASSERT macros require. A failed ASSERT leaves just this lambda, so
    // the loop goes on to the remaining cases.
    std::function<void(const JsonValue& json)> check;
};

TEST(LedraModelKindsTest, EveryKindReadsByTheSameRules) {
    const KindCase cases[] = {
        {"string, absent and null keys", R"({"Name": "id", "Type": null})",
         [](const JsonValue& json) {
             // A key with a null value counts the same as a missing key: Type is null and Comment
             // is not there at all, and both flags stay false.
             const Model::Column column(json.View());
             EXPECT_EQ(column.GetName(), "id");
             EXPECT_FALSE(column.TypeHasBeenSet());
             EXPECT_FALSE(column.CommentHasBeenSet());
         }},
        {"integer: a fraction is cut, text reads 0 and is still set", R"({"SortOrder": "1"})",
         [](const JsonValue& json) {
             // The text "1" is not converted to the number 1. The key is present and not null, so
             // the flag is set although the value falls back to 0; the flag says a key arrived,
             // not that its value was usable.
             const Model::SortColumn text(json.View());
             EXPECT_EQ(text.GetSortOrder(), 0);
             EXPECT_TRUE(text.SortOrderHasBeenSet());
             // 1.7 gives 1, where rounding would give 2.
             EXPECT_EQ(Model::SortColumn(JsonValue(R"({"SortOrder": 1.7})").View()).GetSortOrder(), 1);
         }},
        {"timestamp: whole milliseconds, cut toward zero", R"({"CreationTime": 0.0015, "LastAccessTime": 1e300})",
         [](const JsonValue& json) {
             // The number counts seconds: 0.0015 s is 1.5 ms, and the cut leaves 1 ms.
             const Model::Partition partition(json.View());
             EXPECT_EQ(partition.GetCreationTime().Millis(), 1);
             EXPECT_TRUE(partition.GetCreationTime().WasParseSuccessful());
             // Beyond every representable time: no undefined conversion, an invalid time with its flag set.
             EXPECT_TRUE(partition.LastAccessTimeHasBeenSet());
             EXPECT_FALSE(partition.GetLastAccessTime().WasParseSuccessful());
             // LastAnalyzedTime has no key here. Its default is a valid time of 0 ms, so validity
             // alone cannot tell an absent time from a sent 0; that takes the HasBeenSet flag.
             EXPECT_TRUE(partition.GetLastAnalyzedTime().WasParseSuccessful());
             EXPECT_EQ(partition.GetLastAnalyzedTime().Millis(), 0);
         }},
        {"timestamp sent as text", R"({"StartingTimestamp": "2024-01-02T03:04:05Z"})",
         [](const JsonValue& json) {
             const Model::KafkaStreamingSourceOptions options(json.View());
             // Text is read as a UTC date and time: 1704164645 seconds since the epoch, held as
             // milliseconds.
             EXPECT_EQ(options.GetStartingTimestamp().Millis(), 1704164645000);
             const Model::KafkaStreamingSourceOptions bad(JsonValue(R"({"StartingTimestamp": "soon"})").View());
             // Unreadable text behaves like the out-of-range number in the case above: the flag is
             // set and the time itself reports the failure.
             EXPECT_TRUE(bad.StartingTimestampHasBeenSet());
             EXPECT_FALSE(bad.GetStartingTimestamp().WasParseSuccessful());
         }},
        {"blob from Base64", R"({"UnscaledValue": "AAEC", "Scale": 2})",
         [](const JsonValue& json) {
             const Model::DecimalNumber number(json.View());
             // Four Base64 characters without padding carry three bytes. The length is asserted
             // first because the next line indexes the last byte.
             ASSERT_EQ(number.GetUnscaledValue().GetLength(), 3u);
             EXPECT_EQ(number.GetUnscaledValue()[2], 2);
             EXPECT_EQ(number.GetScale(), 2);
         }},
        {"document: a deep copy of any JSON value", R"({"Type": {"type": "list", "element": ["a", 1]}})",
         [](const JsonValue& json) {
             // Declared outside the inner block so that it outlives the document it is read from.
             Model::IcebergStructField field;
             {
                 // A second parse of the same text, destroyed at the end of this block. A field
                 // that kept a view into it instead of a copy would be read after its document was
                 // gone.
                 const JsonValue transient(json.View().WriteCompact());
                 field = transient.View();
             }
             // Written back, the copy keeps the key order, the nesting and the difference between
             // the text "a" and the number 1.
             EXPECT_EQ(field.GetType().View().WriteCompact(), R"({"type":"list","element":["a",1]})");
         }},
        {"enumeration: exact text, unknown text keeps its own value",
         R"({"Permissions": ["SELECT", "select", 3], "Principal": {}})",
         [](const JsonValue& json) {
             const Model::PrincipalPermissions permissions(json.View());
             // Entries that match no known permission are kept, not dropped, so positions in the
             // list still match the reply.
             ASSERT_EQ(permissions.GetPermissions().size(), 3u);
             EXPECT_EQ(permissions.GetPermissions()[0], Model::Permission::SELECT);
             // Compared by text after the hash: another spelling is no value of the table.
             EXPECT_NE(permissions.GetPermissions()[1], Model::Permission::SELECT);
             // The number 3 is not text and so has no spelling to keep; it reads as NOT_SET,
             // unlike "select" before it.
             EXPECT_EQ(permissions.GetPermissions()[2], Model::Permission::NOT_SET);
             // An empty object still counts as a sent member: the flag of Principal is set while
             // the member inside it stays unset.
             EXPECT_TRUE(permissions.PrincipalHasBeenSet());
             EXPECT_FALSE(permissions.GetPrincipal().DataLakePrincipalIdentifierHasBeenSet());
         }},
        {"map keyed by an enumeration", R"({"ConnectionProperties": {"HOST": "db", "PORT": "5432"}})",
         [](const JsonValue& json) {
             // The map's keys are converted from their JSON names to enumeration values, so
             // lookups use the enumerator and not the text.
             const Model::Connection connection(json.View());
             EXPECT_EQ(connection.GetConnectionProperties().at(Model::ConnectionPropertyKey::HOST), "db");
             EXPECT_EQ(connection.GetConnectionProperties().size(), 2u);
         }},
        {"list of lists: each inner list appended, an empty one too", R"({"Groups": [["a", "b"], []]})",
         [](const JsonValue& json) {
             const Model::Aggregate aggregate(json.View());
             EXPECT_EQ(aggregate.GetGroups(), (std::vector<std::vector<std::string>>{{"a", "b"}, {}}));
         }},
        {"map of text: members by name, a non-text value reads empty", R"({"Parameters": {"k": "v", "n": 1}})",
         [](const JsonValue& json) {
             const Model::Partition partition(json.View());
             EXPECT_EQ(partition.GetParameters().at("k"), "v");
             // The entry of a non-text value stays in the map under its name; the number 1 does
             // not become the text "1".
             EXPECT_EQ(partition.GetParameters().at("n"), "");
         }},
        {"recursive shape: a mapping holds its children by value", R"({"ToKey": "a", "Children": [
              {"ToKey": "b", "Children": [{"ToKey": "c"}]}]})",
         [](const JsonValue& json) {
             const Model::Mapping mapping(json.View());
             // The copy is checked to have the grandchild first, then emptied. The original must
             // still reach "c" through a and b, which fails if the two shared their children.
             Model::Mapping copy = mapping;
             ASSERT_EQ(copy.GetChildren().at(0).GetChildren().size(), 1u);
             copy.SetChildren({});
             EXPECT_EQ(mapping.GetChildren().at(0).GetChildren().at(0).GetToKey(), "c");
         }},
        {"node kinds by value: one present kind, the others at their defaults",
         R"({"ApplyMapping": {"Name": "map", "Mapping": [{"ToKey": "x"}]}})",
         [](const JsonValue& json) {
             const Model::CodeGenConfigurationNode node(json.View());
             EXPECT_TRUE(node.ApplyMappingHasBeenSet());
             EXPECT_EQ(node.GetApplyMapping().GetMapping().at(0).GetToKey(), "x");
             EXPECT_FALSE(node.AggregateHasBeenSet());
             EXPECT_FALSE(node.JoinHasBeenSet());
             // The getter of an absent kind returns a default node, so reading through it without
             // testing the flag first gives empty members.
             EXPECT_TRUE(node.GetJoin().GetColumns().empty());
         }},
    };
    // Cases are independent: each gets a newly parsed document, and the trace label ends with its
    // own iteration.
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // The temporary document lives until the end of this statement, so the views that the
        // check takes from it stay valid for the whole call.
        c.check(JsonValue(c.json));
    }
}

TEST(LedraModelKindsTest, ResultsReadTheirKeysAndAFailedOutcomeHoldsADefaultResult) {
    // The three arguments are the payload, the response headers and the response code; the result
    // draws on all of them.
    const VelarinWebServiceResult<JsonValue> reply(JsonValue(R"({"Name": "n", "Marker": "m"})"),
                                                   {{"x-vlrn-requestid", "rid"}}, Http::HttpResponseCode::OK);
    const Model::NameResult name(reply);
    EXPECT_EQ(name.GetName(), "n");
    // The payload has two keys, yet one is listed: PresentKeys names keys that this result reads,
    // and "Marker" is not among them.
    ASSERT_EQ(name.PresentKeys().size(), 1u);
    // The keys are C strings, so their text is compared; a plain EXPECT_EQ would compare pointers.
    EXPECT_STREQ(name.PresentKeys()[0], "Name");
    // The request id comes from the response header, not from the payload, which is why it is not
    // among the present keys.
    EXPECT_EQ(name.GetRequestId(), "rid");
    // Never filled by a reply: the response code says no request was answered.
    const Model::NameResult unanswered;
    EXPECT_EQ(static_cast<int>(unanswered.GetHttpResponseCode()), -1);
    EXPECT_TRUE(unanswered.PresentKeys().empty());
}


// The result an operation's outcome holds, read from a reply with the given payload.
template <class Outcome>
auto ReadResult(const char* payload) {
    using Result = std::decay_t<decltype(std::declval<const Outcome&>().GetResult())>;
    // The result type is deduced from the outcome's GetResult without an outcome being made. The
    // header list is empty, so results read this way carry no request id from a reply.
    return Result(VelarinWebServiceResult<JsonValue>(JsonValue(payload), {}, Http::HttpResponseCode::OK));
}

// The overload is picked by the type that GetId returns, which lets one table compare text and
// numeric identifiers as text.
std::string IdText(const std::string& id) { return id; }
std::string IdText(int32_t id) { return std::to_string(id); }

// Whatever the outcome type, the instantiated function has the same signature, so its address fits
// the table's function pointer.
template <class Outcome>
std::string ReadId(const char* payload) {
    return IdText(ReadResult<Outcome>(payload).GetId());
}

// Three operations answer with one "Id": the two session operations a text, the statement run a 32-bit number.
TEST(LedraModelKindsTest, EachIdentifierResultReadsItsOwnKind) {
    // Rows of the same operation differ in payload alone, so the numeric kind is tried with a
    // positive, a negative and an oversized value.
    const struct {
        const char* operation;
        std::string (*read)(const char* payload);
        const char* payload;
        const char* id;
    } cases[] = {
        {"position 92", ReadId<Operation092Outcome>, R"({"Id": "session-1"})", "session-1"},
        {"position 275", ReadId<Operation275Outcome>, R"({"Id": "session-2"})", "session-2"},
        {"position 250", ReadId<Operation250Outcome>, R"({"Id": 42})", "42"},
        {"position 250, negative", ReadId<Operation250Outcome>, R"({"Id": -7})", "-7"},
        {"position 250, beyond 32 bits", ReadId<Operation250Outcome>, R"({"Id": 5000000000})", "2147483647"},
    };
    // The oversized number is held at the 32-bit maximum: 5000000000 gives 2147483647, where
    // keeping the low 32 bits would give 705032704.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.payload), c.id) << c.operation;
}

// Keys that hold a different shape in different results: each result reads the shape its own documents carry.
struct HolderCase {
    // Labels the failure trace, and states the rule that the case checks.
    const char* holder;
    // Takes no document, unlike the check of KindCase: the result type differs from case to case,
    // and some cases read two results.
    std::function<void()> check;
};

TEST(LedraModelKindsTest, OneKeyHoldsTheShapeOfItsOwnResult) {
    const HolderCase cases[] = {
        {"a connection type's authentication is a set of property definitions", [] {
             const auto description = ReadResult<DescribeConnectionTypeOutcome>(R"({"AuthenticationConfiguration": {
                 "AuthenticationType": {"Name": "AuthenticationType", "Required": true, "DefaultValue": "OAUTH2"},
                 "SecretQrid": {"Name": "SecretQrid", "Description": "where the secret is"},
                 "OAuth2Properties": {"TokenUrl": {"Name": "TokenUrl", "Required": true}},
                 "BasicAuthenticationProperties": {"Username": {"Name": "Username"}},
                 "CustomAuthenticationProperties": {"b": {"Name": "b"}, "a": {"Name": "a"}}}})");
             // A reference into the result above, so that result has to be a named variable that
             // outlives it.
             const Model::AuthenticationDefinition& definition = description.GetAuthenticationConfiguration();
             // Here "AuthenticationType" is an object that describes a property, with its own
             // Required and DefaultValue.
             EXPECT_TRUE(definition.GetAuthenticationType().GetRequired());
             EXPECT_EQ(definition.GetAuthenticationType().GetDefaultValue(), "OAUTH2");
             EXPECT_EQ(definition.GetSecretQrid().GetDescription(), "where the secret is");
             EXPECT_TRUE(definition.GetOAuth2Properties().at("TokenUrl").GetRequired());
             EXPECT_EQ(definition.GetBasicAuthenticationProperties().at("Username").GetName(), "Username");
             EXPECT_EQ(definition.GetCustomAuthenticationProperties().size(), 2u);
             // A connection's own authentication stays a record of values under the same key.
             const auto connection = ReadResult<GetConnectionOutcome>(R"({"Connection": {"AuthenticationConfiguration":
                 {"AuthenticationType": "OAUTH2", "SecretQrid": "qrid:secret", "KemraKeyQrid": "qrid:key"}}})");
             // Under the same key, "AuthenticationType" is now plain text and reads as an
             // enumeration value; reading it with the definition's shape would lose it.
             const Model::AuthenticationConfiguration& own = connection.GetConnection().GetAuthenticationConfiguration();
             EXPECT_EQ(own.GetAuthenticationType(), Model::AuthenticationType::OAUTH2);
             EXPECT_EQ(own.GetKemraKeyQrid(), "qrid:key");
         }},
        {"a crawler's catalog targets are its own, not the visual job's node", [] {
             const auto crawler = ReadResult<GetCrawlerOutcome>(R"({"Crawler": {"Targets": {"CatalogTargets": [
                 {"DatabaseName": "sales", "Tables": ["orders", "items"], "ConnectionName": "net",
                  "EventQueueQrid": "qrid:queue", "DlqEventQueueQrid": "qrid:dead"}]}}})");
             // Bound by reference into the named crawler result; the getters chained on a
             // temporary result would leave it dangling.
             const auto& targets = crawler.GetCrawler().GetTargets().GetCatalogTargets();
             ASSERT_EQ(targets.size(), 1u);
             EXPECT_EQ(targets[0].GetDatabaseName(), "sales");
             EXPECT_EQ(targets[0].GetTables(), (std::vector<std::string>{"orders", "items"}));
             EXPECT_EQ(targets[0].GetConnectionName(), "net");
             EXPECT_EQ(targets[0].GetEventQueueQrid(), "qrid:queue");
             EXPECT_EQ(targets[0].GetDlqEventQueueQrid(), "qrid:dead");
         }},
        {"a crawler's crawl history holds history records, a workflow node's crawls the node's own", [] {
             // The one record carries the time keys of both shapes, StartTime and EndTime for the
             // history and StartedOn for the node, so a mix-up of the two shapes shows in the
             // times.
             const char* crawls = R"({"Crawls": [{"CrawlId": "c1", "State": "STOPPED", "StartTime": 1.5,
                 "EndTime": 3, "Summary": "2 tables", "ErrorMessage": "none", "LogGroup": "g", "LogStream": "s",
                 "MessagePrefix": "p", "DPUHour": 0.25, "StartedOn": 9}]})";
             const auto history = ReadResult<ListCrawlsOutcome>(crawls);
             ASSERT_EQ(history.GetCrawls().size(), 1u);
             const Model::CrawlerHistory& crawl = history.GetCrawls()[0];
             EXPECT_EQ(crawl.GetCrawlId(), "c1");
             EXPECT_EQ(crawl.GetState(), Model::CrawlerHistoryState::STOPPED);
             // Seconds to milliseconds: 1.5 becomes 1500, and the whole number 3 below becomes
             // 3000.
             EXPECT_EQ(crawl.GetStartTime().Millis(), 1500);
             EXPECT_EQ(crawl.GetEndTime().Millis(), 3000);
             EXPECT_EQ(crawl.GetSummary(), "2 tables");
             EXPECT_EQ(crawl.GetMessagePrefix(), "p");
             EXPECT_DOUBLE_EQ(crawl.GetDPUHour(), 0.25);
             // The same key in a workflow node reads the node's crawls: their own time keys, not the history's.
             const Model::CrawlerNodeDetails node(JsonValue(crawls).View());
             ASSERT_EQ(node.GetCrawls().size(), 1u);
             EXPECT_EQ(node.GetCrawls()[0].GetStartedOn().Millis(), 9000);
             // EndTime is in the document, but the node's crawl does not take it for its own
             // CompletedOn.
             EXPECT_FALSE(node.GetCrawls()[0].CompletedOnHasBeenSet());
         }},
        {"the full Strova-tables settings name their table bucket, the short settings do not", [] {
             // Both results read this same text, so any difference comes from their shapes and not
             // from the reply.
             const char* settings = R"({"StrovaTablesConfiguration": {"TableBucketQrid": "qrid:bucket",
                 "EncryptionConfiguration": {"SseAlgorithm": "zuro:kemra", "KemraKeyQrid": "qrid:key"}}})";
             const auto full = ReadResult<GetStrovaTablesConfigurationOutcome>(settings);
             EXPECT_EQ(full.GetStrovaTablesConfiguration().GetTableBucketQrid(), "qrid:bucket");
             EXPECT_EQ(full.GetStrovaTablesConfiguration().GetEncryptionConfiguration().GetKemraKeyQrid(), "qrid:key");
             const auto brief = ReadResult<Operation238Outcome>(settings);
             // The bucket key in the document does not keep the short settings from reading their
             // encryption part.
             EXPECT_EQ(brief.GetStrovaTablesConfiguration().GetEncryptionConfiguration().GetSseAlgorithm(), "zuro:kemra");
         }},
    };
    // Same pattern as the loop over the member kinds: label first, then run the check.
    for (const HolderCase& c : cases) {
        SCOPED_TRACE(c.holder);
        c.check();
    }
}

// Listings whose replies share their keys still read their elements each by its own shape.
TEST(LedraModelKindsTest, ResultsOfTheSameKeysReadTheirOwnElementShapes) {
    // Const and read twice: the first result must leave the payload intact for the second.
    const VelarinWebServiceResult<JsonValue> reply(
        JsonValue(R"({"Results": [{"ResultId": "a", "JobName": "job", "ResultPublishedOn": 1.5},
                                  {"ResultId": "b", "Dimensions": {"team": "x"}}], "NextToken": "t"})"),
        {}, Http::HttpResponseCode::OK);
    const Model::DataQualityResultsPageResult runs(reply);
    const Model::DataQualityPublishedResultsPageResult published(reply);
    ASSERT_EQ(runs.GetResults().size(), 2u);
    ASSERT_EQ(published.GetResults().size(), 2u);
    // Each shape is checked by a member it reads: the job name for the runs, the publishing time
    // and the dimensions for the published results.
    EXPECT_EQ(runs.GetResults()[0].GetJobName(), "job");
    EXPECT_EQ(published.GetResults()[0].GetResultPublishedOn().Millis(), 1500);
    EXPECT_EQ(published.GetResults()[1].GetDimensions().at("team"), "x");
    EXPECT_EQ(runs.GetNextToken(), published.GetNextToken());
}
// A table whose status holds the table as a pending change would make it, three levels deep.
std::string StatusChain(int depth) {
    // The innermost table, which has no status and so ends the chain. A depth of 0 returns just
    // this.
    std::string json = R"({"Name": "level0"})";
    // Builds from the inside out: each turn wraps the text so far as the pending change of a new
    // outer table. Depth 1 gives level1 with requester r1 around level0, so the outermost name
    // carries the depth.
    for (int level = 1; level <= depth; ++level) {
        json = R"({"Name": "level)" + std::to_string(level) + R"(", "Status": {"RequestedBy": "r)" +
               std::to_string(level) + R"(", "Details": {"RequestedChange": )" + json + "}}}";
    }
    return json;
}

TEST(LedraModelOwnershipTest, TheStatusChainIsCopiedDeeplyAndFreedWhole) {
    // Outermost is level3 with requester r3, followed by level2, level1 and level0.
    Model::Table table(JsonValue(StatusChain(3)).View());
    ASSERT_TRUE(table.GetStatus());
    // Points into the chain that table owns, so it may be used just until table is assigned anew
    // further down.
    const Model::Table& second = *table.GetStatus()->GetDetails()->GetRequestedChange();
    EXPECT_EQ(second.GetName(), "level2");
    // Two more pending changes lead from level2 through level1 to level0.
    EXPECT_EQ((*(*second.GetStatus()->GetDetails()->GetRequestedChange()).GetStatus()->GetDetails()
                    ->GetRequestedChange()).GetName(), "level0");

    // A copy owns its own chain: editing it leaves the original as it was.
    Model::Table copy = table;
    // Different addresses show that the status was duplicated and not shared between the two
    // tables.
    EXPECT_NE(copy.GetStatus().get(), table.GetStatus().get());
    // Edited as a separate value and set back, so the change reaches the copy through SetStatus.
    Model::TableStatus edited = *copy.GetStatus();
    edited.SetRequestedBy("someone else");
    copy.SetStatus(edited);
    EXPECT_EQ(table.GetStatus()->GetRequestedBy(), "r3");
    EXPECT_EQ(copy.GetStatus()->GetRequestedBy(), "someone else");

    // Reassigning the status replaces the chain below it; reading again replaces it too.
    copy.SetStatus(Model::TableStatus().WithRequestedBy("fresh"));
    // The new status has no details, so nothing of the former three-level chain is left under the
    // copy.
    EXPECT_FALSE(copy.GetStatus()->GetDetails());
    // The document is a temporary that ends with this statement; the table must have taken over
    // all it needs by then.
    table = JsonValue(R"({"Status": {"State": "FAILED"}})").View();
    EXPECT_EQ(table.GetStatus()->GetState(), Model::ResourceState::FAILED);
    // Reading replaces the status and does not merge into it: the former requester r3 is gone
    // because the new document has none.
    EXPECT_FALSE(table.GetStatus()->RequestedByHasBeenSet());

    // A table put into its own pending change holds a copy of itself, never itself: no loop to leak.
    Model::StatusDetails details;
    // Stores the table as it is now, with the status "fresh" and no details. Later changes to copy
    // do not reach this stored one.
    details.SetRequestedChange(copy);
    Model::TableStatus status = *copy.GetStatus();
    status.SetDetails(details);
    copy.SetStatus(status);
    // One step down lies the table as stored before the new status was set, still with its
    // requester.
    EXPECT_EQ(copy.GetStatus()->GetDetails()->GetRequestedChange()->GetStatus()->GetRequestedBy(), "fresh");
    // The stored table had no details, so the chain ends here instead of leading back to the outer
    // table.
    EXPECT_FALSE(copy.GetStatus()->GetDetails()->GetRequestedChange()->GetStatus()->GetDetails());
    Model::Table self = copy;
    // The argument is built completely, with its own copy of self, before SetStatus replaces the
    // status that was copied. The outer status therefore has no requester, while the inner one
    // still has "fresh".
    self.SetStatus(Model::TableStatus().WithDetails(Model::StatusDetails().WithRequestedChange(self)));
    EXPECT_EQ(self.GetStatus()->GetDetails()->GetRequestedChange()->GetStatus()->GetRequestedBy(), "fresh");
}

// Every level of a chain costs three levels of JSON; the deepest document the parser accepts parses, copies
// and frees without running out of stack, and one level more fails to parse.
TEST(LedraModelOwnershipTest, TheDeepestAcceptedChainParsesAndFrees) {
    // Bisection between a depth that parses and one that does not; both starting ends are taken as
    // given. It stops when the two are neighbours, after about ten parses.
    int depth = 1;  // accepted
    int tooDeep = 1000;
    while (tooDeep - depth > 1) {
        // Lies strictly between the ends, so the gap shrinks on each turn. The assignment below
        // moves the lower end if the text parses and the upper end if it fails.
        const int middle = (depth + tooDeep) / 2;
        (JsonValue(StatusChain(middle)).WasParseSuccessful() ? depth : tooDeep) = middle;
    }
    // Keeps the test meaningful: a chain of 301 tables' depth nests over 900 JSON objects, while a
    // small parser limit would leave nothing deep to copy or free.
    EXPECT_GT(depth, 300);
    const JsonValue deepest(StatusChain(depth));
    // The "Table" wrapper adds a level of its own, which would push the deepest chain over the
    // limit. One link less frees three levels, so the wrapped document parses.
    const Model::GetTableResult result(VelarinWebServiceResult<JsonValue>(
        JsonValue(R"({"Table": )" + StatusChain(depth - 1) + "}"), {}, Http::HttpResponseCode::OK));
    // Taken by value, so the whole chain is copied and the result and the copy are freed
    // separately.
    const Model::Table copy = result.GetTable();
    EXPECT_EQ(copy.GetName(), "level" + std::to_string(depth - 1));
    // Reads the full depth directly, without the wrapper.
    const Model::Table table(deepest.View());
    // The chains are freed as the locals go out of scope after this line; running out of stack
    // there would end the test program, not fail an expectation.
    EXPECT_TRUE(table.StatusHasBeenSet());
}

}  // namespace
}  // namespace Zuro::Ledra
