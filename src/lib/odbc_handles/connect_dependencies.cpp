/*
 * Supplies what a connect needs from outside: service clients, the services built on them, the
 * workgroup lookup and the user prompt. CurrentConnectDependencies asks the installed source for a
 * set of these functions, and the default source wires in the real implementations. The source and
 * the prompt are process-wide and can be replaced at run time, each under its own mutex.
 */
#include "src/lib/odbc_handles/connect_dependencies.h"

#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/credentials_provider_factory.h"
#include "src/lib/catalog/catalog_service.h"
#include "src/lib/catalog/lumara_catalog_service.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/result_transport.h"
#include "src/lib/query/lumara_query_service.h"
#include "src/lib/query/query_service.h"
#include "src/lib/service_clients/work_group_configuration.h"
#include "src/lib/service_clients/zuro_ledra_api_client.h"
#include "src/lib/service_clients/zuro_lumara_api_client.h"
#include "src/lib/transports/lumara_result_service.h"
#include "src/lib/transports/result_service.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Defaulted here, where the service headers are included, because destroying or replacing the
// owned services needs their complete types.
ConnectionServices::ConnectionServices() = default;
ConnectionServices::ConnectionServices(ConnectionServices&&) noexcept = default;
ConnectionServices& ConnectionServices::operator=(ConnectionServices&&) noexcept = default;
ConnectionServices::~ConnectionServices() = default;

namespace {

ConnectionClients MakeServiceClients(ConnectionSettings& settings) {
    ConnectionClients clients;
    // Built first, since both clients below are given this same provider.
    clients.credentials_provider = BuildCredentialProvider(settings);
    clients.query_client = std::make_unique<ZuroLumaraApiClient>(settings, clients.credentials_provider);
    clients.catalog_client = std::make_unique<ZuroLedraApiClient>(settings, clients.credentials_provider);
    return clients;
}

WorkGroupFacts LookUpWorkGroup(ILumaraApiClient& client, ConnectionSettings& settings) {
    const std::string name = settings.GetAsString("Workgroup");
    // Like every request of the connect, this one ends at the login time-out, its own time-out and retries aside.
    const lumara::service_clients::WorkGroupConfiguration facts =
        EndingAtLoginTimeout("the request for the configuration of workgroup '" + name + "'", [&] {
            return lumara::service_clients::FetchWorkGroupConfiguration(client, name);
        });
    return {facts.engine_version, facts.storage};
}

// Guards the prompt that InstalledPrompt returns; take it before calling that function.
std::mutex prompt_mutex;
ConnectPrompt& InstalledPrompt() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& prompt = *new ConnectPrompt();
    return prompt;
}

SQLRETURN PromptThroughInstalledDialog(SQLHWND window, ConnectionSettings& settings) {
    ConnectPrompt prompt;
    {
        // Only the copy is made under the lock. The dialog may stay open for as long as the user
        // likes, and holding the mutex meanwhile would block InstallConnectPrompt and other
        // connects that prompt.
        std::lock_guard<std::mutex> lock(prompt_mutex);
        prompt = InstalledPrompt();
    }
    // Until a prompt is installed the default one is empty, and the connect ends here with IM008.
    if (!prompt) ThrowSqlException("Dialog failed: this build of the driver has no dialog to prompt with.", "IM008");
    return prompt(window, settings);
}

std::mutex source_mutex;
ConnectDependenciesSource& Source() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& source = *new ConnectDependenciesSource(MakeDefaultConnectDependencies);
    return source;
}

}  // namespace

ConnectDependencies MakeDefaultConnectDependencies() {
    ConnectDependencies dependencies;
    dependencies.make_clients = MakeServiceClients;
    dependencies.make_services = [](ILumaraApiClient& query_client, ILedraApiClient& catalog_client,
                                    ConnectionSettings& settings) {
        ConnectionServices services;
        services.query_service = std::make_unique<LumaraQueryService>(query_client, settings);
        services.result_service = std::make_unique<LumaraResultService>(query_client, settings);
        // Comes last because it is given references to the two services above. Returning
        // `services` moves the owning pointers and not the objects, so those references stay
        // valid.
        services.catalog_service = std::make_unique<LumaraCatalogService>(
            query_client, settings, *services.query_service, *services.result_service, &catalog_client);
        return services;
    };
    dependencies.look_up_work_group = LookUpWorkGroup;
    dependencies.prompt_user = PromptThroughInstalledDialog;
    return dependencies;
}

void InstallConnectPrompt(ConnectPrompt prompt) {
    std::lock_guard<std::mutex> lock(prompt_mutex);
    InstalledPrompt() = std::move(prompt);
}

void InstallConnectDependenciesSource(ConnectDependenciesSource source) {
    std::lock_guard<std::mutex> lock(source_mutex);
    Source() = std::move(source);
}

ConnectDependencies CurrentConnectDependencies() {
    // Unlike the prompt, the source runs with the lock held. It must not call this function or
    // InstallConnectDependenciesSource, as a std::mutex can't be taken twice by one thread.
    std::lock_guard<std::mutex> lock(source_mutex);
    return Source()();
}
