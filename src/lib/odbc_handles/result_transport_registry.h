#pragma once

#include "src/lib/engine/result_transport.h"
#include "src/lib/transports/arrow_ipc/result_stream_session.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

class IResultService;
class ResultSetFetcherBase;
class Statement;
struct QueryContext;

// Builds the fetcher of a finished execution's result; the fetcher fills the statement's implementation row
// descriptor before it is returned.
using ResultFetcherFactory = std::function<std::unique_ptr<ResultSetFetcherBase>(
    QueryContext& query, Statement& statement, IResultService& results)>;

// The process-wide set of result transports this build can open. Filled once, on first use, and only
// read afterwards. Query execution attaches a fetcher factory to each transport.
class ResultTransportRegistry {
public:
    static ResultTransportRegistry& Instance();

    bool IsRegistered(ResultTransportId id) const { return registered_.count(id) != 0; }

    // HY000 "Result transport '<name>' is already registered." for an id registered before.
    void Register(ResultTransportId id, ResultFetcherFactory factory);

    // Gives a transport the factory that opens its results, registering the transport when it is not yet.
    // A later factory replaces an earlier one.
    void AttachFactory(ResultTransportId id, ResultFetcherFactory factory);

    // Opens the result of the record's finished execution through the transport. HYC00 "Result transport
    // '<name>' is not available in this driver build." when no factory is attached to it.
    std::unique_ptr<ResultSetFetcherBase> Open(ResultTransportId id, QueryContext& query, Statement& statement,
                                               IResultService& results) const;

    ResultTransportRegistry(const ResultTransportRegistry&) = delete;
    ResultTransportRegistry& operator=(const ResultTransportRegistry&) = delete;

private:
    ResultTransportRegistry();

    std::set<ResultTransportId> registered_;
    std::map<ResultTransportId, ResultFetcherFactory> factories_;
};

namespace lumara::arrow_ipc {

// The Arrow result stream of the statement's query: its implementation row descriptor takes the columns,
// its diagnostics the warnings and row errors of block fetches.
std::unique_ptr<ResultSetFetcherBase> OpenArrowResultStream(QueryContext& query, Statement& statement,
                                                            stream::IResultStreamService& streams);

}  // namespace lumara::arrow_ipc
