#include "src/lib/transports/testing/served_results.h"

#include "src/lib/query/query_context.h"
#include "src/lib/query/service_error.h"
#include "src/lib/transports/arrow_ipc/testing/scripted_result_stream.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/velarin_web_service_result.h"

#include <utility>

namespace testing_support {

namespace {

[[noreturn]] void Refuse() {
    ThrowOnFailureResponse(Zuro::Lumara::LumaraError(Zuro::Client::CoreErrors::UNKNOWN, "InternalServerException",
                                                     "no further answer scripted", false),
                           "HY000");
}

}  // namespace

void ServedResults::AddStreamResponse(std::string body, int64_t update_count) {
    stream_responses_.push_back({update_count, lumara::stream::testing::BodyOf(std::move(body))});
}

void ServedResults::AddStalledStreamResponse(std::string body, int64_t update_count) {
    const auto size = static_cast<int64_t>(body.size());
    stream_responses_.push_back({update_count, lumara::stream::testing::BodyOf(
                                                   std::move(body), size, lumara::stream::testing::BodyEnd::kStall)});
}

ResultPageOutcome ServedResults::FetchResultBlock(QueryContext& query, uint64_t) {
    sent_tokens_.push_back(query.next_token);
    query.next_token.clear();
    if (pages_.empty()) Refuse();
    Zuro::Utils::Json::JsonValue payload(pages_.front());
    pages_.pop_front();
    Zuro::VelarinWebServiceResult<Zuro::Utils::Json::JsonValue> reply(std::move(payload), {},
                                                                      Zuro::Http::HttpResponseCode::OK);
    Zuro::Lumara::Model::GetQueryResultsResult result(reply);
    query.next_token = result.GetNextToken();
    return ResultPageOutcome(std::move(result));
}

ResultPageOutcome ServedResults::FetchResultBlock(QueryContext& query) {
    return FetchResultBlock(query, static_cast<uint64_t>(page_size_));
}

void ServedResults::FetchResultPageText(QueryContext& query, std::string& body) {
    sent_tokens_.push_back(query.next_token);
    query.next_token.clear();
    if (pages_.empty()) Refuse();
    body = std::move(pages_.front());
    pages_.pop_front();
}

ResultStreamResponse ServedResults::OpenResultBlockStream(QueryContext& query) {
    sent_tokens_.push_back(query.next_token);
    query.next_token.clear();
    if (stream_responses_.empty()) Refuse();
    ResultStreamResponse response = std::move(stream_responses_.front());
    stream_responses_.pop_front();
    return response;
}

}  // namespace testing_support
