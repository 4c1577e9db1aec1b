/*
 * Builds the four callbacks a connect needs, so that it completes without a network. Clients come
 * first, and the services ignore them: one ScriptedQueryService stands behind both the query and
 * the result service. The callbacks share one ConnectScript with the test, which reads its
 * counters and reaches the query service through it. A query-service client operation throws, so a
 * driver path that goes around the scripted services shows up as an error.
 */
#include "src/lib/testing/scripted_connect.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/query_service.h"
#include "src/lib/service_clients/connection_clients.h"
#include "src/lib/testing/scripted_ledra_api_client.h"
#include "src/lib/testing/scripted_query_service.h"
#include "src/lib/transports/result_service.h"

#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/clients/lumara/lumara_streaming_model.h"

#include <string>
#include <utility>

namespace testing_support {

namespace {

// A scripted connect runs its queries through the scripted service: the query-service client is never called.
class InertLumaraApiClient : public ILumaraApiClient {
public:
// Each use expands to one override that throws HY000, which keeps the class concrete without a
// hand-written body per operation. The name of the operation is not in the message.
#define INERT(Outcome, Name, Request)                                                        \
    Outcome Name(const Request&) override {                                                  \
        ThrowSqlException("The scripted connect calls no query-service operation", "HY000"); \
    }
    INERT(Zuro::Lumara::ListDataCatalogsOutcome, ListDataCatalogs, Zuro::Lumara::Model::ListDataCatalogsRequest)
    INERT(Zuro::Lumara::ListDatabasesOutcome, ListDatabases, Zuro::Lumara::Model::ListDatabasesRequest)
    INERT(Zuro::Lumara::ListTableMetadataOutcome, ListTableMetadata, Zuro::Lumara::Model::ListTableMetadataRequest)
    INERT(Zuro::Lumara::GetTableMetadataOutcome, GetTableMetadata, Zuro::Lumara::Model::GetTableMetadataRequest)
    INERT(Zuro::Lumara::StartQueryExecutionOutcome, StartQueryExecution,
          Zuro::Lumara::Model::StartQueryExecutionRequest)
    INERT(Zuro::Lumara::GetQueryExecutionOutcome, GetQueryExecution, Zuro::Lumara::Model::GetQueryExecutionRequest)
    INERT(Zuro::Lumara::StopQueryExecutionOutcome, StopQueryExecution, Zuro::Lumara::Model::StopQueryExecutionRequest)
    INERT(Zuro::Lumara::GetQueryResultsOutcome, GetQueryResults, Zuro::Lumara::Model::GetQueryResultsRequest)
    INERT(Zuro::StreamOutcome, GetQueryResultsUnparsed, Zuro::Lumara::Model::GetQueryResultsRequest)
    INERT(Zuro::Lumara::GetWorkGroupOutcome, GetWorkGroup, Zuro::Lumara::Model::GetWorkGroupRequest)
    INERT(Zuro::LumaraStreaming::GetQueryResultsStreamOutcome, GetQueryResultsStream,
          Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest)
#undef INERT
    GetQueryResultStreamResponse GetQueryResultStream(const std::string&, std::optional<int64_t>,
                                                      const lumara::stream::RequestStopped&) override {
        // Written out by hand because INERT only shapes operations that take a single request.
        ThrowSqlException("The scripted connect calls no query-service operation", "HY000");
    }
};

// The connection owns its query and result services apart; the scripted service is both, so the connection
// owns it as its result service (where the result transports look for it) and runs queries through this.
class ForwardingQueryService : public IQueryService {
public:
    // Takes the target by reference and does not own it: the scripted service must still exist
    // whenever ExecuteQuery is called.
    explicit ForwardingQueryService(ScriptedQueryService& target) : target_(target) {}
    void ExecuteQuery(QueryContext& query) override { target_.ExecuteQuery(query); }

private:
    ScriptedQueryService& target_;
};

}  // namespace

// Listings of this service are empty pages, but a single table has no empty form to return, so the
// lookup fails with HY000. The catalog is left out of the message.
TableWithColumns EmptyCatalogService::RetrieveTable(const std::string&, const std::string& schema,
                                                    const std::string& table) {
    ThrowSqlException("Table " + schema + "." + table + " not found", "HY000");
}

// Set here so that make_services can call make_catalog_service without checking it; a test that
// replaces it must supply a callable that returns a service.
ConnectScript::ConnectScript() : make_catalog_service([] { return std::make_unique<EmptyCatalogService>(); }) {}

ConnectScript::~ConnectScript() = default;

// The callbacks hold the script by shared_ptr, so it lives as long as the dependencies do, even
// when the test has dropped its own pointer. They read the script when they run, not when they are
// made: changing work_group_engine or dialog_answer after this call still affects the next
// connect.
ConnectDependencies MakeScriptedConnectDependencies(std::shared_ptr<ConnectScript> script) {
    ConnectDependencies dependencies;
    dependencies.make_clients = [script](ConnectionSettings&) {
        ++script->clients_built;
        ConnectionClients clients;
        clients.query_client = std::make_unique<InertLumaraApiClient>();
        // The catalog service knows no sub-catalogs; its other operations are never reached.
        auto catalog_client = std::make_unique<ScriptedLedraApiClient>();
        // An empty but successful result. Without this handler the scripted client would throw
        // std::logic_error as soon as the connect asks for catalogs.
        catalog_client->get_catalogs = [](const Zuro::Ledra::Model::GetCatalogsRequest&) {
            return Zuro::Ledra::GetCatalogsOutcome(Zuro::Ledra::Model::GetCatalogsResult());
        };
        clients.catalog_client = std::move(catalog_client);
        return clients;
    };
    dependencies.make_services = [script](ILumaraApiClient&, ILedraApiClient&, ConnectionSettings&) {
        // The result transports must lead to the scripted service before a statement opens a
        // result. Repeated connects may call this freely, because the installation happens once.
        InstallScriptedResultTransports();
        auto scripted = std::make_unique<ScriptedQueryService>();
        // Taken before the unique_ptr is moved away below. The object itself stays at the same
        // address, so this raw pointer and the reference in the forwarding service remain valid
        // while the connection keeps its result service. A second connect overwrites the pointer
        // with its own service.
        script->query_service = scripted.get();
        ConnectionServices services;
        services.query_service = std::make_unique<ForwardingQueryService>(*scripted);
        services.result_service = std::move(scripted);
        // Called once per connect, so each connection gets whatever the test's factory returns at
        // that moment.
        services.catalog_service = script->make_catalog_service();
        return services;
    };
    dependencies.look_up_work_group = [script](ILumaraApiClient&, ConnectionSettings&) {
        ++script->work_group_lookups;
        // The script holds the engine as an enum while the facts carry a name, so the name is
        // taken from the engine's profile.
        return WorkGroupFacts{std::string(SelectEngineProfile(script->work_group_engine).name),
                              script->work_group_storage};
    };
    dependencies.prompt_user = [script](SQLHWND, ConnectionSettings& settings) {
        ++script->dialogs_shown;
        // The edits are applied whatever the answer is, so a test can also combine changed
        // settings with a cancelled or failed dialog. The edits are optional; an empty function is
        // skipped.
        if (script->dialog_edits) script->dialog_edits(settings);
        return script->dialog_answer;
    };
    return dependencies;
}

}  // namespace testing_support
