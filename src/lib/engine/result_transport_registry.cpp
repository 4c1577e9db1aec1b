#include "src/lib/engine/result_transport_registry.h"

#include "src/lib/engine/engine_capabilities.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_result_transport.h"
#include "src/lib/result_set_fetcher/result_object_client.h"
#include "src/lib/result_set_fetcher/result_set.h"
#include "src/lib/result_set_fetcher/service_columns.h"
#include "src/lib/result_set_fetcher/stream_result_set.h"
#include "src/lib/result_set_fetcher/strova_fetcher.h"
#include "src/lib/sql_exception.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"

namespace {

Descriptor& RowDescriptor(Statement& statement) {
    return statement.GetDescriptor(Descriptor::Kind::kImplementationRow);
}

std::unique_ptr<ResultSetFetcherBase> OpenPagedTransport(QueryContext& query, Statement& statement,
                                                         IResultService& results) {
    return std::make_unique<ResultSetBlock>(results, query, RowDescriptor(statement), statement.GetEngine());
}

std::unique_ptr<ResultSetFetcherBase> OpenStreamTransport(QueryContext& query, Statement& statement,
                                                          IResultService& results) {
    return std::make_unique<StreamResultSetBlock>(results, query, RowDescriptor(statement), statement.GetEngine());
}

// The columns (or update count) come from one GetQueryResults row; the rows from the object itself.
std::unique_ptr<ResultSetFetcherBase> OpenStrovaTransport(QueryContext& query, Statement& statement,
                                                          IResultService& results) {
    const EngineProfile& engine = statement.GetEngine();
    ConnectionSettings& settings = statement.GetSettings();
    ResultPageDescription page = DescribeResultPage(results.FetchResultBlock(query, 1), GetTypeVocabulary(engine));
    return std::make_unique<StrovaFetcher>(query, RowDescriptor(statement), engine, settings, std::move(page),
                                           MakeResultObjectClientFactory(settings, statement.GetCredentialsProvider()));
}

}  // namespace

ResultTransportRegistry& ResultTransportRegistry::Instance() {
    static ResultTransportRegistry registry;
    return registry;
}

// The paged results, the results stream and the object-storage CSV transports, then the Arrow result stream.
ResultTransportRegistry::ResultTransportRegistry() {
    Register(ResultTransportId::kGetQueryResults, OpenPagedTransport);
    Register(ResultTransportId::kGetQueryResultsStream, OpenStreamTransport);
    Register(ResultTransportId::kStrova, OpenStrovaTransport);
    lumara::arrow_ipc::RegisterArrowResultTransport(*this);
}

void ResultTransportRegistry::Register(ResultTransportId id, ResultFetcherFactory factory) {
    if (!registered_.insert(id).second) {
        ThrowSqlException("Result transport '" + std::string(TransportName(id)) + "' is already registered.", "HY000");
    }
    factories_[id] = std::move(factory);
}

void ResultTransportRegistry::AttachFactory(ResultTransportId id, ResultFetcherFactory factory) {
    registered_.insert(id);
    factories_[id] = std::move(factory);
}

std::unique_ptr<ResultSetFetcherBase> ResultTransportRegistry::Open(ResultTransportId id, QueryContext& query,
                                                                    Statement& statement,
                                                                    IResultService& results) const {
    const auto found = factories_.find(id);
    if (found == factories_.end() || !found->second) {
        ThrowSqlException(
            "Result transport '" + std::string(TransportName(id)) + "' is not available in this driver build.",
            "HYC00");
    }
    return found->second(query, statement, results);
}

bool IsResultTransportRegistered(ResultTransportId id) {
    return ResultTransportRegistry::Instance().IsRegistered(id);
}
