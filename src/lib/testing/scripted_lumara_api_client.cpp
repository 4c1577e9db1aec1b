/*
 * Answers query-service calls for tests of code that reads metadata or the work group. Those
 * operations forward the request to a handler set by the test, and throw std::logic_error when it
 * is empty. The operations that start, watch or stop a query or read its results have no handler
 * and throw on every call; executions are scripted through ScriptedQueryService instead.
 */
#include "src/lib/testing/scripted_lumara_api_client.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/clients/lumara/lumara_streaming_model.h"

#include <stdexcept>
#include <string>

namespace testing_support {

namespace {

// Marked noreturn so that the overrides below which only throw can end without a return statement.
// The operation's name goes into the message, which tells the reader of a failed test which
// handler to set.
[[noreturn]] void ThrowUnscripted(const char* operation) {
    throw std::logic_error(std::string("the test scripted no answer for ") + operation);
}

}  // namespace

// Defaulted here and not in the header, so the handler members are created and destroyed where the
// SDK headers are included.
ScriptedLumaraApiClient::ScriptedLumaraApiClient() = default;
ScriptedLumaraApiClient::~ScriptedLumaraApiClient() = default;

Zuro::Lumara::ListDataCatalogsOutcome ScriptedLumaraApiClient::ListDataCatalogs(
    const Zuro::Lumara::Model::ListDataCatalogsRequest& request) {
    // The handler is looked up on each call, so a test may set or replace it between calls. The
    // same pattern repeats in the other metadata operations.
    if (!list_data_catalogs) ThrowUnscripted("ListDataCatalogs");
    return list_data_catalogs(request);
}

Zuro::Lumara::ListDatabasesOutcome ScriptedLumaraApiClient::ListDatabases(
    const Zuro::Lumara::Model::ListDatabasesRequest& request) {
    if (!list_databases) ThrowUnscripted("ListDatabases");
    return list_databases(request);
}

Zuro::Lumara::ListTableMetadataOutcome ScriptedLumaraApiClient::ListTableMetadata(
    const Zuro::Lumara::Model::ListTableMetadataRequest& request) {
    if (!list_table_metadata) ThrowUnscripted("ListTableMetadata");
    return list_table_metadata(request);
}

Zuro::Lumara::GetTableMetadataOutcome ScriptedLumaraApiClient::GetTableMetadata(
    const Zuro::Lumara::Model::GetTableMetadataRequest& request) {
    if (!get_table_metadata) ThrowUnscripted("GetTableMetadata");
    return get_table_metadata(request);
}

// The request is unnamed because nothing reads it: a test that needs an execution to start cannot
// get one from this client.
Zuro::Lumara::StartQueryExecutionOutcome ScriptedLumaraApiClient::StartQueryExecution(
    const Zuro::Lumara::Model::StartQueryExecutionRequest&) {
    ThrowUnscripted("StartQueryExecution");
}

Zuro::Lumara::GetQueryExecutionOutcome ScriptedLumaraApiClient::GetQueryExecution(
    const Zuro::Lumara::Model::GetQueryExecutionRequest&) {
    ThrowUnscripted("GetQueryExecution");
}

Zuro::Lumara::StopQueryExecutionOutcome ScriptedLumaraApiClient::StopQueryExecution(
    const Zuro::Lumara::Model::StopQueryExecutionRequest&) {
    ThrowUnscripted("StopQueryExecution");
}

Zuro::Lumara::GetQueryResultsOutcome ScriptedLumaraApiClient::GetQueryResults(
    const Zuro::Lumara::Model::GetQueryResultsRequest&) {
    ThrowUnscripted("GetQueryResults");
}

Zuro::StreamOutcome ScriptedLumaraApiClient::GetQueryResultsUnparsed(const Zuro::Lumara::Model::GetQueryResultsRequest&) {
    ThrowUnscripted("GetQueryResults");
}

Zuro::Lumara::GetWorkGroupOutcome ScriptedLumaraApiClient::GetWorkGroup(
    const Zuro::Lumara::Model::GetWorkGroupRequest& request) {
    // The work group is the one operation outside the metadata group that can be scripted here.
    if (!get_work_group) ThrowUnscripted("GetWorkGroup");
    return get_work_group(request);
}

Zuro::LumaraStreaming::GetQueryResultsStreamOutcome ScriptedLumaraApiClient::GetQueryResultsStream(
    const Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest&) {
    ThrowUnscripted("GetQueryResultsStream");
}

// Takes its arguments apart instead of in a request object, and throws before looking at the range
// or the stop callback.
GetQueryResultStreamResponse ScriptedLumaraApiClient::GetQueryResultStream(const std::string&, std::optional<int64_t>,
                                                                           const lumara::stream::RequestStopped&) {
    ThrowUnscripted("GetQueryResultStream");
}

}  // namespace testing_support
