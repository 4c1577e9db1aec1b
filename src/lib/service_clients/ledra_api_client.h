#pragma once

// The connection's narrow access to the Ledra catalog service, the fallback of catalog listings that the
// query service denies, and the source of the sub-catalogs the query service does not list. Each operation
// answers the SDK outcome unchanged (service errors come back inside it). The generated client's types are
// only declared here, so that the units that hold a connection's clients do not compile the catalog model.

namespace Zuro {
namespace Client {
enum class CoreErrors;
template <typename ERROR_TYPE>
class ZUROError;
}  // namespace Client
namespace Utils {
template <typename R, typename E>
class Outcome;
}  // namespace Utils
namespace Ledra {
using LedraError = Client::ZUROError<Client::CoreErrors>;
namespace Model {
class GetCatalogsRequest;
class GetCatalogsResult;
class GetDatabasesRequest;
class GetDatabasesResult;
class GetTableRequest;
class GetTableResult;
class GetTablesRequest;
class GetTablesResult;
}  // namespace Model
using GetCatalogsOutcome = Utils::Outcome<Model::GetCatalogsResult, LedraError>;
using GetDatabasesOutcome = Utils::Outcome<Model::GetDatabasesResult, LedraError>;
using GetTableOutcome = Utils::Outcome<Model::GetTableResult, LedraError>;
using GetTablesOutcome = Utils::Outcome<Model::GetTablesResult, LedraError>;
}  // namespace Ledra
}  // namespace Zuro

class ILedraApiClient {
public:
    virtual ~ILedraApiClient() = default;

    virtual Zuro::Ledra::GetCatalogsOutcome GetCatalogs(const Zuro::Ledra::Model::GetCatalogsRequest& request) = 0;
    virtual Zuro::Ledra::GetDatabasesOutcome GetDatabases(const Zuro::Ledra::Model::GetDatabasesRequest& request) = 0;
    virtual Zuro::Ledra::GetTablesOutcome GetTables(const Zuro::Ledra::Model::GetTablesRequest& request) = 0;
    virtual Zuro::Ledra::GetTableOutcome GetTable(const Zuro::Ledra::Model::GetTableRequest& request) = 0;
};
