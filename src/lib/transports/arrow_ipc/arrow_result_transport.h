#pragma once

#include "src/lib/transports/arrow_ipc/result_stream_session.h"

#include <memory>

class DiagnosticManager;
class ResultColumnSink;
class ResultSetFetcherBase;
struct EngineProfile;
struct QueryContext;

namespace lumara::arrow_ipc {

// Opens the query's Arrow result stream (with ranged resumption: 5 attempts, 30 s of back-off) and returns
// the result set over it, describing its columns into `ird`; `diagnostics` (the statement's) receives the
// warnings and row errors of block fetches. A cancel of the statement ends an open, a resumption or a read
// waiting for the service; so does the query time-out, counted afresh for the open and for every read
// (HYT00).
std::unique_ptr<ResultSetFetcherBase> OpenArrowResultStream(QueryContext& query, ResultColumnSink& ird,
                                                            const EngineProfile& engine, DiagnosticManager& diagnostics,
                                                            stream::IResultStreamService& streams);

// The stop check of a statement's stream for its cancel flag (HY008).
stream::StopCheck StatementStopCheck(const QueryContext& query);

}  // namespace lumara::arrow_ipc
