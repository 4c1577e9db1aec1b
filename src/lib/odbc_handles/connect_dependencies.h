#pragma once

#include "src/lib/engine/work_group_facts.h"
#include "src/lib/service_clients/connection_clients.h"

#include <sql.h>

#include <cstdint>
#include <functional>
#include <memory>

class ConnectionSettings;
class ICatalogService;
class IQueryService;
class IResultService;

// The services a connection builds over its clients; its statements run their queries and catalog
// functions through them.
struct ConnectionServices {
    ConnectionServices();
    ConnectionServices(ConnectionServices&&) noexcept;
    ConnectionServices& operator=(ConnectionServices&&) noexcept;
    ~ConnectionServices();

    std::unique_ptr<IQueryService> query_service;
    std::unique_ptr<IResultService> result_service;
    std::unique_ptr<ICatalogService> catalog_service;
};

// Everything a connect reaches beyond the driver itself: signing in and building the service clients,
// the services over them, the work-group lookup and the prompt for missing settings. Each is a plain
// callable so that tests can script a connect without a network.
struct ConnectDependencies {
    // Signs in and builds the two service clients; the connection takes them over.
    std::function<ConnectionClients(ConnectionSettings&)> make_clients;
    // Builds the query, result and catalog services over the connection's clients.
    std::function<ConnectionServices(ILumaraApiClient&, ILedraApiClient&, ConnectionSettings&)> make_services;
    // Asks the query service about the configured (non-empty) Workgroup.
    std::function<WorkGroupFacts(ILumaraApiClient&, ConnectionSettings&)> look_up_work_group;
    // Shows the data-source dialog for missing settings: 0 once the user confirmed them (the settings are
    // then updated), SQL_NO_DATA when the user cancelled; an IM008 error when it cannot prompt.
    std::function<SQLRETURN(SQLHWND, ConnectionSettings&)> prompt_user;
};

// The dependencies of a real connect: the credentials provider of the authentication type, the
// connection's service clients, the work group's engine read with GetWorkGroup, and prompting on the
// controlling terminal.
ConnectDependencies MakeDefaultConnectDependencies();

// Prompting for missing settings shows the data-source dialogs, which sit above the handles: the driver's
// entry layer installs the prompt of a real connect. Until one is installed, a prompt fails with IM008.
using ConnectPrompt = std::function<SQLRETURN(SQLHWND, ConnectionSettings&)>;
void InstallConnectPrompt(ConnectPrompt prompt);

// New connections take their dependencies from this source; a test build of the driver installs its own.
using ConnectDependenciesSource = std::function<ConnectDependencies()>;
void InstallConnectDependenciesSource(ConnectDependenciesSource source);
ConnectDependencies CurrentConnectDependencies();
