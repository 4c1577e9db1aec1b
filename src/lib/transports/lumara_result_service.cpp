#include "src/lib/transports/lumara_result_service.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/request_stop.h"
#include "src/lib/query/service_error.h"
#include "src/lib/service_clients/lumara_api_client.h"
#include "src/lib/service_clients/sdk_response_byte_source.h"
#include "src/lib/transports/reconnect_backoff.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/clients/lumara/lumara_streaming_model.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/streamed_response_body.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/velarin_web_service_request.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace {

constexpr const char* kFunction = "LumaraResultService";
constexpr uint64_t kMaxPageRows = 1000;
constexpr uint64_t kMaxStreamRows = 10000000;

uint64_t AdjustRows(uint64_t requested, uint64_t maximum) {
    const uint64_t adjusted = requested > maximum ? maximum : requested == 0 ? 1 : requested;
    if (adjusted != requested) LOG_TRACE(kFunction, "Adjusted fetch size:", adjusted);
    return adjusted;
}

// Widened with its sign: a negative setting asks for the most rows a response holds.
uint64_t ConfiguredRows(int32_t configured) {
    return static_cast<uint64_t>(static_cast<int64_t>(configured));
}

// The GetQueryResults request for the record's next page of at most `max_rows` rows; the record's token goes into
// it and is cleared.
Zuro::Lumara::Model::GetQueryResultsRequest StartPageRequest(QueryContext& query, uint64_t max_rows) {
    const uint64_t page_size = AdjustPageSize(max_rows);
    LOG_DEBUG(kFunction, "Fetching result block, Query ID:", query.query_execution_id, "fetch_size:", page_size);
    Zuro::Lumara::Model::GetQueryResultsRequest request;
    request.SetQueryExecutionId(query.query_execution_id);
    request.SetMaxResults(static_cast<int32_t>(page_size));
    if (!query.next_token.empty()) request.SetNextToken(query.next_token);
    query.next_token.clear();
    return request;
}

}  // namespace

uint64_t AdjustPageSize(uint64_t requested) {
    return AdjustRows(requested, kMaxPageRows);
}

uint64_t AdjustStreamPageSize(uint64_t requested) {
    return AdjustRows(requested, kMaxStreamRows);
}

namespace {

// A request whose reply goes straight into `body`, so that its storage serves reply after reply instead of a
// new body growing for each. A retried request starts again in a fresh buffer.
void ReplyInto(Zuro::VelarinWebServiceRequest& request, std::string& body) {
    body.clear();
    request.SetResponseStreamFactory([&body]() -> std::iostream* {
        auto* stream = Zuro::New<std::stringstream>(kFunction);
        stream->str(std::move(body));
        return stream;
    });
}

using Clock = std::chrono::steady_clock;
using lumara::query::BeforeDeadline;
using lumara::query::RequestDeadline;
using lumara::query::StopOnCancelOrDeadline;
using lumara::query::WaitDeadline;

// A fetch that a cancel reached answers HY008 instead of its rows, whether the cancel came before the request
// or while it waited (its answer, cut or whole, is dropped).
void ThrowIfCancelled(const QueryContext& query, ConnectionSettings& settings) {
    if (!query.IsCancelRequested()) return;
    LOG_INFO(kFunction, "Result fetch cancelled, Query ID:", query.query_execution_id);
    lumara::query::ThrowOperationCanceled(settings);
}

// A failed fetch whose wait outlived the statement's query time-out answers HYT00, whatever ended the request.
void ThrowIfPastDeadline(const QueryContext& query, ConnectionSettings& settings,
                         const RequestDeadline& deadline) {
    if (BeforeDeadline(deadline)) return;
    LOG_ERROR(kFunction, "Query timeout exceeded while waiting for results, Query ID:", query.query_execution_id);
    lumara::query::ThrowTimeoutExpired(settings);
}

// Sleeps in slices, so that a cancel or the deadline ends the pause within one of them.
void SleepUnlessStopped(std::chrono::milliseconds pause, const std::function<bool()>& stop) {
    constexpr auto kSlice = std::chrono::milliseconds(50);
    const auto end = Clock::now() + pause;
    for (auto now = Clock::now(); now < end && !stop(); now = Clock::now()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kSlice));
    }
}

}  // namespace

LumaraResultService::LumaraResultService(ILumaraApiClient& client, ConnectionSettings& settings, PauseBeforeRetry pause)
    : client_(client), settings_(settings), pause_(pause ? std::move(pause) : PauseBeforeRetry(SleepUnlessStopped)) {}

bool LumaraResultService::PausedBeforeRetry(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                            int32_t attempt, Clock::time_point first_request,
                                            const std::atomic<bool>* flag,
                                            const std::optional<Clock::time_point>& deadline) const {
    if (error.GetErrorType() != Zuro::Client::CoreErrors::NETWORK_CONNECTION) return false;
    if (attempt >= lumara::stream::kReconnectRequests) return false;
    const auto pause = std::chrono::milliseconds(lumara::stream::JitteredPause(lumara::stream::BackoffCap(attempt)));
    // The query-service client retries a lost link itself first: a request that already spent the window there
    // is not sent again.
    if (Clock::now() + pause - first_request > std::chrono::milliseconds(lumara::stream::kReconnectWindowMs)) {
        return false;
    }
    LOG_WARN(kFunction, "GetQueryResults got no answer (attempt", attempt, "of", lumara::stream::kReconnectRequests,
             "); asking again in", pause.count(), "ms:", error.GetMessage());
    pause_(pause, [flag, &deadline] {
        return (flag != nullptr && flag->load(std::memory_order_acquire)) || !BeforeDeadline(deadline);
    });
    return true;
}

// A parsed page (the table listing's, the description of a result read elsewhere) is waited for as the page
// text is: until the statement's cancel or its query time-out.
ResultPageOutcome LumaraResultService::FetchResultBlock(QueryContext& query, uint64_t max_rows) {
    const std::string token = query.next_token;
    const auto deadline = WaitDeadline(query);
    const Clock::time_point first_request = Clock::now();
    for (int32_t attempt = 1;; ++attempt) {
        ThrowIfCancelled(query, settings_);
        query.next_token = token;
        Zuro::Lumara::Model::GetQueryResultsRequest request = StartPageRequest(query, max_rows);
        StopOnCancelOrDeadline(request, query.cancel_flag, deadline);
        ResultPageOutcome outcome = client_.GetQueryResults(request);
        ThrowIfCancelled(query, settings_);
        if (outcome.IsSuccess()) {
            query.next_token = outcome.GetResult().GetNextToken();
            LOG_DEBUG(kFunction, "GetQueryResults succeeded, has_more:", !query.next_token.empty());
            return outcome;
        }
        ThrowIfPastDeadline(query, settings_, deadline);
        if (!PausedBeforeRetry(outcome.GetError(), attempt, first_request, query.cancel_flag, deadline)) {
            ThrowOnFailureResponse(outcome.GetError(), "HY000");
        }
    }
}

ResultPageOutcome LumaraResultService::FetchResultBlock(QueryContext& query) {
    return FetchResultBlock(query, ConfiguredRows(GetConfiguredPageSize()));
}

namespace {

// Takes the reply's text back out of the stream ReplyInto gave the request.
void TakeReply(std::iostream& reply, std::string& body) {
    if (auto* text = dynamic_cast<std::stringstream*>(&reply)) {
        body = std::move(*text).str();
    } else {
        body.assign(std::istreambuf_iterator<char>(reply), std::istreambuf_iterator<char>());
    }
}

}  // namespace

void LumaraResultService::FetchResultPageText(QueryContext& query, std::string& body) {
    const std::string token = query.next_token;
    const auto deadline = WaitDeadline(query);
    const Clock::time_point first_request = Clock::now();
    for (int32_t attempt = 1;; ++attempt) {
        ThrowIfCancelled(query, settings_);
        query.next_token = token;
        Zuro::Lumara::Model::GetQueryResultsRequest request =
            StartPageRequest(query, ConfiguredRows(GetConfiguredPageSize()));
        ReplyInto(request, body);
        StopOnCancelOrDeadline(request, query.cancel_flag, deadline);
        const Zuro::StreamOutcome outcome = client_.GetQueryResultsUnparsed(request);
        ThrowIfCancelled(query, settings_);
        if (outcome.IsSuccess()) {
            TakeReply(outcome.GetResult().GetPayload().GetUnderlyingStream(), body);
            LOG_DEBUG(kFunction, "GetQueryResults succeeded");
            return;
        }
        ThrowIfPastDeadline(query, settings_, deadline);
        if (!PausedBeforeRetry(outcome.GetError(), attempt, first_request, query.cancel_flag, deadline)) {
            ThrowOnFailureResponse(outcome.GetError(), "HY000");
        }
    }
}

ResultStreamResponse LumaraResultService::OpenResultBlockStream(QueryContext& query) {
    ThrowIfCancelled(query, settings_);
    const uint64_t page_size = AdjustStreamPageSize(ConfiguredRows(GetConfiguredPageSize()));
    LOG_DEBUG(kFunction, "Fetching streaming result block, Query ID:", query.query_execution_id,
              "fetch_size:", page_size);
    Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest request;
    request.SetQueryExecutionId(query.query_execution_id);
    request.SetMaxResults(static_cast<int32_t>(page_size));
    if (!query.next_token.empty()) request.SetNextToken(query.next_token);
    // The continuation of a stream comes from its body.
    query.next_token.clear();

    // The body reaches the reader while it arrives, so that the first rows are handed over before the last
    // ones came and an open result holds one bounded buffer instead of the whole response. Error replies stay
    // whole and come back through the outcome.
    auto body = std::make_shared<Zuro::Http::StreamedResponseBody>(
        [](Zuro::Http::HttpResponseCode status) { return status == Zuro::Http::HttpResponseCode::OK; });
    body->AttachTo(request);
    // The statement's query time-out bounds the wait for the reply's head, attempts included; the body that
    // follows is paced by its reader, whose reads are its own waits.
    const auto deadline = WaitDeadline(query);
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    request.SetHeadersReceivedEventHandler(
        [body_headers = body->HeadersReceivedHandler(), answered](const Zuro::Http::HttpRequest* http_request,
                                                                   Zuro::Http::HttpResponse* response) {
            if (response->GetResponseCode() == Zuro::Http::HttpResponseCode::OK) {
                answered->store(true, std::memory_order_release);
            }
            body_headers(http_request, response);
        });
    // Until the reply's head arrives, a cancel ends the transfer at its next network wait. Once the body went
    // live, it is its reader's: a cancel wakes the reader's wait instead, and a cancel that meets no read
    // leaves the transfer running for the calls after it. A reader that leaves ends the transfer either way.
    const auto stopped = [flag = query.cancel_flag, deadline] {
        return (flag != nullptr && flag->load(std::memory_order_acquire)) || !BeforeDeadline(deadline);
    };
    request.SetContinueRequestHandler([reader_present = body->ContinueHandler(), answered,
                                       stopped](const Zuro::Http::HttpRequest* http_request) {
        if (!reader_present(http_request)) return false;
        return answered->load(std::memory_order_acquire) || !stopped();
    });
    using Outcome = Zuro::LumaraStreaming::GetQueryResultsStreamOutcome;
    struct Call {
        std::optional<Outcome> outcome;
        std::exception_ptr failure;
    };
    auto call = std::make_shared<Call>();
    // The statement that reads the body is freed before the connection's client.
    ILumaraApiClient* const client = &client_;
    body->Run([client, request, call] {
        try {
            call->outcome.emplace(client->GetQueryResultsStream(request));
        } catch (...) {
            call->failure = std::current_exception();
        }
    });
    const std::optional<Zuro::Http::StreamedResponseBody::LiveReply> live = body->WaitForReply(stopped);
    ThrowIfCancelled(query, settings_);
    // Stopped before any answer: the transfer ends on its own stop as the body goes.
    if (!live && !body->CallReturned()) ThrowIfPastDeadline(query, settings_, deadline);
    ResultStreamResponse response;
    response.cancelled_state = settings_.GetOdbcVersion() == 2 ? "S1008" : "HY008";
    response.timed_out_state = settings_.GetOdbcVersion() == 2 ? "S1T00" : "HYT00";
    if (live) {
        LOG_DEBUG(kFunction, "GetQueryResultsStream succeeded, its body arrives while it is read");
        const auto update_count = live->headers.find("x-vlrn-lumara-update-count");
        if (update_count != live->headers.end()) {
            response.update_count = Zuro::Utils::StringUtils::ConvertToInt64(update_count->second.c_str());
        }
        std::istream& stream = body->Body();
        Zuro::Http::StreamedResponseBody* const live_body = body.get();
        auto source = std::make_shared<SdkResponseByteSource>(std::move(body), stream);
        source->SetInterrupt([live_body] { live_body->CloseReader(); });
    source->SetBreakReason([live_body] { return live_body->BreakReason(); });
        response.body = std::move(source);
        return response;
    }
    // The call ended without a live reply: its outcome holds the answer.
    if (call->failure) std::rethrow_exception(call->failure);
    if (!call->outcome) ThrowSqlException("GetQueryResultsStream ended without an answer", "HY000");
    if (!call->outcome->IsSuccess()) {
        ThrowIfPastDeadline(query, settings_, deadline);
        ThrowOnFailureResponse(call->outcome->GetError(), "HY000");
    }
    LOG_DEBUG(kFunction, "GetQueryResultsStream succeeded");
    response.update_count = call->outcome->GetResult().GetUpdateCount();
    response.body = SdkResponseByteSource::Over(
        std::move(*call->outcome), [](Outcome& owned) -> std::istream& { return owned.GetResult().GetBody(); });
    return response;
}

lumara::stream::ResultStreamOutcome LumaraResultService::OpenResultStream(
    const std::string& query_execution_id, std::optional<int64_t> range_start,
    const lumara::stream::RequestStopped& stopped) {
    LOG_DEBUG(kFunction, "Opening V4 result stream, Query ID:", query_execution_id,
              "range start:", range_start.value_or(-1));
    return client_.GetQueryResultStream(query_execution_id, range_start, stopped);
}

int32_t LumaraResultService::GetConfiguredPageSize() const {
    return settings_.GetAsInteger("RowsToFetchPerBlock");
}
