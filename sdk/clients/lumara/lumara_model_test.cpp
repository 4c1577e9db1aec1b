/*
 * Pins down how model types read JSON replies: what counts as set, what a wrong type turns into,
 * how numbers are cut or limited, and how lists and maps keep their shape. Most tests parse a
 * literal document straight into a model type; a few wrap it in a service reply to reach the
 * result types. The enumeration tests depend on the SDK's state, so one group runs between InitAPI
 * and ShutdownAPI and another with the SDK not started.
 */
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace Zuro::Lumara::Model;
using Zuro::Utils::Json::JsonValue;
using Zuro::Utils::Json::JsonView;
using ServiceResult = Zuro::VelarinWebServiceResult<JsonValue>;

// Wraps a body in a reply with status OK, so that a result type can be built without a client or a
// server.
ServiceResult Reply(const std::string& body, Zuro::Http::HeaderValueCollection headers = {}) {
    return ServiceResult(JsonValue(body), std::move(headers), Zuro::Http::HttpResponseCode::OK);
}

TEST(LumaraModelTest, NullAndWrongTypesFollowTheReadingRules) {
    // A null counts as absent, but a value of the wrong type counts as set and reads as empty:
    // Query given as 7 becomes "". In a list such an element keeps its place, so ["a", 1] becomes
    // {"a", ""}.
    const JsonValue json(R"({"QueryExecutionId": null, "Query": 7, "WorkGroup": "wg", "ExecutionParameters": ["a", 1],
        "Status": {"State": "RUNNING", "SubmissionDateTime": "yesterday", "CompletionDateTime": -1.2349,
                   "LumaraError": {}},
        "Statistics": {"DataScannedInBytes": 9223372036854775807, "DpuCount": 0.5,
                       "TotalExecutionTimeInMillis": 1e30, "QueryQueueTimeInMillis": 3000000000}})");
    const QueryExecution execution(json.View());
    EXPECT_FALSE(execution.QueryExecutionIdHasBeenSet());
    EXPECT_TRUE(execution.QueryHasBeenSet());
    EXPECT_EQ(execution.GetQuery(), "");
    EXPECT_EQ(execution.GetWorkGroup(), "wg");
    EXPECT_EQ(execution.GetExecutionParameters(), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(execution.GetStatus().GetState(), QueryExecutionState::RUNNING);
    // A time given as unreadable text is still marked as set and reads as 0 milliseconds, so the
    // flag alone does not vouch for the value.
    EXPECT_TRUE(execution.GetStatus().SubmissionDateTimeHasBeenSet());
    EXPECT_EQ(execution.GetStatus().GetSubmissionDateTime().Millis(), 0);
    // -1.2349 seconds is -1234.9 milliseconds, cut towards zero to -1234; rounding down would give
    // -1235.
    EXPECT_EQ(execution.GetStatus().GetCompletionDateTime().Millis(), -1234);
    // An empty object sets the member, and the fields inside it then read as their defaults.
    EXPECT_TRUE(execution.GetStatus().LumaraErrorHasBeenSet());
    EXPECT_EQ(execution.GetStatus().GetLumaraError().GetErrorType(), 0);
    // The largest 64-bit value must come through exactly. A double cannot hold it, having 53 bits
    // of precision, so integers must not be read by way of one.
    EXPECT_EQ(execution.GetStatistics().GetDataScannedInBytes(), INT64_MAX);
    EXPECT_EQ(execution.GetStatistics().GetDpuCount(), 0.5);
    // 1e30 is far beyond the 64-bit range and is held at the maximum instead of wrapping.
    EXPECT_EQ(execution.GetStatistics().GetTotalExecutionTimeInMillis(), INT64_MAX);
    // 3000000000 is above 2147483647, so a 32-bit step anywhere in the reading would spoil it.
    EXPECT_EQ(execution.GetStatistics().GetQueryQueueTimeInMillis(), 3000000000LL);
    EXPECT_FALSE(execution.ResultConfigurationHasBeenSet());
}

TEST(LumaraModelTest, TimestampsKeepWholeMilliseconds) {
    const JsonValue json(R"({"SubmissionDateTime": 1.2349, "CompletionDateTime": 1.5})");
    const QueryExecutionStatus status(json.View());
    // 1.2349 seconds is 1234.9 milliseconds; the fraction is dropped, where rounding would give
    // 1235.
    EXPECT_EQ(status.GetSubmissionDateTime().Millis(), 1234);
    EXPECT_EQ(status.GetCompletionDateTime().Millis(), 1500);
    EXPECT_TRUE(status.GetCompletionDateTime().WasParseSuccessful());
}

TEST(LumaraModelTest, ResultSetShapesTakePascalCaseFirstAndCamelCaseOtherwise) {
    struct Case {
        const char* json;
        std::vector<std::string> cells;
        std::vector<bool> flags;
    };
    // In the first case an empty text counts as set but {} does not, which gives the flags true,
    // true, false. In the second, an empty "Data" still wins over a filled "data", so there are no
    // cells. In the third, "VarCharValue" wins over "varCharValue" within one object, and
    // "VARCHARVALUE" matches neither spelling.
    const Case cases[] = {
        {R"({"data": [{"varCharValue": "a"}, {"varCharValue": ""}, {}]})", {"a", "", ""}, {true, true, false}},
        {R"({"Data": [], "data": [{"varCharValue": "x"}]})", {}, {}},
        {R"({"Data": [{"VarCharValue": "p", "varCharValue": "c"}, {"VARCHARVALUE": "no"}]})", {"p", ""}, {true, false}},
    };
    for (const Case& c : cases) {
        // The JsonValue is a temporary that ends with this statement, so what is read from the row
        // afterwards must not depend on the document.
        const Row row(JsonValue(c.json).View());
        // A wrong size has to stop the test here, because the loop indexes the row by the expected
        // count.
        ASSERT_EQ(row.GetData().size(), c.cells.size()) << c.json;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(row.GetData()[i].GetVarCharValue(), c.cells[i]) << c.json;
            EXPECT_EQ(row.GetData()[i].VarCharValueHasBeenSet(), c.flags[i]) << c.json;
        }
    }
    // The spelling is chosen key by key: "Name" and "type" are both found in the same object.
    const ColumnInfo column(JsonValue(R"({"Name": "n", "type": "varchar", "nullable": "NULLABLE"})").View());
    EXPECT_EQ(column.GetName(), "n");
    EXPECT_EQ(column.GetType(), "varchar");
    EXPECT_EQ(column.GetNullable(), ColumnNullable::NULLABLE);
    EXPECT_TRUE(column.NameHasBeenSet() && column.TypeHasBeenSet() && column.NullableHasBeenSet());
    EXPECT_FALSE(column.LabelHasBeenSet());

    // The paged reply itself has no camelCase form.
    const ResultSet resultSet(JsonValue(R"({"resultSetMetadata": {"ColumnInfo": [{"Name": "x"}]}})").View());
    EXPECT_FALSE(resultSet.ResultSetMetadataHasBeenSet());
}

TEST(LumaraModelTest, ParsingAgainAppendsToListsAndKeepsAbsentMembers) {
    const JsonValue first(R"({"ResultSet": {"Rows": [{"Data": [{"VarCharValue": "1"}]}]}, "NextToken": "t"})");
    const JsonValue second(R"({"ResultSet": {"Rows": [{"Data": [{"VarCharValue": "2"}]}]}})");
    GetQueryResultsResult result(Reply(first.View().WriteCompact()));
    // Assigning a reply parses it onto the existing object instead of starting afresh. The rows
    // become "1" and then "2", and the token "t" stays because the second reply has none. A result
    // reused across pages therefore gathers rows, and its token may stem from an earlier page.
    result = Reply(second.View().WriteCompact());
    ASSERT_EQ(result.GetResultSet().GetRows().size(), 2u);
    EXPECT_EQ(result.GetResultSet().GetRows()[1].GetData()[0].GetVarCharValue(), "2");
    EXPECT_EQ(result.GetNextToken(), "t");
    EXPECT_FALSE(result.UpdateCountHasBeenSet());
}

TEST(LumaraModelTest, ResultsReadResponseCodeAndRequestIdWhateverTheBody) {
    // The first two bodies are valid JSON but not objects, so there are no members to look up; the
    // headers and the status must be read all the same.
    for (const char* body : {"[1, 2]", "\"text\"", "{}"}) {
        const ServiceResult reply(JsonValue(body), {{"x-vlrn-requestid", "rid-1"}},
                                  Zuro::Http::HttpResponseCode::PARTIAL_CONTENT);
        const GetQueryExecutionResult result(reply);
        EXPECT_FALSE(result.QueryExecutionHasBeenSet()) << body;
        // Getters of unset members return default objects, so a chain like this one can be
        // followed without checking each flag.
        EXPECT_EQ(result.GetQueryExecution().GetStatus().GetState(), QueryExecutionState::NOT_SET) << body;
        EXPECT_EQ(result.GetRequestId(), "rid-1") << body;
        EXPECT_EQ(result.GetHttpResponseCode(), Zuro::Http::HttpResponseCode::PARTIAL_CONTENT) << body;
    }
    // A reply without payload keys never looks at the body.
    const StopQueryExecutionResult stopped(Reply(R"({"QueryExecutionId": "q"})"));
    EXPECT_FALSE(stopped.RequestIdHasBeenSet());
    EXPECT_EQ(stopped.GetHttpResponseCode(), Zuro::Http::HttpResponseCode::OK);
}

TEST(LumaraModelTest, MapsAndNestedListsKeepTheirShape) {
    const JsonValue json(R"({"Configuration": {
        "ManagedQueryResultsConfiguration": {"Enabled": true},
        "EngineVersion": {"SelectedEngineVersion": "AUTO", "EffectiveEngineVersion": "Lumara engine version 3"},
        "BytesScannedCutoffPerQuery": 10000000000,
        "EngineConfiguration": {"CoordinatorDpuSize": 2, "SparkProperties": {"k": true}},
        "MonitoringConfiguration": {"SkellinLoggingConfiguration": {"LogTypes": {"a": ["x", "y"], "b": []}}},
        "SystemTableStatuses": []}, "State": "DISABLED"})");
    const WorkGroup workGroup(json.View());
    const WorkGroupConfiguration& configuration = workGroup.GetConfiguration();
    EXPECT_TRUE(configuration.GetManagedQueryResultsConfiguration().GetEnabled());
    EXPECT_EQ(configuration.GetEngineVersion().GetEffectiveEngineVersion(), "Lumara engine version 3");
    EXPECT_EQ(configuration.GetBytesScannedCutoffPerQuery(), 10000000000LL);
    // A map of strings keeps the key of a value that is not a string and reads the value as "", as
    // it does with the number under "b" further down.
    EXPECT_EQ(configuration.GetEngineConfiguration().GetSparkProperties().at("k"), "");
    const auto& logTypes = configuration.GetMonitoringConfiguration().GetSkellinLoggingConfiguration().GetLogTypes();
    EXPECT_EQ(logTypes.at("a"), (std::vector<std::string>{"x", "y"}));
    // An empty list keeps its key in the map; at() would throw if the key had been dropped.
    EXPECT_TRUE(logTypes.at("b").empty());
    EXPECT_TRUE(configuration.SystemTableStatusesHasBeenSet());
    EXPECT_EQ(workGroup.GetState(), WorkGroupState::DISABLED);

    const TableMetadata table(JsonValue(R"({"Columns": [{"Name": "c1"}], "PartitionKeys": [],
        "Parameters": {"a": "1", "b": 2}})")
                                  .View());
    EXPECT_TRUE(table.PartitionKeysHasBeenSet());
    EXPECT_EQ(table.GetParameters().at("a"), "1");
    EXPECT_EQ(table.GetParameters().at("b"), "");
    // A list given as an object has its members' values as elements; a scalar has none.
    const TableMetadata keyed(JsonValue(R"({"Columns": {"first": {"Name": "c1"}}})").View());
    ASSERT_EQ(keyed.GetColumns().size(), 1u);
    EXPECT_EQ(keyed.GetColumns()[0].GetName(), "c1");
    const TableMetadata bare(JsonValue(R"({"Columns": "not a list"})").View());
    // The flag says that the key was present, not that its value was a usable list.
    EXPECT_TRUE(bare.ColumnsHasBeenSet());
    EXPECT_TRUE(bare.GetColumns().empty());
}

// Enumeration texts go through the overflow container, which exists only while the SDK is started.
class LumaraEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override { Zuro::InitAPI(options); }
    void TearDown() override { Zuro::ShutdownAPI(options); }
    Zuro::InitApiOptions options;
};

TEST_F(LumaraEnumerationTest, NamesMapBothWaysAndUnknownTextsKeepTheirOwnValues) {
    EXPECT_EQ(QueryExecutionStateMapper::GetQueryExecutionStateForName("CANCELLED"), QueryExecutionState::CANCELLED);
    EXPECT_EQ(ConnectionTypeMapper::GetConnectionTypeForName("DB2AS400"), ConnectionType::DB2AS400);
    EXPECT_EQ(DataCatalogTypeMapper::GetNameForDataCatalogType(DataCatalogType::HIVE), "HIVE");
    EXPECT_EQ(QueryExecutionStateMapper::GetNameForQueryExecutionState(QueryExecutionState::NOT_SET), "");

    // "QUEUF%" has the hash of "QUEUED": it must not read as that state.
    for (const char* text : {"succeeded", "CANCELED", "QUEUF%"}) {
        const QueryExecutionState value = QueryExecutionStateMapper::GetQueryExecutionStateForName(text);
        const int32_t number = static_cast<int32_t>(value);
        // Numbers 0 to 5 are kept for the enumeration's own values, so an unknown text must land
        // outside them; mapping its number back then returns the text.
        EXPECT_TRUE(number < 0 || number > 5) << text << " reads as " << number;
        EXPECT_EQ(QueryExecutionStateMapper::GetNameForQueryExecutionState(value), text);
    }
    // The same text keeps its value; another enumeration knows nothing of it.
    const auto canceled = QueryExecutionStateMapper::GetQueryExecutionStateForName("CANCELED");
    EXPECT_EQ(QueryExecutionStateMapper::GetQueryExecutionStateForName("CANCELED"), canceled);
    EXPECT_EQ(SessionStateMapper::GetNameForSessionState(static_cast<SessionState>(canceled)), "");
    // Two texts that share a hash get two values.
    const auto aa = WorkGroupStateMapper::GetWorkGroupStateForName("Aa");
    const auto bb = WorkGroupStateMapper::GetWorkGroupStateForName("BB");
    EXPECT_NE(aa, bb);
    EXPECT_EQ(WorkGroupStateMapper::GetNameForWorkGroupState(aa), "Aa");
    EXPECT_EQ(WorkGroupStateMapper::GetNameForWorkGroupState(bb), "BB");
    // "ALL" is a table-key scope, not a system table.
    EXPECT_EQ(TableNameScopeMapper::GetTableNameScopeForName("ALL"), TableNameScope::ALL);
    EXPECT_NE(static_cast<int32_t>(SystemTableNameMapper::GetSystemTableNameForName("ALL")), 1);
}

// This is a plain TEST without the fixture, so the SDK is not started and an unknown text has
// nowhere to be kept. Names the enumeration knows, such as "FAILED", do not need the SDK.
TEST(LumaraEnumerationWithoutSdkTest, UnknownTextsReadAsNotSet) {
    EXPECT_EQ(QueryExecutionStateMapper::GetQueryExecutionStateForName("CANCELED"), QueryExecutionState::NOT_SET);
    EXPECT_EQ(QueryExecutionStateMapper::GetNameForQueryExecutionState(static_cast<QueryExecutionState>(77)), "");
    EXPECT_EQ(QueryExecutionStateMapper::GetQueryExecutionStateForName("FAILED"), QueryExecutionState::FAILED);
}

}  // namespace
