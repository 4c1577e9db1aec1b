#include "src/lib/engine/result_transport_registry.h"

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

bool IsResultTransportRegistered(ResultTransportId id) {
    return ResultTransportRegistry::Instance().IsRegistered(id);
}
