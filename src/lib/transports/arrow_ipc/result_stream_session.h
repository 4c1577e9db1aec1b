#pragma once

#include "arrow/io/interfaces.h"
#include "src/lib/transports/arrow_ipc/result_stream_service.h"
#include "src/lib/transports/reconnect_backoff.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumara::stream {

struct ResumePolicy {
    // The most requests one open, or one resumption, may make.
    int32_t max_attempts = kReconnectRequests;
    // Once this much back-off sleep has accumulated in one open or resumption, no further request is made. With
    // the transports' own schedule (reconnect_backoff.h) the requests run out first, after at most 15 s of it.
    int64_t budget_seconds = 30;
};

struct StreamOpenInfo {
    // 0 or less: unknown.
    int64_t content_length = -1;
    std::string content_type;
    bool accepts_ranges = false;
};

struct StreamRequestError {
    // 0 when no status was received (the request got no reply).
    int32_t http_status = 0;
    std::string exception_name;
    std::string message;
    bool network_failure = false;
};

struct InitialStreamReply {
    int32_t status = 0;
    int64_t content_length = -1;
    std::string content_type;
    bool accepts_ranges = false;
    std::shared_ptr<arrow::io::InputStream> body;
    std::optional<StreamRequestError> error;
};

struct ContentRange {
    int64_t start = 0;
    // Offset of the last byte, inclusive.
    int64_t end = 0;
    std::optional<int64_t> total;
};

struct RangeStreamReply {
    int32_t status = 0;
    ContentRange range;
    bool range_parsed = false;
    std::string content_range;
    std::shared_ptr<arrow::io::InputStream> body;
    std::optional<StreamRequestError> error;
};

// Why a session stopped waiting: the application cancelled the statement, or its query time-out expired.
struct StreamStop {
    std::string sql_state;
    std::string message;
};

// Asked before every request and during every back-off pause; a stop ends the open or the resumption.
using StopCheck = std::function<std::optional<StreamStop>()>;

// An Arrow input stream over one response body.
class ByteSourceInputStream final : public arrow::io::InputStream {
public:
    explicit ByteSourceInputStream(std::shared_ptr<lumara::IByteSource> source) : source_(std::move(source)) {}

    arrow::Result<int64_t> Read(int64_t nbytes, void* out) override;
    arrow::Result<std::shared_ptr<arrow::Buffer>> Read(int64_t nbytes) override;
    arrow::Status Close() override;
    bool closed() const override { return source_->IsClosed(); }
    // From another thread: a read waiting for the body's bytes ends now with an error.
    void Interrupt() { source_->Interrupt(); }
    arrow::Result<int64_t> Tell() const override { return position_; }

private:
    std::shared_ptr<lumara::IByteSource> source_;
    int64_t position_ = 0;
};

// Null for a null source.
std::shared_ptr<ByteSourceInputStream> MakeByteSourceInputStream(std::shared_ptr<lumara::IByteSource> source);

// Each request is ended by `stopped` while it waits for its answer.
class IGetQueryResultStreamClient {
public:
    virtual ~IGetQueryResultStreamClient() = default;
    virtual InitialStreamReply RequestInitial(const std::string& query_execution_id, const RequestStopped& stopped) = 0;
    virtual RangeStreamReply RequestRange(const std::string& query_execution_id, int64_t offset,
                                          const RequestStopped& stopped) = 0;
};

// Asks the connection's result service for the stream.
class ZuroGetQueryResultStreamClient final : public IGetQueryResultStreamClient {
public:
    explicit ZuroGetQueryResultStreamClient(IResultStreamService& results) : results_(results) {}

    InitialStreamReply RequestInitial(const std::string& query_execution_id, const RequestStopped& stopped) override;
    RangeStreamReply RequestRange(const std::string& query_execution_id, int64_t offset,
                                  const RequestStopped& stopped) override;

private:
    IResultStreamService& results_;
};

// "bytes <start>-<end>/<total or *>"; nothing for any other text.
std::optional<ContentRange> ParseContentRange(const std::string& text);

// 408, 429, 500, 502, 503, 504, or one of the service's throttling and internal-error exception names.
bool IsRetryableStreamFailure(int32_t http_status, const std::string& exception_name);

// One query's result body as one uninterrupted Arrow input stream: opened with retries, and resumed from the
// byte offset reached (an HTTP range request) when the body fails or ends early, within a retry budget.
// Back-off pauses watch the stop check, so a cancelled statement or an expired query time-out ends a waiting
// session within one pause slice (at most 50 ms) instead of the full back-off; a request waiting for the
// service's answer asks it at each of its network waits, so the same stop ends it too.
class StreamSession final : public arrow::io::InputStream {
public:
    using Jitter = std::function<int64_t(int64_t cap_ms)>;
    using Sleep = std::function<void(int64_t delay_ms)>;

    // An empty jitter or sleep is replaced by the default one (JitteredPause; a sliced steady-clock wait).
    StreamSession(IGetQueryResultStreamClient& client, std::string query_execution_id, ResumePolicy policy,
                  Jitter jitter = {}, Sleep sleep = {}, StopCheck stop = {});
    ~StreamSession() override;

    // Throws SqlException: HY000 when called twice or answered 200 without a body; 08S01, 42000 (HTTP 403)
    // or HY000 for a failure that is not retried; 08S01 when the retry budget is spent; the stop's SQLSTATE.
    StreamOpenInfo Open();

    arrow::Result<int64_t> Read(int64_t nbytes, void* out) override;
    arrow::Result<std::shared_ptr<arrow::Buffer>> Read(int64_t nbytes) override;
    arrow::Status Close() override;
    bool closed() const override { return closed_; }
    arrow::Result<int64_t> Tell() const override { return bytes_received_; }

    // From another thread (a cancel, after raising what the stop check reads): ends a read waiting for the
    // current body's bytes; the session then stops with the stop check's answer instead of resuming.
    void Interrupt();

private:
    // Makes `body` the body read from; the stop that came meanwhile, when one did.
    std::optional<StreamStop> Install(std::shared_ptr<arrow::io::InputStream> body);
    arrow::Status Resume();
    // Sleeps `delay_ms`, watching the stop check; the stop, when one came.
    std::optional<StreamStop> Pause(int64_t delay_ms);
    std::optional<StreamStop> CheckStop() const;

    IGetQueryResultStreamClient& client_;
    std::string query_execution_id_;
    ResumePolicy policy_;
    Jitter jitter_;
    Sleep sleep_;
    StopCheck stop_;
    bool opened_ = false;
    bool closed_ = false;
    bool resumable_ = false;
    int64_t bytes_received_ = 0;
    int64_t content_length_ = 0;
    int32_t attempts_ = 0;
    int64_t elapsed_ms_ = 0;
    // Written on the reading thread under `current_mutex_`, which Interrupt takes to read it.
    std::shared_ptr<arrow::io::InputStream> current_;
    std::mutex current_mutex_;
    std::optional<arrow::Status> failure_;
};

}  // namespace lumara::stream
