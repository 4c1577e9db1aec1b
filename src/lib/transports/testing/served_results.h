#pragma once

#include "src/lib/transports/result_service.h"

#include <deque>
#include <string>
#include <vector>

namespace testing_support {

// A result service that answers with pages and stream responses given as the service's own texts: a
// GetQueryResults page as its JSON document, a results-stream response as its body. Requests beyond the given
// answers fail as a refused request would.
class ServedResults : public IResultService {
public:
    void AddPage(std::string json) { pages_.push_back(std::move(json)); }
    void AddStreamResponse(std::string body, int64_t update_count = 0);
    void SetConfiguredPageSize(int32_t rows) { page_size_ = rows; }

    ResultPageOutcome FetchResultBlock(QueryContext& query, uint64_t max_rows) override;
    ResultPageOutcome FetchResultBlock(QueryContext& query) override;
    void FetchResultPageText(QueryContext& query, std::string& body) override;
    int64_t FetchResultBlockStream(QueryContext& query, std::string& body) override;
    int32_t GetConfiguredPageSize() const override { return page_size_; }

    // The continuation token each request carried (empty for none).
    const std::vector<std::string>& SentTokens() const { return sent_tokens_; }
    std::size_t Requests() const { return sent_tokens_.size(); }

private:
    std::deque<std::string> pages_;
    std::deque<std::pair<std::string, int64_t>> stream_responses_;
    std::vector<std::string> sent_tokens_;
    int32_t page_size_ = 1000;
};

}  // namespace testing_support
