#include "src/lib/transports/arrow_ipc/arrow_result_transport.h"

#include "src/lib/core/cancel_wakeups.h"
#include "src/lib/core/logger.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/request_stop.h"
#include "src/lib/transports/arrow_ipc/arrow_result_set.h"
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"
#include "src/lib/transports/arrow_ipc/stream_read_timeout.h"
#include "src/lib/transports/result_service.h"

#include <optional>
#include <utility>

namespace lumara::arrow_ipc {
namespace {

// The byte stream of one query as the IPC reader sees it: the client, the session over it and what ends its
// waits, in one allocation that lives as long as the reader holds the stream. Every read is timed by the
// statement's query time-out, counted from the start of the call it serves; a cancel of the statement, or a
// read that outlasts the time-out, wakes a read that waits for the body's bytes.
class ArrowStreamSource final : public arrow::io::InputStream {
public:
    ArrowStreamSource(stream::IResultStreamService& results, const QueryContext& query)
        : query_(query),
          client_(results),
          session_(client_, query.query_execution_id, stream::ResumePolicy{}, {}, {},
                   StopCheck(StatementStopCheck(query))),
          read_timeout_(stream::QueryTimeoutLimit(query.query_timeout), [this] { session_.Interrupt(); }),
          cancel_(query.cancel_wakeups, [this] { session_.Interrupt(); }) {}

    stream::StreamOpenInfo Open() {
        const stream::StreamReadTimeout::TimedRead timed(read_timeout_, lumara::query::WaitOrigin(query_));
        return session_.Open();
    }

    arrow::Result<int64_t> Read(int64_t nbytes, void* out) override {
        const stream::StreamReadTimeout::TimedRead timed(read_timeout_, lumara::query::WaitOrigin(query_));
        return session_.Read(nbytes, out);
    }
    arrow::Result<std::shared_ptr<arrow::Buffer>> Read(int64_t nbytes) override {
        const stream::StreamReadTimeout::TimedRead timed(read_timeout_, lumara::query::WaitOrigin(query_));
        return session_.Read(nbytes);
    }
    arrow::Status Close() override { return session_.Close(); }
    bool closed() const override { return session_.closed(); }
    arrow::Result<int64_t> Tell() const override { return session_.Tell(); }

private:
    // The statement's stop check, and the time-out of the read under way.
    stream::StopCheck StopCheck(stream::StopCheck cancelled) {
        return [this, cancelled = std::move(cancelled)]() -> std::optional<stream::StreamStop> {
            if (auto stop = cancelled()) return stop;
            if (read_timeout_.Expired()) return stream::StreamStop{"HYT00", "Timeout expired"};
            return std::nullopt;
        };
    }

    // The statement's record, which outlives the result reading through this stream.
    const QueryContext& query_;
    stream::ZuroGetQueryResultStreamClient client_;
    stream::StreamSession session_;
    // After the session: both end their wake-ups of it before it goes.
    stream::StreamReadTimeout read_timeout_;
    CancelWakeups::Registration cancel_;
};

}  // namespace

stream::StopCheck StatementStopCheck(const QueryContext& query) {
    const std::atomic<bool>* cancel_flag = query.cancel_flag;
    return [cancel_flag]() -> std::optional<stream::StreamStop> {
        if (cancel_flag != nullptr && cancel_flag->load(std::memory_order_acquire)) {
            return stream::StreamStop{"HY008", "Operation canceled"};
        }
        return std::nullopt;
    };
}

std::unique_ptr<ResultSetFetcherBase> OpenArrowResultStream(QueryContext& query, ResultColumnSink& ird,
                                                            const EngineProfile& engine, DiagnosticManager& diagnostics,
                                                            stream::IResultStreamService& streams) {
    LOG_DEBUG("OpenArrowResultTransport", "Fetching V4 streaming result, Query ID:", query.query_execution_id);
    auto source = std::make_shared<ArrowStreamSource>(streams, query);
    const stream::StreamOpenInfo info = source->Open();
    CheckArrowMediaType(info.content_type);
    LOG_DEBUG("OpenArrowResultTransport", "V4 stream opened: content_length=", info.content_length,
              " content_type=", info.content_type);
    auto consumer = std::make_unique<ArrowIpcConsumer>(std::move(source));
    return std::make_unique<ArrowResultSet>(query, ird, engine, diagnostics, std::move(consumer));
}

}  // namespace lumara::arrow_ipc
