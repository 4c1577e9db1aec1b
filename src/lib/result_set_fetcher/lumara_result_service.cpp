#include "src/lib/result_set_fetcher/lumara_result_service.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/driver.h"
#include "src/lib/logger.h"
#include "src/lib/lumara_api_client.h"
#include "src/lib/odbc_handles/query_context.h"
#include "src/lib/query/service_error.h"
#include "src/lib/sql_exception.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/clients/lumara/lumara_streaming_model.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <iterator>
#include <sstream>

namespace {

constexpr const char* kFunction = "LumaraResultService";
constexpr uint64_t kMaxPageRows = 1000;
constexpr uint64_t kMaxStreamRows = 10000000;

uint64_t AdjustRows(uint64_t requested, uint64_t maximum) {
    const uint64_t adjusted = requested > maximum ? maximum : requested == 0 ? 1 : requested;
    if (adjusted != requested) LOG_TRACE(kFunction, "Adjusted fetch size:", adjusted);
    return adjusted;
}

// A result request that lost its connection, the answer cut part-way through included, is a broken link, not
// a refusal by the service: the rows that did arrive are not a result.
const char* ResultFailureState(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error) {
    return error.GetErrorType() == Zuro::Client::CoreErrors::NETWORK_CONNECTION ? "08S01" : "HY000";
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

ResultPageOutcome LumaraResultService::FetchResultBlock(QueryContext& query, uint64_t max_rows) {
    Zuro::Lumara::Model::GetQueryResultsRequest request = StartPageRequest(query, max_rows);
    ResultPageOutcome outcome = client_.GetQueryResults(request);
    if (!outcome.IsSuccess()) ThrowOnFailureResponse(outcome.GetError(), ResultFailureState(outcome.GetError()));
    query.next_token = outcome.GetResult().GetNextToken();
    LOG_DEBUG(kFunction, "GetQueryResults succeeded, has_more:", !query.next_token.empty());
    return outcome;
}

ResultPageOutcome LumaraResultService::FetchResultBlock(QueryContext& query) {
    return FetchResultBlock(query, ConfiguredRows(GetConfiguredPageSize()));
}

void LumaraResultService::FetchResultPageText(QueryContext& query, std::string& body) {
    Zuro::Lumara::Model::GetQueryResultsRequest request =
        StartPageRequest(query, ConfiguredRows(GetConfiguredPageSize()));
    // The reply goes straight into the caller's buffer, so that its storage serves page after page instead of
    // a new body growing for each. A retried request starts again in a fresh buffer.
    body.clear();
    request.SetResponseStreamFactory([&body]() -> std::iostream* {
        auto* stream = Zuro::New<std::stringstream>(kFunction);
        stream->str(std::move(body));
        return stream;
    });
    const Zuro::StreamOutcome outcome = client_.GetQueryResultsUnparsed(request);
    if (!outcome.IsSuccess()) ThrowOnFailureResponse(outcome.GetError(), ResultFailureState(outcome.GetError()));
    std::iostream& reply = outcome.GetResult().GetPayload().GetUnderlyingStream();
    if (auto* text = dynamic_cast<std::stringstream*>(&reply)) {
        body = std::move(*text).str();
    } else {
        body.assign(std::istreambuf_iterator<char>(reply), std::istreambuf_iterator<char>());
    }
    LOG_DEBUG(kFunction, "GetQueryResults succeeded");
}

ResultStreamResponse LumaraResultService::FetchResultBlockStream(QueryContext& query) {
    const uint64_t page_size = AdjustStreamPageSize(ConfiguredRows(GetConfiguredPageSize()));
    LOG_DEBUG(kFunction, "Fetching streaming result block, Query ID:", query.query_execution_id,
              "fetch_size:", page_size);
    Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest request;
    request.SetQueryExecutionId(query.query_execution_id);
    request.SetMaxResults(static_cast<int32_t>(page_size));
    if (!query.next_token.empty()) request.SetNextToken(query.next_token);
    // The continuation of a stream comes from its body.
    query.next_token.clear();
    auto outcome =
        std::make_shared<Zuro::LumaraStreaming::GetQueryResultsStreamOutcome>(client_.GetQueryResultsStream(request));
    if (!outcome->IsSuccess()) ThrowOnFailureResponse(outcome->GetError(), ResultFailureState(outcome->GetError()));
    LOG_DEBUG(kFunction, "GetQueryResultsStream succeeded");
    const int64_t update_count = outcome->GetResult().GetUpdateCount();
    // The body lives as long as the outcome that owns it.
    std::shared_ptr<std::istream> body(outcome, &outcome->GetResult().GetBody());
    return ResultStreamResponse{std::move(body), update_count};
}

lumara::stream::ResultStreamOutcome LumaraResultService::OpenResultStream(const std::string& query_execution_id,
                                                                         std::optional<int64_t> range_start) {
    LOG_DEBUG(kFunction, "Opening V4 result stream, Query ID:", query_execution_id,
              "range start:", std::to_string(range_start.value_or(-1)));
    return client_.GetQueryResultStream(query_execution_id, range_start);
}

int32_t LumaraResultService::GetConfiguredPageSize() const {
    return settings_.GetAsInteger("RowsToFetchPerBlock");
}
