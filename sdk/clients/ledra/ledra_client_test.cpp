#include "sdk/clients/ledra/ledra_client.h"

#include "sdk/clients/ledra/ledra_enums.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Zuro::Ledra {
namespace {

using Client::CoreErrors;
using Client::RetryableKind;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;
namespace StandIn = Lumara::Testing;

class LedraClientTest : public StandIn::LumaraStandInSuite {
protected:
    static JsonValue Requests() { return standIn->Requests(); }
    // The temporary document lives until the end of the full expression, long enough for the
    // length to be taken out as a plain number.
    static size_t RequestCount() { return Requests().View().GetArray("requests").GetLength(); }
};

// Follows one call both ways: the reply's JSON and headers into the result, then the recorded
// request's headers and body.
TEST_F(LedraClientTest, GetTablesIsASignedTargetedPostWhoseReplyBecomesTheTables) {
    LedraClient client(StandIn::StandInCredentials(), StandIn::StandInClientConfiguration(*standIn));
    // A script is a JSON array with one element for each answer. The request id travels in a
    // header rather than in the body, and its mixed-case name must still be found when the result
    // is read.
    standIn->Script("[" + StandIn::ScriptedAnswer(200, R"({"TableList": [{"Name": "events", "TableType": "EXTERNAL_TABLE",
        "StorageDescriptor": {"Columns": [{"Name": "id", "Type": "bigint"}, {"Name": "kind", "Type": "string"}]},
        "PartitionKeys": [{"Name": "day", "Type": "date"}]}], "NextToken": "n2"})",
                                                   R"({"x-vlrn-RequestId": "rid-1"})") +
                    "]");

    const GetTablesOutcome outcome = client.GetTables(
        Model::GetTablesRequest().WithCatalogId("remote/web").WithDatabaseName("web").WithExpression("ev.*"));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const Model::GetTablesResult& result = outcome.GetResult();
    // The size is asserted, not merely expected, because the next line indexes the list.
    ASSERT_EQ(result.GetTableList().size(), 1u);
    const Model::Table& table = result.GetTableList()[0];
    EXPECT_EQ(table.GetName(), "events");
    EXPECT_EQ(table.GetStorageDescriptor().GetColumns().size(), 2u);
    EXPECT_EQ(table.GetStorageDescriptor().GetColumns()[1].GetType(), "string");
    EXPECT_EQ(table.GetPartitionKeys()[0].GetName(), "day");
    EXPECT_EQ(result.GetNextToken(), "n2");
    EXPECT_EQ(result.GetRequestId(), "rid-1");

    // Kept in a named value because the array and header views below are read from it over several
    // statements.
    const JsonValue requests = Requests();
    const auto seen = requests.View().GetArray("requests");
    // Exactly one record also shows that the successful call was not repeated.
    ASSERT_EQ(seen.GetLength(), 1u);
    EXPECT_TRUE(seen[0].GetObject("verification").GetBool("ok"));
    const JsonView headers = seen[0].GetObject("headers");
    // The URL does not tell the operations apart here; this header names the one that is called.
    // The record is looked up by lower-case header names.
    EXPECT_EQ(headers.GetString("x-vlr-target"), "ZUROLedra.GetTables");
    EXPECT_EQ(headers.GetString("content-type"), "application/x-vlr-json-1.1");
    EXPECT_EQ(headers.GetString("x-vlr-api-version"), "2017-03-31");
    EXPECT_NE(headers.GetString("authorization").find("/ledra/zuro4_request"), std::string::npos);
    // The sent body is parsed and printed again, so white space does not matter but the order of
    // the members does. NextToken was not set on the request and therefore must not appear.
    EXPECT_EQ(JsonValue(seen[0].GetString("body")).View().WriteCompact(),
              R"({"CatalogId":"remote/web","DatabaseName":"web","Expression":"ev.*"})");
}

// GetTable's reply carries the table's Iceberg metadata (field types and defaults kept as sent, whatever their
// JSON type) and the status of a pending change, whose details hold the table as the change would make it.
TEST_F(LedraClientTest, GetTableReadsIcebergMetadataAndTheStatusChain) {
    LedraClient client(StandIn::StandInCredentials(), StandIn::StandInClientConfiguration(*standIn));
    // Several values are odd on purpose: a number among the text properties, 2.9 among the integer
    // ids, a null default, a type that is an object, and a second schema whose type differs from
    // the known text only in case. The expectations below trace what becomes of each.
    const std::string table = R"({"Name": "events", "TableType": "EXTERNAL_TABLE",
        "IcebergTableMetadata": {"FormatVersion": "2", "TableUuid": "u-1", "Properties": {"b": "2", "a": 1},
            "Schemas": [{"SchemaId": 1, "IdentifierFieldIds": [1, 2.9], "Type": "struct", "Fields": [
                {"Id": 1, "Name": "id", "Type": "long", "Required": true, "InitialDefault": 0},
                {"Id": 2, "Name": "tags", "Type": {"type": "list", "element-id": 3, "element": "string"},
                 "InitialDefault": false, "WriteDefault": null}]},
                {"Type": "STRUCT"}],
            "CurrentSchemaId": 1, "PartitionSpecs": [{"SpecId": 0, "Fields": [
                {"SourceId": 1, "Transform": "bucket[16]", "Name": "id_bucket", "FieldId": 1000}]}],
            "LastPartitionId": 1000, "SortOrders": [], "DefaultSortOrderId": 0},
        "Status": {"RequestedBy": "alice", "RequestTime": 1.5, "Action": "UPDATE", "State": "IN_PROGRESS",
            "Error": {"ErrorCode": "E1"},
            "Details": {"ViewValidations": [{"Dialect": "SPARK", "State": "SUCCESS"}],
                "RequestedChange": {"Name": "events_v2", "Status": {"State": "QUEUED",
                    "Details": {"RequestedChange": {"Name": "events_v3"}}}}}}})";
    standIn->Script("[" + StandIn::ScriptedAnswer(200, R"({"Table": )" + table + "}") + "]");

    const GetTableOutcome outcome = client.GetTable(Model::GetTableRequest().WithName("events"));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    // A reference into the outcome, which stays alive to the end of the test; the nested
    // references below depend on it too.
    const Model::Table& read = outcome.GetResult().GetTable();
    EXPECT_EQ(read.GetName(), "events");
    ASSERT_TRUE(read.IcebergTableMetadataHasBeenSet());
    const Model::IcebergTableMetadata& iceberg = read.GetIcebergTableMetadata();
    EXPECT_EQ(iceberg.GetFormatVersion(), "2");
    // Property "a" was sent as the number 1. Its key is kept but its text is empty, since a number
    // is not converted to text. The map is ordered by key, so "a" comes before "b" whatever the
    // order in the reply.
    EXPECT_EQ(iceberg.GetProperties(), (std::map<std::string, std::string>{{"a", ""}, {"b", "2"}}));
    ASSERT_EQ(iceberg.GetSchemas().size(), 2u);
    const Model::IcebergSchema& schema = iceberg.GetSchemas()[0];
    // The fraction is cut off, not rounded: 2.9 becomes 2.
    EXPECT_EQ(schema.GetIdentifierFieldIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(schema.GetType(), Model::IcebergSchemaType::struct_);
    // "STRUCT" does not match "struct", because case counts. The member is still marked as set, so
    // a caller can tell an unrecognised type from a missing one.
    EXPECT_NE(iceberg.GetSchemas()[1].GetType(), Model::IcebergSchemaType::struct_);
    EXPECT_TRUE(iceberg.GetSchemas()[1].TypeHasBeenSet());
    ASSERT_EQ(schema.GetFields().size(), 2u);
    const Model::IcebergStructField& id = schema.GetFields()[0];
    const Model::IcebergStructField& tags = schema.GetFields()[1];
    // A field type stays JSON instead of becoming text: a simple type prints with its quotes, and
    // the list type below prints as the whole object with its keys in the order sent.
    EXPECT_EQ(id.GetType().View().WriteCompact(false), R"("long")");
    EXPECT_EQ(tags.GetType().View().WriteCompact(), R"({"type":"list","element-id":3,"element":"string"})");
    // 0 and false are real defaults and must count as set. Testing the value instead of the flag
    // would lose them.
    EXPECT_TRUE(id.InitialDefaultHasBeenSet());
    EXPECT_EQ(id.GetInitialDefault().View().WriteCompact(false), "0");
    EXPECT_EQ(tags.GetInitialDefault().View().WriteCompact(false), "false");
    // The reply has "WriteDefault": null, which is treated like a key that was never sent, as Doc
    // is on the other field.
    EXPECT_FALSE(tags.WriteDefaultHasBeenSet());
    EXPECT_FALSE(id.DocHasBeenSet());
    EXPECT_EQ(iceberg.GetPartitionSpecs().at(0).GetFields().at(0).GetTransform(), "bucket[16]");
    EXPECT_EQ(iceberg.GetLastPartitionId(), 1000);
    EXPECT_TRUE(iceberg.GetSortOrders().empty());
    // An empty list and an id of 0 were both sent, so both flags are true, whereas DefaultSpecId
    // is missing from the reply and stays unset.
    EXPECT_TRUE(iceberg.SortOrdersHasBeenSet());
    EXPECT_TRUE(iceberg.DefaultSortOrderIdHasBeenSet());
    EXPECT_FALSE(iceberg.DefaultSpecIdHasBeenSet());

    // The status sits behind a pointer that is empty when the reply has none, so it is tested
    // before it is dereferenced. The same goes for the details and the requested change below.
    ASSERT_TRUE(read.GetStatus());
    const Model::TableStatus& status = *read.GetStatus();
    EXPECT_EQ(status.GetRequestedBy(), "alice");
    // Times arrive as seconds with a fraction: 1.5 becomes 1500 milliseconds.
    EXPECT_EQ(status.GetRequestTime().Millis(), 1500);
    EXPECT_EQ(status.GetAction(), Model::ResourceAction::UPDATE);
    EXPECT_EQ(status.GetState(), Model::ResourceState::IN_PROGRESS);
    EXPECT_EQ(status.GetError().GetErrorCode(), "E1");
    EXPECT_FALSE(status.GetError().ErrorMessageHasBeenSet());
    ASSERT_TRUE(status.GetDetails());
    const Model::ViewValidation& validation = status.GetDetails()->GetViewValidations().at(0);
    EXPECT_EQ(validation.GetDialect(), Model::ViewDialect::SPARK);
    EXPECT_EQ(validation.GetState(), Model::ResourceState::SUCCESS);
    // A table holds a status, whose details can hold a table again. A class cannot contain itself
    // by value, so the chain runs through pointers; here it goes from events to events_v2 to
    // events_v3.
    const Utils::DeepCopyPtr<Model::Table>& second = status.GetDetails()->GetRequestedChange();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetName(), "events_v2");
    ASSERT_TRUE(second->GetStatus());
    EXPECT_EQ(second->GetStatus()->GetState(), Model::ResourceState::QUEUED);
    ASSERT_TRUE(second->GetStatus()->GetDetails());
    const Utils::DeepCopyPtr<Model::Table>& third = second->GetStatus()->GetDetails()->GetRequestedChange();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->GetName(), "events_v3");
    // The innermost table was sent without a status, which ends the chain: the pointer is empty
    // and the flag is false.
    EXPECT_FALSE(third->GetStatus());
    EXPECT_FALSE(third->StatusHasBeenSet());
}

// Calls SerializePayload directly, so nothing is sent. The members come out in the model's fixed
// order, not in the order of the setter calls: CatalogId is set last below and written first.
TEST_F(LedraClientTest, RequestBodiesWriteSetMembersInTheirOrder) {
    Model::GetDatabasesRequest databases;
    // Calling a setter is what marks a member for writing, even with an empty value. The empty
    // list is written as [] and the NOT_SET enumerator as an empty text, neither of which is
    // dropped.
    databases.SetAttributesToGet({});
    databases.SetResourceShareType(Model::ResourceShareType::NOT_SET);
    databases.SetCatalogId("c");
    EXPECT_EQ(JsonValue(databases.SerializePayload()).View().WriteCompact(),
              R"({"CatalogId":"c","ResourceShareType":"","AttributesToGet":[]})");

    Model::GetTableRequest table;
    // A nested object with nothing set is still written, as {}.
    table.SetAuditContext(Model::AuditContext());
    // The reverse of reading a time: 1500 milliseconds are written as 1.5 seconds. The cast makes
    // the argument an exact 64-bit integer, so overload resolution has no conversion to choose.
    table.SetQueryAsOfTime(Utils::DateTime(static_cast<int64_t>(1500)));
    table.SetAttributesToGet({Model::TableAttributes::LATEST_ICEBERG_METADATA});
    EXPECT_EQ(JsonValue(table.SerializePayload()).View().WriteCompact(),
              R"({"QueryAsOfTime":1.5,"AuditContext":{},"AttributesToGet":["LATEST_ICEBERG_METADATA"]})");
    // A request with no member set still has a body, an empty object in the printer's multi-line
    // form. It is never an empty string, which the client takes as a failure to print.
    EXPECT_EQ(Model::GetCatalogsRequest().SerializePayload(), "{\n}\n");
}

TEST_F(LedraClientTest, ServiceErrorsMapThroughTheServiceTableThenTheCoreTable) {
    struct Case {
        std::string type;
        CoreErrors errorType;
        RetryableKind kind;
    };
    // Errors of the service itself have numbers outside the names of CoreErrors, hence the casts.
    // AccessDeniedException resolves to a core name, and the lower-case spelling matches neither
    // table and ends as UNKNOWN. The retry kind does not follow the wording of a name:
    // FederationSourceRetryableException is not retryable.
    const Case cases[] = {
        {"EntityNotFoundException", static_cast<CoreErrors>(140), RetryableKind::NOT_RETRYABLE},
        {"FederationSourceRetryableException", static_cast<CoreErrors>(143), RetryableKind::NOT_RETRYABLE},
        {"TargetResourceNotFound", static_cast<CoreErrors>(172), RetryableKind::NOT_RETRYABLE},
        {"AccessDeniedException", CoreErrors::ACCESS_DENIED, RetryableKind::NOT_RETRYABLE},
        {"entitynotfoundexception", CoreErrors::UNKNOWN, RetryableKind::NOT_RETRYABLE},
    };
    LedraClient client(StandIn::StandInCredentials(), StandIn::StandInClientConfiguration(*standIn));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        JsonValue body;
        body.WithString("__type", c.type).WithString("Message", "m");
        // One answer for each call is enough, because none of these errors is retried. The error
        // name is carried by "__type" in the body; the HTTP status is 400 in every case and so
        // cannot tell them apart.
        standIn->Script("[" + StandIn::ScriptedAnswer(400, body.View().WriteCompact()) + "]");
        const GetTableOutcome outcome = client.GetTable(Model::GetTableRequest());
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.errorType);
        EXPECT_EQ(outcome.GetError().GetRetryableKind(), c.kind);
    }
}

// Signed requests carry the caller's signature and session token: in clear text they go nowhere but this
// machine.
TEST_F(LedraClientTest, ClearTextEndpointsAreRefusedUnlessTheyAreLoopback) {
    // One host name and one private network address: being on a local network does not make an
    // address loopback.
    for (const std::string endpoint : {"http://catalog.example:8080", "http://10.0.0.5"}) {
        SCOPED_TRACE(endpoint);
        Client::ClientConfiguration configuration = StandIn::StandInClientConfiguration(*standIn);
        configuration.endpointOverride = endpoint;
        LedraClient client(StandIn::StandInCredentials(), configuration);
        const GetCatalogsOutcome outcome = client.GetCatalogs(Model::GetCatalogsRequest().WithRecursive(true));
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::ENDPOINT_RESOLUTION_FAILURE);
        // The same error type could come from another endpoint problem, so the message has to name
        // the clear text as the cause.
        EXPECT_NE(outcome.GetError().GetMessage().find("clear text"), std::string::npos);
    }
    // Nothing listens on port 1 of the loopback address: the call goes out and fails in the transport.
    for (const std::string endpoint : {"http://127.0.0.1:1", "http://[::1]:1", "http://localhost:1"}) {
        // Covers the three ways to write loopback: an IPv4 address, a bracketed IPv6 address and a
        // name.
        SCOPED_TRACE(endpoint);
        Client::ClientConfiguration configuration = StandIn::StandInClientConfiguration(*standIn);
        configuration.endpointOverride = endpoint;
        LedraClient client(StandIn::StandInCredentials(), configuration);
        const GetCatalogsOutcome outcome = client.GetCatalogs(Model::GetCatalogsRequest());
        ASSERT_FALSE(outcome.IsSuccess());
        // The call fails in any event, so what counts is that the error is not the endpoint
        // refusal: the address passed the check and the failure came later.
        EXPECT_NE(outcome.GetError().GetErrorType(), CoreErrors::ENDPOINT_RESOLUTION_FAILURE);
    }
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(LedraClientTest, ABodyThatCannotBePrintedFailsTheCallUnsent) {
    // Stands for a request whose body printing failed. The override takes effect only if the
    // client calls SerializePayload through a reference to the base request.
    class UnprintableRequest : public Model::GetCatalogsRequest {
    public:
        // An empty string is an unambiguous sign of failure, since even a request without members
        // prints as an empty object.
        std::string SerializePayload() const override { return ""; }
    };
    LedraClient client(StandIn::StandInCredentials(), StandIn::StandInClientConfiguration(*standIn));
    // A good answer is waiting, so a request sent by mistake would succeed and fail the assertion
    // below instead of going unnoticed.
    standIn->Script("[" + StandIn::ScriptedAnswer(200, "{}") + "]");
    const GetCatalogsOutcome outcome = client.GetCatalogs(UnprintableRequest());
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::INTERNAL_FAILURE);
    EXPECT_EQ(outcome.GetError().GetMessage(), "The request body could not be serialised");
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(LedraClientTest, AShutDownClientRefusesEveryCall) {
    LedraClient client(StandIn::StandInCredentials(), StandIn::StandInClientConfiguration(*standIn));
    LedraClient::ShutdownSdkClient(&client);
    const GetTablesOutcome refused = client.GetTables(Model::GetTablesRequest());
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetErrorType(), CoreErrors::NOT_INITIALIZED);
    EXPECT_EQ(refused.GetError().GetMessage(), "Client is not initialized or already terminated");
    EXPECT_EQ(RequestCount(), 0u);
}

// SDK shut-down waits only so long for the calls in flight; a call that outlives the wait still resolves,
// signs and retries with the client's collaborators, so they stay until the client itself goes.
TEST_F(LedraClientTest, AShutDownThatStopsWaitingKeepsWhatARunningCallUses) {
    // Held by pointer so that the test decides when the client is destroyed, which has to be after
    // the calling thread has ended.
    auto client =
        std::make_unique<LedraClient>(StandIn::StandInCredentials(), StandIn::StandInClientConfiguration(*standIn));
    standIn->Script(R"([{"status": 200, "body": "{\"TableList\": []}", "headers": {}, "delayMs": 400}])");
    // Filled by the thread and read only after join, which orders the two accesses; no lock is
    // needed.
    std::optional<GetTablesOutcome> outcome;
    std::thread call([&] { outcome.emplace(client->GetTables(Model::GetTablesRequest())); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RequestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(RequestCount(), 1u);

    // The second argument limits the wait, so shutdown returns while the first call is still
    // waiting for its answer.
    LedraClient::ShutdownSdkClient(client.get(), 10);
    // The endpoint provider must outlive the shutdown because the running call may still use it.
    // New calls are refused at the same time, as the next call shows.
    EXPECT_NE(client->accessEndpointProvider(), nullptr);
    const GetTablesOutcome refused = client->GetTables(Model::GetTablesRequest());
    EXPECT_EQ(refused.GetError().GetErrorType(), CoreErrors::NOT_INITIALIZED);

    // The thread uses both the client and the outcome, so it has to finish before either is read
    // or destroyed.
    call.join();
    // Asks only that the call came back with an outcome, not that it succeeded.
    EXPECT_TRUE(outcome.has_value());
    client.reset();
}

// A catalog of GetCatalogs carries its properties nested two deep and its external-access flag as an exact text.
TEST(LedraShapesTest, CatalogReadsItsPropertiesAndItsExternalAccessFlag) {
    const JsonValue answer(R"({"CatalogId": "123:remote/sales", "CatalogProperties": {
        "DataLakeAccessProperties": {"DataLakeAccess": true, "ManagedWorkgroupStatus": "ANY TEXT"},
        "IcebergOptimizationProperties": {"Compaction": {"b": "2", "a": "1"}, "Retention": {}},
        "CustomProperties": {"k": 5}}, "AllowFullTableExternalDataAccess": "False"})");
    const Model::Catalog catalog(answer.View());
    EXPECT_EQ(catalog.GetCatalogId(), "123:remote/sales");
    const Model::CatalogProperties& properties = catalog.GetCatalogProperties();
    EXPECT_TRUE(catalog.CatalogPropertiesHasBeenSet());
    EXPECT_TRUE(properties.GetDataLakeAccessProperties().GetDataLakeAccess());
    EXPECT_EQ(properties.GetDataLakeAccessProperties().GetManagedWorkgroupStatus(), "ANY TEXT");
    EXPECT_FALSE(properties.GetDataLakeAccessProperties().CatalogTypeHasBeenSet());
    EXPECT_EQ(properties.GetIcebergOptimizationProperties().GetCompaction().at("a"), "1");
    // Retention was sent as an empty object and counts as set; OrphanFileDeletion was not sent at
    // all and does not.
    EXPECT_TRUE(properties.GetIcebergOptimizationProperties().RetentionHasBeenSet());
    EXPECT_FALSE(properties.GetIcebergOptimizationProperties().OrphanFileDeletionHasBeenSet());
    // The same rule as for a table's properties: the number 5 leaves the key with an empty text.
    EXPECT_EQ(properties.GetCustomProperties().at("k"), "");
    // The flag is an enumeration over the texts "True" and "False", not a JSON boolean, so it must
    // be compared with an enumerator.
    EXPECT_EQ(catalog.GetAllowFullTableExternalDataAccess(), Model::ExternalDataAccessFlag::False);

    // The parsed document is a temporary that is gone after this statement, so the catalog has to
    // own whatever the later lines read from it.
    const Model::Catalog granted(JsonValue(R"({"AllowFullTableExternalDataAccess": "True"})").View());
    EXPECT_EQ(granted.GetAllowFullTableExternalDataAccess(), Model::ExternalDataAccessFlag::True);
    EXPECT_FALSE(granted.CatalogPropertiesHasBeenSet());
    // Lower-case "true" is a different text and must not be read as granting access.
    const Model::Catalog lower_case(JsonValue(R"({"AllowFullTableExternalDataAccess": "true"})").View());
    EXPECT_NE(lower_case.GetAllowFullTableExternalDataAccess(), Model::ExternalDataAccessFlag::True);
}

// A view of GetTable or GetTables carries its definition (texts per dialect, sub-objects with 64-bit ids and
// statistics) and the table its row-level-security policy, next to the columns the driver reads.
TEST(LedraShapesTest, TableReadsItsViewDefinitionAndRowLevelSecurity) {
    // The large numbers are chosen for their size. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold and would round to 9007199254740992; 4294967296 is 2^32, one more than an
    // unsigned 32-bit integer can hold.
    const JsonValue answer(R"({"Name": "recent", "TableType": "VIRTUAL_VIEW",
        "StorageDescriptor": {"Columns": [{"Name": "id", "Type": "bigint"}]},
        "ViewDefinition": {"IsProtected": true, "Definer": "owner", "ViewVersionId": 9007199254740993,
            "LastRefreshType": "INCREMENTAL", "SubObjects": ["a", "b"], "SubObjectVersionIds": [1, 9007199254740993],
            "SubObjectsStatistics": [{"SourceType": "ICEBERG", "FileCount": 4294967296}],
            "Representations": [{"Dialect": "SPARK", "ViewOriginalText": "SELECT 1", "IsStale": false},
                                {"Dialect": "spark"}],
            "SparkPipelineInfo": {"b": "2", "a": "1"}},
        "IsMaterializedView": false, "RLSProperties": {"DefaultRLSPolicy": "deny"}})");
    const Model::Table table(answer.View());
    EXPECT_EQ(table.GetStorageDescriptor().GetColumns().at(0).GetName(), "id");
    const Model::ViewDefinition& view = table.GetViewDefinition();
    EXPECT_TRUE(table.ViewDefinitionHasBeenSet());
    EXPECT_TRUE(view.GetIsProtected());
    EXPECT_FALSE(view.IsManagedHasBeenSet());
    // Passes only if the id is read as an integer all the way, with no step through floating
    // point. The id list below checks the same for list elements.
    EXPECT_EQ(view.GetViewVersionId(), 9007199254740993);
    EXPECT_EQ(view.GetLastRefreshType(), Model::LastRefreshType::INCREMENTAL);
    EXPECT_EQ(view.GetSubObjects(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(view.GetSubObjectVersionIds(), (std::vector<int64_t>{1, 9007199254740993}));
    ASSERT_EQ(view.GetSubObjectsStatistics().size(), 1u);
    EXPECT_EQ(view.GetSubObjectsStatistics()[0].GetSourceType(), Model::SourceType::ICEBERG);
    EXPECT_EQ(view.GetSubObjectsStatistics()[0].GetFileCount(), 4294967296);
    ASSERT_EQ(view.GetRepresentations().size(), 2u);
    EXPECT_EQ(view.GetRepresentations()[0].GetDialect(), Model::ViewDialect::SPARK);
    EXPECT_EQ(view.GetRepresentations()[0].GetViewOriginalText(), "SELECT 1");
    // IsStale was sent as false, so the flag is what separates "not stale" from "not stated".
    EXPECT_TRUE(view.GetRepresentations()[0].IsStaleHasBeenSet());
    // A dialect in lower case is not the known one, so code that looks for the SPARK
    // representation skips this entry.
    EXPECT_NE(view.GetRepresentations()[1].GetDialect(), Model::ViewDialect::SPARK);
    // "b" was sent first, but the map is ordered by key.
    EXPECT_EQ(view.GetSparkPipelineInfo().begin()->first, "a");
    EXPECT_TRUE(table.IsMaterializedViewHasBeenSet());
    EXPECT_EQ(table.GetRLSProperties().GetDefaultRLSPolicy(), "deny");
}

// The rules every result reads its reply by: the response code first; a key only when present and not null
// (a present, empty list still counts as set); the request id from the response header.
TEST(LedraResultsTest, KeysAreSetOnlyWhenPresentAndNotNull) {
    // One row serves three results: its JSON carries the list keys of tables, databases and
    // catalogs together, so the expected flags and sizes are the same for all three.
    struct Case {
        const char* json;
        bool listSet;
        size_t listed;
        bool tokenSet;
    };
    const Case cases[] = {
        {R"({"TableList": [], "DatabaseList": [], "CatalogList": []})", true, 0, false},
        {R"({"TableList": null, "DatabaseList": null, "CatalogList": null, "NextToken": null})", false, 0, false},
        {R"({})", false, 0, false},
        {R"({"TableList": [{"Name": "a"}], "DatabaseList": [{"Name": "a"}], "CatalogList": [{"CatalogId": "1:a"}],
             "NextToken": "t2"})",
         true, 1, true},
        // A listing's token is read from "NextToken" only.
        {R"({"TableList": [], "DatabaseList": [], "CatalogList": [], "Marker": "t2"})", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The status is 206 rather than 200 so that a result which merely assumed success would
        // fail. The header name is given in lower case here because no transport stands between
        // this reply and the result.
        const VelarinWebServiceResult<JsonValue> reply(JsonValue(c.json), {{"x-vlrn-requestid", "rid-7"}},
                                                       Http::HttpResponseCode::PARTIAL_CONTENT);
        // Each result takes its own list key from the shared reply and ignores the other two.
        const Model::GetTablesResult tables(reply);
        const Model::GetDatabasesResult databases(reply);
        const Model::GetCatalogsResult catalogs(reply);
        EXPECT_EQ(tables.TableListHasBeenSet(), c.listSet);
        EXPECT_EQ(databases.DatabaseListHasBeenSet(), c.listSet);
        EXPECT_EQ(catalogs.CatalogListHasBeenSet(), c.listSet);
        EXPECT_EQ(tables.GetTableList().size(), c.listed);
        EXPECT_EQ(databases.GetDatabaseList().size(), c.listed);
        EXPECT_EQ(catalogs.GetCatalogList().size(), c.listed);
        for (const bool tokenSet : {tables.NextTokenHasBeenSet(), databases.NextTokenHasBeenSet(),
                                    catalogs.NextTokenHasBeenSet()}) {
            EXPECT_EQ(tokenSet, c.tokenSet);
        }
        EXPECT_EQ(tables.GetHttpResponseCode(), Http::HttpResponseCode::PARTIAL_CONTENT);
        EXPECT_EQ(catalogs.GetRequestId(), "rid-7");
        EXPECT_TRUE(databases.RequestIdHasBeenSet());
    }
    // Neither the null table nor the missing header is an error: both members simply stay unset.
    const Model::GetTableResult noTable(VelarinWebServiceResult<JsonValue>(JsonValue(R"({"Table": null})"), {},
                                                                           Http::HttpResponseCode::OK));
    EXPECT_FALSE(noTable.TableHasBeenSet());
    EXPECT_FALSE(noTable.RequestIdHasBeenSet());
}

TEST(LedraEnumerationsTest, IcebergSortTextsMapByExactText) {
    struct Case {
        std::string json;
        Model::IcebergSortDirection direction;
        Model::IcebergNullOrder nullOrder;
    };
    // The wire texts use a hyphen, as in "nulls-first", where the enumerators need an underscore.
    // The last row shows that a number or a null in place of a text gives NOT_SET.
    const Case cases[] = {
        {R"({"Direction": "asc", "NullOrder": "nulls-first"})", Model::IcebergSortDirection::asc,
         Model::IcebergNullOrder::nulls_first},
        {R"({"Direction": "desc", "NullOrder": "nulls-last"})", Model::IcebergSortDirection::desc,
         Model::IcebergNullOrder::nulls_last},
        {R"({"Direction": 1, "NullOrder": null})", Model::IcebergSortDirection::NOT_SET,
         Model::IcebergNullOrder::NOT_SET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Model::IcebergSortField field(JsonValue(c.json).View());
        EXPECT_EQ(field.GetDirection(), c.direction);
        EXPECT_EQ(field.GetNullOrder(), c.nullOrder);
    }
    // Near misses: "ASC" differs in case, and "nulls_last" is the enumerator's spelling rather
    // than the wire text. Neither may match, yet the direction still counts as set because a text
    // was sent.
    const Model::IcebergSortField upper(JsonValue(R"({"Direction": "ASC", "NullOrder": "nulls_last"})").View());
    EXPECT_NE(upper.GetDirection(), Model::IcebergSortDirection::asc);
    EXPECT_NE(upper.GetNullOrder(), Model::IcebergNullOrder::nulls_last);
    EXPECT_TRUE(upper.DirectionHasBeenSet());
}

// Checks the mappers in both directions without any JSON. Some results are compared as plain
// numbers, which pins the enumerator's value as well as its name.
TEST(LedraEnumerationsTest, TextsMapByExactTextAndUnknownTextsKeepTheirOwnValue) {
    EXPECT_EQ(Model::DataFormatMapper::GetDataFormatForName("JSON"), Model::DataFormat::JSON);
    EXPECT_EQ(Model::ConnectionTypeMapper::GetConnectionTypeForName("PIPEDIVE"), Model::ConnectionType::PIPEDIVE);
    EXPECT_EQ(static_cast<int>(Model::ConnectionTypeMapper::GetConnectionTypeForName("PIPEDRIVE")), 83);
    EXPECT_EQ(Model::TableResourceShareTypeMapper::GetNameForTableResourceShareType(
                  Model::TableResourceShareType::FEDERATED),
              "FEDERATED");
    EXPECT_EQ(static_cast<int>(Model::ResourceShareTypeMapper::GetResourceShareTypeForName("FEDERATED")), 3);
    // Enumerator names cannot always equal the wire text: a dot is not allowed in an identifier
    // and int is a keyword. The mapper has to give back "G.1X" and "int", not the C++ spellings.
    EXPECT_EQ(Model::WorkerTypeMapper::GetNameForWorkerType(Model::WorkerType::G_1X), "G.1X");
    EXPECT_EQ(Model::ParamTypeMapper::GetNameForParamType(Model::ParamType::int_), "int");
}

}  // namespace
}  // namespace Zuro::Ledra
