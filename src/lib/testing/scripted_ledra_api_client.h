#pragma once

#include "src/lib/service_clients/ledra_api_client.h"

#include <functional>

namespace testing_support {

// A catalog-service client whose answers the test scripts, one handler per operation; an operation without
// a handler fails the test that reaches it (std::logic_error naming the operation).
class ScriptedLedraApiClient : public ILedraApiClient {
public:
    ScriptedLedraApiClient();
    ~ScriptedLedraApiClient() override;

    std::function<Zuro::Ledra::GetCatalogsOutcome(const Zuro::Ledra::Model::GetCatalogsRequest&)> get_catalogs;
    std::function<Zuro::Ledra::GetDatabasesOutcome(const Zuro::Ledra::Model::GetDatabasesRequest&)> get_databases;
    std::function<Zuro::Ledra::GetTablesOutcome(const Zuro::Ledra::Model::GetTablesRequest&)> get_tables;
    std::function<Zuro::Ledra::GetTableOutcome(const Zuro::Ledra::Model::GetTableRequest&)> get_table;

    Zuro::Ledra::GetCatalogsOutcome GetCatalogs(const Zuro::Ledra::Model::GetCatalogsRequest& request) override;
    Zuro::Ledra::GetDatabasesOutcome GetDatabases(const Zuro::Ledra::Model::GetDatabasesRequest& request) override;
    Zuro::Ledra::GetTablesOutcome GetTables(const Zuro::Ledra::Model::GetTablesRequest& request) override;
    Zuro::Ledra::GetTableOutcome GetTable(const Zuro::Ledra::Model::GetTableRequest& request) override;
};

}  // namespace testing_support
