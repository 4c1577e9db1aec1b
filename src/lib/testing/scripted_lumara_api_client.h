/*
 * Declares a query-service client for tests in which a handler can be set for the work group and
 * for the four metadata operations. A test assigns the handlers, passes the client to the code
 * under test, and the matching override calls the handler with the request. The remaining
 * operations are overridden only to make the class concrete, and reaching one of them is an error.
 */
#pragma once

#include "src/lib/service_clients/lumara_api_client.h"

#include <functional>

namespace testing_support {

// A query-service client whose answers the test scripts, one handler per operation; an operation without
// a handler fails the test that reaches it (std::logic_error naming the operation).
class ScriptedLumaraApiClient : public ILumaraApiClient {
public:
    ScriptedLumaraApiClient();
    ~ScriptedLumaraApiClient() override;

    // Handlers start out empty and are public so that a test can assign a lambda directly. A
    // handler's outcome is returned unchanged, so a service error is scripted by returning a
    // failed outcome, and an exception thrown in the handler passes through to the caller.
    std::function<Zuro::Lumara::GetWorkGroupOutcome(const Zuro::Lumara::Model::GetWorkGroupRequest&)> get_work_group;
    std::function<Zuro::Lumara::ListDataCatalogsOutcome(const Zuro::Lumara::Model::ListDataCatalogsRequest&)>
        list_data_catalogs;
    std::function<Zuro::Lumara::ListDatabasesOutcome(const Zuro::Lumara::Model::ListDatabasesRequest&)> list_databases;
    std::function<Zuro::Lumara::ListTableMetadataOutcome(const Zuro::Lumara::Model::ListTableMetadataRequest&)>
        list_table_metadata;
    std::function<Zuro::Lumara::GetTableMetadataOutcome(const Zuro::Lumara::Model::GetTableMetadataRequest&)>
        get_table_metadata;

    // These four call the handler of the same name and throw when it is empty. A paged listing is
    // scripted by letting the handler look at the request and choose the page.
    Zuro::Lumara::ListDataCatalogsOutcome ListDataCatalogs(
        const Zuro::Lumara::Model::ListDataCatalogsRequest& request) override;
    Zuro::Lumara::ListDatabasesOutcome ListDatabases(const Zuro::Lumara::Model::ListDatabasesRequest& request) override;
    Zuro::Lumara::ListTableMetadataOutcome ListTableMetadata(
        const Zuro::Lumara::Model::ListTableMetadataRequest& request) override;
    Zuro::Lumara::GetTableMetadataOutcome GetTableMetadata(
        const Zuro::Lumara::Model::GetTableMetadataRequest& request) override;
    // From here to GetQueryResultsUnparsed there is no handler to set, so these throw
    // std::logic_error whatever the request holds.
    Zuro::Lumara::StartQueryExecutionOutcome StartQueryExecution(
        const Zuro::Lumara::Model::StartQueryExecutionRequest& request) override;
    Zuro::Lumara::GetQueryExecutionOutcome GetQueryExecution(
        const Zuro::Lumara::Model::GetQueryExecutionRequest& request) override;
    Zuro::Lumara::StopQueryExecutionOutcome StopQueryExecution(
        const Zuro::Lumara::Model::StopQueryExecutionRequest& request) override;
    Zuro::Lumara::GetQueryResultsOutcome GetQueryResults(
        const Zuro::Lumara::Model::GetQueryResultsRequest& request) override;
    Zuro::StreamOutcome GetQueryResultsUnparsed(const Zuro::Lumara::Model::GetQueryResultsRequest& request) override;
    // Scriptable, unlike the operations around it: it calls get_work_group.
    Zuro::Lumara::GetWorkGroupOutcome GetWorkGroup(const Zuro::Lumara::Model::GetWorkGroupRequest& request) override;
    Zuro::LumaraStreaming::GetQueryResultsStreamOutcome GetQueryResultsStream(
        const Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest& request) override;
    // Throws like the other result operations; neither the range nor the stop callback is used.
    GetQueryResultStreamResponse GetQueryResultStream(const std::string& query_execution_id,
                                                      std::optional<int64_t> range_start,
                                                      const lumara::stream::RequestStopped& stopped) override;
};

}  // namespace testing_support
