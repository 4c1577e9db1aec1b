#pragma once

#include "src/lib/transports/result_service.h"

#include <deque>
#include <memory>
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
    // A response whose sender goes quiet after `body` without ending it: a read past it waits until the
    // reader interrupts the body (ten seconds at most), then fails as a body that broke off.
    void AddStalledStreamResponse(std::string body, int64_t update_count = 0);
    // A response whose body is read from `body`.
    void AddStreamResponse(std::shared_ptr<lumara::IByteSource> body) { stream_responses_.push_back({0, std::move(body)}); }
    void SetConfiguredPageSize(int32_t rows) { page_size_ = rows; }

    ResultPageOutcome FetchResultBlock(QueryContext& query, uint64_t max_rows) override;
    ResultPageOutcome FetchResultBlock(QueryContext& query) override;
    void FetchResultPageText(QueryContext& query, std::string& body) override;
    ResultStreamResponse OpenResultBlockStream(QueryContext& query) override;
    int32_t GetConfiguredPageSize() const override { return page_size_; }

    // The continuation token each request carried (empty for none).
    const std::vector<std::string>& SentTokens() const { return sent_tokens_; }
    std::size_t Requests() const { return sent_tokens_.size(); }

private:
    std::deque<std::string> pages_;
    std::deque<ResultStreamResponse> stream_responses_;
    std::vector<std::string> sent_tokens_;
    int32_t page_size_ = 1000;
};

}  // namespace testing_support
