/*
 * Turns a query whose results come as a stream into a result set that decodes Arrow from it. The
 * opener finds the stream interface on the connection's result service, opens a session, checks
 * the media type and only then builds the consumer and the result set. Cancellation reaches the
 * session by two ways: a stop check that it can poll, and a registration that interrupts it.
 * Client, session and registration share one allocation, which the input stream keeps alive.
 */
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_result_transport.h"

#include "src/lib/cancel_wakeups.h"
#include "src/lib/driver.h"
#include "src/lib/engine/result_transport_registry.h"
#include "src/lib/logger.h"
#include "src/lib/odbc_handles/query_context.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_result_set.h"
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_type_mapping.h"
#include "src/lib/result_set_fetcher/result_service.h"

#include <chrono>

namespace lumara::arrow_ipc {
namespace {

// The byte source of one query: the client and the session over it, in one allocation that lives as long as
// the reader holds the stream.
// A cancel of the statement wakes a read that waits for the body's bytes.
struct ArrowStreamSource {
    // The cancel callback captures `this`, so the object must stay at one address; it is created
    // in place by make_shared and not moved afterwards.
    ArrowStreamSource(stream::IResultStreamService& results, const QueryContext& query)
        : client(results),
          session(client, query.query_execution_id, stream::ResumePolicy{5, 30}, {}, {}, StatementStopCheck(query)),
          cancel(query.cancel_wakeups, [this] { session.Interrupt(); }) {}

    // Declared before the session, which is built over it and so is destroyed first.
    stream::ZuroGetQueryResultStreamClient client;
    stream::StreamSession session;
    // Last, so that it ends before the session does.
    CancelWakeups::Registration cancel;
};

}  // namespace

stream::StopCheck StatementStopCheck(const QueryContext& query) {
    // The returned check keeps this raw pointer but not the query, so the flag must outlive the
    // stream that runs the check.
    const std::atomic<bool>* cancel_flag = query.cancel_flag;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Zero or less means no deadline. The deadline is fixed when the check is built: 30 gives a
    // point 30 seconds after this call, however often the check runs.
    if (query.query_timeout > 0) {
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(query.query_timeout);
    }
    return [cancel_flag, deadline]() -> std::optional<stream::StreamStop> {
        // Tested before the deadline, so a statement both canceled and expired reports HY008.
        if (cancel_flag != nullptr && cancel_flag->load(std::memory_order_acquire)) {
            return stream::StreamStop{"HY008", "Operation canceled"};
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            return stream::StreamStop{"HYT00", "Timeout expired"};
        }
        return std::nullopt;
    };
}

std::unique_ptr<ResultSetFetcherBase> OpenArrowResultStream(QueryContext& query, Statement& statement,
                                                            stream::IResultStreamService& streams) {
    LOG_DEBUG("OpenArrowResultTransport", "Fetching V4 streaming result, Query ID:", query.query_execution_id);
    auto source = std::make_shared<ArrowStreamSource>(streams, query);
    const stream::StreamOpenInfo info = source->session.Open();
    // The type is known only once the stream is open, and is checked before the consumer gets the
    // stream to decode.
    CheckArrowMediaType(info.content_type);
    LOG_DEBUG("OpenArrowResultTransport", "V4 stream opened: content_length=", std::to_string(info.content_length),
              " content_type=", info.content_type);
    // The aliasing constructor points at the session but shares ownership of the whole source, so
    // the client and the cancel registration live as long as the stream is held.
    std::shared_ptr<arrow::io::InputStream> stream(source, &source->session);
    auto consumer = std::make_unique<ArrowIpcConsumer>(std::move(stream));
    return std::make_unique<ArrowResultSet>(query, statement.GetDescriptor(Descriptor::Kind::kImplementationRow),
                                            statement.GetEngine(), statement, std::move(consumer));
}

std::unique_ptr<ResultSetFetcherBase> OpenArrowResultTransport(QueryContext& query, Statement& statement,
                                                               IResultService& results) {
    auto* streams = dynamic_cast<stream::IResultStreamService*>(&results);
    if (streams == nullptr) {
        ThrowSqlException("Result transport 'GetQueryResultStream' is not available in this driver build.", "HYC00");
    }
    return OpenArrowResultStream(query, statement, *streams);
}

void RegisterArrowResultTransport(ResultTransportRegistry& registry) {
    registry.Register(ResultTransportId::kGetQueryResultStream, OpenArrowResultTransport);
}

}  // namespace lumara::arrow_ipc
