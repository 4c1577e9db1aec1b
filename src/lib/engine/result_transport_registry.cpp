#include "src/lib/engine/result_transport_registry.h"

#include "src/lib/result_set_fetcher/result_set_fetcher_base.h"
#include "src/lib/sql_exception.h"

ResultTransportRegistry& ResultTransportRegistry::Instance() {
    static ResultTransportRegistry registry;
    return registry;
}

// The paged results, the results stream and the object-storage CSV transports are part of every
// build; the Arrow stream registers itself once it is built in.
ResultTransportRegistry::ResultTransportRegistry() {
    Register(ResultTransportId::kGetQueryResults);
    Register(ResultTransportId::kGetQueryResultsStream);
    Register(ResultTransportId::kStrova);
}

void ResultTransportRegistry::Register(ResultTransportId id) {
    if (!registered_.insert(id).second) {
        ThrowSqlException("Result transport '" + std::string(TransportName(id)) + "' is already registered.", "HY000");
    }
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
