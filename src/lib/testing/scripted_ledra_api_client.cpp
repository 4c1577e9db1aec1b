/*
 * Passes each catalog-service operation to the handler the test has set for it and returns the
 * handler's outcome. All four operations go through one helper, which also reports an operation
 * that has no handler.
 */
#include "src/lib/testing/scripted_ledra_api_client.h"

#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"

#include <stdexcept>
#include <string>

namespace testing_support {

namespace {

// The check comes before the call because an empty std::function would throw
// std::bad_function_call, which does not say which operation was reached. The return type is
// deduced, so one template serves the different outcome types.
template <typename Handler, typename Request>
auto Answer(const Handler& handler, const Request& request, const char* operation) {
    if (!handler) throw std::logic_error(std::string("the test scripted no answer for ") + operation);
    return handler(request);
}

}  // namespace

ScriptedLedraApiClient::ScriptedLedraApiClient() = default;
ScriptedLedraApiClient::~ScriptedLedraApiClient() = default;

Zuro::Ledra::GetCatalogsOutcome ScriptedLedraApiClient::GetCatalogs(
    const Zuro::Ledra::Model::GetCatalogsRequest& request) {
    return Answer(get_catalogs, request, "GetCatalogs");
}

Zuro::Ledra::GetDatabasesOutcome ScriptedLedraApiClient::GetDatabases(
    const Zuro::Ledra::Model::GetDatabasesRequest& request) {
    return Answer(get_databases, request, "GetDatabases");
}

Zuro::Ledra::GetTablesOutcome ScriptedLedraApiClient::GetTables(const Zuro::Ledra::Model::GetTablesRequest& request) {
    return Answer(get_tables, request, "GetTables");
}

Zuro::Ledra::GetTableOutcome ScriptedLedraApiClient::GetTable(const Zuro::Ledra::Model::GetTableRequest& request) {
    return Answer(get_table, request, "GetTable");
}

}  // namespace testing_support
