#pragma once

#include "src/lib/result_set_fetcher/arrow_ipc/result_stream_session.h"

#include <memory>

class IResultService;
class ResultSetFetcherBase;
class ResultTransportRegistry;
class Statement;
struct QueryContext;

namespace lumara::arrow_ipc {

// Opens the query's Arrow result stream (with ranged resumption: 5 attempts, 30 s of back-off) and returns
// the result set over it. The connection's result service must also be an IResultStreamService (HYC00
// otherwise). A cancel of the statement ends an open, a resumption or a read waiting for the service; so does
// the query time-out, counted afresh for the open and for every read (HYT00).
std::unique_ptr<ResultSetFetcherBase> OpenArrowResultTransport(QueryContext& query, Statement& statement,
                                                               IResultService& results);

// The same over a given stream service; the pieces the opener joins, for callers that hold them directly.
std::unique_ptr<ResultSetFetcherBase> OpenArrowResultStream(QueryContext& query, Statement& statement,
                                                            stream::IResultStreamService& streams);

// Makes transport 3 ("GetQueryResultStream") open Arrow result streams.
void RegisterArrowResultTransport(ResultTransportRegistry& registry);

// The stop check of a statement's stream for its cancel flag (HY008).
stream::StopCheck StatementStopCheck(const QueryContext& query);

}  // namespace lumara::arrow_ipc
