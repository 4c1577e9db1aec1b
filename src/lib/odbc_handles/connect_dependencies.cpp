#include "src/lib/odbc_handles/connect_dependencies.h"

#include "src/lib/metadata_fetcher/catalog_service.h"
#include "src/lib/metadata_fetcher/unavailable_catalog_service.h"
#include "src/lib/query/lumara_query_service.h"
#include "src/lib/result_set_fetcher/lumara_result_service.h"
#include "src/lib/query/query_service.h"
#include "src/lib/result_set_fetcher/result_service.h"
#include "src/lib/sql_exception.h"
#include "src/lib/win_config/prompt_dialog.h"

#include <mutex>
#include <utility>

ConnectionServices::ConnectionServices() = default;
ConnectionServices::ConnectionServices(ConnectionServices&&) noexcept = default;
ConnectionServices& ConnectionServices::operator=(ConnectionServices&&) noexcept = default;
ConnectionServices::~ConnectionServices() = default;

namespace {

[[noreturn]] void ThrowServiceUnavailable() {
    ThrowSqlException("Unable to connect: the Lumara service clients are not available in this build of the driver",
                      "08001");
}

std::mutex source_mutex;
ConnectDependenciesSource& Source() {
    static ConnectDependenciesSource source = MakeDefaultConnectDependencies;
    return source;
}

}  // namespace

ConnectDependencies MakeDefaultConnectDependencies() {
    ConnectDependencies dependencies;
    dependencies.make_clients = [](ConnectionSettings&) -> ConnectionClients { ThrowServiceUnavailable(); };
    dependencies.make_services = [](ILumaraApiClient& query_client, ILedraApiClient&, ConnectionSettings& settings) {
        ConnectionServices services;
        services.query_service = std::make_unique<LumaraQueryService>(query_client, settings);
        services.result_service = std::make_unique<LumaraResultService>(query_client, settings);
        services.catalog_service = std::make_unique<UnavailableCatalogService>();
        return services;
    };
    dependencies.look_up_work_group = [](ILumaraApiClient&, ConnectionSettings&) -> WorkGroupFacts {
        ThrowServiceUnavailable();
    };
    dependencies.prompt_user = [](SQLHWND window, ConnectionSettings& settings) {
        return HandleDialogWithUser(window, settings);
    };
    return dependencies;
}

void InstallConnectDependenciesSource(ConnectDependenciesSource source) {
    std::lock_guard<std::mutex> lock(source_mutex);
    Source() = std::move(source);
}

ConnectDependencies CurrentConnectDependencies() {
    std::lock_guard<std::mutex> lock(source_mutex);
    return Source()();
}
