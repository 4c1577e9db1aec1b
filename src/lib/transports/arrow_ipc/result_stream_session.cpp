/*
 * Turns one query's result body into a continuous byte stream that survives broken connections.
 * Open sends the first request, with retries, and installs the body. Read pulls bytes from it and
 * calls Resume when it fails or ends early, and Resume installs a new body that starts at
 * bytes_received_. The retry counters attempts_ and elapsed_ms_ go back to zero when bytes arrive,
 * and a failed resumption is final for the session. Open has to succeed before Read; Interrupt is
 * meant for another thread and shares just the current body, under current_mutex_.
 */
#include "src/lib/transports/arrow_ipc/result_stream_session.h"

#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>

namespace lumara::stream {
namespace {

// Besides network failures this also reports a spent retry budget, an inconsistent range reply and
// a range request that fails for good.
constexpr const char* kCommunicationLinkFailure = "08S01";
// A waiting session looks at the stop check at least this often.
constexpr int64_t kPauseSliceMs = 50;

// A fixed ASCII set, so the parse does not depend on the locale and a negative char is harmless,
// unlike with std::isspace.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text of nothing but whitespace gives an empty string, as begin stops at end.
std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A non-empty run of decimal digits within int64.
std::optional<int64_t> ParseOffset(const std::string& text) {
    // Without this the loop would answer 0 for empty text, and "bytes -99/100" would pass as a
    // range that starts at 0.
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before the multiplication, since signed overflow is undefined. With
        // 922337203685477580 read so far, a next digit 7 gives exactly the int64 maximum and
        // passes, while an 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Parts that are missing are left out: status 503 alone gives "... failed with HTTP 503", and a
// status of 0 drops the HTTP part. Resume words its underlying cause with this text as well.
std::string InitialRequestText(int32_t status, const std::string& name, const std::string& message) {
    std::string text = "GetQueryResultStream initial request failed";
    if (status != 0) text += " with HTTP " + std::to_string(status);
    if (!name.empty()) text += " (" + name + ")";
    if (!message.empty()) text += ": " + message;
    return text;
}

std::string BudgetText(int64_t offset, int32_t attempts, int64_t elapsed_ms, const std::string& cause) {
    std::ostringstream seconds;
    // Default stream formatting drops trailing zeros: 15000 ms prints as "15" and 1500 ms as
    // "1.5", where std::to_string would print six decimals.
    seconds << static_cast<double>(elapsed_ms) / 1000.0;
    return "GetQueryResultStream stream resumption budget exhausted: byte offset " + std::to_string(offset) +
           ", retry attempts " + std::to_string(attempts) + ", elapsed " + seconds.str() +
           "s. Underlying cause: " + (cause.empty() ? "(no further detail available)" : cause);
}

// Failures inside Read carry their SQLSTATE in front of the text, for the IPC reader to report.
arrow::Status StreamFailure(const std::string& sql_state, const std::string& text) {
    return arrow::Status::IOError("[SQLSTATE: " + sql_state + "] " + text);
}

// Copies the status as the service gave it, which may be negative; both callers then overwrite it
// with the status they put in the reply.
StreamRequestError ErrorOf(const ResultStreamOutcome& outcome) {
    return {outcome.http_status, outcome.exception_name, outcome.exception_message, outcome.network_failure};
}

// The stop check as one request asks it from its own thread, only until the request returns: a body still
// arriving afterwards is ended through the session's interrupt, and what the check reads may be gone by the
// time that transfer ends.
class RequestStopWindow {
public:
    // Keeps a pointer to the caller's check, not a copy, so the check must outlive the window. The
    // state is shared because an asker may outlive the window.
    explicit RequestStopWindow(const StopCheck& check) : state_(std::make_shared<State>()) {
        if (check) state_->check = &check;
    }
    ~RequestStopWindow() {
        // Waits for a question already being asked, then cuts the link. An asker called later
        // finds null and answers false without touching the check.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->check = nullptr;
    }
    // A copy would share the state, and the first of the two to be destroyed would cut off the
    // other.
    RequestStopWindow(const RequestStopWindow&) = delete;
    RequestStopWindow& operator=(const RequestStopWindow&) = delete;

    RequestStopped Asker() const {
        // Without a check the asker itself is empty, so a transport can test it and see that there
        // is nothing to ask.
        if (state_->check == nullptr) return {};
        // Captures the shared state by value, so the mutex is still there after the window has
        // gone. The lock is held while the check runs, which is what makes the destructor wait for
        // it.
        return [state = state_] {
            std::lock_guard<std::mutex> lock(state->mutex);
            return state->check != nullptr && (*state->check)().has_value();
        };
    }

private:
    struct State {
        std::mutex mutex;
        const StopCheck* check = nullptr;
    };
    std::shared_ptr<State> state_;
};

// Sends `request` (called with what ends it while it waits) under the stop check `check`.
template <typename Request>
auto SendStoppable(const StopCheck& check, Request request) {
    // A local of this function, so it is destroyed after the request has returned its reply and
    // covers exactly that call.
    const RequestStopWindow window(check);
    return request(window.Asker());
}

}  // namespace

arrow::Result<int64_t> ByteSourceInputStream::Read(int64_t nbytes, void* out) {
    const auto result = source_->Read(nbytes, out);
    switch (result.status) {
        case lumara::ByteSourceStatus::Ok:
            // A count outside 0 to nbytes would corrupt position_ and make the session's Read move
            // its target pointer past the caller's buffer or backwards. A negative nbytes is
            // treated as 0.
            if (result.bytes_read < 0 || result.bytes_read > std::max<int64_t>(nbytes, 0)) {
                return arrow::Status::IOError("response body returned an impossible byte count");
            }
            position_ += result.bytes_read;
            return result.bytes_read;
        // Closed and Error differ in the Arrow status code, but the session's Read handles both
        // alike, as a body that did not deliver.
        case lumara::ByteSourceStatus::Closed: return arrow::Status::Invalid(result.message);
        case lumara::ByteSourceStatus::Error: break;
    }
    return arrow::Status::IOError(result.message);
}

arrow::Result<std::shared_ptr<arrow::Buffer>> ByteSourceInputStream::Read(int64_t nbytes) {
    // Allocates for the full request before knowing how much will come; a negative size becomes an
    // empty buffer.
    ARROW_ASSIGN_OR_RAISE(auto buffer, arrow::AllocateResizableBuffer(std::max<int64_t>(nbytes, 0)));
    ARROW_ASSIGN_OR_RAISE(const int64_t count, Read(nbytes, buffer->mutable_data()));
    // The true lets the buffer give back unused memory after a short read. The session's own
    // overload passes false and keeps the capacity.
    ARROW_RETURN_NOT_OK(buffer->Resize(count, true));
    return std::shared_ptr<arrow::Buffer>(std::move(buffer));
}

arrow::Status ByteSourceInputStream::Close() {
    source_->Close();
    return arrow::Status::OK();
}

std::shared_ptr<ByteSourceInputStream> MakeByteSourceInputStream(std::shared_ptr<lumara::IByteSource> source) {
    // Lets a reply that succeeded without a body show up as a null stream, which Open and Resume
    // both test for. A wrapped null would be dereferenced at the first read.
    if (source == nullptr) return nullptr;
    return std::make_shared<ByteSourceInputStream>(std::move(source));
}

InitialStreamReply ZuroGetQueryResultStreamClient::RequestInitial(const std::string& query_execution_id,
                                                                  const RequestStopped& stopped) {
    // No offset means the whole body from its first byte.
    const ResultStreamOutcome outcome = results_.OpenResultStream(query_execution_id, std::nullopt, stopped);
    InitialStreamReply reply;
    // Settles on one status: a positive one is kept, success without one counts as 200, and a
    // failure with 0 or -1 becomes 0, meaning no status was received.
    reply.status = outcome.http_status > 0 ? outcome.http_status : (outcome.success ? 200 : 0);
    if (outcome.success) {
        reply.content_length = outcome.content_length;
        reply.content_type = outcome.content_type;
        // An exact comparison: a header of "Bytes" or "none" leaves the session unable to resume.
        reply.accepts_ranges = outcome.accept_ranges == "bytes";
        reply.body = MakeByteSourceInputStream(outcome.body);
    } else {
        reply.error = ErrorOf(outcome);
        reply.error->http_status = reply.status;
    }
    return reply;
}

RangeStreamReply ZuroGetQueryResultStreamClient::RequestRange(const std::string& query_execution_id, int64_t offset,
                                                              const RequestStopped& stopped) {
    const ResultStreamOutcome outcome = results_.OpenResultStream(query_execution_id, offset, stopped);
    RangeStreamReply reply;
    // As for the initial request, except that success without a status counts as 206, the status
    // Resume requires.
    reply.status = outcome.http_status > 0 ? outcome.http_status : (outcome.success ? 206 : 0);
    if (outcome.success) {
        // A range that does not parse is no error here. range_parsed stays false and the raw text
        // goes along, so that Resume can quote it when it refuses the reply.
        if (auto range = ParseContentRange(outcome.content_range)) {
            reply.range = *range;
            reply.range_parsed = true;
        }
        reply.content_range = outcome.content_range;
        reply.body = MakeByteSourceInputStream(outcome.body);
    } else {
        reply.error = ErrorOf(outcome);
        reply.error->http_status = reply.status;
    }
    return reply;
}

// Traced for " BYTES\t0 - 99 / * ": the trim and the prefix check leave "0 - 99 / *", the dash is
// at 2 and the slash at 7, so start is 0, end is 99 and total stays empty.
std::optional<ContentRange> ParseContentRange(const std::string& text) {
    const std::string trimmed = Trim(text);
    // Guarantees that index 5, the separator, exists below.
    if (trimmed.size() <= 5) return std::nullopt;
    for (size_t i = 0; i < 5; ++i) {
        // The cast is needed because std::tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(trimmed[i])) != "bytes"[i]) return std::nullopt;
    }
    // Refuses "bytes=0-99/100", which has the form of a request's Range header rather than a
    // reply's.
    if (!IsSpace(trimmed[5])) return std::nullopt;
    const std::string rest = Trim(trimmed.substr(5));
    if (rest.empty()) return std::nullopt;
    const size_t dash = rest.find('-');
    const size_t slash = rest.find('/');
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return std::nullopt;
    const auto start = ParseOffset(Trim(rest.substr(0, dash)));
    const auto end = ParseOffset(Trim(rest.substr(dash + 1, slash - dash - 1)));
    const std::string total_text = Trim(rest.substr(slash + 1));
    // The end is inclusive, so equal offsets are a valid range of one byte.
    if (!start || !end || *start > *end) return std::nullopt;
    ContentRange range{*start, *end, std::nullopt};
    if (total_text != "*") {
        const auto total = ParseOffset(total_text);
        // The last offset must lie below the total: 0-99 fits a total of 100, 0-100 does not.
        if (!total || *total <= *end) return std::nullopt;
        range.total = *total;
    }
    return range;
}

// Status or name is enough on its own, so a ThrottlingException with status 0 is retried. Network
// failures are not judged here: Open ends on them, while Resume tests network_failure itself and
// retries.
bool IsRetryableStreamFailure(int32_t http_status, const std::string& exception_name) {
    switch (http_status) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504: return true;
        default: break;
    }
    return exception_name == "TooManyRequestsException" || exception_name == "ThrottlingException" ||
           exception_name == "InternalServerException";
}

// The client is kept by reference and must outlive the session. An empty jitter is replaced here;
// an empty sleep stays empty, and Pause then does its own sliced wait.
StreamSession::StreamSession(IGetQueryResultStreamClient& client, std::string query_execution_id, ResumePolicy policy,
                             Jitter jitter, Sleep sleep, StopCheck stop)
    : client_(client),
      query_execution_id_(std::move(query_execution_id)),
      policy_(policy),
      jitter_(jitter ? std::move(jitter) : Jitter(JitteredPause)),
      sleep_(std::move(sleep)),
      stop_(std::move(stop)) {}

StreamSession::~StreamSession() {
    (void)Close();
}

std::optional<StreamStop> StreamSession::CheckStop() const {
    if (!stop_) return std::nullopt;
    return stop_();
}

std::optional<StreamStop> StreamSession::Pause(int64_t delay_ms) {
    // Looked at even for a delay of 0, so the unpaused first request of a resumption also notices
    // a stop.
    if (auto stop = CheckStop()) return stop;
    if (delay_ms <= 0) return std::nullopt;
    // A supplied sleep takes the whole delay in one call, so a stop raised meanwhile is seen when
    // it returns.
    if (sleep_) {
        sleep_(delay_ms);
        return CheckStop();
    }
    // The deadline is fixed once, so slices that oversleep do not add up. A delay of 120 ms sleeps
    // about 50, 50 and 20 ms, with a look at the stop check after each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(kPauseSliceMs)));
        if (auto stop = CheckStop()) return stop;
    }
}

StreamOpenInfo StreamSession::Open() {
    // A session that was closed before it was ever opened is refused as well.
    if (opened_ || closed_) ThrowSqlException("StreamSession::Open called more than once", "HY000");
    while (true) {
        if (auto stop = CheckStop()) ThrowSqlException(stop->message, stop->sql_state);
        InitialStreamReply reply = SendStoppable(stop_, [this](const RequestStopped& stopped) {
            return client_.RequestInitial(query_execution_id_, stopped);
        });
        // A request the stop ended answers as a failed transfer: the stop is the answer.
        if (auto stop = CheckStop()) ThrowSqlException(stop->message, stop->sql_state);
        if (reply.status == 200 && !reply.error) {
            if (reply.body == nullptr) {
                ThrowSqlException("GetQueryResultStream returned HTTP 200 with no response body", "HY000");
            }
            opened_ = true;
            // Zero or less means the length is unknown, and Read then takes a clean end of the
            // body as the end of the result.
            content_length_ = reply.content_length;
            resumable_ = reply.accepts_ranges;
            if (auto stop = Install(std::move(reply.body))) ThrowSqlException(stop->message, stop->sql_state);
            return {reply.content_length, reply.content_type, reply.accepts_ranges};
        }
        // A reply may have a status other than 200 and yet no error; its own status then decides,
        // with an empty name and message.
        const int32_t status = reply.error ? reply.error->http_status : reply.status;
        const std::string name = reply.error ? reply.error->exception_name : std::string();
        const std::string message = reply.error ? reply.error->message : std::string();
        const std::string text = InitialRequestText(status, name, message);
        if (!IsRetryableStreamFailure(status, name)) {
            const bool network = reply.error && reply.error->network_failure;
            ThrowSqlException(text, network ? kCommunicationLinkFailure : status == 403 ? "42000" : "HY000");
        }
        ++attempts_;
        // Counted after the failure: with a maximum of 5, the fifth failure throws without another
        // pause. Caps of 1, 2, 4 and 8 s make the 15 s that the message then reports at most.
        if (attempts_ >= policy_.max_attempts || elapsed_ms_ >= policy_.budget_seconds * 1000) {
            ThrowSqlException(BudgetText(0, attempts_, elapsed_ms_, text), kCommunicationLinkFailure);
        }
        const int64_t delay = jitter_(BackoffCap(attempts_));
        if (auto stop = Pause(delay)) ThrowSqlException(stop->message, stop->sql_state);
        // Adds the delay asked for, not time measured, so the time spent inside requests does not
        // use up the budget. A negative jitter result counts as 0.
        elapsed_ms_ += std::max<int64_t>(delay, 0);
    }
}

arrow::Result<int64_t> StreamSession::Read(int64_t nbytes, void* out) {
    // A failed resumption is remembered, so later reads repeat the same status and send no further
    // request.
    if (failure_) return *failure_;
    if (closed_) return arrow::Status::Invalid("StreamSession::Read called after Close()");
    if (!opened_ || current_ == nullptr) {
        return arrow::Status::Invalid("StreamSession::Read called before Open() succeeded");
    }
    if (nbytes <= 0) return 0;
    int64_t got = 0;
    auto* target = static_cast<uint8_t*>(out);
    // Keeps reading until the buffer is full, so a short count tells the caller that the result
    // has ended.
    while (got < nbytes) {
        const auto result = current_->Read(nbytes - got, target + got);
        if (result.ok() && *result > 0) {
            bytes_received_ += *result;
            got += *result;
            // Any progress renews the whole budget, so the limits apply to a run of attempts that
            // brings no byte.
            attempts_ = 0;
            elapsed_ms_ = 0;
            continue;
        }
        // Comes before the failure is considered: once the announced length has arrived, an error
        // after the last byte does no harm.
        if (content_length_ > 0 && bytes_received_ >= content_length_) return got;
        // With no known length a clean end has to be believed; an error still goes on to Resume.
        if (result.ok() && content_length_ <= 0) return got;
        const arrow::Status resumed = Resume();
        if (!resumed.ok()) {
            // Bytes already copied by this call are not reported to the caller, though Tell counts
            // them. With reads of 333 bytes and a break at 1000, the fourth read copies one byte
            // and then returns just the failure.
            failure_ = resumed;
            return resumed;
        }
    }
    return got;
}

arrow::Result<std::shared_ptr<arrow::Buffer>> StreamSession::Read(int64_t nbytes) {
    ARROW_ASSIGN_OR_RAISE(auto buffer, arrow::AllocateResizableBuffer(std::max<int64_t>(nbytes, 0)));
    ARROW_ASSIGN_OR_RAISE(const int64_t count, Read(nbytes, buffer->mutable_data()));
    ARROW_RETURN_NOT_OK(buffer->Resize(count, false));
    return std::shared_ptr<arrow::Buffer>(std::move(buffer));
}

arrow::Status StreamSession::Resume() {
    // Builds the refusal for replies that cannot be joined to the bytes already delivered. These
    // end the resumption at once, without a retry.
    const auto inconsistent = [this](const std::string& detail) {
        return StreamFailure(kCommunicationLinkFailure,
                             "GetQueryResultStream resume request returned an inconsistent response: " + detail +
                                 ". Byte offset reached: " + std::to_string(bytes_received_) + ".");
    };
    // A body ended by the statement's cancel or time-out is not resumed, whether or not it could be.
    if (auto stop = CheckStop()) return StreamFailure(stop->sql_state, stop->message);
    if (!resumable_) {
        return inconsistent(
            "the service did not advertise byte-range resumption (Accept-Ranges: bytes) so the interrupted stream "
            "cannot be resumed");
    }
    // Holds the latest retryable failure of this call. It stays empty when no request is sent
    // here, and BudgetText then says that no detail is available.
    std::string cause;
    // Tested before sending, with attempts_ counting requests since the last byte. With a maximum
    // of 5 and nothing spent, five requests go out with four pauses between them.
    while (attempts_ < policy_.max_attempts && elapsed_ms_ < policy_.budget_seconds * 1000) {
        int64_t delay = 0;
        // The first request after progress goes out at once; back-off starts with the second.
        if (attempts_ > 0) {
            const int64_t cap = BackoffCap(attempts_);
            delay = cap < 1 ? 0 : jitter_(cap);
        }
        if (auto stop = Pause(delay)) return StreamFailure(stop->sql_state, stop->message);
        elapsed_ms_ += std::max<int64_t>(delay, 0);
        // Counted before the request is sent, so that the continue below cannot skip it.
        ++attempts_;
        RangeStreamReply reply = SendStoppable(stop_, [this](const RequestStopped& stopped) {
            // The count of bytes received is also the offset of the next one: after bytes 0 to 999
            // the request asks from 1000.
            return client_.RequestRange(query_execution_id_, bytes_received_, stopped);
        });
        if (auto stop = CheckStop()) return StreamFailure(stop->sql_state, stop->message);
        if (reply.error) {
            const auto& error = *reply.error;
            // A request that got no reply (a refused or reset connection) is the commonest transient failure
            // of a resumption, often the very one that broke the body: it is retried within the budget too.
            if (error.network_failure || IsRetryableStreamFailure(error.http_status, error.exception_name)) {
                cause = InitialRequestText(error.http_status, error.exception_name, error.message);
                continue;
            }
            std::string text = "GetQueryResultStream resume request failed (non-retryable) with HTTP " +
                               std::to_string(error.http_status);
            if (!error.exception_name.empty()) text += " (" + error.exception_name + ")";
            if (!error.message.empty()) text += ": " + error.message;
            text += ". Byte offset reached: " + std::to_string(bytes_received_) + ".";
            return StreamFailure(kCommunicationLinkFailure, text);
        }
        // A 200 would carry the body from its first byte again, and appending it would repeat what
        // the caller already has.
        if (reply.status != 206) {
            return inconsistent("expected HTTP 206 Partial Content, got " + std::to_string(reply.status));
        }
        if (!reply.range_parsed) {
            return inconsistent(reply.content_range.empty() ? "missing Content-Range header on 206 response"
                                                            : "unparseable Content-Range header on 206 response: '" +
                                                                  reply.content_range + "'");
        }
        // Another start would repeat or skip bytes: with 1000 received, a body from 999 would
        // deliver byte 999 twice.
        if (reply.range.start != bytes_received_) {
            return inconsistent("Content-Range start " + std::to_string(reply.range.start) +
                                " does not match bytes_received_ " + std::to_string(bytes_received_));
        }
        // A different total means that this is not the body the stream began with. The test is
        // left out when either length is unknown.
        if (content_length_ > 0 && reply.range.total && *reply.range.total != content_length_) {
            return inconsistent("Content-Range total " + std::to_string(*reply.range.total) +
                                " does not match initial Content-Length " + std::to_string(content_length_));
        }
        if (reply.body == nullptr) return inconsistent("no body on 206 response");
        // The counters are not reset here. Bodies that are accepted but break before giving a byte
        // therefore still use up the budget.
        if (auto stop = Install(std::move(reply.body))) return StreamFailure(stop->sql_state, stop->message);
        return arrow::Status::OK();
    }
    return StreamFailure(kCommunicationLinkFailure, BudgetText(bytes_received_, attempts_, elapsed_ms_, cause));
}

std::optional<StreamStop> StreamSession::Install(std::shared_ptr<arrow::io::InputStream> body) {
    {
        std::lock_guard<std::mutex> lock(current_mutex_);
        current_ = std::move(body);
    }
    // A cancel between the last look and the installation woke the body before; its flag is seen here.
    return CheckStop();
}

void StreamSession::Interrupt() {
    std::shared_ptr<arrow::io::InputStream> body;
    {
        std::lock_guard<std::mutex> lock(current_mutex_);
        // The copy keeps the body alive after the lock is released, even if the reading thread
        // replaces or closes it meanwhile.
        body = current_;
    }
    // Does nothing when there is no body, before Open or after Close, or when the body is another
    // kind of stream.
    if (auto* source = dynamic_cast<ByteSourceInputStream*>(body.get())) source->Interrupt();
}

arrow::Status StreamSession::Close() {
    if (closed_) return arrow::Status::OK();
    // Set before the body is closed, so a second call returns OK even if the body's own Close
    // reported an error.
    closed_ = true;
    std::shared_ptr<arrow::io::InputStream> body;
    {
        std::lock_guard<std::mutex> lock(current_mutex_);
        // Taken out under the lock, so a later Interrupt finds no body; the body is then closed
        // outside it.
        body = std::move(current_);
    }
    if (body == nullptr) return arrow::Status::OK();
    return body->Close();
}

}  // namespace lumara::stream
