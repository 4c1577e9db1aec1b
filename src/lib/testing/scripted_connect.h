#pragma once

// A connect without a network, for tests: service clients that do nothing, a scripted query service, a
// catalog service the test chooses, a work group that answers from the script, and a dialog that answers
// as told. A connection made with it is
// connected like a real one, so statements can be allocated and executed against scripted services.

#include "src/lib/catalog/catalog_service.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/engine/result_transport.h"
#include "src/lib/odbc_handles/connect_dependencies.h"

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>

class ConnectionSettings;

namespace testing_support {

class ScriptedQueryService;

// A complete connection string for the scripted connect: region, keys and work group.
inline constexpr const char* kScriptedConnectionString =
    "ZuroRegion=us-east-1;UID=AKIDZUROKEY;PWD=example-secret;Workgroup=primary";

// A catalog service whose every listing is one empty page.
class EmptyCatalogService : public ICatalogService {
public:
    PagedResult<CatalogEntry> RetrieveCatalogsPage(const std::string&) override { return {}; }
    PagedResult<std::string> RetrieveSchemasPage(const std::string&, const std::string&) override { return {}; }
    PagedResult<TableWithColumns> RetrieveTablesPage(const std::string&, const std::string&, const std::string&,
                                                     const std::string&, bool, const std::string&) override {
        return {};
    }
    TableWithColumns RetrieveTable(const std::string&, const std::string& schema, const std::string& table) override;
};

// What the scripted connect hands out and what it was asked. Shared between the test and the connection.
struct ConnectScript {
    ConnectScript();
    ~ConnectScript();

    // The catalog service of the next connect; by default one whose listings are empty.
    std::function<std::unique_ptr<ICatalogService>()> make_catalog_service;
    // The query and result service of the last connect, owned by its connection: script its executions here.
    ScriptedQueryService* query_service = nullptr;
    // The work group's answer.
    EngineKind work_group_engine = EngineKind::kTrino;
    ResultStorage work_group_storage = ResultStorage::kManaged;
    // The dialog: its answer, and what it does to the settings before answering.
    SQLRETURN dialog_answer = SQL_ERROR;
    std::function<void(ConnectionSettings&)> dialog_edits;

    int clients_built = 0;
    int work_group_lookups = 0;
    int dialogs_shown = 0;
};

ConnectDependencies MakeScriptedConnectDependencies(std::shared_ptr<ConnectScript> script);

}  // namespace testing_support
