/*
 * Maps each result transport id to a function that opens a finished execution's result, and
 * dispatches to it. The first Instance() call builds the table; Open() then looks up the id and
 * runs its opener, which takes the row descriptor and engine from the statement and hands the
 * caller an owned fetcher. The id set and the factory map are kept apart because an id may be
 * registered with an empty factory, which Open() refuses. No lock guards either, so registering or
 * attaching must not overlap with other use.
 */
#include "src/lib/odbc_handles/result_transport_registry.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/transports/arrow_ipc/arrow_result_transport.h"
#include "src/lib/transports/result_object_client.h"
#include "src/lib/transports/result_set.h"
#include "src/lib/transports/service_columns.h"
#include "src/lib/transports/stream_result_set.h"
#include "src/lib/transports/strova_fetcher.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"

namespace {

// This descriptor is the statement's own: an application can install explicit row and parameter
// descriptors, but not replace this one, so the openers describe columns in the same place for the
// statement's whole life.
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

// The connection's result service must also be an IResultStreamService (HYC00 otherwise).
std::unique_ptr<ResultSetFetcherBase> OpenArrowResultTransport(QueryContext& query, Statement& statement,
                                                               IResultService& results) {
    // The pointer form of the cast gives null for a service without streams, which becomes an
    // SQLSTATE; the reference form would throw std::bad_cast.
    auto* streams = dynamic_cast<lumara::stream::IResultStreamService*>(&results);
    if (streams == nullptr) {
        ThrowSqlException("Result transport 'GetQueryResultStream' is not available in this driver build.", "HYC00");
    }
    return lumara::arrow_ipc::OpenArrowResultStream(query, statement, *streams);
}

// The columns (or update count) come from one GetQueryResults row; the rows from the object itself.
std::unique_ptr<ResultSetFetcherBase> OpenStrovaTransport(QueryContext& query, Statement& statement,
                                                          IResultService& results) {
    const EngineProfile& engine = statement.GetEngine();
    ConnectionSettings& settings = statement.GetSettings();
    ResultPageDescription page = DescribeResultPage(results.FetchResultBlock(query, 1), GetTypeVocabulary(engine));
    // The fetcher's reads bound each object request by the statement's cancel and time-outs.
    auto make_client = MakeResultObjectClientFactory(settings, statement.GetCredentialsProvider());
    // A StrovaObjectReadError thrown while opening must leave here unchanged:
    // Statement::CreateResultSetFetcher reads its type to decide whether to open the fallback
    // transport for the same query.
    return std::make_unique<StrovaFetcher>(query, RowDescriptor(statement), engine, settings, std::move(page),
                                           std::move(make_client));
}

}  // namespace

// Concurrent first callers wait until the constructor has registered every transport, so none sees
// a partly filled table. If it throws, the next call tries again.
ResultTransportRegistry& ResultTransportRegistry::Instance() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& registry = *new ResultTransportRegistry();
    return registry;
}

// The paged results, the results stream and the object-storage CSV transports, then the Arrow result stream.
ResultTransportRegistry::ResultTransportRegistry() {
    Register(ResultTransportId::kGetQueryResults, OpenPagedTransport);
    Register(ResultTransportId::kGetQueryResultsStream, OpenStreamTransport);
    Register(ResultTransportId::kStrova, OpenStrovaTransport);
    Register(ResultTransportId::kGetQueryResultStream, OpenArrowResultTransport);
}

void ResultTransportRegistry::Register(ResultTransportId id, ResultFetcherFactory factory) {
    // The insertion doubles as the duplicate check. It throws before the factory map is touched,
    // so the opener already in place survives a refused registration.
    if (!registered_.insert(id).second) {
        ThrowSqlException("Result transport '" + std::string(TransportName(id)) + "' is already registered.", "HY000");
    }
    factories_[id] = std::move(factory);
}

void ResultTransportRegistry::AttachFactory(ResultTransportId id, ResultFetcherFactory factory) {
    // Inserting an id that is already present does nothing, which is why this path, unlike
    // Register(), accepts a known transport and replaces its factory.
    registered_.insert(id);
    factories_[id] = std::move(factory);
}

std::unique_ptr<ResultSetFetcherBase> ResultTransportRegistry::Open(ResultTransportId id, QueryContext& query,
                                                                    Statement& statement,
                                                                    IResultService& results) const {
    const auto found = factories_.find(id);
    // Calling an empty std::function would throw std::bad_function_call, so an id registered
    // without a factory is answered like an unknown one.
    if (found == factories_.end() || !found->second) {
        ThrowSqlException(
            "Result transport '" + std::string(TransportName(id)) + "' is not available in this driver build.",
            "HYC00");
    }
    return found->second(query, statement, results);
}

namespace lumara::arrow_ipc {

std::unique_ptr<ResultSetFetcherBase> OpenArrowResultStream(QueryContext& query, Statement& statement,
                                                            stream::IResultStreamService& streams) {
    // The statement is passed a second time as itself, beside the descriptor and engine taken from
    // it, to receive the diagnostics of later block fetches.
    return OpenArrowResultStream(query, RowDescriptor(statement), statement.GetEngine(), statement, streams);
}

}  // namespace lumara::arrow_ipc
